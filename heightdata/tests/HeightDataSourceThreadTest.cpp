// The worker thread preparing tiles while other threads request them. Built
// to run under ThreadSanitizer (CTest label "tsan"): the checks here are
// that every request completes with the right samples, each tile is filled
// once, and destroying a busy source neither hangs nor races.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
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

} // namespace
