// The terrain pass's selection without a GL context: which tiles of the
// square are chosen and which culled against the frustum, the scan order
// from behind the camera and the links between neighbours, full resolution
// under the camera against refinement elsewhere, narrowing by the owner's
// bounds, and selection lists that keep their storage from frame to frame;
// tiles queued ahead of the scan; the selector over a bare cache.
// The budget that bounds the square, and the selection far out made relative
// to the camera. The camera is the main form's (740 x 480 view) and the
// renderer is placed as the form places it.
#include "terrain/TerrainRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/Camera.h"
#include "terrain/TerrainSelector.h"
#include "terrain/TerrainTileCache.h"
#include "terrain/tests/TerrainRendererTestSupport.h"

namespace terrain {
namespace {

using heightdata::THeightData;
using testing::TFunctionSource;
using TOrigins = std::set<std::pair<int, int>>; // tile origins, local samples

constexpr int cWidth = 740, cHeight = 480; // view pixels
constexpr double cPi = 3.14159265358979;

class TerrainSelection : public ::testing::Test {
protected:
    TerrainSelection()
        : source_([](int c, int r) { return int(testing::LandscapeGrey(c, r) - 128) * 128; })
    {
        testing::PlaceLikeTheForm(renderer_);
        renderer_.SetTileSize(32);
        renderer_.QualityDistance = 10;
        renderer_.SetHeightDataSource(&source_);
        camera_.SetDepthOfView(50000);
        camera_.SetFocalLength(65.24f); // 740 / (2 tan 80°), what the form's resize sets
        camera_.SetNearPlaneBias(3);
    }
    ~TerrainSelection() override { renderer_.SetHeightDataSource(nullptr); }

    // The camera at world `position` looking along `direction` (no roll), as
    // the view hands it to the pass.
    TTerrainCamera Camera(const scene::TAffineVector& position, const scene::TAffineVector& direction)
    {
        camera_.Position().SetPoint(position.x, position.y, position.z);
        camera_.Up().SetVector(0, 1, 0);
        camera_.Direction().SetVector(direction.x, direction.y, direction.z);
        TTerrainCamera c;
        c.Position = camera_.AbsolutePosition();
        c.Direction = scene::VectorNormalize(camera_.AbsoluteDirection());
        c.Clipping.origin = scene::Affine(c.Position);
        c.Clipping.farClippingDistance = camera_.NearPlane(cWidth, cHeight) + camera_.DepthOfView();
        const scene::TMatrix4f projection = camera_.ProjectionMatrix(cWidth, cHeight);
        scene::TMatrix4f view = camera_.ViewMatrix();
        scene::ExtractFrustum(scene::MatrixMultiply(view, projection), c.Clipping.frustum);
        view.row[3] = {0, 0, 0, 1};
        scene::ExtractFrustum(scene::MatrixMultiply(view, projection), c.Clipping.relativeFrustum);
        return c;
    }

    // Heading in degrees from −Z towards +X, pitch above the horizontal.
    TTerrainCamera Pose(float x, float y, float z, float headingDeg, float pitchDeg)
    {
        const double h = headingDeg * cPi / 180, p = pitchDeg * cPi / 180;
        return Camera({x, y, z}, {float(std::sin(h) * std::cos(p)), float(std::sin(p)),
                                  float(-std::cos(h) * std::cos(p))});
    }

    static TOrigins Origins(const std::vector<TGLROAMPatch*>& patches)
    {
        TOrigins o;
        for (const TGLROAMPatch* p : patches)
            o.insert({p->Tile->OriginX, p->Tile->OriginY});
        return o;
    }

