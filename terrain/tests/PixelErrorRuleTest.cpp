// The pixel-error rule without GL: where a patch splits for an error stated
// in pixels, whether its nested errors really bound the full-resolution
// surface, and the pixels per unit of tangent read from a camera's frustum.
#include "terrain/PixelErrorRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/Camera.h"
#include "terrain/ROAMPatch.h"
#include "terrain/tests/ROAMPatchTestTiles.h"

namespace terrain {
namespace {

using testing::MakeTile;
using testing::TBuffers;
using testing::TRandomLandscape;

// A flat 8 x 8 tile with one sample raised by 100 at (2, 2): the midpoint of
// node 4 of the upper-left tree (corners (4, 4), (0, 0), apex (0, 4)), so
// drawing node 4, or any ancestor, flat misses the raised sample by 100 raw
// samples. Node 4's left child, node 8 (corners (0, 4), (4, 4), apex
// (2, 2); midpoint (2, 4)), and every node below it that ends at the raised
// sample miss the sample beside it by 50.
constexpr int cRaise = 100;
constexpr double cNodeFourError = 100.0; // raw samples
constexpr double cNodeEightError = 50.0;

struct TRaisedSampleCase {
    const char* Name;
    float Pixels;
    scene::TAffineVector Camera;    // grid: samples, and raw samples upward
    scene::TAffineVector Direction; // world lengths, unit
    float WorldPerRawSample;
    bool SplitsAtRaise;    // a vertex at (2, 2): node 4 split
    bool SplitsBelowRaise; // a vertex at (2, 4): node 8 split too
    scene::TAffineVector SidePlane{}; // one side of the view (inward normal), or none
};

// Camera above the raised sample looking down, 100000 world units up, or
// level with the tile 200000 units off along x looking at it; K = 10000
// pixels per unit of tangent. Node 4 then shows 10 pixels from above
// (5 from the side), node 8 half that. The node's size, a few units, moves
// the bound by under 1 %.
constexpr float cAbove = 100000.0f;
constexpr float cAside = 200000.0f;
const TRaisedSampleCase cRaisedSampleCases[] = {
    {"above, 4 px: both levels", 4.0f, {2, 2, cAbove}, {0, 0, -1}, 1.0f, true, true},
    {"above, 6 px: node 4 only", 6.0f, {2, 2, cAbove}, {0, 0, -1}, 1.0f, true, false},
    {"above, 9.5 px: node 4 only", 9.5f, {2, 2, cAbove}, {0, 0, -1}, 1.0f, true, false},
    {"above, 10.5 px: nothing", 10.5f, {2, 2, cAbove}, {0, 0, -1}, 1.0f, false, false},
    {"aside, 2 px: both levels", 2.0f, {2 + cAside, 2, 0}, {-1, 0, 0}, 1.0f, true, true},
    {"aside, 4.5 px: node 4 only", 4.5f, {2 + cAside, 2, 0}, {-1, 0, 0}, 1.0f, true, false},
    {"aside, 5.5 px: nothing", 5.5f, {2 + cAside, 2, 0}, {-1, 0, 0}, 1.0f, false, false},
    {"aside, looking away: nothing", 0.1f, {2 + cAside, 2, 0}, {1, 0, 0}, 1.0f, false, false},
    {"above, twice the height scale, 19 px: node 4", 19.0f, {2, 2, cAbove / 2}, {0, 0, -1}, 2.0f, true, false},
    {"above, twice the height scale, 21 px: nothing", 21.0f, {2, 2, cAbove / 2}, {0, 0, -1}, 2.0f, false, false},
    // 1000 samples off along y, a side of the view through the camera
    // either faces the tile or turns its back on it (the distance moves
    // the errors shown by under 0.01 %).
    {"above, 4 px, the tile within a side of the view: both levels", 4.0f, {2, 2 + 1000, cAbove}, {0, 0, -1}, 1.0f,
     true, true, {0, -1, 0}},
    {"above, 4 px, the tile beyond a side of the view: nothing", 4.0f, {2, 2 + 1000, cAbove}, {0, 0, -1}, 1.0f,
     false, false, {0, 1, 0}},
};

bool HasVertexAt(const TBuffers& b, float x, float y)
{
    for (int i = 0; i < b.Vertices.Count(); ++i)
        if (b.Vertices[i].x == x && b.Vertices[i].y == y)
            return true;
    return false;
}

TEST(PixelErrorRule, SplitsDownToTheRaisedSampleWhileItsProjectedErrorExceedsThePixels)
{
    // The expected levels follow from the errors and distances above.
    ASSERT_NEAR(10000.0 * cNodeFourError / cAbove, 10.0, 1e-9);
    ASSERT_NEAR(10000.0 * cNodeEightError / cAside, 2.5, 1e-9);
    auto tile = MakeTile(8, [](int x, int y) { return x == 2 && y == 2 ? cRaise : 0; });
    for (const TRaisedSampleCase& c : cRaisedSampleCases) {
        SCOPED_TRACE(c.Name);
        TROAMContext roam;
        TGLROAMPatch patch(roam);
        patch.AttachTile(tile.get());
        patch.BuildErrorTables(100);
        roam.PixelError.Pixels = c.Pixels;
        roam.PixelError.PixelsPerTangent = 10000.0f;
        roam.PixelError.WorldPerSampleX = roam.PixelError.WorldPerSampleY = 1.0f;
        roam.PixelError.WorldPerRawSample = c.WorldPerRawSample;
        roam.PixelError.Direction = c.Direction;
        roam.PixelError.SidePlanes[0] = c.SidePlane;
        roam.Pool.Reset(100);
        // Observer: from the tile's centre (4, 4), height in raw samples / 128.
        patch.Observer = {c.Camera.x - 4, c.Camera.y - 4, c.Camera.z / 128.0f};
        patch.ResetTree();
        patch.Refine();
        TBuffers b;
        patch.AppendTriangles(b.Vertices, b.Indices, b.TexCoords);
        EXPECT_EQ(HasVertexAt(b, 2, 2), c.SplitsAtRaise);
        EXPECT_EQ(HasVertexAt(b, 2, 4), c.SplitsBelowRaise);
        if (!c.SplitsAtRaise) {
            EXPECT_EQ(b.Indices.Count(), 6) << "only the two roots";
        }
    }
}

// The same tile by the precision rule while the view is off: the pixel
// setting does not leak into it.
TEST(PixelErrorRule, OffLeavesThePrecisionRule)
{
    auto tile = MakeTile(8, [](int x, int y) { return x == 2 && y == 2 ? cRaise : 0; });
    auto refine = [&](float pixels) {
        TROAMContext roam;
        TGLROAMPatch patch(roam);
        patch.AttachTile(tile.get());
        patch.BuildErrorTables(1);
        roam.PixelError.Pixels = pixels;
        roam.Pool.Reset(100);
        patch.Observer = {-2, -2, 1};
        patch.ResetTree();
        patch.Refine();
        TBuffers b;
        patch.AppendTriangles(b.Vertices, b.Indices, b.TexCoords);
        return std::vector<int>(b.Indices.List(), b.Indices.List() + b.Indices.Count());
    };
    const std::vector<int> precisionRule = refine(0.0f);
    EXPECT_GT(precisionRule.size(), 6u);
    // Pixels without pixels per tangent (no view) is off as well.
    EXPECT_EQ(refine(1.0f), precisionRule);
}

// Walks every node of a tree with its corners, checking that its nested
// error bounds the distance, straight up or down, from its flat triangle to
// every sample inside it, and its children's errors.
struct TBoundCheck {
    const TRandomLandscape& Land;
    const std::int32_t* Table;
    std::int32_t Limit;
    double Tightest = 1e30; // smallest bound / deviation met where both are above 0

