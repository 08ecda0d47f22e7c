// Height source: hashing, request and move-to-front, MarkDirty bounds, the
// pool trim rules, DiscardAllTiles, HeightAtPoint, unfinished and failing
// preparations, and destruction with tiles still in use.
#include "heightdata/HeightDataSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "heightdata/tests/PlaneSource.h"
#include "platform/Exception.h"

using namespace heightdata;
using heightdata::testing::TPlaneSource;

namespace {

// The expected buckets all equal (x + (x >> 8) + 2 * y + (y >> 7)) modulo 256. For (-32, 0) that
// is -32 - 1 = -33, hence 223; for (-1, -1) it is -1 - 1 - 2 - 1 = -5, hence 251. The shifted
// terms keep origins 256 apart from sharing bucket 0.
TEST(BucketIndexTest, Examples)
{
    struct {
        int32_t x, y;
        uint32_t bucket;
    } const cases[] = {{0, 0, 0},   {32, 0, 32},   {0, 32, 64},   {256, 0, 1},
                       {0, 256, 2}, {-32, 0, 223}, {0, -32, 191}, {-1, -1, 251}};
    for (const auto& c : cases)
        EXPECT_EQ(THeightDataSource::BucketIndex(c.x, c.y), c.bucket) << c.x << ", " << c.y;
}

// googletest builds a new fixture for each test, so every test starts with its own source, an
// empty pool and fresh counters.
class SourceTest : public ::testing::Test {
protected:
    // A released tile of side 3 (18 bytes as small integers).
    THeightData* Ready(int32_t x, int32_t y) { return source.RequestTile(x, y, 3, hstSmallInt); }
    // Snapshot of the pool in its current order. Comparing it with a vector checks order as well
    // as membership.
    std::vector<THeightData*> Pool() const
    {
        std::vector<THeightData*> v;
        for (int32_t i = 0; i < source.TileCount(); ++i)
            v.push_back(source.TileAt(i));
        return v;
    }