    TFunctionSource source_;
    TGLTerrainRenderer renderer_;
    scene::TGLCamera camera_;
    TTerrainSelection selection_;
};

// Every tile of the square is either selected or culled, and culled tiles
// stay cached; nothing wholly behind the camera or beyond the view distance
// is selected, and the ground straight ahead is.
TEST_F(TerrainSelection, EveryTileOfTheSquareIsSelectedOrCulled)
{
    const TTerrainCamera camera = Pose(3000, 900, -5000, 0, -10); // looking along −Z
    renderer_.SelectTerrain(camera, selection_);

    ASSERT_GT(selection_.Columns, 10);
    EXPECT_EQ(selection_.Columns, selection_.Rows);
    EXPECT_EQ(int(selection_.Tiles.size()) + selection_.CulledTiles, selection_.Columns * selection_.Rows);
    // The first pass over an empty cache asks only for the tiles in view;
    // the next ones for the rest of the square, at most a frame's arrivals
    // (two rows and two columns and a tile) each, the same tiles selected.
    EXPECT_EQ(renderer_.CachedTileCount(), int(selection_.Tiles.size()));
    const std::vector<TGLROAMPatch*> first = selection_.Patches;
    const int arrivals = 2 * (selection_.Columns + selection_.Rows + 1);
    int passes = 1;
    for (int cached = renderer_.CachedTileCount(); cached < selection_.Columns * selection_.Rows; ++passes) {
        ASSERT_LT(passes, 30);
        renderer_.SelectTerrain(camera, selection_);
        EXPECT_EQ(selection_.Patches, first);
        EXPECT_LE(renderer_.CachedTileCount() - cached, arrivals);
        EXPECT_GT(renderer_.CachedTileCount(), cached);
        cached = renderer_.CachedTileCount();
    }
    EXPECT_GT(passes, 2);
    EXPECT_GT(selection_.CulledTiles, int(selection_.Tiles.size())) << "a 34° wide view culls most of the square";
    EXPECT_EQ(selection_.Patches.size(), selection_.Tiles.size());
    EXPECT_EQ(selection_.Patches.size(), selection_.FullResolution.size() + selection_.Refined.size());

    const float tileWorld = 32 * 64.0f;
    const float radius = std::sqrt(2 * (tileWorld / 2) * (tileWorld / 2) + 819.2f * 819.2f);
    bool straightAhead = false;
    for (const TGLROAMPatch* p : selection_.Patches) {
        // Tile centre in world x and z: (64 x, −64 y).
        const float wx = 64.0f * (p->Tile->OriginX + 16), wz = -64.0f * (p->Tile->OriginY + 16);
        EXPECT_LT(wz, -5000 + radius) << "behind the camera: " << p->Tile->OriginX << ", " << p->Tile->OriginY;
        // Along the view direction, within the far plane (heights within ±820).
        const float along = (wx - 3000) * camera.Direction.x + (wz + 5000) * camera.Direction.z;
        EXPECT_LT(along, camera.Clipping.farClippingDistance + radius + 1800 * std::fabs(camera.Direction.y));
        straightAhead |= std::fabs(wx - 3000) < tileWorld && wz < -5000 - 8 * tileWorld && wz > -5000 - 9 * tileWorld;
    }
    EXPECT_TRUE(straightAhead);
}

// The selector needs neither GL nor the scene object: over a bare tile
// cache of its own, given the settings the renderer has, it selects what the
// renderer's SelectTerrain selects, near the origin and folded far out, with
// a height bound, a view distance for full resolution, a ring queued ahead
// and the owner's bounds that are not the defaults.
TEST_F(TerrainSelection, TheSelectorOverABareCacheSelectsWhatTheRendererSelects)
{
    renderer_.HeightBound = 40;
    renderer_.QualityDistance = 3000;
    renderer_.QueueAheadTiles = 1;
    renderer_.OnGetTerrainBounds = [](float& l, float&, float&, float&) { l = std::max(l, -640.0f); };
    TFunctionSource ownSource([](int c, int r) { return int(testing::LandscapeGrey(c, r) - 128) * 128; });
    TTerrainPassStatistics* noStatistics = nullptr;
    TTerrainTileCache cache(noStatistics);
    cache.SetTileSize(32);
    cache.SetSource(&ownSource);
    TTerrainSelectionSettings settings;
    settings.Absolute = renderer_.AbsoluteMatrix();
    settings.Scale = renderer_.Scale().AsVector();
    settings.HeightBound = renderer_.HeightBound;
    settings.QualityDistance = renderer_.QualityDistance;
    settings.QueueAheadTiles = renderer_.QueueAheadTiles;
    settings.Bounds = &renderer_.OnGetTerrainBounds;
    TTerrainSelection own;

    const TTerrainCamera cameras[] = {Pose(3000, 900, -5000, 0, -10), Pose(-2000, 300, 4000, 135, -25),
                                      Pose(5e7f, 400, -5e7f, 300, -15)};
    for (const TTerrainCamera& camera : cameras) {
        SCOPED_TRACE(::testing::Message() << "camera at " << camera.Position.x << ", " << camera.Position.z);
        renderer_.SelectTerrain(camera, selection_);
        TTerrainSelector(cache, settings).Select(camera, own);
        ASSERT_FALSE(selection_.Patches.empty());
        EXPECT_EQ(Origins(own.FullResolution), Origins(selection_.FullResolution));
        EXPECT_EQ(Origins(own.Refined), Origins(selection_.Refined));
        EXPECT_EQ(own.CulledTiles, selection_.CulledTiles);
        EXPECT_EQ(own.Columns, selection_.Columns);
        EXPECT_EQ(own.ShiftX, selection_.ShiftX);
        EXPECT_EQ(own.ShiftY, selection_.ShiftY);
        EXPECT_EQ(cache.CachedTileCount(), renderer_.CachedTileCount());
        cache.DropUntouchedTiles();
        renderer_.DropUntouchedTiles();
    }
    cache.DropAllTiles();
}

// The square is culled in blocks of tiles before its tiles are; the tiles
// chosen, their order, the links and what stays cached are those of a scan
// that tests every tile on its own, along a flight that crosses tiles, turns,
// pitches, stands still (when the cache holds the square, the culled tiles
// are not looked up), goes far out, and narrows the square; a tile its
// source destroys while the square stands still is requested again.
TEST_F(TerrainSelection, BlocksOfTilesCullWhatEveryTileOnItsOwnWould)
{
    TFunctionSource blockSource([](int c, int r) { return int(testing::LandscapeGrey(c, r) - 128) * 128; });
    TFunctionSource tileSource([](int c, int r) { return int(testing::LandscapeGrey(c, r) - 128) * 128; });
    TTerrainPassStatistics* noStatistics = nullptr;
    TTerrainTileCache byBlocks(noStatistics), byTiles(noStatistics);
    TGetTerrainBoundsEvent narrow = [](float& l, float&, float&, float& b) {
        l = std::max(l, -200.0f);
        b = std::max(b, -300.0f);
    };
    TTerrainSelectionSettings blockSettings;
    blockSettings.Absolute = renderer_.AbsoluteMatrix();
    blockSettings.Scale = renderer_.Scale().AsVector();
    blockSettings.QualityDistance = 3000;
    TTerrainSelectionSettings tileSettings = blockSettings;
    tileSettings.ScanBlockTiles = 1;
    ASSERT_GT(blockSettings.ScanBlockTiles, 1);
    byBlocks.SetTileSize(32);
    byTiles.SetTileSize(32);
    byBlocks.SetSource(&blockSource);
    byTiles.SetSource(&tileSource);
    TTerrainSelection own;

    struct TStep {
        float x, y, z, headingDeg, pitchDeg;
        bool narrowed;
    };
    std::vector<TStep> flight;
    for (int i = 0; i < 12; ++i) // across tiles (2048 world units each), turning
        flight.push_back({3000 + 700.0f * i, 900, -5000 - 500.0f * i, 10.0f + 29 * i, -10, false});
    for (int i = 0; i < 3; ++i) // standing still
        flight.push_back({3000, 900, -5000, 75, -20, false});
    flight.push_back({3000, 900, -5000, 75, -89, false}); // straight down
    flight.push_back({3000, 900, -5000, 200, 60, false});  // up at the sky
    flight.push_back({-2000, 300, 4000, 135, -25, true});
    flight.push_back({-2000, 300, 4000, 135, -25, true});
    flight.push_back({5e7f, 400, -5e7f, 300, -15, false}); // far out, culled relative to the camera
    flight.push_back({5e7f, 400, -5e7f, 300, -15, false});

    auto origins = [](const auto& list) {
        std::vector<std::pair<int, int>> o;
        for (const auto* item : list) {
            const THeightData* tile = nullptr;
            if constexpr (std::is_same_v<std::decay_t<decltype(*item)>, THeightData>)
                tile = item;
            else
                tile = item->Tile;
            o.push_back({tile->OriginX, tile->OriginY});
        }
        return o;
    };
    auto links = [](const std::vector<TGLROAMPatch*>& patches) {
        std::vector<int> l;
        for (const TGLROAMPatch* p : patches)
            l.push_back((p->LeftPatch != nullptr) + 2 * (p->RightPatch != nullptr) + 4 * (p->TopPatch != nullptr) +
                        8 * (p->BottomPatch != nullptr));
        return l;
    };
    int culledInBlocks = 0;
    for (std::size_t i = 0; i < flight.size(); ++i) {
        const TStep& at = flight[i];
        SCOPED_TRACE(::testing::Message() << "step " << i);
        blockSettings.Bounds = tileSettings.Bounds = at.narrowed ? &narrow : nullptr;
        const TTerrainCamera camera = Pose(at.x, at.y, at.z, at.headingDeg, at.pitchDeg);
        TTerrainSelector(byTiles, tileSettings).Select(camera, selection_);
        TTerrainSelector(byBlocks, blockSettings).Select(camera, own);
        ASSERT_FALSE(selection_.Tiles.empty());
        EXPECT_EQ(origins(own.Tiles), origins(selection_.Tiles));
        EXPECT_EQ(origins(own.Patches), origins(selection_.Patches));
        EXPECT_EQ(origins(own.FullResolution), origins(selection_.FullResolution));
        EXPECT_EQ(origins(own.Refined), origins(selection_.Refined));
        EXPECT_EQ(links(own.Patches), links(selection_.Patches));
        EXPECT_EQ(own.CulledTiles, selection_.CulledTiles);
        byBlocks.DropUntouchedTiles();
        byTiles.DropUntouchedTiles();
        // The same tiles stay cached, within the square.
        EXPECT_EQ(byBlocks.CachedTileCount(), byTiles.CachedTileCount());
        EXPECT_LE(byBlocks.CachedTileCount(), own.Columns * own.Rows);
        culledInBlocks += own.CulledTiles;
    }
    EXPECT_GT(culledInBlocks, 0);

    // Standing still, the square comes whole into the cache; then a culled
    // tile that its source destroys (its data changed) is requested again
    // by the next pass.
    const TTerrainCamera still = Pose(3000, 900, -5000, 75, -20);
    blockSettings.Bounds = nullptr;
    for (int pass = 0; pass < 30 && byBlocks.CachedTileCount() != own.Columns * own.Rows; ++pass) {
        TTerrainSelector(byBlocks, blockSettings).Select(still, own);
        byBlocks.DropUntouchedTiles();
    }
    ASSERT_EQ(byBlocks.CachedTileCount(), own.Columns * own.Rows);
    TTerrainSelector(byBlocks, blockSettings).Select(still, own);
    byBlocks.DropUntouchedTiles();
    const TOrigins drawn = Origins(own.Patches);
    std::pair<int, int> culled{0, 0};
    bool found = false;
    for (int y = -20 * 32; y <= 20 * 32 && !found; y += 32)
        for (int x = -20 * 32; x <= 20 * 32 && !found; x += 32)
            if (byBlocks.CachedTile(x, y, false) && !drawn.count({x, y}))
                culled = {x, y}, found = true;
    ASSERT_TRUE(found);
    blockSource.MarkDirty(culled.first + 5, culled.second + 5, culled.first + 5, culled.second + 5);
    blockSource.TrimPool();
    ASSERT_EQ(byBlocks.CachedTile(culled.first, culled.second, false), nullptr);
    TTerrainSelector(byBlocks, blockSettings).Select(still, own);
    byBlocks.DropUntouchedTiles();
    EXPECT_NE(byBlocks.CachedTile(culled.first, culled.second, false), nullptr);
    EXPECT_EQ(byBlocks.CachedTileCount(), own.Columns * own.Rows);
    byBlocks.DropAllTiles();
    byTiles.DropAllTiles();
}

// A source read on its worker, with the square queued ahead: on the first
// pass the tiles in view are queued (and so read) before the rest of the
// square, so the first picture waits only for them.
TEST_F(TerrainSelection, TheFirstPassQueuesTheTilesInViewFirst)
{
    struct TRecordingSource : TFunctionSource {
        using TFunctionSource::TFunctionSource;
        void PrepareTile(THeightData* tile) override
        {
            {
                const std::lock_guard<std::mutex> lock(orderLock);
                order.push_back({tile->OriginX, tile->OriginY});
            }
            TFunctionSource::PrepareTile(tile);
        }
        std::mutex orderLock;
        std::vector<std::pair<int, int>> order; // origins in the order they were read
    };
    TRecordingSource recording([](int c, int r) { return int(testing::LandscapeGrey(c, r) - 128) * 128; });
    recording.SetWorkerBudget(1);
    TTerrainPassStatistics* noStatistics = nullptr;
    TTerrainTileCache cache(noStatistics);
    cache.SetTileSize(32);
    cache.SetSource(&recording);
    TTerrainSelectionSettings settings;
    settings.Absolute = renderer_.AbsoluteMatrix();
    settings.Scale = renderer_.Scale().AsVector();
    settings.QueueAheadTiles = 1;
    TTerrainSelection own;
    TTerrainSelector(cache, settings).Select(Pose(3000, 900, -5000, 60, -10), own);
    cache.DropUntouchedTiles();

    ASSERT_GT(own.CulledTiles, int(own.Tiles.size()));
    std::vector<std::pair<int, int>> firstRead;
    {
        const std::lock_guard<std::mutex> lock(recording.orderLock);
        ASSERT_GE(recording.order.size(), own.Tiles.size());
        firstRead.assign(recording.order.begin(), recording.order.begin() + std::ptrdiff_t(own.Tiles.size()));
    }
    std::vector<std::pair<int, int>> inView;
    for (const THeightData* tile : own.Tiles)
        inView.push_back({tile->OriginX, tile->OriginY});
    EXPECT_EQ(firstRead, inView) << "in the scan's order";
    EXPECT_EQ(cache.CachedTileCount(), int(own.Tiles.size()));
    cache.DropAllTiles();
    recording.SetWorkerBudget(0);
}

// The scan runs from behind the camera forwards along both local axes,
// rows after rows; neighbours are linked both ways, and nothing links
// across an empty tile, which is listed but has no patch.
struct TScanCase {
    const char* name;
    float headingDeg; // camera heading, from −Z towards +X
    int stepX, stepY; // expected scan steps in local tiles
};

class TerrainSelectionScanOrder : public TerrainSelection, public ::testing::WithParamInterface<TScanCase> {};

TEST_P(TerrainSelectionScanOrder, RowsRunFromBehindTheCameraAndLinkNeighbours)
{
    const TScanCase c = GetParam();
    // One empty tile in the middle of the block.
    source_.empty = [](int x, int y) { return x == 96 && y == 128; };
    renderer_.OnGetTerrainBounds = [](float& l, float& t, float& r, float& b) { l = 0, t = 256, r = 256, b = 0; };
    // Looking at the block's centre from 15000 world units back, from above.
    const double h = c.headingDeg * cPi / 180;
    const float cx = 8192 - float(std::sin(h)) * 15000, cz = -8192 + float(std::cos(h)) * 15000;
    renderer_.SelectTerrain(Camera({cx, 12000, cz}, {8192 - cx, -12000, -8192 - cz}), selection_);

    const std::vector<THeightData*>& tiles = selection_.Tiles;
    const std::vector<TGLROAMPatch*>& patches = selection_.Patches;
    ASSERT_GE(tiles.size(), 20u);
    EXPECT_EQ(patches.size() + 1, tiles.size()); // every tile but the empty one has a patch
    int linkErrors = 0, linksChecked = 0;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            TGLROAMPatch* earlier = patches[j];
            TGLROAMPatch* later = patches[i];
            const int dx = later->Tile->OriginX - earlier->Tile->OriginX;
            const int dy = later->Tile->OriginY - earlier->Tile->OriginY;
            if (dy == 0 && dx == 32 * c.stepX) {
                ++linksChecked;
                TGLROAMPatch* expectLeft = c.stepX > 0 ? earlier : later;
                TGLROAMPatch* expectRight = c.stepX > 0 ? later : earlier;
                linkErrors += expectRight->LeftPatch != expectLeft || expectLeft->RightPatch != expectRight;
            }
            if (dx == 0 && dy == 32 * c.stepY) {
                ++linksChecked;
                TGLROAMPatch* expectTop = c.stepY > 0 ? earlier : later;
                TGLROAMPatch* expectBottom = c.stepY > 0 ? later : earlier;
                linkErrors += expectBottom->TopPatch != expectTop || expectTop->BottomPatch != expectBottom;
            }
        }
        const TGLROAMPatch* p = patches[i];
        const bool rightOfEmpty = p->Tile->OriginX == 128 && p->Tile->OriginY == 128;
        const bool belowEmpty = p->Tile->OriginX == 96 && p->Tile->OriginY == 160;
        linkErrors += rightOfEmpty && p->LeftPatch != nullptr;
        linkErrors += belowEmpty && p->TopPatch != nullptr;
    }
    EXPECT_GT(linksChecked, 20);
    EXPECT_EQ(linkErrors, 0);
    // Rows follow each other along stepY; within a row columns along stepX.
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        const int dy = tiles[i]->OriginY - tiles[i - 1]->OriginY;
        const int dx = tiles[i]->OriginX - tiles[i - 1]->OriginX;
        if (dy == 0)
            EXPECT_GT(dx * c.stepX, 0) << i;
        else
            EXPECT_GT(dy * c.stepY, 0) << i;
    }
}

