// THeightDataSource: the tile pool with its hash, request and preparation,
// MarkDirty, TrimPool, DiscardAllTiles and HeightAtPoint; and the worker
// thread THeightDataSourceThread with its idle back-off.
#include "heightdata/HeightDataSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <typeinfo>

#include "platform/Clock.h"
#include "platform/Exception.h"

namespace heightdata {

namespace {

bool IsFinal(THeightTileState state) { return state == htsReady || state == htsEmpty; }

// Idle passes after which the worker sleeps instead of yielding.
constexpr int32_t cIdlePassesBeforeSleep = 10;
constexpr std::chrono::milliseconds cIdleSleep{10};

} // namespace

// ---------------------------------------------------------------------------
// THeightDataSourceThread

THeightDataSourceThread::THeightDataSourceThread(THeightDataSource* source)
    : source_(source), thread_([this](std::stop_token stop) { Execute(stop); })
{
}

THeightDataSourceThread::~THeightDataSourceThread()
{
    Stop();
}

void THeightDataSourceThread::Stop()
{
    thread_.request_stop(); // also ends a sleep in progress
    if (thread_.joinable())
        thread_.join();
}

void THeightDataSourceThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(wakeLock_);
        wakeRequested_ = true;
    }
    wakeSignal_.notify_one();
}

void THeightDataSourceThread::Execute(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        int32_t prepared = 0;
        if (source_->WorkerBudget() > 0)
            prepared = source_->PrepareQueuedTiles();
        if (prepared == 0)
            idlePasses_.fetch_add(1, std::memory_order_relaxed);
        else
            idlePasses_.store(0, std::memory_order_relaxed);

        if (idlePasses_.load(std::memory_order_relaxed) >= cIdlePassesBeforeSleep) {
            std::unique_lock<std::mutex> lock(wakeLock_);
            wakeSignal_.wait_for(lock, stop, cIdleSleep, [this] { return wakeRequested_; });
            wakeRequested_ = false;
        } else {
            std::this_thread::yield();
        }
    }
}

// ---------------------------------------------------------------------------
// THeightDataSource

THeightDataSource::THeightDataSource()
    : tileClass_([](THeightDataSource* source, int32_t originX, int32_t originY, int32_t side,
                    THeightSampleType sampleType) {
          return std::make_unique<THeightData>(source, originX, originY, side, sampleType);
      })
{
    worker_ = std::make_unique<THeightDataSourceThread>(this);
}

THeightDataSource::~THeightDataSource()
{
    BeginDestroy();
    DiscardAllTiles();
}

void THeightDataSource::BeginDestroy()
{
    if (!destroying_) {
        destroying_ = true;
        SendRemoveNotifications();
    }
    if (worker_) {
        worker_->Stop();
        worker_.reset();
    }
}

void THeightDataSource::SetWorkerBudget(int32_t value)
{
    workerBudget_.store(value, std::memory_order_relaxed);
    if (worker_)
        worker_->Wake();
}

void THeightDataSource::PrepareTile(THeightData* tile)
{
    tile->State.store(htsReady);
}

void THeightDataSource::TileReleased(THeightData* /*tile*/)
{
}

THeightData* THeightDataSource::FindTile(int32_t originX, int32_t originY, int32_t side,
                                         THeightSampleType sampleType)
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    for (THeightData* tile : buckets_[BucketIndex(originX, originY)]) {
        // The tile the worker fills without the lock is matched by the type
        // it had when claimed: its SampleType changes while it is filled.
        const THeightSampleType type = tile == preparing_ ? preparingType_ : tile->SampleType;
        if (!tile->Dirty && tile->OriginX == originX && tile->OriginY == originY && tile->Side == side &&
            type == sampleType)
            return tile;
    }
    return nullptr;
}

