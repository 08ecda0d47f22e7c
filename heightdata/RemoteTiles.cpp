// TRemoteTiles: tiles answered from memory, fetched on their own thread.
#include "heightdata/RemoteTiles.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "heightdata/DiskCache.h"
#include "heightdata/GdalRaster.h"

namespace heightdata {

namespace {

std::uint64_t KeyOf(int32_t x, int32_t y)
{
    return (std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y);
}

} // namespace

struct TRemoteTiles::TShared {
    std::shared_ptr<const THeightFile> File;
    bool Wrap = false;
    bool Offline = false; // only the disk cache is read: a failed read is a missing tile
    int16_t Lowest = 0, Middle = 0;

    std::mutex Lock;
    std::condition_variable Wake;    // new work, or stop
    std::condition_variable Settled; // a fetch ended
    bool Stop = false, Finished = false;
    std::vector<int16_t> Coarse; // file orientation, CoarseW x CoarseH
    int CoarseW = 0, CoarseH = 0;
    bool CoarseReady = false;   // published: Fill answers from Coarse
    bool CoarseFetched = false; // arrived (in StagedCoarse until published)
    std::vector<int16_t> StagedCoarse;
    int StagedCoarseW = 0, StagedCoarseH = 0;
    bool CoarseStaged = false;
    struct TRequest {
        int32_t X, Y, Side;
    };
    std::deque<TRequest> Queue;
    std::unordered_set<std::uint64_t> Queued;
    bool Fetching = false;
    struct TFetched {
        int32_t X = 0, Y = 0, Side = 0;
        std::vector<int16_t> Samples;
    };
    // Fetched, not yet published; their keys stay in Queued until then, so
    // that Fill does not ask for them again meanwhile.
    std::vector<TFetched> Staged;
    std::vector<TRect> Dropped; // requests dropped from the full queue, told at the next Publish
    std::vector<TRect> Changed; // Publish's areas, kept for their storage
    std::unordered_map<std::uint64_t, TFetched> Fetched;
    std::deque<std::uint64_t> FetchedOrder;
    std::int64_t FetchedBytes = 0;
    TStatistics Counts;

    std::mutex ArrivedLock; // held only around the callback and its change
    std::function<void(const TRect&)> Arrived;

    int64_t MapIndex(int64_t v, int32_t size) const
    {
        if (Wrap)
            return ((v % size) + size) % size;
        return v >= 0 && v < size ? v : -1;
    }

    void Tell(const TRect& area)
    {
        std::lock_guard lock(ArrivedLock);
        if (Arrived)
            Arrived(area);
    }

    // Reads a tile as the height source lays it out; false when a read failed.
    bool Read(const TRequest& r, std::vector<int16_t>& out) const
    {
        const THeightFile& file = *File;
        const int32_t width = file.Width(), height = file.Height(), side = r.Side;
        out.assign(std::size_t(side) * std::size_t(side), Lowest);
        const std::uint64_t failedBefore = file.Raster()->FailedReads();
        const bool inside = r.X >= 0 && r.Y >= 0 && int64_t(r.X) + side <= width && int64_t(r.Y) + side <= height;
        if (inside) {
            file.ReadWindow(r.X, height - r.Y - side, side, side, out.data(), side);
            for (int32_t y = 0; y < side / 2; ++y)
                std::swap_ranges(out.begin() + std::ptrdiff_t(y) * side, out.begin() + std::ptrdiff_t(y + 1) * side,
                                 out.begin() + std::ptrdiff_t(side - 1 - y) * side);
        } else {
            for (int32_t y = 0; y < side; ++y) {
                const int64_t local = MapIndex(int64_t(r.Y) + y, height);
                if (local < 0)
                    continue;
                const int64_t row = height - 1 - local;
                int16_t* dst = out.data() + std::ptrdiff_t(y) * side;
                int32_t x = 0;
                while (x < side) {
                    const int64_t column = MapIndex(int64_t(r.X) + x, width);
                    if (column < 0) {
                        ++x;
                        continue;
                    }
                    const int32_t run = static_cast<int32_t>(std::min<int64_t>(side - x, width - column));
                    file.ReadRow(static_cast<int32_t>(row), static_cast<int32_t>(column), run, dst + x);
                    x += run;
                }
            }
        }
        if (file.Raster()->FailedReads() != failedBefore)
            return false;
        std::replace(out.begin(), out.end(), THeightFile::cNoData, Lowest);
        return true;
    }

