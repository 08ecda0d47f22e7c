// THeightDataSource: the base of every height source. It keeps all tiles of
// the source in one pool (Tiles, most recently requested first) hashed by
// origin into 256 buckets, creates a missing tile and has it filled (at once
// on the requesting thread, or by its worker thread THeightDataSourceThread
// when WorkerBudget > 0), trims the pool against a byte budget
// (MaxPoolSize), invalidates the tiles of an area (MarkDirty) and answers
// the interpolated height at any height-map point (HeightAtPoint). A
// subclass fills the samples by overriding PrepareTile.
//
// Coordinates are height-map samples (column x to the right, row y
// downwards); integers for tiles, floats for height queries; any sign.
//
// Threads and locks: one re-entrant lock guards Tiles and Buckets. Clients
// call from the rendering thread; the worker prepares tiles under the lock,
// or, for a source that says its preparation needs none of the pool's
// (SetPreparesUnlocked: a file read can take milliseconds), claims a tile
// under the lock and prepares it with the lock released, so that the
// rendering thread's requests for ready tiles never wait for a read. A
// requester waits for a tile's atomic State without the lock, asleep until
// a preparation ends; such waits are counted (TileWaits).
//
// Queueing ahead: QueueAhead hands tiles that will be needed soon to the
// worker without waiting for them. Each call belongs to a round
// (BeginQueueAheadRound); the tiles asked for in the latest round are kept
// by TrimPool even while nobody uses them, so they are still there when
// they are requested; a tile of an earlier round that nobody took is
// trimmed like any other.
//
// Ownership: the source owns its tiles and is the only one that destroys
// them (after setting their Source to null).
//
// Recycling: while the source makes plain THeightData tiles (the default
// TileClass), a destroyed tile is not given back to the heap: it goes
// through the same detachment and OnDestroying call, leaves the pool and
// the buckets, and waits on a spare list, with its sample storage, until
// QueueTile needs a new tile of its side. Which tiles exist, their order
// and their contents are the same as with fresh objects; only the heap
// traffic goes. ReserveTiles fills the spare list ahead of need.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "heightdata/HeightData.h"
#include "platform/Component.h"

namespace heightdata {

// A rectangle of height-map samples; all four bounds are inclusive.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// Makes the tiles of a source: (source, origin column, origin row, side,
// sample type) -> a new tile in htsQueued.
using THeightDataClass = std::function<std::unique_ptr<THeightData>(
    THeightDataSource* source, int32_t originX, int32_t originY, int32_t side, THeightSampleType sampleType)>;

// The worker thread of a source. It runs from the source's creation to its
// destruction; each pass prepares up to WorkerBudget queued tiles under the
// source's lock. After nine idle passes that only yield it sleeps 10 ms per
// pass; a stop request (or new work) ends the sleep at once.
class THeightDataSourceThread {
public:
    // Starts the thread at once.
    explicit THeightDataSourceThread(THeightDataSource* source);
    // Stops the thread and waits for it.
    ~THeightDataSourceThread();
    THeightDataSourceThread(const THeightDataSourceThread&) = delete;
    THeightDataSourceThread& operator=(const THeightDataSourceThread&) = delete;

    // Asks the thread to stop and waits until it has; idempotent.
    void Stop();
    // Cuts the current 10 ms sleep short (new work or a new budget).
    void Wake();

    THeightDataSource* Source() const { return source_; }
    // Consecutive passes that prepared nothing.
    int32_t IdlePasses() const { return idlePasses_.load(std::memory_order_relaxed); }

private:
    void Execute(std::stop_token stop);

    THeightDataSource* source_; // not owned: the source owns this thread
    std::atomic<int32_t> idlePasses_{0};
    std::mutex wakeLock_;
    std::condition_variable_any wakeSignal_;
    bool wakeRequested_ = false; // guarded by wakeLock_
    std::jthread thread_;        // last: starts once the members above exist
};

class THeightDataSource : public platform::TComponent {
public:
    // Creates the pool, the buckets and the worker (running at once);
    // TileClass makes plain THeightData tiles.
    THeightDataSource();
    // Tells linked components first (a renderer drops the source and
    // releases its tiles), stops and joins the worker, then destroys every
    // tile, tiles in use included.
    ~THeightDataSource() override;