    TPlaneSource source;
};

TEST_F(SourceTest, RequestFindsOrCreatesExactlyMatchingTiles)
{
    THeightData* a = source.RequestTile(32, 64, 33, hstSmallInt);
    EXPECT_EQ(a->State.load(), htsReady);
    EXPECT_EQ(a->UseCount, 0); // a request registers no use
    EXPECT_EQ(a->SampleType, hstSmallInt);
    // The plane's height is column + 100 * row in map coordinates: column 32 + 1 = 33, row 64 + 2
    // = 66, so 6633.
    EXPECT_EQ(a->SmallIntAt(1, 2), 33 + 100 * 66);
    EXPECT_EQ(source.RequestTile(32, 64, 33, hstSmallInt), a);
    // Side and sample type belong to the match along with the origin, so a request differing in
    // just one of them gets a tile of its own.
    EXPECT_NE(source.RequestTile(32, 64, 17, hstSmallInt), a);
    EXPECT_NE(source.RequestTile(32, 64, 33, hstSingle), a);
    EXPECT_EQ(source.TileCount(), 3);
    // Four requests, three preparations: the repeated one was answered from the pool.
    EXPECT_EQ(source.prepared.load(), 3);
    // The bucket depends on the origin alone, so all three tiles share it and have to be told
    // apart within it.
    EXPECT_EQ(source.BucketCount(THeightDataSource::BucketIndex(32, 64)), 3);
}

TEST_F(SourceTest, NewTilesAppendAndFoundTilesMoveToTheFront)
{
    THeightData* a = Ready(0, 0);
    THeightData* b = Ready(2, 0);
    THeightData* c = Ready(4, 0);
    EXPECT_EQ(Pool(), (std::vector<THeightData*>{a, b, c}));
    // A hit takes the tile out of its place and puts it first while the others keep their order:
    // a, b, c becomes c, a, b, and the next hit on b gives b, c, a.
    Ready(4, 0);
    EXPECT_EQ(Pool(), (std::vector<THeightData*>{c, a, b}));
    Ready(2, 0);
    EXPECT_EQ(Pool(), (std::vector<THeightData*>{b, c, a}));
}

// One area, given as left, top, right, bottom, and whether it should reach the tile.
struct TDirtyCase {
    TRect area;
    bool dirty;
};

// SourceTest already brings in ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring a second Test base.
class MarkDirtyTest : public SourceTest, public ::testing::WithParamInterface<TDirtyCase> {};

// The tile at origin (32, 32), side 33, covers columns and rows 32 .. 64.
TEST_P(MarkDirtyTest, BoundsAreInclusive)
{
    THeightData* t = source.RequestTile(32, 32, 33, hstSmallInt);
    source.MarkDirty(GetParam().area);
    EXPECT_EQ(t->Dirty, GetParam().dirty);
}

// The first eight cases come in pairs, one step outside and exactly on an edge: right bound 31 or
// 32, left bound 65 or 64, then the same for rows. The last is a single sample well inside.
INSTANTIATE_TEST_SUITE_P(Edges, MarkDirtyTest,
                         ::testing::Values(TDirtyCase{{0, 0, 31, 100}, false}, TDirtyCase{{0, 0, 32, 100}, true},
                                           TDirtyCase{{65, 0, 100, 100}, false}, TDirtyCase{{64, 0, 100, 100}, true},
                                           TDirtyCase{{0, 0, 100, 31}, false}, TDirtyCase{{0, 32, 100, 32}, true},
                                           TDirtyCase{{0, 65, 100, 100}, false}, TDirtyCase{{0, 64, 100, 100}, true},
                                           TDirtyCase{{48, 48, 48, 48}, true}));

TEST_F(SourceTest, MarkDirtyForms)
{
    THeightData* near = Ready(0, 0);
    // Lies 647 below the int32_t maximum in x and about as near the minimum in y, so the form that
    // marks everything must reach almost to the ends of the range.
    THeightData* far = source.RequestTile(2147483000, -2147483000, 3, hstSmallInt);
    source.MarkDirty(3, 0, 10, 10); // four bounds: misses both
    EXPECT_FALSE(near->Dirty);
    // Side 3 at the origin covers columns and rows 0 to 2, so (2, 2) is the tile's last corner and
    // still counts.
    source.MarkDirty(2, 2, 2, 2);
    EXPECT_TRUE(near->Dirty);
    EXPECT_FALSE(far->Dirty);
    source.MarkDirty(); // everything
    EXPECT_TRUE(far->Dirty);
}

TEST_F(SourceTest, DirtyTileIsReplacedAndGoesAtTheNextTrimEvenInUse)
{
    THeightData* old = Ready(0, 0);
    old->AddUse();
    bool destroyed = false;
    old->OnDestroying = [&](THeightData*) { destroyed = true; };
    // A budget of 1 GiB is far above what two small tiles need, so being dirty is the only reason
    // left for the trim to destroy one.
    source.SetMaxPoolSize(1 << 30);
    source.MarkDirty(0, 0, 0, 0);
    EXPECT_TRUE(old->Dirty);
    // Marking a tile dirty also drops the uses registered on it, which is why the trim below may
    // take a tile its holder never released.
    EXPECT_EQ(old->UseCount, 0);
    THeightData* fresh = Ready(0, 0);
    // Requests pass over dirty tiles. Until the trim, the old and the new tile for the same spot
    // are in the pool together.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(source.TileCount(), 2);
    source.TrimPool();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Pool(), std::vector<THeightData*>{fresh});
    // Bucket 0 is that of origin (0, 0). The old tile must leave the hash as well as the pool, or
    // a later lookup would meet a destroyed tile.
    EXPECT_EQ(source.BucketCount(0), 1);
}

TEST_F(SourceTest, TrimWithBudgetZeroKeepsOnlyTilesInUse)
{
    THeightData* used = Ready(0, 0);
    used->AddUse();
    Ready(2, 0);
    source.SetMaxPoolSize(0);
    source.TrimPool();
    EXPECT_EQ(Pool(), std::vector<THeightData*>{used});
    // A released tile goes at the next trim.
    used->Release();
    source.TrimPool();
    EXPECT_EQ(source.TileCount(), 0);
}

TEST_F(SourceTest, TrimWithinBudgetDestroysOnlyDirtyTiles)
{
    THeightData* a = Ready(0, 0);
    THeightData* b = Ready(2, 0);
    THeightData* c = Ready(4, 0);
    // Nine samples of 2 bytes make 18 bytes a tile, so three tiles use the budget of 54 exactly.
    // Reaching the limit is not yet over it.
    source.SetMaxPoolSize(3 * 18);
    source.TrimPool();
    EXPECT_EQ(source.TileCount(), 3);
    source.MarkDirty(3, 0, 3, 0); // only b covers column 3
    EXPECT_TRUE(b->Dirty);
    source.TrimPool();
    EXPECT_EQ(Pool(), (std::vector<THeightData*>{a, c}));
}

