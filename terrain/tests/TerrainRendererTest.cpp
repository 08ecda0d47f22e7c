// The terrain renderer without a GL context: the cache hash and its
// collisions, property setters, use marks and eviction, tiles destroyed by
// their source, removal of the source and the material library, patch
// texture mapping, the ground-height query and ray intersection.
#include "terrain/TerrainRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "heightdata/BitmapHDS.h"
#include "terrain/tests/TerrainRendererTestSupport.h"

namespace terrain {
namespace {

using heightdata::THeightData;
using testing::TFunctionSource;

TEST(TerrainRendererCache, BucketIndexOfOrigins)
{
    struct TCase {
        int x, y, bucket;
    };
    const TCase cases[] = {{0, 0, 0},     {32, 0, 32},     {0, 32, 64},    {256, 0, 257},
                           {0, 256, 0},   {224, 224, 160}, {-32, 0, 478},  {0, -32, 446}};
    for (const TCase& c : cases)
        EXPECT_EQ(TGLTerrainRenderer::CacheBucketIndex(c.x, c.y), c.bucket) << c.x << ", " << c.y;
}

class TerrainRendererTest : public ::testing::Test {
protected:
    TerrainRendererTest()
    {
        source_ = std::make_unique<TFunctionSource>([](int c, int r) { return 10 * c + r; });
        renderer_ = std::make_unique<TGLTerrainRenderer>();
        renderer_->SetHeightDataSource(source_.get());
    }