THeightData* THeightDataSource::RequestTile(int32_t originX, int32_t originY, int32_t side,
                                            THeightSampleType sampleType)
{
    THeightData* tile;
    {
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        tile = FindTile(originX, originY, side, sampleType);
        if (tile) {
            // Move to the front; the tiles before it shift back by one.
            auto it = std::find_if(tiles_.begin(), tiles_.end(),
                                   [tile](const std::unique_ptr<THeightData>& p) { return p.get() == tile; });
            std::rotate(tiles_.begin(), it, it + 1);
        }
    }
    if (!tile)
        tile = QueueTile(originX, originY, side, sampleType);

    // A tile not yet prepared: the wait is timed (the clock is read only then).
    double waitStart = -1.0;
    while (!IsFinal(tile->State.load())) {
        if (waitStart < 0.0)
            waitStart = platform::PerformanceCounterSeconds();
        // Nobody will fill a queued tile that the worker may not take (its
        // budget went back to 0 after the tile was queued): fill it here.
        if (WorkerBudget() == 0) {
            bool mine = false;
            {
                std::lock_guard<std::recursive_mutex> lock(tilesLock_);
                if (tile->State.load() == htsQueued && !tile->claimed_) {
                    mine = tile->claimed_ = true;
                    --queuedTiles_;
                }
            }
            if (mine) {
                PrepareAndSettle(tile);
                continue;
            }
        }
        // Asleep until a preparation ends (or a millisecond passed), so that
        // a busy machine gives its time to the thread reading the tile.
        settleWaiters_.fetch_add(1);
        {
            std::unique_lock<std::mutex> lock(settleLock_);
            settled_.wait_for(lock, std::chrono::milliseconds(1), [tile] { return IsFinal(tile->State.load()); });
        }
        settleWaiters_.fetch_sub(1);
    }
    if (waitStart >= 0.0) {
        const double waited = platform::PerformanceCounterSeconds() - waitStart;
        waitCount_.fetch_add(1, std::memory_order_relaxed);
        waitNanoseconds_.fetch_add(static_cast<int64_t>(waited * 1e9), std::memory_order_relaxed);
    }
    return tile;
}

THeightData* THeightDataSource::QueueAhead(int32_t originX, int32_t originY, int32_t side,
                                           THeightSampleType sampleType)
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    if (WorkerBudget() == 0)
        return nullptr;
    THeightData* tile = FindTile(originX, originY, side, sampleType);
    // Queued under the same lock hold: with a budget above 0 it goes to the worker.
    if (!tile)
        tile = QueueTile(originX, originY, side, sampleType);
    tile->aheadRound_ = aheadRound_;
    return tile;
}

void THeightDataSource::QueueAhead(const std::vector<TTileOrigin>& origins, int32_t side,
                                   THeightSampleType sampleType)
{
    {
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        batching_ = true; // one wake for the batch, below
        for (const TTileOrigin& origin : origins)
            if (!QueueAhead(origin.X, origin.Y, side, sampleType))
                break; // no worker
        batching_ = false;
    }
    if (worker_)
        worker_->Wake();
}

void THeightDataSource::BeginQueueAheadRound()
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    // Skips 0, which marks tiles never queued ahead.
    if (++aheadRound_ == 0)
        aheadRound_ = 1;
}

int32_t THeightDataSource::QueuedTileCount() const
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    return queuedTiles_;
}

THeightDataSource::TTileWaits THeightDataSource::TileWaits() const
{
    return {waitCount_.load(std::memory_order_relaxed),
            double(waitNanoseconds_.load(std::memory_order_relaxed)) * 1e-9};
}

THeightData* THeightDataSource::QueueTile(int32_t originX, int32_t originY, int32_t side,
                                          THeightSampleType sampleType)
{
    std::unique_ptr<THeightData> created;
    {
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        // A spare of the same side first (the last one: most recently retired).
        for (std::size_t i = spareTiles_.size(); i-- > 0;) {
            if (spareTiles_[i]->Side == side) {
                created = std::move(spareTiles_[i]);
                spareTiles_[i] = std::move(spareTiles_.back());
                spareTiles_.pop_back();
                created->Reuse(this, originX, originY, side, sampleType);
                break;
            }
        }
    }
    if (!created)
        created = tileClass_(this, originX, originY, side, sampleType);
    THeightData* tile = created.get();
    bool prepareHere;
    {
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        tiles_.push_back(std::move(created));
        buckets_[BucketIndex(originX, originY)].push_back(tile);
        // Decided under the lock, so that the worker never takes a tile the
        // requesting thread is about to fill.
        prepareHere = WorkerBudget() == 0;
        tile->claimed_ = prepareHere;
        if (!prepareHere)
            ++queuedTiles_;
    }
    if (prepareHere)
        PrepareAndSettle(tile);
    else if (worker_ && !batching_)
        worker_->Wake();
    return tile;
}