    // The coarse picture of the whole map; false when the read failed.
    bool ReadCoarse(std::vector<int16_t>& out, int& w, int& h) const
    {
        const THeightFile& file = *File;
        const double scale = std::max(1.0, double(std::max(file.Width(), file.Height())) / cCoarseSide);
        w = std::max(1, int(file.Width() / scale));
        h = std::max(1, int(file.Height() / scale));
        out.assign(std::size_t(w) * std::size_t(h), Lowest);
        const std::uint64_t failedBefore = file.Raster()->FailedReads();
        file.Raster()->ReadResampled(w, h, out.data());
        if (file.Raster()->FailedReads() != failedBefore)
            return false;
        std::replace(out.begin(), out.end(), THeightFile::cNoData, Lowest);
        return true;
    }

    // Waits `seconds` unless told to stop; false when stopping (lock held).
    bool Pause(std::unique_lock<std::mutex>& lock, double seconds)
    {
        Wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return Stop; });
        return !Stop;
    }

    void Run()
    {
        double retry = 0;
        // After a failed coarse picture the queued tiles take turns with
        // it: a map whose coarse read keeps failing (a tile of a service
        // missing) still gets the tiles that can be read.
        bool coarseLast = false;
        std::unique_lock lock(Lock);
        while (!Stop) {
            if (!CoarseFetched && (Queue.empty() || !coarseLast)) {
                coarseLast = true;
                Fetching = true;
                lock.unlock();
                std::vector<int16_t> coarse;
                int w = 0, h = 0;
                const bool ok = ReadCoarse(coarse, w, h);
                lock.lock();
                Fetching = false;
                if (ok) {
                    StagedCoarse = std::move(coarse);
                    StagedCoarseW = w;
                    StagedCoarseH = h;
                    CoarseStaged = CoarseFetched = Counts.CoarseReady = true;
                    retry = 0;
                } else if (Offline) {
                    // Not in the cache: flat until the tiles come.
                    CoarseFetched = true;
                    ++Counts.MissingTiles;
                } else {
                    ++Counts.FailedFetches;
                    retry = std::clamp(retry * 2, cFirstRetrySeconds, cLastRetrySeconds);
                    Pause(lock, retry);
                }
                Settled.notify_all();
                continue;
            }
            coarseLast = false;
            if (Queue.empty()) {
                Wake.wait(lock, [this] { return Stop || !Queue.empty(); });
                continue;
            }
            const TRequest request = Queue.back();
            Fetching = true;
            lock.unlock();
            std::vector<int16_t> samples;
            const bool ok = Read(request, samples);
            lock.lock();
            Fetching = false;
            if (ok) {
                const auto done = std::find_if(Queue.begin(), Queue.end(), [&](const TRequest& r) {
                    return r.X == request.X && r.Y == request.Y;
                });
                if (done != Queue.end())
                    Queue.erase(done);
                Staged.push_back({request.X, request.Y, request.Side, std::move(samples)});
                ++Counts.FetchedTiles;
                retry = 0;
            } else if (Offline) {
                // Not in the cache: drawn from the stand-in for the flight,
                // never asked for again (its key stays in Queued).
                const auto missing = std::find_if(Queue.begin(), Queue.end(), [&](const TRequest& r) {
                    return r.X == request.X && r.Y == request.Y;
                });
                if (missing != Queue.end())
                    Queue.erase(missing);
                ++Counts.MissingTiles;
            } else {
                // The request stays queued, to be tried again after the pause.
                ++Counts.FailedFetches;
                retry = std::clamp(retry * 2, cFirstRetrySeconds, cLastRetrySeconds);
                Pause(lock, retry);
            }
            Settled.notify_all();
        }
        Finished = true;
        Settled.notify_all();
    }

    static TRect AreaOf(const TFetched& t) { return TRect{t.X, t.Y, t.X + t.Side - 1, t.Y + t.Side - 1}; }

    // Keeps a published tile; the areas of the tiles evicted for it go to
    // Changed (their neighbours took samples from them).
    void Keep(TFetched&& tile)
    {
        const std::uint64_t key = KeyOf(tile.X, tile.Y);
        const std::int64_t bytes = std::int64_t(tile.Samples.size() * sizeof(int16_t));
        auto [it, added] = Fetched.try_emplace(key);
        if (!added)
            FetchedBytes -= std::int64_t(it->second.Samples.size() * sizeof(int16_t));
        else
            FetchedOrder.push_back(key);
        it->second = std::move(tile);
        FetchedBytes += bytes;
        while (FetchedBytes > cKeptBytes && FetchedOrder.size() > 1) {
            const auto old = Fetched.find(FetchedOrder.front());
            FetchedOrder.pop_front();
            if (old != Fetched.end()) {
                FetchedBytes -= std::int64_t(old->second.Samples.size() * sizeof(int16_t));
                Changed.push_back(AreaOf(old->second));
                Fetched.erase(old);
            }
        }
    }

    // The samples tile (x, y, side) shares with arrived neighbours of its
    // side, copied from them into out (lock held).
    void TakeSharedSamples(int32_t x, int32_t y, int32_t side, int16_t* out) const
    {
        const int64_t step = side - 1;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int64_t nx = x + dx * step, ny = y + dy * step;
                if ((dx == 0 && dy == 0) || nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX)
                    continue;
                const auto it = Fetched.find(KeyOf(int32_t(nx), int32_t(ny)));
                if (it == Fetched.end() || it->second.Side != side)
                    continue;
                const std::vector<int16_t>& from = it->second.Samples;
                const int64_t x0 = std::max<int64_t>(x, nx), x1 = std::min<int64_t>(x, nx) + step;
                const int64_t y0 = std::max<int64_t>(y, ny), y1 = std::min<int64_t>(y, ny) + step;
                for (int64_t v = y0; v <= y1; ++v)
                    for (int64_t u = x0; u <= x1; ++u)
                        out[std::size_t((v - y) * side + (u - x))] = from[std::size_t((v - ny) * side + (u - nx))];
            }
        }
    }
};