// Heading 90° looks along world +X (local +x); 0° along world −Z, which is
// local +y (rows grow towards −Z).
INSTANTIATE_TEST_SUITE_P(Headings, TerrainSelectionScanOrder,
                         ::testing::Values(TScanCase{"West", 270, -1, 1}, TScanCase{"East", 90, 1, 1},
                                           TScanCase{"South", 180, 1, -1}, TScanCase{"NorthWest", -45, -1, 1}),
                         [](const ::testing::TestParamInfo<TScanCase>& info) { return std::string(info.param.name); });

// The tiles whose square, widened by one sample, holds the camera are drawn
// at full resolution (with QualityDistance above 0); every other selected
// tile is refined, and its tree has fresh roots.
TEST_F(TerrainSelection, TilesUnderTheCameraAreFullResolutionAndTheRestRefined)
{
    struct TPlace {
        const char* name;
        float x, z, qualityDistance;
        TOrigins expected;
    };
    // Local (x, y) = (world x / 64, −world z / 64); tiles are 32 samples.
    const TPlace places[] = {
        {"inside one tile", 2048 + 100, -(2048 + 1900), 10, {{32, 32}}},
        {"within a sample of a border", 2048 + 30, -(2048 + 1000), 10, {{0, 32}, {32, 32}}},
        {"at a corner", 4096 - 20, -(4096 + 40), 10, {{32, 32}, {64, 32}, {32, 64}, {64, 64}}},
        {"no quality distance", 2048 + 100, -(2048 + 1900), 0, {}},
    };
    for (const TPlace& at : places) {
        SCOPED_TRACE(at.name);
        renderer_.QualityDistance = at.qualityDistance;
        const float ground = renderer_.GroundHeightAt({at.x, 0, at.z, 1});
        renderer_.SelectTerrain(Pose(at.x, ground + 1.5f, at.z, 200, -60), selection_);
        EXPECT_EQ(Origins(selection_.FullResolution), at.expected);
        ASSERT_FALSE(selection_.Refined.empty());
        for (const TGLROAMPatch* p : selection_.FullResolution)
            EXPECT_TRUE(p->FullResolution);
        for (const TGLROAMPatch* p : selection_.Refined) {
            EXPECT_FALSE(p->FullResolution);
            EXPECT_NE(p->UpperLeftRoot, cNoTriangle);
            EXPECT_EQ(renderer_.ROAMContext().Pool[p->UpperLeftRoot].LeftChild, cNoTriangle) << "not refined yet";
        }
    }
}