void THeightDataSource::ReserveTiles(int32_t count, int32_t side)
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    if (!recycleTiles_ || side <= 0)
        return;
    // The storage types the tiles of the source have held: a reserved tile
    // takes no allocation when it is filled like them.
    for (const auto& tile : tiles_)
        if (tile && tile.get() != preparing_)
            storageTypes_ |= tile->StorageTypes();
    if (spareTiles_.capacity() < static_cast<std::size_t>(count))
        spareTiles_.reserve(static_cast<std::size_t>(count));
    int32_t ready = 0;
    for (auto& spare : spareTiles_) {
        if (spare->Side != side)
            continue;
        for (uint32_t type = hstByte; type <= hstSingle; ++type)
            if (storageTypes_ & (1u << type))
                spare->ReserveSpare(static_cast<THeightSampleType>(type));
        ++ready;
    }
    for (; ready < count; ++ready) {
        auto spare = std::make_unique<THeightData>(nullptr, 0, 0, side, hstNative);
        for (uint32_t type = hstByte; type <= hstSingle; ++type)
            if (storageTypes_ & (1u << type))
                spare->ReserveSpare(static_cast<THeightSampleType>(type));
        spareTiles_.push_back(std::move(spare));
    }
    // Room for every tile of the pool to come back as a spare, for the
    // pool to take `count` more, and for each bucket to take them too.
    const std::size_t room = tiles_.size() + spareTiles_.size();
    if (spareTiles_.capacity() < room)
        spareTiles_.reserve(room);
    if (tiles_.capacity() < tiles_.size() + std::size_t(count))
        tiles_.reserve(tiles_.size() + std::size_t(count));
    std::size_t busiest = 0;
    for (const auto& bucket : buckets_)
        busiest = std::max(busiest, bucket.size());
    for (auto& bucket : buckets_)
        if (bucket.capacity() < busiest + std::size_t(count))
            bucket.reserve(busiest + std::size_t(count));
}

int32_t THeightDataSource::SpareTileCount() const
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    return static_cast<int32_t>(spareTiles_.size());
}

void THeightDataSource::PrepareAndSettle(THeightData* tile)
{
    // Wakes the requesters waiting for a tile once this one is final.
    struct TNotify {
        THeightDataSource& source;
        ~TNotify()
        {
            if (source.settleWaiters_.load() > 0) {
                { std::lock_guard<std::mutex> lock(source.settleLock_); }
                source.settled_.notify_all();
            }
        }
    } notify{*this};
    try {
        PrepareTile(tile);
    } catch (...) {
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        tile->Invalidate();
        tile->State.store(htsEmpty);
        throw;
    }
    const THeightTileState state = tile->State.load();
    if (!IsFinal(state)) {
        // The source had nothing to fill the tile from (no picture, no file):
        // the request ends with an empty tile that is not handed out again,
        // so the spot is filled anew once the source has data.
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        tile->Invalidate();
        tile->State.store(htsEmpty);
    }
}

int32_t THeightDataSource::PrepareQueuedTiles()
{
    if (preparesUnlocked_.load(std::memory_order_relaxed))
        return PrepareQueuedTilesUnlocked();
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    const int32_t budget = WorkerBudget();
    int32_t prepared = 0;
    // By index: a preparation may add tiles to the pool (re-entrant lock).
    for (std::size_t i = 0; i < tiles_.size() && prepared < budget; ++i) {
        THeightData* tile = tiles_[i].get();
        if (!tile || tile->claimed_ || tile->State.load() != htsQueued)
            continue;
        tile->claimed_ = true;
        --queuedTiles_;
        ++prepared;
        try {
            PrepareAndSettle(tile);
        } catch (...) {
            // The tile ended empty and dirty; the requester sees htsEmpty and
            // the next request for the spot tries again.
        }
    }
    return prepared;
}

int32_t THeightDataSource::PrepareQueuedTilesUnlocked()
{
    const int32_t budget = WorkerBudget();
    int32_t prepared = 0;
    while (prepared < budget) {
        THeightData* tile = nullptr;
        {
            // Claimed under the lock; from then on the tile is this thread's
            // to fill, and TrimPool and DiscardAllTiles leave it alone.
            std::lock_guard<std::recursive_mutex> lock(tilesLock_);
            for (const auto& slot : tiles_) {
                if (slot && !slot->claimed_ && slot->State.load() == htsQueued) {
                    tile = slot.get();
                    break;
                }
            }
            if (!tile)
                break;
            tile->claimed_ = true;
            --queuedTiles_;
            preparing_ = tile;
            preparingType_ = tile->SampleType;
        }
        ++prepared;
        try {
            PrepareAndSettle(tile);
        } catch (...) {
            // As above: the tile ended empty and dirty.
        }
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        preparing_ = nullptr;
    }
    return prepared;
}