TEST_F(SourceTest, TrimOverBudgetDestroysEveryUnusedReadyTile)
{
    Ready(0, 0);
    THeightData* used = Ready(2, 0);
    used->AddUse();
    Ready(4, 0);
    // An unfinished tile is also marked dirty, so it goes by that rule and not by the budget, and
    // it adds no bytes to the 54 counted below.
    source.leaveUnfinished = true; // ends htsEmpty, holds nothing
    THeightData* empty = source.RequestTile(6, 0, 3, hstSmallInt);
    source.leaveUnfinished = false;
    ASSERT_EQ(empty->State.load(), htsEmpty);
    // One byte over: not only as many tiles as needed, all unused ready ones.
    source.SetMaxPoolSize(3 * 18 - 1);
    source.TrimPool();
    EXPECT_EQ(Pool(), std::vector<THeightData*>{used});
}

TEST_F(SourceTest, EmptyTilesAreNotTrimmedByTheBudget)
{
    Ready(0, 0);
    THeightData* t = source.RequestTile(2, 0, 3, hstSmallInt);
    // An empty tile that is not dirty (a source with no data for the area).
    t->State = htsEmpty;
    // The ready tile goes under a budget of zero; the empty one stays. Keeping it preserves the
    // answer that this area has no data.
    source.SetMaxPoolSize(0);
    source.TrimPool();
    EXPECT_EQ(Pool(), std::vector<THeightData*>{t});
}

TEST_F(SourceTest, DiscardAllTilesRefusesWhileATileIsInUse)
{
    Ready(0, 0);
    THeightData* used = Ready(2, 0);
    used->AddUse();
    // Clause order matters: a handler for Exception also takes whatever derives from it, so the
    // class that must not appear is singled out first.
    try {
        source.DiscardAllTiles();
        FAIL() << "discarded a tile in use";
    } catch (const platform::EAssertionFailed&) {
        FAIL() << "wrong exception class";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "ERR: HeightData still in use");
    }
    // The refusal is all or nothing: the unused tile at (0, 0) survives too.
    EXPECT_EQ(source.TileCount(), 2);
    used->Release();
    source.DiscardAllTiles();
    EXPECT_EQ(source.TileCount(), 0);
    for (uint32_t b = 0; b < 256; ++b)
        ASSERT_EQ(source.BucketCount(b), 0);
    // The lock was released on the refusal: requests still work.
    EXPECT_EQ(Ready(0, 0)->State.load(), htsReady);
}

TEST_F(SourceTest, UnfinishedPreparationEndsEmptyAndIsRetriedLater)
{
    source.leaveUnfinished = true;
    THeightData* t = source.RequestTile(0, 0, 3, hstSmallInt); // must not wait for ever
    EXPECT_EQ(t->State.load(), htsEmpty);
    // The dirty mark is what makes the later request prepare a new tile. An empty tile without it
    // would count as a final answer.
    EXPECT_TRUE(t->Dirty);
    source.leaveUnfinished = false;
    THeightData* again = source.RequestTile(0, 0, 3, hstSmallInt);
    EXPECT_NE(again, t);
    EXPECT_EQ(again->State.load(), htsReady);
}

TEST_F(SourceTest, FailingPreparationPropagatesAndLeavesNoStuckTile)
{
    // The flag serves one preparation only: the second request below succeeds without the test
    // clearing it.
    source.failNext = true;
    EXPECT_THROW(source.RequestTile(0, 0, 3, hstSmallInt), std::runtime_error);
    // The failed tile stays in the pool, but empty and dirty. Left in an unfinished state, it
    // could keep the next request for this spot waiting.
    ASSERT_EQ(source.TileCount(), 1);
    EXPECT_EQ(source.TileAt(0)->State.load(), htsEmpty);
    EXPECT_TRUE(source.TileAt(0)->Dirty);
    THeightData* again = source.RequestTile(0, 0, 3, hstSmallInt);
    EXPECT_EQ(again->State.load(), htsReady);
    EXPECT_EQ(again->SmallIntAt(2, 1), 102);
}

// HeightAtPoint ---------------------------------------------------------------

TEST_F(SourceTest, HeightAtPointWithoutTileOrTileSideGivesFallback)
{
    source.FallbackHeight = -7.0f;
    // A side of 1 spans no cell, so there is no grid spacing to divide by. The answer is the
    // fallback and no tile is created.
    EXPECT_EQ(source.HeightAtPoint(10.0f, 10.0f, 1), -7.0f);
    EXPECT_EQ(source.TileCount(), 0);
}