    std::unique_ptr<TFunctionSource> source_;
    std::unique_ptr<TGLTerrainRenderer> renderer_;
};

TEST_F(TerrainRendererTest, CollidingOriginsAreCachedApartAndFoundByExactOrigin)
{
    THeightData* a = renderer_->CachedTile(0, 0, true);
    THeightData* b = renderer_->CachedTile(0, 256, true);
    ASSERT_NE(a, b);
    EXPECT_EQ(renderer_->BucketCount(0), 2);
    EXPECT_EQ(renderer_->CachedTile(0, 0, false), a);
    EXPECT_EQ(renderer_->CachedTile(0, 256, false), b);
    EXPECT_EQ(renderer_->CachedTile(256, 0, false), nullptr);
    EXPECT_EQ(source_->TileCount(), 2); // the second look-ups did not request

    for (THeightData* t : {a, b}) {
        EXPECT_EQ(t->UseCount, 1);
        EXPECT_EQ(t->Side, 17);
        EXPECT_EQ(t->SampleType, heightdata::hstSmallInt);
        EXPECT_TRUE(static_cast<bool>(t->OnDestroying));
    }
    EXPECT_EQ(a->SmallIntAt(3, 2), 32);
    EXPECT_EQ(b->SmallIntAt(0, 0), 256);

    // A position finds the tile holding it; a tile centre always its own.
    EXPECT_EQ(renderer_->TileAt({8, 264, 0}, false), b);
    EXPECT_EQ(renderer_->TileAt({15.9f, 0.1f, 0}, false), a);
}

TEST_F(TerrainRendererTest, TileSizeIsAPowerOfTwoOfAtLeastEight)
{
    struct TCase {
        int value, stored;
    };
    const TCase cases[] = {{5, 8}, {20, 32}, {32, 32}, {8, 8}, {1, 8}, {-4, 8}, {100, 128}};
    for (const TCase& c : cases) {
        TGLTerrainRenderer r;
        r.SetTileSize(c.value);
        EXPECT_EQ(r.TileSize(), c.stored) << c.value;
        EXPECT_FLOAT_EQ(r.InverseTileSize(), 1.0f / c.stored) << c.value;
    }
}

TEST_F(TerrainRendererTest, TileSizeDropsTheCacheUnlessAssignedItsOwnValue)
{
    renderer_->CachedTile(0, 0, true);
    const unsigned changes = renderer_->ChangeCount();
    renderer_->SetTileSize(16); // the current value
    EXPECT_EQ(renderer_->CachedTileCount(), 1);
    EXPECT_EQ(renderer_->ChangeCount(), changes);

    renderer_->SetTileSize(32);
    EXPECT_EQ(renderer_->CachedTileCount(), 0);
    THeightData* tile = renderer_->CachedTile(0, 0, true);
    EXPECT_EQ(tile->Side, 33);

    renderer_->SetTileSize(20); // rounds to the current 32, still a change
    EXPECT_EQ(renderer_->TileSize(), 32);
    EXPECT_EQ(renderer_->CachedTileCount(), 0);
    EXPECT_EQ(tile->UseCount, 0);
    EXPECT_FALSE(static_cast<bool>(tile->OnDestroying));
}

TEST_F(TerrainRendererTest, PrecisionAndFrameSkipClampAndReachThePatches)
{
    THeightData* tile = renderer_->CachedTile(0, 0, true);
    TGLROAMPatch* patch = renderer_->PatchForTile({8, 8, 0}, {}, nullptr, 1.0f / 16);
    ASSERT_NE(patch, nullptr);

    renderer_->SetOcclusionFrameSkip(-5);
    EXPECT_EQ(renderer_->OcclusionFrameSkip(), 0);
    renderer_->SetOcclusionFrameSkip(3);
    EXPECT_EQ(patch->QueryInterval, 3);
    // A patch made later gets the interval too.
    TGLROAMPatch* later = renderer_->PatchForTile({24, 8, 0}, {}, nullptr, 1.0f / 16);
    EXPECT_EQ(later->QueryInterval, 3);

    // A new precision frees the patches; the tiles are released with them,
    // so that requesting them again does not add a second use.
    renderer_->SetCLODPrecision(50);
    EXPECT_EQ(renderer_->CLODPrecision(), 50);
    EXPECT_EQ(renderer_->CachedTileCount(), 0);
    EXPECT_EQ(tile->UseCount, 0);
    EXPECT_EQ(tile->ClientObject, nullptr);
    EXPECT_EQ(renderer_->CachedTile(0, 0, true)->UseCount, 1);

    renderer_->SetCLODPrecision(0);
    EXPECT_EQ(renderer_->CLODPrecision(), 1);
    renderer_->SetCLODPrecision(-3);
    EXPECT_EQ(renderer_->CLODPrecision(), 1);
}

TEST_F(TerrainRendererTest, OnlyTouchedTilesSurviveDropUntouched)
{
    THeightData* kept = renderer_->CachedTile(0, 0, true);
    THeightData* dropped = renderer_->CachedTile(16, 0, true);
    renderer_->PatchForTile({24, 8, 0}, {}, nullptr, 1.0f / 16); // marks it and gives it a patch
    renderer_->ClearTouchMarks();
    EXPECT_EQ(dropped->ClientTag, 0);
    renderer_->TouchTile({3, 3, 0});
    EXPECT_EQ(kept->ClientTag, 1);

    renderer_->DropUntouchedTiles();
    EXPECT_EQ(renderer_->CachedTileCount(), 1);
    EXPECT_EQ(renderer_->CachedTile(0, 0, false), kept);
    EXPECT_EQ(dropped->UseCount, 0);
    EXPECT_EQ(dropped->ClientObject, nullptr);
    EXPECT_FALSE(static_cast<bool>(dropped->OnDestroying));
    EXPECT_EQ(source_->releases, 1);
}

TEST_F(TerrainRendererTest, TileDestroyedByItsSourceLeavesTheCacheWithoutASecondRelease)
{
    THeightData* tile = renderer_->CachedTile(0, 0, true);
    ASSERT_NE(renderer_->PatchForTile({8, 8, 0}, {}, nullptr, 1.0f / 16), nullptr);
    renderer_->CachedTile(16, 0, true);

    source_->MarkDirty(0, 0, 0, 0); // only the first tile
    EXPECT_EQ(tile->UseCount, 0);
    EXPECT_EQ(source_->releases, 1);
    source_->TrimPool(); // destroys it; its OnDestroying frees the patch
    EXPECT_EQ(renderer_->CachedTileCount(), 1);
    EXPECT_EQ(renderer_->CachedTile(0, 0, false), nullptr);

    renderer_->DropAllTiles();
    EXPECT_EQ(source_->releases, 2); // only the other tile's
    EXPECT_EQ(renderer_->CachedTileCount(), 0);
}

TEST_F(TerrainRendererTest, EmptyTileStaysCachedWithoutAPatch)
{
    source_->empty = [](int x, int y) { return x == 16 && y == 0; };
    std::vector<THeightData*> tiles;
    EXPECT_EQ(renderer_->PatchForTile({24, 8, 0}, {}, &tiles, 1.0f / 16), nullptr);
    ASSERT_EQ(tiles.size(), 1u);
    THeightData* empty = tiles[0];
    EXPECT_EQ(empty->State.load(), heightdata::htsEmpty);
    EXPECT_EQ(empty->ClientTag, 1);
    EXPECT_EQ(empty->ClientObject, nullptr);
    EXPECT_EQ(renderer_->CachedTile(16, 0, false), empty);
}

TEST_F(TerrainRendererTest, DerivedTextureCoordinatesFollowTheTilesPlace)
{
    renderer_->SetTileSize(32);
    renderer_->SetTilesPerTexture(8);
    const float f = 1.0f / (32 * 8);
    const scene::TAffineVector observer{100, 20, 7};
    TGLROAMPatch* p = renderer_->PatchForTile({240, 48, 0}, observer, nullptr, f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Tile->OriginX, 224);
    EXPECT_EQ(p->Tile->OriginY, 32);
    auto u = [&](float x) { return x * p->TexScale.x + p->TexShift.x; };
    auto v = [&](float y) { return y * p->TexScale.y + p->TexShift.y; };
    EXPECT_FLOAT_EQ(u(0), 0.875f);
    EXPECT_FLOAT_EQ(u(32), 1.0f);
    EXPECT_FLOAT_EQ(v(0), 0.875f);
    EXPECT_FLOAT_EQ(v(32), 0.75f);

    EXPECT_EQ(p->VertexShift, (scene::TAffineVector{240, 48, 0}));
    EXPECT_EQ(p->Observer, (scene::TAffineVector{-140, -28, 7}));
    EXPECT_EQ(p->GridSize, 32);
    EXPECT_GE(p->UpperLeftErrorCount, 2);
}

TEST_F(TerrainRendererTest, ExplicitTextureCoordinatesIgnoreTheTilesPlace)
{
    THeightData* tile = renderer_->CachedTile(32, 16, true);
    tile->TexCoordMode = heightdata::htcExplicit;
    tile->TexCoordOffset = {0.25f, 0.5f};
    tile->TexCoordScale = {2.0f, 4.0f};
    const float f = 1.0f / 16;
    TGLROAMPatch* p = renderer_->PatchForTile({40, 24, 0}, {}, nullptr, f);
    ASSERT_NE(p, nullptr);
    // u = x·f·sx + ox, v = 1 + oy − y·f·sy.
    EXPECT_FLOAT_EQ(0 * p->TexScale.x + p->TexShift.x, 0.25f);
    EXPECT_FLOAT_EQ(16 * p->TexScale.x + p->TexShift.x, 2.25f);
    EXPECT_FLOAT_EQ(0 * p->TexScale.y + p->TexShift.y, 1.5f);
    EXPECT_FLOAT_EQ(16 * p->TexScale.y + p->TexShift.y, -2.5f);
}

TEST_F(TerrainRendererTest, ChangingOrLosingTheSourceReleasesAndDiscardsItsTiles)
{
    renderer_->CachedTile(0, 0, true);
    renderer_->CachedTile(16, 16, true);
    auto other = std::make_unique<TFunctionSource>([](int, int) { return 0; });
    renderer_->SetHeightDataSource(other.get());
    EXPECT_EQ(source_->TileCount(), 0);
    EXPECT_EQ(renderer_->CachedTileCount(), 0);

    renderer_->CachedTile(0, 0, true);
    other.reset(); // its removal reaches the renderer first
    EXPECT_EQ(renderer_->HeightDataSource(), nullptr);
    EXPECT_EQ(renderer_->CachedTileCount(), 0);
    EXPECT_EQ(renderer_->CachedTile(0, 0, true), nullptr);
    EXPECT_EQ(renderer_->GroundHeightAt({0, 0, 0, 1}), 0.0f);
}

TEST_F(TerrainRendererTest, ReleasingGLHandlesEmptiesTheCacheAndTheSource)
{
    renderer_->PatchForTile({8, 8, 0}, {}, nullptr, 1.0f / 16);
    renderer_->DestroyHandles();
    EXPECT_EQ(renderer_->CachedTileCount(), 0);
    EXPECT_EQ(source_->TileCount(), 0);
}

TEST_F(TerrainRendererTest, RemovedMaterialLibraryIsForgotten)
{
    auto library = std::make_unique<scene::TGLMaterialLibrary>();
    renderer_->SetMaterialLibrary(library.get());
    library.reset();
    EXPECT_EQ(renderer_->MaterialLibrary(), nullptr);
}

TEST(TerrainRendererGround, HeightUnderAWorldPoint)
{
    TGLTerrainRenderer renderer;
    testing::PlaceLikeTheForm(renderer);
    EXPECT_EQ(renderer.GroundHeightAt({100, 50, -100, 1}), 0.0f); // no source

    // Local (5.5, 3.25) lies at world (352, ·, −208); the plane 10c + r is
    // interpolated exactly: 58.25 raw, × 3.2 / 128.
    TFunctionSource plane([](int c, int r) { return 10 * c + r; });
    renderer.SetHeightDataSource(&plane);
    EXPECT_FLOAT_EQ(renderer.GroundHeightAt({352, 999, -208, 1}), 58.25f * 3.2f / 128);

    // Where the source has no data it answers its fallback height.
    TFunctionSource nothing([](int, int) { return 0; });
    nothing.empty = [](int, int) { return true; };
    renderer.SetHeightDataSource(&nothing);
    EXPECT_EQ(renderer.GroundHeightAt({352, 0, -208, 1}), 0.0f);
    nothing.FallbackHeight = 1280;
    EXPECT_FLOAT_EQ(renderer.GroundHeightAt({352, 0, -208, 1}), 32.0f);

    // A white picture: grey 255 is sample 16256, at 406.4 world units.
    heightdata::TGLBitmapHDS bitmap;
    bitmap.SetPicture(testing::GreyPicture(256, [](int, int) { return uint8_t(255); }));
    renderer.SetHeightDataSource(&bitmap);
    EXPECT_FLOAT_EQ(renderer.GroundHeightAt({1000, 0, -3000, 1}), 406.4f);
    renderer.SetHeightDataSource(nullptr);
}

// The clamp's height: never below the full-resolution surface anywhere
// within the radius, equal to GroundHeightAt at radius 0 (and on flat
// ground), and on a plane exactly its highest point over the circle.
TEST(TerrainRendererGround, HighestGroundNearBoundsTheSurfaceWithinTheRadius)
{
    TGLTerrainRenderer renderer;
    testing::PlaceLikeTheForm(renderer);
    EXPECT_EQ(renderer.HighestGroundNear({100, 50, -100, 1}, 2), 0.0f); // no source

    // Flat, and a plane rising 10 raw per column and 1 per row: its slope
    // is √101 raw per sample, × 3.2 / 128 world units per 64 world units.
    TFunctionSource flat([](int, int) { return 640; });
    renderer.SetHeightDataSource(&flat);
    EXPECT_FLOAT_EQ(renderer.HighestGroundNear({352, 0, -208, 1}, 30), 16.0f);
    TFunctionSource plane([](int c, int r) { return 10 * c + r; });
    renderer.SetHeightDataSource(&plane);
    const float rise = float(std::sqrt(101.0) * 3.2 / 128 * 100 / 64);
    EXPECT_NEAR(renderer.HighestGroundNear({352, 0, -208, 1}, 100), 58.25f * 3.2f / 128 + rise, 1e-4);

    // A rough landscape, points scattered over it, surface sampled on rings.
    TFunctionSource rough([](int c, int r) { return (int(testing::LandscapeGrey(c, r)) - 128) * 128; });
    renderer.SetHeightDataSource(&rough);
    std::uint32_t state = 99;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 300; ++i) {
        const float x = next() * 16384, z = -next() * 16384;
        EXPECT_NEAR(renderer.HighestGroundNear({x, 0, z, 1}, 0), renderer.GroundHeightAt({x, 0, z, 1}), 1e-3)
            << x << ", " << z;
        for (const float radius : {1.34f, 20.0f, 90.0f}) {
            const float bound = renderer.HighestGroundNear({x, 0, z, 1}, radius);
            float highest = -1e30f;
            for (int ring = 0; ring <= 8; ++ring)
                for (int k = 0; k < 48; ++k) {
                    const double a = k * 2 * 3.14159265358979 / 48, d = radius * ring / 8.0;
                    const float px = x + float(d * std::cos(a)), pz = z + float(d * std::sin(a));
                    highest = std::max(highest, renderer.GroundHeightAt({px, 0, pz, 1}));
                }
            EXPECT_GE(bound, highest - 1e-3f) << x << ", " << z << " radius " << radius;
            // Close to the truth: within the rise the circle's diameter can add.
            EXPECT_LE(bound, highest + radius * 3) << x << ", " << z << " radius " << radius;
        }
    }
    renderer.SetHeightDataSource(nullptr);
}

// The built-in kind of landscape repeats every 256 samples (16384 world
// units): far out, the ground is that of the same place near the origin,
// to the last digit, wherever a float can put the point; a landscape that
// does not repeat answers its fallback there, and so does a point that is
// not finite.
TEST(TerrainRendererGround, FarOutTheRepeatingGroundIsTheOneNearTheOrigin)
{
    TGLTerrainRenderer renderer;
    testing::PlaceLikeTheForm(renderer);
    heightdata::TGLBitmapHDS bitmap;
    bitmap.SetPicture(testing::GreyPicture(256, testing::LandscapeGrey));
    renderer.SetHeightDataSource(&bitmap);
    for (double far : {1e7, 1e10, 1.4e11, 1e12, 3e38, -1e7, -1e10, -1.4e11, -1e12, -3e38}) {
        // Points a float can hold there, and their repetition near the origin.
        for (const auto& [fx, fz] : {std::pair{1.0, 0.3}, {0.3, -1.0}, {-0.7, 0.7}}) {
            const float x = float(far * fx) + 1234.5f, z = float(far * fz) - 777.25f;
            const auto near = [](float v) { return float(std::fmod(double(v), 16384.0)); };
            SCOPED_TRACE(::testing::Message() << "world " << x << ", " << z);
            float ground = 0;
            ASSERT_NO_THROW(ground = renderer.GroundHeightAt({x, 0, z, 1}));
            EXPECT_EQ(ground, renderer.GroundHeightAt({near(x), 0, near(z), 1}));
            EXPECT_EQ(renderer.HighestGroundNear({x, 0, z, 1}, 3), renderer.HighestGroundNear({near(x), 0, near(z), 1}, 3));
        }
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const scene::TVector4f& p : {scene::TVector4f{inf, 0, 0, 1}, {0, 0, -inf, 1}, {nan, 0, 5, 1}}) {
        EXPECT_EQ(renderer.GroundHeightAt(p), 0.0f);
        EXPECT_EQ(renderer.HighestGroundNear(p, 3), 0.0f);
    }

    TFunctionSource plane([](int c, int r) { return 10 * c + r; });
    plane.FallbackHeight = 1280;
    renderer.SetHeightDataSource(&plane);
    EXPECT_FLOAT_EQ(renderer.GroundHeightAt({352, 0, -208, 1}), 58.25f * 3.2f / 128);
    for (float far : {1e12f, -1e12f, 3e38f})
        EXPECT_FLOAT_EQ(renderer.GroundHeightAt({far, 0, 0, 1}), 32.0f);
    renderer.SetHeightDataSource(nullptr);
}

TEST(TerrainRendererGround, RayStraightDownMeetsTheGround)
{
    TGLTerrainRenderer renderer;
    testing::PlaceLikeTheForm(renderer);
    EXPECT_FALSE(renderer.IntersectRay({288, 500, -288, 1}, {0, -1, 0, 0}));

    // Ground rising along world +X: 500 raw per column, 0.1953125 world
    // units of height per world unit.
    TFunctionSource slope([](int c, int r) { return 500 * c; });
    renderer.SetHeightDataSource(&slope);

    scene::TVector4f point, normal;
    ASSERT_TRUE(renderer.IntersectRay({288, 500, -288, 1}, {0, -2, 0, 0}, &point, &normal));
    EXPECT_FLOAT_EQ(point.x, 288);
    EXPECT_FLOAT_EQ(point.z, -288);
    EXPECT_NEAR(point.y, 4.5f * 500 * 3.2f / 128, 1e-3);
    EXPECT_NEAR(point.y, renderer.GroundHeightAt(point), 1e-4);
    EXPECT_EQ(point.w, 1.0f);

    // The surface normal, turned towards the ray's side (upwards here).
    const float k = 500 * 3.2f / 128 / 64;
    const float len = std::sqrt(1 + k * k);
    EXPECT_NEAR(normal.x, -k / len, 2e-3);
    EXPECT_NEAR(normal.y, 1 / len, 2e-3);
    EXPECT_NEAR(normal.z, 0, 2e-3);

    // A ray leaving the ground upwards never meets it.
    EXPECT_FALSE(renderer.IntersectRay({288, 500, -288, 1}, {0, 1, 0, 0}));
    renderer.SetHeightDataSource(nullptr);
}

} // namespace
} // namespace terrain