void THeightDataSource::MarkDirty(const TRect& area)
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    for (std::size_t i = tiles_.size(); i-- > 0;) {
        THeightData* tile = tiles_[i].get();
        if (!tile)
            continue;
        if (tile->OriginX <= area.Right && tile->OriginY <= area.Bottom &&
            static_cast<int64_t>(tile->OriginX) + tile->Side > area.Left &&
            static_cast<int64_t>(tile->OriginY) + tile->Side > area.Top)
            tile->Invalidate();
    }
}

void THeightDataSource::MarkDirty(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    MarkDirty(TRect{left, top, right, bottom});
}

void THeightDataSource::MarkDirty()
{
    constexpr int32_t cHuge = 2147483646;
    MarkDirty(-cHuge, -cHuge, cHuge, cHuge);
}

void THeightDataSource::UnhashTile(THeightData* tile)
{
    auto& bucket = buckets_[BucketIndex(tile->OriginX, tile->OriginY)];
    bucket.erase(std::remove(bucket.begin(), bucket.end(), tile), bucket.end());
}

void THeightDataSource::DestroyTile(std::unique_ptr<THeightData>& slot)
{
    if (!slot->claimed_ && slot->State.load() == htsQueued)
        --queuedTiles_;
    UnhashTile(slot.get());
    slot->Source = nullptr;
    if (recycleTiles_ && !destroying_ && typeid(*slot) == typeid(THeightData)) {
        // Retired instead of deleted; if OnDestroying raises, the tile
        // (its handler already cleared) is deleted on the way out.
        std::unique_ptr<THeightData> tile = std::move(slot);
        storageTypes_ |= tile->StorageTypes();
        tile->Retire();
        spareTiles_.push_back(std::move(tile));
        return;
    }
    // A plain delete lets an exception of the tile's OnDestroying reach the
    // caller (unique_ptr's reset would terminate instead).
    delete slot.release();
}

namespace {

// Closes up the pool after slots were emptied, keeping the order of the
// rest; also when a destruction in between raised.
struct TCompactOnExit {
    std::vector<std::unique_ptr<THeightData>>& tiles;
    bool active = false;
    ~TCompactOnExit()
    {
        if (active)
            tiles.erase(std::remove(tiles.begin(), tiles.end(), nullptr), tiles.end());
    }
};

} // namespace

void THeightDataSource::TrimPool()
{
    PublishArrivals();
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    TCompactOnExit compact{tiles_};

    // Pass 1, last to first: dirty tiles go; every other tile counts.
    int64_t heldBytes = 0;
    for (std::size_t i = tiles_.size(); i-- > 0;) {
        if (!tiles_[i])
            continue;
        if (tiles_[i]->Dirty && tiles_[i].get() != preparing_) {
            compact.active = true;
            DestroyTile(tiles_[i]);
        } else if (tiles_[i].get() != preparing_) { // its samples are still being allocated
            heldBytes += tiles_[i]->RasterBytes;
        }
    }

    // Pass 2, first to last, when over budget: every ready tile that no
    // client uses goes, not only as many as the budget needs.
    if (maxPoolSize_ < heldBytes) {
        compact.active = true;
        for (auto& slot : tiles_) {
            if (slot && slot->State.load() == htsReady && slot->UseCount == 0 && slot.get() != preparing_ &&
                !KeptAhead(slot.get()))
                DestroyTile(slot);
        }
    }
}

void THeightDataSource::DiscardAllTiles()
{
    std::unique_lock<std::recursive_mutex> lock(tilesLock_);
    // A tile the worker is filling without the lock is let finish first.
    while (preparing_) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    if (!destroying_) {
        for (const auto& tile : tiles_) {
            if (tile && tile->UseCount > 0)
                throw platform::Exception("ERR: HeightData still in use");
        }
    }
    TCompactOnExit compact{tiles_, true};
    for (auto& slot : tiles_) {
        if (slot)
            DestroyTile(slot);
    }
    for (auto& bucket : buckets_)
        bucket.clear();
    tiles_.clear();
}