TEST_F(SourceTest, HeightAtPointRequestsTheNearestGridTileHalvesToEven)
{
    // 64 / 32 - 0.5 = 1.5 -> 2: origin column 64.
    EXPECT_FLOAT_EQ(source.HeightAtPoint(64.0f, 10.0f, 33), 64 + 1000);
    ASSERT_EQ(source.TileCount(), 1);
    THeightData* t = source.TileAt(0);
    EXPECT_EQ(t->OriginX, 64);
    // For the row, 10 / 32 - 0.5 = -0.19 rounds to 0.
    EXPECT_EQ(t->OriginY, 0);
    EXPECT_EQ(t->Side, 33);
    EXPECT_EQ(t->UseCount, 0);
    EXPECT_EQ(t->SampleType, hstSingle); // requested native: the type the source fills
    // Allowed because the query registered no use. With the pool empty, index 0 below is the tile
    // of the second query.
    source.DiscardAllTiles();
    // 96 / 32 - 0.5 = 2.5 -> 2: origin 64, the point on that tile's last column.
    EXPECT_FLOAT_EQ(source.HeightAtPoint(96.0f, 10.0f, 33), 96 + 1000);
    // Rounding halves upward would give 3 and origin 96. That tile also holds column 96 and the
    // same height, so only the origin tells the two rules apart.
    EXPECT_EQ(source.TileAt(0)->OriginX, 64);
}

TEST_F(SourceTest, HeightAtPointPrefersAPooledTileExceptOnItsFarEdge)
{
    // Small integers here against the native hstSingle: the sample type shows which tile answered
    // a query.
    THeightData* first = source.RequestTile(0, 0, 33, hstSmallInt);
    // Between samples the height is interpolated, which is exact on a plane: 10.5 + 100 * 3.25.
    EXPECT_FLOAT_EQ(source.HeightAtPoint(10.5f, 3.25f, 33), 10.5f + 325.0f);
    EXPECT_EQ(source.TileCount(), 1);
    // Column 32 is first's last column: not matched, a native tile at the
    // computed origin (0, 0) answers.
    EXPECT_FLOAT_EQ(source.HeightAtPoint(32.0f, 5.0f, 33), 32 + 500);
    ASSERT_EQ(source.TileCount(), 2);
    EXPECT_EQ(source.TileAt(1)->SampleType, hstSingle);
    // A tile starting at column 32 is matched there.
    source.DiscardAllTiles();
    first = source.RequestTile(0, 0, 33, hstSmallInt);
    THeightData* next = source.RequestTile(32, 0, 33, hstSmallInt);
    EXPECT_FLOAT_EQ(source.HeightAtPoint(32.0f, 5.0f, 33), 32 + 500);
    // A pooled tile that answers a height query moves to the front, as with a request.
    EXPECT_EQ(Pool(), (std::vector<THeightData*>{next, first}));
}

TEST_F(SourceTest, HeightAtPointSkipsDirtyTilesAndAnswersFallbackOnEmpty)
{
    THeightData* dirty = source.RequestTile(0, 0, 33, hstSmallInt);
    // The tile covers the point and would answer, but once invalidated it is passed over and a
    // second tile is prepared.
    dirty->Invalidate();
    EXPECT_FLOAT_EQ(source.HeightAtPoint(10.0f, 10.0f, 33), 10 + 1000);
    EXPECT_EQ(source.TileCount(), 2);

    source.FallbackHeight = 12.5f;
    source.leaveUnfinished = true;
    // -100 / 32 - 0.5 = -3.625 rounds to -4, origin -128. No pooled tile covers that spot, so a
    // new one is prepared, ends empty and leaves only the fallback.
    EXPECT_EQ(source.HeightAtPoint(-100.0f, 10.0f, 33), 12.5f);
}

// Destruction -------------------------------------------------------------------

// A client that holds tiles and hears of the source's destruction.
class TClient : public platform::TComponent {
public:
    // Runs while the source is being destroyed but its tiles still exist, the last moment at which
    // the client may release them.
    void Notification(platform::TComponent* component, platform::TOperation op) override
    {
        if (component == source && op == platform::TOperation::opRemove) {
            tilesAtNotification = source->TileCount();
            for (THeightData* t : held)
                t->Release();
            held.clear();
            source = nullptr;
        }
    }
    THeightDataSource* source = nullptr;
    std::vector<THeightData*> held;
    // -1 tells "never notified" from a notification that found no tiles.
    int tilesAtNotification = -1;
};