// The owner's bounds narrow the square to the tiles of its map, wherever
// the camera is: inside looking out, or far outside looking away.
TEST_F(TerrainSelection, NarrowedBoundsScanExactlyTheTilesOfTheMap)
{
    renderer_.OnGetTerrainBounds = [](float& l, float& t, float& r, float& b) { l = 0, t = 256, r = 256, b = 0; };
    for (const TTerrainCamera& camera : {Pose(3000, 300, -5000, 200, -10), Pose(-30000, 500, 30000, 45, 0)}) {
        // The first pass over the empty cache asks only for the tiles in
        // view, each later one for at most 34 more (two rows, two columns
        // and a tile of the 8 x 8 square).
        for (int pass = 0; pass < 3; ++pass)
            renderer_.SelectTerrain(camera, selection_);
        EXPECT_EQ(selection_.Columns, 8);
        EXPECT_EQ(selection_.Rows, 8);
        EXPECT_EQ(renderer_.CachedTileCount(), 64);
        for (int y = 0; y < 256; y += 32)
            for (int x = 0; x < 256; x += 32)
                EXPECT_NE(renderer_.CachedTile(x, y, false), nullptr) << x << ", " << y;
    }
}

// A second selection from the same camera chooses the same patches in the
// same order into the same storage; and without a source nothing is chosen.
TEST_F(TerrainSelection, SteadySelectionRepeatsIntoTheSameStorage)
{
    const TTerrainCamera camera = Pose(-7000, 600, 2500, 130, -8);
    // Until the square is cached whole (the first pass asks only for the
    // tiles in view).
    renderer_.SelectTerrain(camera, selection_);
    for (int pass = 0; pass < 30 && renderer_.CachedTileCount() < selection_.Columns * selection_.Rows; ++pass)
        renderer_.SelectTerrain(camera, selection_);
    ASSERT_EQ(renderer_.CachedTileCount(), selection_.Columns * selection_.Rows);
    const std::vector<TGLROAMPatch*> patches = selection_.Patches;
    const std::vector<TGLROAMPatch*> refined = selection_.Refined;
    const void* patchStorage = selection_.Patches.data();
    const void* tileStorage = selection_.Tiles.data();
    const void* refinedStorage = selection_.Refined.data();
    const int cached = renderer_.CachedTileCount();

    renderer_.SelectTerrain(camera, selection_);
    EXPECT_EQ(selection_.Patches, patches);
    EXPECT_EQ(selection_.Refined, refined);
    EXPECT_EQ(selection_.Patches.data(), patchStorage);
    EXPECT_EQ(selection_.Tiles.data(), tileStorage);
    EXPECT_EQ(selection_.Refined.data(), refinedStorage);
    EXPECT_EQ(renderer_.CachedTileCount(), cached);

    renderer_.SetHeightDataSource(nullptr);
    renderer_.SelectTerrain(camera, selection_);
    EXPECT_TRUE(selection_.Patches.empty());
    EXPECT_TRUE(selection_.Tiles.empty());
    EXPECT_EQ(selection_.Columns, 0);
}

