// The screen-space error of a refined patch, without GL: a tiny tile whose
// answer is known by hand (a plane with one raised sample that the coarse
// mesh skips, seen from straight ahead), and the tally's percentiles.
#include "terrain/ScreenSpaceError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/Exception.h"
#include "terrain/ROAMPatch.h"
#include "terrain/tests/ROAMPatchTestTiles.h"

namespace terrain {
namespace {

constexpr int cViewWidth = 740;
constexpr int cViewHeight = 480;

// A plane of raw samples rising 256 a column and 128 a row (2 and 1 local
// units), with `bump` raw samples more at (bumpX, bumpY).
struct TBumpedPlane {
    int BumpX = 1, BumpY = 1, Bump = 1280;
    int operator()(int x, int y) const { return 256 * x + 128 * y + (x == BumpX && y == BumpY ? Bump : 0); }
    double PlaneLocalZ(int x, int y) const { return (256.0 * x + 128.0 * y) / 128.0; }
};

// A 4 x 4 patch on the tile at local (8, 4), refined from so far away that
// it keeps its two root triangles, whose corners are the only samples drawn.
struct TCoarsePatch {
    static constexpr int cGrid = 4;
    static constexpr int cOriginX = 8, cOriginY = 4;
    std::unique_ptr<heightdata::THeightData> Tile;
    TROAMContext Roam;
    TGLROAMPatch Patch{Roam};

