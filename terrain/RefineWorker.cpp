// The refine worker (RefineWorker.h): one thread, woken for each pass, that
// refines and emits into a ring of batches the frame thread draws.
#include "terrain/RefineWorker.h"

#include <utility>

#include "heightdata/HeightData.h"
#include "platform/Clock.h"
#include "terrain/ROAMPatch.h"

namespace terrain {

// Abandon has to come first: Run tests quit_ only between passes, so a worker waiting inside
// RunPass for a threshold or a free batch would not see it, and the join would hang.
TRefineWorker::~TRefineWorker()
{
    Abandon();
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    workerWake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TRefineWorker::Start(const TPass& pass)
{
    {
        const std::lock_guard lock(mutex_);
        pass_ = pass;
        // The threshold belongs to one pass, so SetFlushThreshold must be called after Start; a
        // value set earlier is lost here.
        flushThreshold_ = -1;
        published_ = released_ = taken_ = 0;
        passEnded_ = false;
        abandon_ = false;
        failure_ = nullptr;
        ++passesStarted_;
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] {
            if (OnThreadStart)
                OnThreadStart();
            Run();
        });
    workerWake_.notify_one();
}

void TRefineWorker::SetFlushThreshold(int indices)
{
    {
        const std::lock_guard lock(mutex_);
        flushThreshold_ = indices;
    }
    workerWake_.notify_one();
}

int TRefineWorker::WaitForFlushThreshold()
{
    std::unique_lock lock(mutex_);
    workerWake_.wait(lock, [this] { return abandon_ || flushThreshold_ >= 0; });
    return abandon_ ? -1 : flushThreshold_;
}

TRefineWorker::TBatch* TRefineWorker::NextBatch()
{
    std::unique_lock lock(mutex_);
    // Batches still queued are handed out before the pass's end is looked at, so a failure
    // surfaces only after what was published before it.
    frameWake_.wait(lock, [this] { return taken_ < published_ || passEnded_; });
    if (taken_ < published_)
        return &batches_[taken_++ % cBatchCount];
    // The exchange empties failure_, so the exception is thrown once and a further call returns
    // nullptr.
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return nullptr;
}

void TRefineWorker::ReleaseBatch()
{
    {
        const std::lock_guard lock(mutex_);
        ++released_;
    }
    workerWake_.notify_one();
}

void TRefineWorker::Abandon()
{
    std::unique_lock lock(mutex_);
    if (passesDone_ == passesStarted_)
        return;
    // The worker sees this only where it waits or takes a batch, so it may refine and emit several
    // more patches before it leaves.
    abandon_ = true;
    lock.unlock();
    workerWake_.notify_one();
    lock.lock();
    frameWake_.wait(lock, [this] { return passesDone_ == passesStarted_; });
    failure_ = nullptr;
}

void TRefineWorker::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The counters hold the request, so a Start whose notify comes before this wait is not
        // missed.
        workerWake_.wait(lock, [this] { return quit_ || passesDone_ < passesStarted_; });
        if (quit_)
            return;
        const TPass pass = pass_;
        lock.unlock();
        const double start = platform::PerformanceCounterSeconds();
        std::exception_ptr failure;
        // An exception that left the thread's function would end the program; it is kept for
        // NextBatch instead.
        try {
            RunPass(pass);
        } catch (...) {
            failure = std::current_exception();
        }
        const double busy = platform::PerformanceCounterSeconds() - start;
        lock.lock();
        failure_ = failure;
        busySeconds_ = busy;
        passEnded_ = true;
        passesDone_ = passesStarted_;
        frameWake_.notify_all();
    }
}

void TRefineWorker::RunPass(const TPass& pass)
{
    const std::vector<TGLROAMPatch*>& patches = *pass.Patches;
    const int count = static_cast<int>(patches.size());
    TBatch* filling = PublishAndTakeNext(nullptr);
    int flushThreshold = -1;
    // With 5 patches and a lag of 2, i runs from 0 to 6: 0 and 1 only refine, 2 refines patch 2
    // and emits patch 0, 5 and 6 only emit patches 3 and 4.
    for (int i = 0; filling && i < count + pass.Lag; ++i) {
        if (i < count) {
            TGLROAMPatch& p = *patches[i];
            if (pass.RefineEvery || p.DueForRefinement())
                p.Refine();
        }
        if (i < pass.Lag)
            continue;
        // Waits once per pass, after the first Lag + 1 patches are refined, so that work overlaps
        // the frame thread's own draws.
        if (flushThreshold < 0 && (flushThreshold = WaitForFlushThreshold()) < 0)
            break;
        TGLROAMPatch& p = *patches[i - pass.Lag];
        // Where the frame thread would switch material, it flushes first.
        if (filling->Indices.Count() > 0 && *filling->MaterialName != p.Tile->LibMaterialName)
            filling = PublishAndTakeNext(filling);
        if (!filling)
            break;
        filling->MaterialName = &p.Tile->LibMaterialName;
        EmitPatch(p, *filling);
        if (filling->Indices.Count() > flushThreshold)
            filling = PublishAndTakeNext(filling);
    }
    if (filling && filling->Indices.Count() > 0)
        PublishAndTakeNext(filling);
}

TRefineWorker::TBatch* TRefineWorker::PublishAndTakeNext(TBatch* filling)
{
    std::unique_lock lock(mutex_);
    if (filling) {
        ++published_;
        frameWake_.notify_one();
    }
    // With 4 published and none released, slot 4 % 4 = 0 is still the frame thread's, so the
    // worker waits for a release.
    workerWake_.wait(lock, [this] { return abandon_ || published_ - released_ < cBatchCount; });
    if (abandon_)
        return nullptr;
    TBatch* next = &batches_[published_ % cBatchCount];
    // The slot can be cleared without the lock: NextBatch cannot reach it until published_ passes
    // it.
    lock.unlock();
    next->Vertices.Flush();
    next->TexCoords.Flush();
    next->Indices.Flush();
    next->Triangles = 0;
    return next;
}

void TRefineWorker::EmitPatch(TGLROAMPatch& patch, TBatch& batch) const
{
    // No visibility tests run while the worker refines: every patch is
    // drawn, as the frame thread's pass draws it without them.
    patch.WasVisible = true;
    patch.AppendPlacedTriangles(batch.Vertices, batch.Indices, batch.TexCoords);
    batch.Triangles += patch.EmittedTriangles;
}

} // namespace terrain