    // Fills a tile. The base only sets State to htsReady. An override
    // allocates the samples, fills them, converts them to the type the tile
    // was requested with (unless hstNative) and ends in htsReady or htsEmpty.
    virtual void PrepareTile(THeightData* tile);
    // The clean tile with exactly these four values, created when there is
    // none, once its State is htsReady or htsEmpty. Registers no use.
    virtual THeightData* RequestTile(int32_t originX, int32_t originY, int32_t side, THeightSampleType sampleType);
    // Always creates a new tile, enters it in the pool and, when
    // WorkerBudget is 0, prepares it at once on the calling thread.
    virtual THeightData* QueueTile(int32_t originX, int32_t originY, int32_t side, THeightSampleType sampleType);
    // Called by a tile's Release when its UseCount reaches 0, and by
    // Invalidate. The base does nothing.
    virtual void TileReleased(THeightData* tile);
    // Invalidates every tile overlapping `area` (bounds inclusive).
    virtual void MarkDirty(const TRect& area);
    void MarkDirty(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Everything: bounds -2147483646 .. 2147483646.
    void MarkDirty();
    // Queues the tile with these four values for the worker and returns at
    // once: the tile found or queued (it may still be queued or being
    // prepared), marked as asked for in the current queue-ahead round. Null
    // when the worker takes no tiles (WorkerBudget 0): nothing is prepared
    // on the calling thread.
    THeightData* QueueAhead(int32_t originX, int32_t originY, int32_t side, THeightSampleType sampleType);
    // The same for many tiles of one side and type, in the order given,
    // under one hold of the lock (the worker takes none of them before all
    // are queued, and the caller does not contend with it tile by tile).
    struct TTileOrigin {
        int32_t X = 0, Y = 0;
    };
    void QueueAhead(const std::vector<TTileOrigin>& origins, int32_t side, THeightSampleType sampleType);
    // Starts a new queue-ahead round: the tiles of the rounds before are no
    // longer kept by TrimPool for their own sake.
    void BeginQueueAheadRound();
    // Tiles queued and not yet taken on by a thread (the worker's backlog).
    int32_t QueuedTileCount() const;

    // Requests that found their tile not yet prepared and waited for it
    // (the worker was still reading it), and the time they waited in all,
    // seconds, since the source was made. Read from any thread.
    struct TTileWaits {
        int64_t Count = 0;
        double Seconds = 0;
    };
    TTileWaits TileWaits() const;

    // Interpolated height at height-map point (x, y) (samples); tileSide is
    // the side of the tile to create when none covers the point. A point
    // beyond the 32-bit tile origins (|x| or |y| from cFoldLimit on) is
    // answered at its repetition near the origin when the source repeats,
    // else (and for a point that is not finite) with FallbackHeight.
    virtual float HeightAtPoint(float x, float y, int32_t tileSide);
    // HeightAtPoint that never waits for the worker: true with the same
    // height when the tile HeightAtPoint would read is ready (and always
    // for a source without a worker, whose tiles are prepared on the
    // requesting thread: then it is HeightAtPoint); otherwise that tile is
    // queued for the worker (QueueAhead, in the current round) unless it is
    // already, and the answer is false at once, `height` untouched.
    bool HeightAtPointIfReady(float x, float y, int32_t tileSide, float& height);

    // Samples after which the landscape repeats along both axes; 0 when it
    // does not. Read on the client thread.
    virtual int32_t RepeatPeriod() const { return 0; }

    // Coordinates (samples) from which on tile origins are folded back.
    static constexpr double cFoldLimit = 1073741824.0; // 2^30
    // The coordinate v (samples) where the tiles near the origin describe it:
    // v itself when |v| < cFoldLimit; otherwise, for a landscape repeating
    // every `period` samples, v moved by a whole multiple of both period and
    // `alignment` (a tile's side) into [-cFoldLimit, cFoldLimit), so that
    // tile origins stay 32-bit and tile borders stay in place. False when v
    // is not finite, or far out on a landscape that does not repeat.
    // A smaller `limit` (a power of two) folds into [-limit, limit) instead.
    static bool FoldCoordinate(double v, int32_t period, int32_t alignment, double& folded,
                               double limit = cFoldLimit);

    // Destroys dirty tiles, and, when the samples held exceed MaxPoolSize,
    // every ready tile that no client uses and that the latest queue-ahead
    // round did not ask for. The tile the worker is preparing without the
    // lock stays until it is done. Calls PublishArrivals first.
    void TrimPool();
    // Called first by TrimPool, on the thread that trims (the renderer's,
    // between two frames): a source whose samples change as data arrives
    // makes the change here and marks the tiles it touches dirty, so that
    // the trim destroys them and every tile of the next frame is filled from
    // the same data. The base does nothing.
    virtual void PublishArrivals() {}
    // Destroys every tile; raises "ERR: HeightData still in use" (and
    // destroys nothing) if a client still uses one, unless the source is
    // being destroyed.
    void DiscardAllTiles();

    // Makes spare tiles of `side` (with storage for every sample type the
    // source's tiles have held so far) until `count` wait on the spare list,
    // so that that many new tiles can come without a heap allocation.
    // Nothing when the source does not recycle (a TileClass of its own).
    void ReserveTiles(int32_t count, int32_t side);
    // Spare tiles waiting for reuse (inspection).
    int32_t SpareTileCount() const;

    // Pool budget in bytes of samples.
    int32_t MaxPoolSize() const { return maxPoolSize_; }
    void SetMaxPoolSize(int32_t value) { maxPoolSize_ = value; }

    // Tiles the worker may prepare per pass; 0 = every tile is prepared on
    // the requesting thread and the worker only idles.
    int32_t WorkerBudget() const { return workerBudget_.load(std::memory_order_relaxed); }
    void SetWorkerBudget(int32_t value);

    // Height answered where no data exists (common height scale).
    float FallbackHeight = 0.0f;

    // Bucket of an origin: (x + (x shr 8) + 2y + (y shr 7)) and 255, on
    // unsigned 32-bit values.
    static uint32_t BucketIndex(int32_t x, int32_t y)
    {
        const auto ux = static_cast<uint32_t>(x);
        const auto uy = static_cast<uint32_t>(y);
        return (ux + (ux >> 8) + 2u * uy + (uy >> 7)) & 255u;
    }

    // Inspection of the pool (takes the lock): number of tiles, tile at
    // `index` (0 = most recently requested), tiles in one bucket.
    int32_t TileCount() const;
    THeightData* TileAt(int32_t index) const;
    int32_t BucketCount(uint32_t bucket) const;

    // One worker pass: prepares up to WorkerBudget queued tiles, the
    // most recently requested first, under the lock (or each with the lock
    // released when the source prepares unlocked); returns how many it
    // prepared. Run by the worker thread.
    int32_t PrepareQueuedTiles();

protected:
    // The factory new tiles are made from.
    // A factory of its own ends the recycling of tiles.
    void SetTileClass(THeightDataClass tileClass)
    {
        tileClass_ = std::move(tileClass);
        recycleTiles_ = false;
    }
    // Sends the free notifications, marks the source as being destroyed and
    // stops the worker; idempotent. Every subclass destructor calls it first,
    // so no worker pass runs while a subclass's own parts are torn down.
    void BeginDestroy();
    bool Destroying() const { return destroying_; }
    // The subclass's PrepareTile touches nothing that the pool's lock
    // guards and may run beside the other threads' requests, trims and
    // queries (it reads only thread-safe parts of its own): the worker then
    // prepares with the lock released. Set once, before any tile is queued.
    void SetPreparesUnlocked(bool value) { preparesUnlocked_.store(value, std::memory_order_relaxed); }

    // The lock over Tiles and Buckets (re-entrant).
    std::recursive_mutex& TilesLock() const { return tilesLock_; }

private:
    // HeightAtPoint's and HeightAtPointIfReady's common part: false (and
    // the tile queued ahead) only when !wait and the tile is not ready.
    bool HeightAt(float x, float y, int32_t tileSide, bool wait, float& height);
    THeightData* FindTile(int32_t originX, int32_t originY, int32_t side, THeightSampleType sampleType);
    // PrepareTile through the virtual slot, with its ending enforced: a tile
    // left queued or preparing ends htsEmpty, so no requester waits for
    // ever; a tile whose preparation fails ends htsEmpty and Dirty (so the
    // next request tries again) and the error propagates.
    void PrepareAndSettle(THeightData* tile);
    // Removes a tile from its bucket, detaches and destroys it (lock held).
    void DestroyTile(std::unique_ptr<THeightData>& tile);
    void UnhashTile(THeightData* tile);
    // PrepareQueuedTiles for a source that prepares unlocked.
    int32_t PrepareQueuedTilesUnlocked();
    // Whether TrimPool keeps a tile that nobody uses: the latest round
    // queued it ahead (lock held).
    bool KeptAhead(const THeightData* tile) const { return aheadRound_ != 0 && tile->aheadRound_ == aheadRound_; }

    mutable std::recursive_mutex tilesLock_;
    std::vector<std::unique_ptr<THeightData>> tiles_;          // the pool; owns the tiles
    std::array<std::vector<THeightData*>, 256> buckets_;       // not owned: hash of tiles_ by origin
    THeightDataClass tileClass_;
    bool recycleTiles_ = true; // tiles are plain THeightData: destroyed ones are kept for reuse
    std::vector<std::unique_ptr<THeightData>> spareTiles_; // retired tiles, not in the pool
    uint32_t storageTypes_ = 0; // bit (1 << type) for each sample type a tile of the source held
    int32_t maxPoolSize_ = 0;
    std::atomic<int32_t> workerBudget_{0};
    bool destroying_ = false;
    std::atomic<bool> preparesUnlocked_{false}; // set on the client thread, read by the worker
    bool batching_ = false;            // guarded by tilesLock_: QueueTile leaves waking the worker to the batch
    THeightData* preparing_ = nullptr; // guarded by tilesLock_: the tile the worker prepares unlocked
    THeightSampleType preparingType_ = hstSmallInt; // guarded by tilesLock_: preparing_'s SampleType when claimed
    int32_t queuedTiles_ = 0;          // guarded by tilesLock_: queued, not yet claimed
    uint32_t aheadRound_ = 0;          // guarded by tilesLock_: the current queue-ahead round; 0: none yet
    // Requesters waiting for a tile sleep on settled_, which every
    // preparation's end signals while any waits.
    std::mutex settleLock_;
    std::condition_variable settled_;
    std::atomic<int32_t> settleWaiters_{0};
    std::atomic<int64_t> waitCount_{0};
    std::atomic<int64_t> waitNanoseconds_{0};
    std::unique_ptr<THeightDataSourceThread> worker_; // last: runs once everything above exists
};

} // namespace heightdata