// The pass's budget: however small the spacing of the samples (or long the
// view distance), the square reaches at most cMaxScanHalfTiles tiles from
// the camera's tile, and no more tiles are cached than the square holds.
TEST_F(TerrainSelection, TheSquareStaysWithinTheBudgetWhateverTheSpacing)
{
    struct TCase {
        const char* name;
        float spacing;     // world units between samples
        int expectedSide;  // tiles per side of the square
    };
    // At 64 the view distance of 50000 units asks for 26 tiles each way.
    const TCase cases[] = {{"the form's spacing", 64, 53}, {"a quarter of it", 16, 65}, {"a tenth of a unit", 0.1f, 65}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        renderer_.Scale().SetVector(c.spacing, c.spacing, 3.2f);
        renderer_.SelectTerrain(Pose(0, 900, 0, 30, -10), selection_);
        EXPECT_EQ(selection_.Columns, c.expectedSide);
        EXPECT_EQ(selection_.Rows, c.expectedSide);
        EXPECT_LE(renderer_.CachedTileCount(), c.expectedSide * c.expectedSide);
        renderer_.DropAllTiles();
    }
    EXPECT_EQ(2 * TGLTerrainRenderer::cMaxScanHalfTiles + 1, 65);
}

// Far out on the repeating landscape the selection is the one at the
// repetition near the origin: the same tiles (folded), culled the same way
// against the camera-relative frustum, split alike into full resolution and
// refined (tile origins compared relative to the camera's tile). Positions are multiples of 64 world units, exact in a float.
TEST_F(TerrainSelection, FarOutTheSelectionIsTheOneNearTheOrigin)
{
    struct TPicked {
        TOrigins FullResolution, Refined;
        int Culled;
        bool operator==(const TPicked&) const = default;
    };
    auto pick = [&](float x, float z) {
        const float ground = renderer_.GroundHeightAt({x, 0, z, 1});
        renderer_.SelectTerrain(Pose(x, ground + 200, z, 30, -12), selection_);
        // Tile origins relative to the first tile under the camera.
        const TOrigins under = Origins(selection_.FullResolution);
        const std::pair<int, int> ref = under.empty() ? std::pair{0, 0} : *under.begin();
        auto relative = [&](const std::vector<TGLROAMPatch*>& patches) {
            TOrigins o;
            for (const TGLROAMPatch* p : patches)
                o.insert({p->Tile->OriginX - ref.first, p->Tile->OriginY - ref.second});
            return o;
        };
        return TPicked{relative(selection_.FullResolution), relative(selection_.Refined), selection_.CulledTiles};
    };
    source_.period = 256; // LandscapeGrey repeats every 256 samples
    const TPicked home = pick(3008, -5056);
    ASSERT_FALSE(home.FullResolution.empty());
    ASSERT_GT(home.Refined.size(), 50u);
    for (const auto& [kx, kz] : {std::pair{6104, 0}, {0, -6104}, {-61035, 61035}}) {
        SCOPED_TRACE(::testing::Message() << kx << ", " << kz << " repetitions out");
        const TPicked far = pick(3008 + 16384.0f * kx, -5056 + 16384.0f * kz);
        EXPECT_TRUE(far == home) << "full resolution " << far.FullResolution.size() << " / "
                                 << home.FullResolution.size() << ", refined " << far.Refined.size() << " / "
                                 << home.Refined.size() << ", culled " << far.Culled << " / " << home.Culled;
        EXPECT_TRUE(selection_.CameraRelative);
    }
}

