// The worker thread preparing tiles while other threads request them. Built
// to run under ThreadSanitizer (CTest label "tsan"): the checks here are
// that every request completes with the right samples, each tile is filled
// once, and destroying a busy source neither hangs nor races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "heightdata/BitmapHDS.h"
#include "heightdata/tests/GreyPicture.h"
#include "heightdata/tests/PlaneSource.h"

using namespace heightdata;
using heightdata::testing::TPlaneSource;

namespace {

TEST(WorkerThreadTest, RequesterAndWorkerShareThePool)
{
    TPlaneSource source;
    source.SetWorkerBudget(2);
    std::thread requester([&] {
        for (int32_t i = 0; i < 400; ++i) {
            const int32_t ox = (i % 23) * 8, oy = (i / 23) * 8;
            THeightData* t = source.RequestTile(ox, oy, 9, hstSmallInt);
            ASSERT_EQ(t->State.load(), htsReady);
            t->AddUse();
            ASSERT_EQ(t->SmallIntAt(8, 3), ox + 8 + 100 * (oy + 3));
            ASSERT_FLOAT_EQ(source.HeightAtPoint(ox + 0.5f, oy + 0.25f, 9), ox + 0.5f + 100 * (oy + 0.25f));
            t->Release();
            if (i % 10 == 0)
                source.TrimPool();
        }
    });
    requester.join();
    EXPECT_GT(source.preparedElsewhere.load(), 0);
}

// Two requesters asking for the same new spot at once may both create it
// (finding and queueing are separate steps under the lock); what must hold
// is that every tile is filled exactly once and every answer is right.
TEST(WorkerThreadTest, TwoRequestersEachTileFilledOnce)
{
    TPlaneSource source;
    source.SetWorkerBudget(3);
    auto run = [&] {
        for (int32_t i = 0; i < 200; ++i) {
            THeightData* t = source.RequestTile((i % 50) * 4, 0, 5, hstSingle);
            if (t->State.load() != htsReady || t->SingleAt(4, 4) != (i % 50) * 4 + 4 + 400)
                ADD_FAILURE() << "bad tile at " << i;
        }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(source.prepared.load(), source.TileCount());
    EXPECT_GE(source.TileCount(), 50);
}

TEST(WorkerThreadTest, PictureSourceWithWorker)
{
    TGLBitmapHDS source;
    source.Picture().Assign(heightdata::testing::GreyPicture(256, 256, heightdata::testing::PatternGrey));
    source.SetWorkerBudget(4);
    std::thread requester([&] {
        for (int32_t i = 0; i < 300; ++i) {
            const int32_t ox = (i % 20) * 32 - 320, oy = (i / 20) * 32 - 160;
            THeightData* t = source.RequestTile(ox, oy, 33, hstSmallInt);
            t->AddUse();
            const int expected = (heightdata::testing::PatternGrey((ox + 32) & 255, (oy + 5) & 255) - 128) * 128;
            ASSERT_EQ(t->SmallIntAt(32, 5), expected);
            t->Release();
            source.TrimPool();
        }
    });
    requester.join();
}

// The wrap flag decides how the worker fills a tile off the raster; turning
// it while the worker prepares must not race with the preparation. The flag
// is turned once the worker has begun a tile (it reads the flag after
// that), and the tile ends either wrapped or empty.
TEST(WorkerThreadTest, WrapChangesWhileTheWorkerPrepares)
{
    TGLBitmapHDS source;
    source.Picture().Assign(heightdata::testing::GreyPicture(64, 64, heightdata::testing::PatternGrey));
    source.SetWorkerBudget(1);
    for (int round = 0; round < 8; ++round) {
        THeightData* t = source.QueueTile(64 * (round + 1), -64, 257, hstSmallInt);
        while (t->State.load() == htsQueued)
            std::this_thread::yield();
        source.SetInfiniteWrap(round % 2 == 1);
        while (t->State.load() != htsReady && t->State.load() != htsEmpty)
            std::this_thread::yield();
        if (t->State.load() == htsReady) {
            const int expected = (heightdata::testing::PatternGrey(3, 2) - 128) * 128;
            EXPECT_EQ(t->SmallIntAt(3, 2), expected);
        }
        source.TrimPool();
    }
}

// A plane source whose worker is held inside its first preparation until the
// source starts to be destroyed, so destruction always meets a tile being
// prepared and others still queued. On destruction it reports how many
// queued tiles the worker had not yet taken.
class TGatedSource : public TPlaneSource {
public:
    explicit TGatedSource(int& takenAtDestroy) : takenAtDestroy_(takenAtDestroy) {}
    ~TGatedSource() override
    {
        {
            std::lock_guard lock(gateLock_);
            takenAtDestroy_ = entered_.load();
            closing_ = true;
        }
        gate_.notify_all();
        BeginDestroy();
    }

    void PrepareTile(THeightData* tile) override
    {
        entered_.fetch_add(1);
        {
            std::unique_lock lock(gateLock_);
            gate_.wait(lock, [&] { return closing_; });
        }
        TPlaneSource::PrepareTile(tile);
    }

    // Queues `count` tiles in row `row` while holding the tiles' lock, so the
    // worker takes none before all are queued (held in its first
    // preparation, it keeps that lock, which queueing needs).
    void QueueTiles(int count, int32_t row)
    {
        std::lock_guard lock(TilesLock());
        for (int32_t i = 0; i < count; ++i)
            QueueTile(i * 16, row, 17, hstSmallInt);
    }

    // Waits until the worker is inside a preparation.
    void WaitForWorker() const
    {
        while (entered_.load() == 0)
            std::this_thread::yield();
    }

private:
    int& takenAtDestroy_;
    std::atomic<int> entered_{0};
    std::mutex gateLock_;
    std::condition_variable gate_;
    bool closing_ = false; // guarded by gateLock_
};

TEST(WorkerThreadTest, DestroyingABusySourceDoesNotHang)
{
    constexpr int cQueued = 30;
    for (int round = 0; round < 20; ++round) {
        int takenAtDestroy = -1;
        {
            TGatedSource source(takenAtDestroy);
            source.SetWorkerBudget(1);
            source.QueueTiles(cQueued, round);
            source.WaitForWorker();
        } // destroyed with the worker inside a preparation
        EXPECT_EQ(takenAtDestroy, 1) << "round " << round << ": the worker was not held in its first tile";
        EXPECT_LT(takenAtDestroy, cQueued) << "round " << round << ": no tile was still queued";
    }
}

// A plane source that prepares with the pool's lock released (as a source
// reading a file does) and holds the worker inside the preparation of any
// tile of row `HeldRow` until Open is called.
class THeldUnlockedSource : public TPlaneSource {
public:
    static constexpr int32_t HeldRow = 80; // heights up to 8,900 fit 16 bits

    THeldUnlockedSource() { SetPreparesUnlocked(true); }
    ~THeldUnlockedSource() override
    {
        Open();
        BeginDestroy();
    }

    void PrepareTile(THeightData* tile) override
    {
        if (tile->OriginY == HeldRow) {
            std::unique_lock lock(gateLock_);
            held_ = true;
            heldSignal_.notify_all();
            gate_.wait(lock, [&] { return open_; });
        }
        TPlaneSource::PrepareTile(tile);
    }

    void Open()
    {
        {
            std::lock_guard lock(gateLock_);
            open_ = true;
        }
        gate_.notify_all();
    }

    // Waits (a generous minute at most) until the worker is held.
    bool WaitUntilHeld()
    {
        std::unique_lock lock(gateLock_);
        return heldSignal_.wait_for(lock, std::chrono::minutes(1), [&] { return held_; });
    }

private:
    std::mutex gateLock_;
    std::condition_variable gate_, heldSignal_;
    bool open_ = false, held_ = false; // guarded by gateLock_
};

bool IsFinal(const THeightData* tile)
{
    return tile->State.load() == htsReady || tile->State.load() == htsEmpty;
}

// While the worker reads a tile with the lock released, the requesting
// thread's requests for ready tiles, its height queries and the pool trim
// go on, and the trim leaves the tile being prepared alone.
TEST(WorkerThreadTest, AReadInProgressDoesNotHoldUpTheRequester)
{
    THeldUnlockedSource source;
    source.SetWorkerBudget(1);
    source.SetMaxPoolSize(0);
    THeightData* ready = source.RequestTile(0, 0, 9, hstSmallInt);
    ASSERT_EQ(ready->State.load(), htsReady);
    ready->AddUse();
    EXPECT_EQ(source.preparedElsewhere.load(), 1) << "the worker, not the requester, fills the tile";
    const THeightDataSource::TTileWaits waitsBefore = source.TileWaits();

    THeightData* held = source.QueueAhead(0, THeldUnlockedSource::HeldRow, 9, hstSmallInt);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(source.WaitUntilHeld());

    // On another thread, so that a lock held by the worker shows as a
    // failure instead of a hang.
    auto requests = std::async(std::launch::async, [&] {
        EXPECT_EQ(source.RequestTile(0, 0, 9, hstSmallInt), ready);
        EXPECT_FLOAT_EQ(source.HeightAtPoint(2.5f, 3.0f, 9), 2.5f + 300.0f);
        source.TrimPool();
        EXPECT_EQ(source.QueuedTileCount(), 0) << "the held tile is claimed";
    });
    const bool done = requests.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the requester waited for the worker's preparation";
    EXPECT_FALSE(IsFinal(held));
    source.Open();
    requests.wait();

    THeightData* t = source.RequestTile(0, THeldUnlockedSource::HeldRow, 9, hstSmallInt);
    EXPECT_EQ(t, held) << "the trim kept the tile being prepared";
    EXPECT_EQ(t->SmallIntAt(1, 0), 1 + 100 * THeldUnlockedSource::HeldRow);
    // That request waited for the worker unless the worker finished first.
    EXPECT_GE(source.TileWaits().Count, waitsBefore.Count);
    EXPECT_LE(source.TileWaits().Count, waitsBefore.Count + 1);
    ready->Release();
}

// A height asked for without waiting: a ready tile answers as
// HeightAtPoint does; a tile not in the pool is queued for the worker and
// one the worker is still reading is left to it, both answered "not yet"
// at once, with no wait counted; once read, the same height. A source
// without a worker answers at once from the requesting thread.
TEST(WorkerThreadTest, AHeightAskedForWithoutWaitingIsQueuedNotWaitedFor)
{
    THeldUnlockedSource source;
    source.SetWorkerBudget(1);
    float h = -1.0f;
    ASSERT_FLOAT_EQ(source.HeightAtPoint(2.5f, 3.0f, 9), 2.5f + 300.0f); // tile (0, 0), read and waited for
    const THeightDataSource::TTileWaits waits = source.TileWaits();
    EXPECT_TRUE(source.HeightAtPointIfReady(2.25f, 3.0f, 9, h));
    EXPECT_FLOAT_EQ(h, 2.25f + 300.0f);

    h = -1.0f;
    const float y = THeldUnlockedSource::HeldRow + 1.5f;
    EXPECT_FALSE(source.HeightAtPointIfReady(4.0f, y, 9, h)) << "not in the pool: queued";
    ASSERT_TRUE(source.WaitUntilHeld());
    EXPECT_FALSE(source.HeightAtPointIfReady(4.0f, y, 9, h)) << "being read: left to the worker";
    EXPECT_EQ(h, -1.0f);
    EXPECT_EQ(source.TileWaits().Count, waits.Count);
    EXPECT_EQ(source.TileCount(), 2) << "queued once";
    source.Open();
    EXPECT_FLOAT_EQ(source.HeightAtPoint(4.0f, y, 9), 4.0f + 100.0f * y);
    EXPECT_TRUE(source.HeightAtPointIfReady(4.0f, y, 9, h));
    EXPECT_FLOAT_EQ(h, 4.0f + 100.0f * y);

    TPlaneSource here; // no worker
    EXPECT_TRUE(here.HeightAtPointIfReady(20.5f, 1.0f, 9, h));
    EXPECT_FLOAT_EQ(h, 20.5f + 100.0f);
}

// Queueing ahead hands tiles to the worker without filling them on the
// calling thread; the latest round's tiles outlive trims while unused and
// are the ones a later request gets, and a round's leftovers are trimmed
// once a new round starts.
TEST(WorkerThreadTest, TilesQueuedAheadArriveAndLeftoversAreTrimmed)
{
    TPlaneSource source;
    source.SetMaxPoolSize(0); // every unused ready tile goes at a trim
    source.BeginQueueAheadRound();
    EXPECT_EQ(source.QueueAhead(0, 0, 9, hstSmallInt), nullptr) << "no worker: nothing queued, nothing filled";
    EXPECT_EQ(source.TileCount(), 0);

    source.SetWorkerBudget(2);
    std::vector<THeightData*> ahead;
    for (int32_t i = 0; i < 6; ++i)
        ahead.push_back(source.QueueAhead(i * 8, 0, 9, hstSmallInt));
    for (THeightData* t : ahead)
        while (!IsFinal(t))
            std::this_thread::yield();
    EXPECT_EQ(source.preparedElsewhere.load(), 6);
    EXPECT_EQ(source.QueuedTileCount(), 0);
    source.TrimPool();
    ASSERT_EQ(source.TileCount(), 6) << "the latest round's tiles stay while unused";

    const THeightDataSource::TTileWaits waits = source.TileWaits();
    EXPECT_EQ(source.RequestTile(16, 0, 9, hstSmallInt), ahead[2]);
    EXPECT_EQ(source.QueueAhead(16, 0, 9, hstSmallInt), ahead[2]) << "found, not queued again";
    EXPECT_EQ(source.TileWaits().Count, waits.Count) << "a tile read ahead is taken at once";
    EXPECT_EQ(ahead[2]->SmallIntAt(3, 4), 16 + 3 + 400);

    ahead[2]->AddUse();
    source.BeginQueueAheadRound();
    source.TrimPool();
    EXPECT_EQ(source.TileCount(), 1) << "only the tile in use outlives the round";
    EXPECT_EQ(source.TileAt(0), ahead[2]);
    ahead[2]->Release();
}

} // namespace
