// TRefineWorker: a thread that refines a terrain pass's refined patches and
// emits their triangles while the frame thread draws them (the renderer's
// RefineOnWorker, `--refine-thread`). The frame thread starts a pass with
// the selection's refined patches, draws the full-resolution patches
// meanwhile, then takes the emitted triangles batch by batch, in order, and
// hands each back once it is drawn.
//
// The work and its order are those of the frame thread's own pass: patch i
// is refined, then patch i − lag is emitted (so that every patch that can
// still force splits into a patch is refined before it is emitted), and a
// batch ends where the frame thread would have flushed its buffers: when
// the next patch's tile has another library material, or when the batch
// holds more than the flush threshold of indices. The same triangles
// therefore reach GL in the same draws, and the picture is the same.
//
// Ownership while a pass runs: the worker alone touches the patches, their
// trees and the context's node pool (it may grow) until the pass has ended;
// the frame thread touches only the batch it has taken. A batch's storage
// is kept from pass to pass, so a steady pass allocates nothing.
//
// No GL here: the frame thread draws.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scene/VectorLists.h"

namespace terrain {

class TGLROAMPatch;

class TRefineWorker {
public:
    // Emitted triangles that one material draws: vertices in local units
    // (shifted), texture points mapped, indices into this batch's vertices.
    struct TBatch {
        scene::TAffineVectorList Vertices;
        scene::TTexPointList TexCoords;
        scene::TIntegerList Indices;
        const std::string* MaterialName = nullptr; // of the batch's tiles; lives while they do
        int Triangles = 0;
    };

    // What a pass refines and emits. The patches (not owned) and their tiles
    // must stay as they are until the pass has ended.
    struct TPass {
        const std::vector<TGLROAMPatch*>* Patches = nullptr;
        int Lag = 0; // patches refined ahead of the one emitted
        // Refine every patch; otherwise only those visible last time or due
        // for a retest, as the frame thread's pass does.
        bool RefineEvery = false;
    };

    // When set, called first on every worker's thread (the benchmark counts
    // that thread's heap blocks with the frame thread's). Set it before a
    // worker starts.
    static inline void (*OnThreadStart)() = nullptr;

    TRefineWorker() = default;
    TRefineWorker(const TRefineWorker&) = delete;
    TRefineWorker& operator=(const TRefineWorker&) = delete;
    // Ends a pass still running, then the thread.
    ~TRefineWorker();

    // Starts `pass` on the worker (the thread starts with the first pass).
    // The previous pass must have ended (NextBatch returned nullptr, or
    // Abandon). The worker refines, and emits once the flush threshold is
    // set.
    void Start(const TPass& pass);
    // The indices after which a batch ends: the frame thread's threshold,
    // known once its full-resolution draws (which may grow its index
    // buffer) are done.
    void SetFlushThreshold(int indices);
    // The pass's next batch in order, waiting for it; nullptr once every
    // patch is emitted (the pass has then ended). An exception the worker
    // met is thrown here, after the worker has stopped.
    TBatch* NextBatch();
    // The batch NextBatch returned is drawn: its storage may be filled again.
    void ReleaseBatch();
    // Stops a pass early (the frame thread met an exception) and waits until
    // the worker has left it. Harmless when no pass runs.
    void Abandon();

    // Seconds the worker spent refining and emitting in the last pass that
    // ended, by the performance counter.
    double BusySeconds() const { return busySeconds_; }

private:
    // Batches in flight between the two threads: the worker fills one while
    // the frame thread draws another.
    static constexpr int cBatchCount = 4;

    void Run();
    void RunPass(const TPass& pass);
    // Publishes the batch being filled (if it holds anything) and returns
    // the next one, waiting while all are with the frame thread; nullptr
    // when the pass is abandoned.
    TBatch* PublishAndTakeNext(TBatch* filling);
    // The pass's flush threshold, waiting for it; -1 when abandoned.
    int WaitForFlushThreshold();
    void EmitPatch(TGLROAMPatch& patch, TBatch& batch) const;

    TBatch batches_[cBatchCount];
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable workerWake_; // a pass, a released batch or the end
    std::condition_variable frameWake_;  // a published batch or the pass's end
    // All guarded by mutex_:
    TPass pass_;
    int flushThreshold_ = -1; // -1: not known yet
    std::uint64_t passesStarted_ = 0;
    std::uint64_t passesDone_ = 0;
    int published_ = 0;    // batches of this pass handed to the frame thread
    int released_ = 0;     // of them drawn and given back
    int taken_ = 0;        // of them taken by NextBatch
    bool passEnded_ = false;
    bool abandon_ = false;
    bool quit_ = false;
    std::exception_ptr failure_;
    double busySeconds_ = 0;
};

} // namespace terrain