bool THeightDataSource::FoldCoordinate(double v, int32_t period, int32_t alignment, double& folded, double limit)
{
    if (!std::isfinite(v))
        return false;
    if (std::fabs(v) < limit) {
        folded = v;
        return true;
    }
    if (period <= 0 || alignment <= 0)
        return false;
    // The fold step: the largest multiple of lcm(period, alignment) not
    // above 2·limit, so the folded value fits the half-open range below.
    const std::int64_t common = std::lcm<std::int64_t>(period, alignment);
    const auto span = static_cast<std::int64_t>(2.0 * std::min(limit, cFoldLimit));
    if (common > span)
        return false;
    const double step = double(span / common * common);
    // fmod is exact; so is moving its result by one step (both are
    // multiples of the spacing of v, a float, beyond 2^30).
    double r = std::fmod(v, step);
    const double low = -double(span / 2);
    if (r < low)
        r += step;
    else if (r >= low + step)
        r -= step;
    folded = r;
    return true;
}

float THeightDataSource::HeightAtPoint(float x, float y, int32_t tileSide)
{
    float height = FallbackHeight;
    HeightAt(x, y, tileSide, true, height);
    return height;
}

bool THeightDataSource::HeightAtPointIfReady(float x, float y, int32_t tileSide, float& height)
{
    // Without a worker every tile is prepared on the requesting thread:
    // there is no read of another thread to wait for.
    return HeightAt(x, y, tileSide, WorkerBudget() == 0, height);
}

bool THeightDataSource::HeightAt(float x, float y, int32_t tileSide, bool wait, float& height)
{
    // 0. Far out, the same place of a repeating landscape near the origin.
    double px, py;
    {
        const int32_t period = RepeatPeriod();
        const int32_t alignment = tileSide > 1 ? tileSide - 1 : 1;
        if (!FoldCoordinate(x, period, alignment, px) || !FoldCoordinate(y, period, alignment, py)) {
            height = FallbackHeight;
            return true;
        }
    }

    // 1. The first tile of the pool that covers the point, its last column
    //    and row left to the next tile.
    bool found = false;
    bool foundDirty = false;
    bool foundReady = false;
    int32_t fx = 0, fy = 0, fside = 0;
    THeightSampleType ftype = hstNative;
    {
        std::lock_guard<std::recursive_mutex> lock(tilesLock_);
        for (const auto& tile : tiles_) {
            if (!tile)
                continue;
            const double ox = tile->OriginX, oy = tile->OriginY;
            const double last = static_cast<double>(tile->Side) - 1.0;
            if (ox <= px && px < ox + last && oy <= py && py < oy + last) {
                found = true;
                foundDirty = tile->Dirty;
                foundReady = IsFinal(tile->State.load());
                fx = tile->OriginX;
                fy = tile->OriginY;
                fside = tile->Side;
                // The type FindTile matches it by: while the worker that read
                // it without the lock has not yet let go of it, the one it
                // was claimed with.
                ftype = tile.get() == preparing_ ? preparingType_ : tile->SampleType;
                break;
            }
        }
    }

    THeightData* tile;
    if (found && !foundDirty) {
        if (!wait && !foundReady)
            return false; // queued already, or being prepared
        tile = RequestTile(fx, fy, fside, ftype);
    } else {
        if (tileSide <= 1) {
            height = FallbackHeight;
            return true;
        }
        // 2. The tile of side tileSide whose grid cell is nearest, halves to even.
        const int32_t step = tileSide - 1;
        //    The folded point lies within ±2^30, so the origins fit 32 bits.
        const auto c = static_cast<int64_t>(std::nearbyint(px / step - 0.5));
        const auto r = static_cast<int64_t>(std::nearbyint(py / step - 0.5));
        const auto ox = static_cast<int32_t>(c * step), oy = static_cast<int32_t>(r * step);
        if (!wait) {
            QueueAhead(ox, oy, tileSide, hstNative);
            return false;
        }
        tile = RequestTile(ox, oy, tileSide, hstNative);
    }
    if (tile->State.load() == htsEmpty) {
        height = FallbackHeight;
        return true;
    }
    height = tile->InterpolatedHeightAt(static_cast<float>(px - tile->OriginX), static_cast<float>(py - tile->OriginY));
    return true;
}

int32_t THeightDataSource::TileCount() const
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    return static_cast<int32_t>(tiles_.size());
}

THeightData* THeightDataSource::TileAt(int32_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    platform::Assert(index >= 0 && static_cast<std::size_t>(index) < tiles_.size());
    return tiles_[static_cast<std::size_t>(index)].get();
}

int32_t THeightDataSource::BucketCount(uint32_t bucket) const
{
    std::lock_guard<std::recursive_mutex> lock(tilesLock_);
    return static_cast<int32_t>(buckets_[bucket & 255u].size());
}

} // namespace heightdata