// Queueing ahead: off by default (the square's tiles only, each read when
// asked for). On, the source's worker reads a ring of tiles around the
// square; when the camera crosses into the next tile, the row the scan
// asks for comes from that ring, read already, without a wait; the ring's
// tiles left behind go at the next trim.
TEST_F(TerrainSelection, TilesQueuedAheadAreReadyWhenTheFlightReachesThem)
{
    auto settle = [&] {
        // The worker is done once nothing is queued and every tile is final.
        for (;;) {
            bool busy = source_.QueuedTileCount() > 0;
            for (int i = 0; i < source_.TileCount() && !busy; ++i) {
                const auto state = source_.TileAt(i)->State.load();
                busy = state != heightdata::htsReady && state != heightdata::htsEmpty;
            }
            if (!busy)
                return;
            std::this_thread::yield();
        }
    };
    source_.SetWorkerBudget(4);
    renderer_.SelectTerrain(Pose(3000, 900, -5000, 0, -10), selection_);
    settle();
    EXPECT_EQ(source_.TileCount(), renderer_.CachedTileCount()) << "nothing beyond the square by default";

    renderer_.DropAllTiles();
    source_.TrimPool();
    renderer_.QueueAheadTiles = 2;
    renderer_.SelectTerrain(Pose(3000, 900, -5000, 0, -10), selection_);
    const int columns = selection_.Columns, rows = selection_.Rows;
    for (int pass = 0; pass < 30 && renderer_.CachedTileCount() < columns * rows; ++pass)
        renderer_.SelectTerrain(Pose(3000, 900, -5000, 0, -10), selection_);
    settle();
    source_.TrimPool();
    ASSERT_EQ(source_.TileCount(), (columns + 4) * (rows + 4)) << "the square and a ring two tiles wide";
    std::set<const THeightData*> read;
    for (int i = 0; i < source_.TileCount(); ++i)
        read.insert(source_.TileAt(i));

    // One tile further along -Z (local +y: 32 samples of 64 world units).
    TTerrainPassStatistics record;
    renderer_.Statistics = &record;
    const auto waits = source_.TileWaits();
    renderer_.SelectTerrain(Pose(3000, 900, -5000 - 2048, 0, -10), selection_);
    renderer_.Statistics = nullptr;
    EXPECT_EQ(record.TilesRequested, columns) << "a new row came into the square";
    EXPECT_EQ(source_.TileWaits().Count, waits.Count) << "the new row was read ahead";
    int fromTheRing = 0;
    for (const THeightData* tile : selection_.Tiles)
        fromTheRing += read.count(tile) ? 1 : 0;
    EXPECT_EQ(fromTheRing, int(selection_.Tiles.size()));

    // The row left behind and the old ring's far side are trimmed once the
    // new ring is read.
    renderer_.DropUntouchedTiles();
    settle();
    source_.TrimPool();
    EXPECT_EQ(source_.TileCount(), (columns + 4) * (rows + 4));
}

} // namespace
} // namespace terrain