    void Check(std::int32_t i, int lx, int ly, int rx, int ry, int ax, int ay)
    {
        const double hl = Land.At(lx, ly), hr = Land.At(rx, ry), ha = Land.At(ax, ay);
        const double area = double(rx - lx) * (ay - ly) - double(ry - ly) * (ax - lx);
        double deviation = 0;
        for (int y = std::min({ly, ry, ay}); y <= std::max({ly, ry, ay}); ++y)
            for (int x = std::min({lx, rx, ax}); x <= std::max({lx, rx, ax}); ++x) {
                // Barycentric weights of (x, y); all at least 0 inside.
                const double wl = (double(rx - x) * (ay - y) - double(ry - y) * (ax - x)) / area;
                const double wr = (double(ax - x) * (ly - y) - double(ay - y) * (lx - x)) / area;
                const double wa = 1.0 - wl - wr;
                if (wl < -1e-12 || wr < -1e-12 || wa < -1e-12)
                    continue;
                deviation = std::max(deviation, std::fabs(Land.At(x, y) - (wl * hl + wr * hr + wa * ha)));
            }
        const double bound = 0.5 * Table[i];
        EXPECT_GE(bound + 1e-9, deviation) << "node " << i;
        // And no looser than it must be: the deviation in half samples,
        // rounded up, or a child's entry where that is more.
        std::int32_t expected = std::int32_t(std::ceil(2.0 * deviation - 1e-6));
        if (2 * i < Limit)
            expected = std::max({expected, Table[2 * i], Table[2 * i + 1]});
        EXPECT_EQ(Table[i], expected) << "node " << i;
        if (2 * i < Limit) {
            EXPECT_GE(Table[i], Table[2 * i]) << "node " << i;
            EXPECT_GE(Table[i], Table[2 * i + 1]) << "node " << i;
        }
        if (deviation > 0)
            Tightest = std::min(Tightest, bound / deviation);
        if (2 * i < Limit) {
            const int mx = (lx + rx) / 2, my = (ly + ry) / 2;
            Check(2 * i, ax, ay, lx, ly, mx, my);
            Check(2 * i + 1, rx, ry, ax, ay, mx, my);
        }
    }
};

TEST(PixelErrorRule, NestedErrorsBoundTheSurfaceUnderEveryNode)
{
    for (const std::uint32_t seed : {11u, 12u, 13u}) {
        for (const int g : {8, 16, 32}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", G " << g);
            const TRandomLandscape land(g, 1, 1, seed);
            auto tile = land.Tile(0, 0);
            TROAMContext roam;
            TGLROAMPatch patch(roam);
            patch.AttachTile(tile.get());
            patch.BuildNestedErrorTables();
            const std::int32_t limit = TGLROAMPatch::ErrorTableEntries(g);
            ASSERT_EQ(patch.UpperLeftNestedErrors.size(), std::size_t(limit));
            TBoundCheck upperLeft{land, patch.UpperLeftNestedErrors.data(), limit};
            upperLeft.Check(1, 0, g, g, 0, 0, 0);
            TBoundCheck lowerRight{land, patch.LowerRightNestedErrors.data(), limit};
            lowerRight.Check(1, g, 0, 0, g, g, g);
            // Where the bound is not raised by a child's, it is the
            // deviation itself, rounded up to a half sample.
            EXPECT_LE(std::min(upperLeft.Tightest, lowerRight.Tightest), 1.0 + 1e-3);
        }
    }
}

// The view's pixels per unit of tangent from the camera's own frustum: the
// camera's projection makes the near plane F · 2 · 96 / (25.4 M) away and
// h / (2M) of it high on each side, so K = h / (2 tan) = 192 F / 25.4,
// whatever the viewport or where the camera looks.
TEST(PixelErrorRule, PixelsPerTangentFromTheFrustum)
{
    const struct {
        const char* Name;
        int Width, Height;
        scene::TAffineVector Direction;
    } cases[] = {
        {"the program's view, level", 740, 480, {0, 0, -1}},
        {"the program's view, pitched down", 740, 480, {0.3f, -0.6f, -0.7f}},
        {"a tall view", 300, 900, {1, 0.2f, 0}},
    };
    scene::TGLCamera camera;
    camera.SetFocalLength(65.24f);
    camera.SetDepthOfView(50000);
    camera.SetNearPlaneBias(3);
    const double expected = 192.0 * 65.24 / 25.4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        camera.Position().SetPoint(100, 200, 300);
        camera.Up().SetVector(0, 1, 0);
        camera.Direction().SetVector(c.Direction.x, c.Direction.y, c.Direction.z);
        scene::TClippingInfo clipping;
        scene::TMatrix4f view = camera.ViewMatrix();
        view.row[3] = {0, 0, 0, 1};
        scene::ExtractFrustum(scene::MatrixMultiply(view, camera.ProjectionMatrix(c.Width, c.Height)),
                              clipping.relativeFrustum);
        const scene::TVector4f direction = scene::VectorNormalize(camera.AbsoluteDirection());
        EXPECT_NEAR(PixelsPerTangent(clipping, direction, c.Height), expected, expected * 1e-4);
        // The view for a pass: the renderer's scale read from its matrix.
        scene::TMatrix4f absolute = scene::IdentityMatrix();
        absolute.row[0] = {64, 0, 0, 0};
        absolute.row[1] = {0, 0, -64, 0};
        absolute.row[2] = {0, 3.2f, 0, 0};
        const TPixelErrorView v = MakePixelErrorView(2.0f, clipping, direction, c.Height, absolute);
        EXPECT_TRUE(v.On());
        EXPECT_FLOAT_EQ(v.WorldPerSampleX, 64.0f);
        EXPECT_FLOAT_EQ(v.WorldPerSampleY, 64.0f);
        EXPECT_FLOAT_EQ(v.WorldPerRawSample, 3.2f / 128.0f);
        EXPECT_FLOAT_EQ(v.Direction.x, direction.x);
        EXPECT_FLOAT_EQ(v.Direction.y, -direction.z);
        EXPECT_FLOAT_EQ(v.Direction.z, direction.y);
        EXPECT_GT(v.NearDepth, 0.0f);
        // The side planes in the same axes, and the view direction inside
        // each of them.
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const scene::TFrustumPlane& p = clipping.relativeFrustum[k];
            EXPECT_FLOAT_EQ(v.SidePlanes[k].x, p.a);
            EXPECT_FLOAT_EQ(v.SidePlanes[k].y, -p.c);
            EXPECT_FLOAT_EQ(v.SidePlanes[k].z, p.b);
            EXPECT_NEAR(p.d, 0.0f, 1e-5f) << "through the camera";
            EXPECT_GT(scene::DotProduct(v.SidePlanes[k], v.Direction), 0.0f);
        }
    }
    // No view height: off.
    EXPECT_FALSE(MakePixelErrorView(2.0f, {}, {0, 0, -1, 0}, 480, scene::IdentityMatrix()).On());
}

} // namespace
} // namespace terrain