TRemoteTiles::TRemoteTiles(std::shared_ptr<const THeightFile> file, bool wrap, int16_t lowest, int16_t highest)
    : shared_(std::make_shared<TShared>())
{
    shared_->File = std::move(file);
    shared_->Wrap = wrap;
    shared_->Offline = TDiskCache::Offline();
    shared_->Lowest = lowest;
    shared_->Middle = static_cast<int16_t>((int(lowest) + int(highest)) / 2);
    // The thread holds the shared part: it outlives this record when a
    // fetch is still under way at quitting.
    thread_ = std::thread([shared = shared_] { shared->Run(); });
}

TRemoteTiles::~TRemoteTiles()
{
    {
        std::lock_guard lock(shared_->ArrivedLock);
        shared_->Arrived = nullptr;
    }
    std::unique_lock lock(shared_->Lock);
    shared_->Stop = true;
    shared_->Wake.notify_all();
    const bool finished = shared_->Settled.wait_for(lock, std::chrono::duration<double>(cQuitSeconds),
                                                    [this] { return shared_->Finished; });
    lock.unlock();
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

void TRemoteTiles::SetArrived(std::function<void(const TRect&)> arrived)
{
    std::lock_guard lock(shared_->ArrivedLock);
    shared_->Arrived = std::move(arrived);
}

bool TRemoteTiles::Fill(int32_t originX, int32_t originY, int32_t side, int16_t* out)
{
    TShared& s = *shared_;
    std::lock_guard lock(s.Lock);
    const std::uint64_t key = KeyOf(originX, originY);
    if (const auto it = s.Fetched.find(key); it != s.Fetched.end() && it->second.Side == side) {
        std::copy(it->second.Samples.begin(), it->second.Samples.end(), out);
        return true;
    }
    ++s.Counts.CoarseTiles;
    const THeightFile& file = *s.File;
    const int32_t width = file.Width(), height = file.Height();
    for (int32_t y = 0; y < side; ++y) {
        int16_t* dst = out + std::ptrdiff_t(y) * side;
        const int64_t local = s.MapIndex(int64_t(originY) + y, height);
        for (int32_t x = 0; x < side; ++x) {
            const int64_t column = s.MapIndex(int64_t(originX) + x, width);
            if (local < 0 || column < 0)
                dst[x] = s.Lowest;
            else if (!s.CoarseReady)
                dst[x] = s.Middle;
            else
                dst[x] = s.Coarse[std::size_t((height - 1 - local) * s.CoarseH / height) * std::size_t(s.CoarseW) +
                                  std::size_t(column * s.CoarseW / width)];
        }
    }
    s.TakeSharedSamples(originX, originY, side, out);
    if (s.Queued.insert(key).second) {
        s.Queue.push_back({originX, originY, side});
        if (s.Queue.size() > cMaxQueued) {
            // Its tile, if still shown, is a stand-in nobody would fetch:
            // destroyed at the next Publish, so that it is asked for again.
            const TShared::TRequest& oldest = s.Queue.front();
            s.Queued.erase(KeyOf(oldest.X, oldest.Y));
            s.Dropped.push_back(TRect{oldest.X, oldest.Y, oldest.X + oldest.Side - 1, oldest.Y + oldest.Side - 1});
            s.Queue.pop_front();
        }
        s.Wake.notify_one();
    }
    return false;
}

void TRemoteTiles::Publish()
{
    TShared& s = *shared_;
    std::unique_lock lock(s.Lock);
    if (s.Staged.empty() && !s.CoarseStaged && s.Dropped.empty())
        return;
    ++s.Counts.Publications;
    s.Changed.clear();
    s.Changed.insert(s.Changed.end(), s.Dropped.begin(), s.Dropped.end());
    s.Dropped.clear();
    if (s.CoarseStaged) {
        s.Coarse.swap(s.StagedCoarse);
        s.CoarseW = s.StagedCoarseW;
        s.CoarseH = s.StagedCoarseH;
        s.CoarseReady = true;
        s.CoarseStaged = false;
        s.Changed.push_back(TRect{-2147483646, -2147483646, 2147483646, 2147483646});
    }
    for (TShared::TFetched& tile : s.Staged) {
        s.Queued.erase(KeyOf(tile.X, tile.Y));
        s.Changed.push_back(TShared::AreaOf(tile));
        s.Keep(std::move(tile));
    }
    s.Staged.clear();
    // Told outside the lock: the callback takes the source's, under which
    // a tile may be filled.
    std::vector<TRect> changed;
    changed.swap(s.Changed);
    lock.unlock();
    for (const TRect& area : changed)
        s.Tell(area);
    lock.lock();
    if (s.Changed.capacity() < changed.capacity())
        s.Changed.swap(changed);
}

bool TRemoteTiles::WaitUntilSettled(double seconds)
{
    TShared& s = *shared_;
    std::unique_lock lock(s.Lock);
    return s.Settled.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return s.CoarseFetched && s.Queue.empty() && !s.Fetching; });
}

TRemoteTiles::TStatistics TRemoteTiles::Statistics() const
{
    std::lock_guard lock(shared_->Lock);
    TStatistics counts = shared_->Counts;
    counts.Pending = static_cast<int32_t>(shared_->Queue.size()) + (shared_->Fetching ? 1 : 0);
    counts.Unpublished = static_cast<int32_t>(shared_->Staged.size()) + (shared_->CoarseStaged ? 1 : 0);
    return counts;
}

} // namespace heightdata