TEST(SourceDestructionTest, ClientsHearFirstThenTilesInUseAreDestroyed)
{
    // Declared outside the block so that both outlive the source: its destruction calls back into
    // the client and counts through the tile handlers.
    TClient client;
    int destroyed = 0;
    {
        TPlaneSource source;
        source.SetWorkerBudget(1);
        client.source = &source;
        source.FreeNotification(&client);
        for (int32_t i = 0; i < 3; ++i) {
            THeightData* t = source.RequestTile(2 * i, 0, 3, hstSmallInt);
            t->AddUse();
            t->OnDestroying = [&](THeightData*) { ++destroyed; };
            client.held.push_back(t);
        }
        // That tile keeps its use count. Unlike DiscardAllTiles, which refuses in this case,
        // destruction has to go through.
        client.held.pop_back(); // the client keeps forgetting one; it is still in use
        source.QueueTile(100, 0, 3, hstSmallInt); // maybe still queued when the source goes
    }
    // Three requested tiles and the queued one: none had been destroyed when the client was told.
    EXPECT_EQ(client.tilesAtNotification, 4);
    EXPECT_EQ(client.source, nullptr);
    // The queued tile has no handler, so only the three requested ones are counted.
    EXPECT_EQ(destroyed, 3);
}

// ---- Recycling of destroyed tiles ----