    explicit TCoarsePatch(const TBumpedPlane& surface)
        : Tile(testing::MakeTile(cGrid, surface, cOriginX, cOriginY))
    {
        Patch.AttachTile(Tile.get());
        Patch.BuildErrorTables(1);
        // The tile centre, as the renderer places its patches.
        Patch.VertexShift = {float(cOriginX + cGrid / 2), float(cOriginY + cGrid / 2), 0.0f};
        Roam.Pool.Reset(100);
        Patch.Observer = {1.0e6f, 0.0f, 0.0f};
        Patch.ResetTree();
        Patch.Refine();
    }
};

// The camera at local `eye` looking along +x (or −x when `backwards`) with
// up +z, local frame = world frame.
scene::TMatrix4f ViewAlongX(double ex, double ey, double ez, bool backwards)
{
    const float s = backwards ? -1.0f : 1.0f;
    // right = direction × up = (0, −s, 0); eye up = +z; eye −z = direction.
    scene::TMatrix4f v{};
    v.row[0] = {0, 0, -s, 0};
    v.row[1] = {-s, 0, 0, 0};
    v.row[2] = {0, 1, 0, 0};
    v.row[3] = {float(s * ey), float(-ez), float(s * ex), 1};
    return v;
}

// A frustum whose vertical half-angle is 45°: at distance D a height h
// stands h / D of the half-height (240 pixels) above the view's centre.
scene::TMatrix4f Projection()
{
    const float n = 1.0f, f = 1000.0f, t = n, r = t * cViewWidth / cViewHeight;
    scene::TMatrix4f p{};
    p.row[0] = {n / r, 0, 0, 0};
    p.row[1] = {0, n / t, 0, 0};
    p.row[2] = {0, 0, -(f + n) / (f - n), -1};
    p.row[3] = {0, 0, -2 * f * n / (f - n), 0};
    return p;
}

// The pixel errors of `patch`'s samples seen through `view` with Projection().
TPixelErrorTally TallyOf(TGLROAMPatch& patch, const scene::TMatrix4f& view)
{
    const TScreenProjection projection =
        MakeScreenProjection(scene::IdentityMatrix(), view, Projection(), cViewWidth, cViewHeight);
    TScreenSpaceErrorMeter meter;
    TPixelErrorTally tally;
    meter.AddPatch(patch, PlacementOf(patch), projection, tally);
    return tally;
}

struct TSeenCase {
    const char* Name;
    int BumpX, BumpY;   // grid sample raised by 10 local units (1280 raw)
    double Distance;    // eye to the raised sample along x, local units
    bool Backwards;     // the camera turned away from the patch
    bool FullResolution;
    std::int64_t ExpectedCount;
    double ExpectedLargest; // pixels: 10 / Distance of the 240-pixel half-height
};

void PrintTo(const TSeenCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ScreenSpaceErrorSeen : public ::testing::TestWithParam<TSeenCase> {};

TEST_P(ScreenSpaceErrorSeen, RaisedSampleErrorIsItsHeightProjected)
{
    const TSeenCase& c = GetParam();
    TBumpedPlane surface;
    surface.BumpX = c.BumpX;
    surface.BumpY = c.BumpY;
    TCoarsePatch p(surface);
    p.Patch.FullResolution = c.FullResolution;

    // The eye level with the plane under the raised sample, so the drawn
    // point sits on the view's centre row and the true one 10 units above.
    const double sx = TCoarsePatch::cOriginX + c.BumpX, sy = TCoarsePatch::cOriginY + c.BumpY;
    const TPixelErrorTally tally =
        TallyOf(p.Patch, ViewAlongX(sx - c.Distance, sy, surface.PlaneLocalZ(c.BumpX, c.BumpY), c.Backwards));

    EXPECT_EQ(tally.Count(), c.ExpectedCount);
    EXPECT_NEAR(tally.Largest(), c.ExpectedLargest, 1e-6);
    // Every other sample lies on the plane the two roots draw exactly.
    EXPECT_NEAR(tally.Percentile(0.95), 0.0, 1e-6);
    EXPECT_NEAR(tally.Percentile(1.0), c.ExpectedLargest, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSpaceErrorSeen,
    ::testing::Values(
        // Inside the upper-left root (x + y < 4), the lower-right one, and on
        // the diagonal the two share.
        TSeenCase{"InUpperLeftRoot", 1, 1, 100.0, false, false, 25, 24.0},
        TSeenCase{"InLowerRightRoot", 3, 2, 100.0, false, false, 25, 24.0},
        TSeenCase{"OnSharedDiagonal", 2, 2, 100.0, false, false, 25, 24.0},
        TSeenCase{"HalfAsFar", 1, 1, 50.0, false, false, 25, 48.0},
        TSeenCase{"CameraTurnedAway", 1, 1, 100.0, true, false, 0, 0.0},
        TSeenCase{"FullResolutionPatch", 1, 1, 100.0, false, true, 0, 0.0}),
    [](const ::testing::TestParamInfo<TSeenCase>& info) { return std::string(info.param.Name); });

TEST(ScreenSpaceError, PlaneDrawnByTheRootsHasNoErrorAnywhere)
{
    TBumpedPlane plane;
    plane.Bump = 0;
    TCoarsePatch p(plane);
    const TPixelErrorTally tally = TallyOf(p.Patch, ViewAlongX(TCoarsePatch::cOriginX - 60.0, 6.0, 5.0, false));
    EXPECT_EQ(tally.Count(), 25);
    EXPECT_EQ(tally.Largest(), 0.0);
}

TEST(ScreenSpaceError, PointsOutsideTheViewDoNotCount)
{
    // Near enough that the view's 45° half-angle shows only part of the
    // tile: the samples whose true point is outside are left out.
    TCoarsePatch p(TBumpedPlane{});
    const TPixelErrorTally tally = TallyOf(p.Patch, ViewAlongX(TCoarsePatch::cOriginX - 2.0, 4.0, 3.0, false));
    EXPECT_GT(tally.Count(), 0);
    EXPECT_LT(tally.Count(), 25);
}

struct TTallyCase {
    const char* Name;
    std::vector<double> Errors;
    double Share;
    double ExpectedPercentile; // within one bin
    double Tolerance;
};

void PrintTo(const TTallyCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PixelErrorTallyPercentile : public ::testing::TestWithParam<TTallyCase> {};

TEST_P(PixelErrorTallyPercentile, ReadsTheRankFromTheHistogram)
{
    const TTallyCase& c = GetParam();
    TPixelErrorTally tally;
    for (double e : c.Errors)
        tally.Add(e);
    EXPECT_EQ(tally.Count(), std::int64_t(c.Errors.size()));
    const double p = tally.Percentile(c.Share);
    EXPECT_GE(p, c.ExpectedPercentile);
    EXPECT_LE(p, c.ExpectedPercentile + c.Tolerance);
}

std::vector<double> OneToHundred()
{
    std::vector<double> v;
    for (int i = 1; i <= 100; ++i)
        v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelErrorTallyPercentile,
    ::testing::Values(TTallyCase{"Empty", {}, 0.99, 0.0, 0.0},
                      TTallyCase{"MostlyZero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3.5}, 0.9, 0.0, 0.0},
                      TTallyCase{"LargestIsExact", {0, 0, 3.5}, 1.0, 3.5, 0.0},
                      TTallyCase{"BelowOnePixel", {0.1, 0.2, 0.3, 0.4}, 0.5, 0.2, 1.0 / 128},
                      TTallyCase{"NinetyNinthOfAHundred", OneToHundred(), 0.99, 99.0, 99.0 * 0.0055},
                      TTallyCase{"BeyondTheLastOctave", {1.0e7, 2.0e7}, 0.5, 2.0e7, 0.0}),
    [](const ::testing::TestParamInfo<TTallyCase>& info) { return std::string(info.param.Name); });

TEST(PixelErrorTally, MergeCountsBothAndRejectsNegativeErrors)
{
    TPixelErrorTally a, b;
    a.Add(0.5);
    a.Add(2.0);
    b.Add(7.0);
    a.Merge(b);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Largest(), 7.0);
    EXPECT_NEAR(a.Percentile(2.0 / 3.0), 2.0, 2.0 * 0.0055);
    EXPECT_THROW(a.Add(-1.0), platform::EAssertionFailed);
    EXPECT_THROW(a.Add(std::nan("")), platform::EAssertionFailed);
}

} // namespace
} // namespace terrain