TEST_F(SourceTest, ADestroyedTileComesBackForAnotherSpotAsIfNew)
{
    THeightData* a = source.RequestTile(0, 0, 3, hstSmallInt);
    int marker = 0, destroyed = 0;
    a->AddUse();
    // Each client field gets a value other than its default, so anything left over after reuse
    // would show.
    a->ClientObject = &marker;
    a->ClientTag = 7;
    a->LibMaterialName = "rock";
    a->TexCoordMode = htcExplicit;
    a->TexCoordOffset = {0.5f, 0.5f};
    a->OnDestroying = [&](THeightData* t) {
        ++destroyed;
        // The link to the source is already cut when the handler runs, so a handler must not reach
        // the source through the tile.
        EXPECT_EQ(t->Source, nullptr);
        EXPECT_EQ(t->OriginX, 0);     // still the old tile while its client hears of it
        EXPECT_EQ(t->ClientObject, &marker);
    };
    a->Release();
    source.SetMaxPoolSize(0);
    source.TrimPool();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(source.TileCount(), 0);
    // The destroyed tile is not deleted but kept on the spare list, from which a request for the
    // same side takes it.
    EXPECT_EQ(source.SpareTileCount(), 1);

    // Same side, another spot and type: the same object, nothing of its past.
    THeightData* b = source.RequestTile(200, 300, 3, hstSingle);
    EXPECT_EQ(b, a);
    EXPECT_EQ(source.SpareTileCount(), 0);
    EXPECT_EQ(Pool(), std::vector<THeightData*>{b});
    // The object was hashed under (0, 0) in its first life and has to be entered anew under its
    // new origin.
    EXPECT_EQ(source.BucketCount(THeightDataSource::BucketIndex(200, 300)), 1);
    EXPECT_EQ(b->Source, &source);
    EXPECT_EQ(b->State.load(), htsReady);
    EXPECT_EQ(b->UseCount, 0);
    EXPECT_EQ(b->ClientObject, nullptr);
    EXPECT_EQ(b->ClientTag, 0);
    EXPECT_TRUE(b->LibMaterialName.empty());
    EXPECT_EQ(b->TexCoordMode, htcDerived);
    EXPECT_EQ(b->TexCoordOffset.s, 0.0f);
    EXPECT_FALSE(b->Dirty);
    EXPECT_FALSE(b->OnDestroying);
    EXPECT_EQ(b->SampleType, hstSingle);
    // Nine samples of 4 bytes; the first life held 18 bytes of small integers, so the storage is
    // made to fit the new type.
    EXPECT_EQ(b->RasterBytes, 9 * 4);
    EXPECT_FALSE(b->SmallIntSamples || b->ByteSamples);
    EXPECT_EQ(b->SingleAt(2, 1), TPlaneSource::PlaneHeight(202, 301));
    // The old handler went with the old tile.
    source.TrimPool();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(SourceTest, OnlyTilesOfTheSameSideAreReused)
{
    THeightData* small = Ready(0, 0);
    source.SetMaxPoolSize(0);
    source.TrimPool();
    ASSERT_EQ(source.SpareTileCount(), 1);
    THeightData* large = source.RequestTile(0, 0, 5, hstSmallInt);
    EXPECT_NE(large, small);
    // The spare of side 3 is left on the list for a later request of its own side.
    EXPECT_EQ(source.SpareTileCount(), 1);
    EXPECT_EQ(large->SmallIntAt(4, 4), 4 + 400);
}

TEST_F(SourceTest, ReservedTilesServeTheNextRequests)
{
    Ready(0, 0); // teaches the source the sample types its tiles hold
    // The first argument is how many spares to have ready, the second their side.
    source.ReserveTiles(4, 3);
    EXPECT_EQ(source.SpareTileCount(), 4);
    for (int32_t i = 1; i <= 4; ++i) {
        THeightData* t = Ready(2 * i, 0);
        // Column 2 * i + 2, row 2: a reserved tile is filled for the spot requested, with nothing
        // fixed at reservation.
        EXPECT_EQ(t->SmallIntAt(2, 2), 2 * i + 2 + 200);
        EXPECT_EQ(t->UseCount, 0);
    }
    EXPECT_EQ(source.SpareTileCount(), 0);
    EXPECT_EQ(source.TileCount(), 5);
    // Reserving again only tops the list up.
    source.ReserveTiles(2, 3);
    source.ReserveTiles(1, 3);
    // The count is a level to reach, not a number to add: 2 and then 1 leaves 2, not 3.
    EXPECT_EQ(source.SpareTileCount(), 2);
}

// A source with a tile class of its own: its tiles are deleted, never reused.
class TOwnTileSource : public TPlaneSource {
public:
    struct TOwnTile : THeightData {
        using THeightData::THeightData;
        // Counts real deletions, which a recycled tile would not cause.
        ~TOwnTile() override { ++*deleted; }
        int* deleted = nullptr;
    };
    TOwnTileSource()
    {
        // The source calls this whenever it needs a tile. The counter is linked before the tile is
        // handed over, because its destructor writes through that pointer.
        SetTileClass([this](THeightDataSource* s, int32_t x, int32_t y, int32_t side, THeightSampleType type) {
            auto tile = std::make_unique<TOwnTile>(s, x, y, side, type);
            tile->deleted = &deleted;
            return tile;
        });
    }
    int deleted = 0;
};

TEST(SourceRecyclingTest, TilesOfAClassOfTheSourcesOwnAreDeleted)
{
    TOwnTileSource source;
    source.RequestTile(0, 0, 3, hstSmallInt);
    source.ReserveTiles(3, 3);
    source.SetMaxPoolSize(0);
    source.TrimPool();
    // Only the requested tile was ever made and deleted. Reserving builds nothing for such a
    // source, or the count or the spare list would show it.
    EXPECT_EQ(source.deleted, 1);
    EXPECT_EQ(source.SpareTileCount(), 0);
}

TEST(SourceWorkerTest, PositiveBudgetPreparesOnTheWorker)
{
    TPlaneSource source;
    source.SetWorkerBudget(2);
    THeightData* t = source.RequestTile(5, 5, 9, hstSmallInt);
    EXPECT_EQ(t->State.load(), htsReady);
    EXPECT_EQ(t->SmallIntAt(8, 8), 13 + 1300);
    // The request still returns a finished tile; this counter shows that another thread did the
    // preparing.
    EXPECT_EQ(source.preparedElsewhere.load(), 1);
}

TEST(SourceWorkerTest, BudgetBackToZeroStillCompletesQueuedTiles)
{
    TPlaneSource source;
    source.SetWorkerBudget(1);
    std::vector<THeightData*> queued;
    for (int32_t i = 0; i < 20; ++i)
        queued.push_back(source.QueueTile(3 * i, 0, 3, hstSmallInt));
    // Some tiles may be prepared by now and others still waiting, depending on timing, so the
    // checks below hold for either case.
    source.SetWorkerBudget(0);
    // Whatever the worker took before, every tile ends ready.
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(source.RequestTile(3 * i, 0, 3, hstSmallInt)->State.load(), htsReady);
    // Twenty tiles queued and then requested, yet twenty preparations: none was lost with the
    // worker and none was done twice.
    EXPECT_EQ(source.prepared.load(), 20);
}

} // namespace
