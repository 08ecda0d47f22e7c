// The ROAM patch without GL: error tables, refinement against the observer,
// emission of the refined trees and of the full grid.
#include "terrain/ROAMPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include "platform/Exception.h"
#include "terrain/tests/ROAMPatchTestTiles.h"

namespace terrain {
namespace {

using testing::MakeTile;
using testing::ReadTriangles;
using testing::SignedArea2;
using testing::TBuffers;
using testing::TRandomLandscape;

struct TPatchOnTile {
    std::unique_ptr<heightdata::THeightData> Tile;
    TROAMContext Roam;
    TGLROAMPatch Patch{Roam};

    TPatchOnTile(std::unique_ptr<heightdata::THeightData> tile, int precision) : Tile(std::move(tile))
    {
        Patch.AttachTile(Tile.get());
        Patch.BuildErrorTables(precision);
    }

    // One frame of an unlinked refined patch; Observer relative to the tile centre.
    void RefineAndAppend(const scene::TAffineVector& observer, TBuffers& buffers)
    {
        Roam.Pool.Reset(1000);
        Patch.Observer = observer;
        Patch.ResetTree();
        Patch.Refine();
        Patch.AppendTriangles(buffers.Vertices, buffers.Indices, buffers.TexCoords);
    }
};

// Pyramid with its peak at the centre of an 8 x 8 grid: height
// k * min(x, y, 8 - x, 8 - y), planar on each of the four triangles between
// the diagonals, so only the two roots (whose hypotenuse midpoint is the
// peak) carry an error.
int Pyramid(int x, int y, int k = 1)
{
    return k * std::min({x, y, 8 - x, 8 - y});
}

TEST(ROAMPatchFlatTile, EmitsTwoTrianglesOnFourVertices)
{
    for (int g : {8, 32}) {
        for (const scene::TAffineVector& observer :
             {scene::TAffineVector{0, 0, 0}, scene::TAffineVector{-float(g) / 2, -float(g) / 2, 0},
              scene::TAffineVector{0, 0, 5000}, scene::TAffineVector{-300, 40, -20}}) {
            SCOPED_TRACE(::testing::Message() << "G " << g << " observer " << observer.x << ", " << observer.y);
            TPatchOnTile p(MakeTile(g, [](int, int) { return 77; }), 1);
            EXPECT_EQ(p.Patch.UpperLeftErrorCount, 2);
            EXPECT_EQ(p.Patch.LowerRightErrorCount, 2);
            EXPECT_EQ(p.Patch.UpperLeftErrors.size(), 2u);

            TBuffers b;
            p.RefineAndAppend(observer, b);
            ASSERT_EQ(b.Vertices.Count(), 4);
            ASSERT_EQ(b.TexCoords.Count(), 4);
            const float fg = float(g);
            EXPECT_EQ(b.Vertices[0], (scene::TAffineVector{0, 0, 77}));
            EXPECT_EQ(b.Vertices[1], (scene::TAffineVector{fg, 0, 77}));
            EXPECT_EQ(b.Vertices[2], (scene::TAffineVector{0, fg, 77}));
            EXPECT_EQ(b.Vertices[3], (scene::TAffineVector{fg, fg, 77}));
            EXPECT_EQ(b.TexCoords[3].s, fg);
            EXPECT_EQ(b.TexCoords[3].t, fg);
            // Left vertex, apex, right vertex of each root.
            ASSERT_EQ(b.Indices.Count(), 6);
            const std::vector<int> expected{2, 0, 1, 1, 3, 2};
            EXPECT_EQ(std::vector<int>(b.Indices.List(), b.Indices.List() + 6), expected);
        }
    }
}

// Hand-checked: the pyramid of k = 1 plus one extra unit at sample (2, 2).
// Node 1 (hypotenuse (0, 8)-(8, 0), midpoint (4, 4)): |0 - 4 * 256| = 1024.
// The bump is the midpoint of nodes 4 and 7 (hypotenuse (4, 4)-(0, 0)):
// |512 - 768| = 256; nodes 2 and 3 take that maximum; nodes 5 and 6 lie on
// flat faces. Depth scaling for G = 8 shifts right by 3, 3, 4, 4, 5, 5.
TEST(ROAMPatchErrorTables, HandCheckedValuesForPrecisionOneAndHundred)
{
    auto bumpedPyramid = [](int x, int y) { return Pyramid(x, y) + (x == 2 && y == 2 ? 1 : 0); };

    TPatchOnTile exact(MakeTile(8, bumpedPyramid), 1);
    EXPECT_EQ(exact.Patch.NodeIndexLimit, 64);
    const std::vector<int> head(exact.Patch.UpperLeftErrors.begin(), exact.Patch.UpperLeftErrors.begin() + 10);
    //                            1024>>3  256>>3   256>>4  0  0  256>>4  (128 from depth 4)>>4
    EXPECT_EQ(head, (std::vector<int>{0, 128, 32, 32, 16, 0, 0, 16, 8, 8}));
    // Depth 4 holds 128 >> 5 = 4 at the cells next to the bump.
    EXPECT_EQ(exact.Patch.UpperLeftErrors[16], 4);
    // The deepest non-zero entry (depth 5, index 63) fixes the count.
    EXPECT_EQ(exact.Patch.UpperLeftErrorCount, 64);
    EXPECT_EQ(exact.Patch.UpperLeftErrors.size(), 64u);
    // The lower-right half never sees the bump.
    EXPECT_EQ(exact.Patch.LowerRightErrorCount, 2);
    EXPECT_EQ(exact.Patch.LowerRightErrors[1], 128);

    // Precision 100: 1024 * 0.01 = 10.24 -> 10 -> 1; 256 * 0.01 = 2.56 -> 3 -> 0.
    TPatchOnTile coarse(MakeTile(8, bumpedPyramid), 100);
    EXPECT_EQ(coarse.Patch.UpperLeftErrorCount, 2);
    EXPECT_EQ(coarse.Patch.UpperLeftErrors.ToVector(), (std::vector<int>{0, 1}));
    EXPECT_EQ(coarse.Patch.LowerRightErrors.ToVector(), (std::vector<int>{0, 1}));
}

// The table by its definition, in two plain passes over the tree: each
// node's bound is the largest rounded midpoint deviation in its subtree
// (heights * 256, times errorScale / precision as a Single), then every
// entry is shifted for its depth (s = log4(limit) - 9 - depth: left by
// s div 2, or right by (-s) div 2), and the table ends after the last entry
// above 0 (at least two entries).
std::vector<std::int32_t> ReferenceErrorTable(const heightdata::THeightData& tile, int precision, float errorScale,
                                              bool upperLeft)
{
    const int g = tile.Side - 1;
    int limit = 4, shift0 = -8;
    while (limit < g * g) {
        limit *= 4;
        ++shift0;
    }
    const double factor = double(errorScale / float(precision));
    std::vector<std::int32_t> table(std::size_t(limit), 0);
    auto h = [&](int x, int y) { return std::int32_t(tile.SmallIntRows[y][x]) * 256; };
    std::function<std::int32_t(int, int, int, int, int, int, int)> bound = [&](int i, int lx, int ly, int rx, int ry,
                                                                             int ax, int ay) {
        const int mx = (lx + rx) / 2, my = (ly + ry) / 2;
        std::int32_t e = std::int32_t(std::lrint(std::abs((h(lx, ly) + h(rx, ry)) / 2 - h(mx, my)) * factor));
        if (2 * i < limit) {
            e = std::max(e, bound(2 * i, ax, ay, lx, ly, mx, my));
            e = std::max(e, bound(2 * i + 1, rx, ry, ax, ay, mx, my));
        }
        table[std::size_t(i)] = e;
        return e;
    };
    if (upperLeft)
        bound(1, 0, g, g, 0, 0, 0);
    else
        bound(1, g, 0, 0, g, g, g);
    int last = 1;
    for (int i = 1; i < limit; ++i) {
        int depth = 0;
        while ((2 << depth) <= i)
            ++depth;
        const int s = shift0 - depth;
        const auto u = std::uint32_t(table[std::size_t(i)]);
        table[std::size_t(i)] = std::int32_t(s >= 0 ? u << (s / 2) : u >> ((-s) / 2));
        if (table[std::size_t(i)] > 0)
            last = i;
    }
    table.resize(std::size_t(last) + 1);
    return table;
}

// The tables equal their definition over grid sizes, precisions and error
// scales, on rough heights of the whole 16-bit range; a patch building its
// tables again (a shorter table after a longer one) holds only the new ones.
TEST(ROAMPatchErrorTables, EqualTheirDefinition)
{
    struct TCase {
        int G;
        int Precision;
        float ErrorScale;
    };
    const TCase cases[] = {{2, 1, 1.0f},   {8, 1, 1.0f},   {8, 100, 1.0f},  {32, 1, 1.0f},    {32, 100, 1.0f},
                           {32, 7, 0.03f}, {32, 1, 37.0f}, {64, 100, 2.5f}, {256, 100, 1.0f}, {256, 3, 0.5f}};
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> sample(-32768, 32767), small(-40, 40);
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "G " << c.G << " precision " << c.Precision << " scale " << c.ErrorScale);
        // Hills with noise (deep tables) and full-range noise (large errors).
        for (int rough = 0; rough < 2; ++rough) {
            TPatchOnTile p(MakeTile(c.G,
                                    [&](int x, int y) {
                                        return rough ? sample(rng)
                                                     : int(3000 * std::sin(x / 5.0) * std::cos(y / 3.0)) + small(rng);
                                    }),
                           1);
            p.Patch.BuildErrorTables(c.Precision, c.ErrorScale);
            EXPECT_EQ(p.Patch.UpperLeftErrors.ToVector(), ReferenceErrorTable(*p.Tile, c.Precision, c.ErrorScale, true));
            EXPECT_EQ(p.Patch.LowerRightErrors.ToVector(),
                      ReferenceErrorTable(*p.Tile, c.Precision, c.ErrorScale, false));
            EXPECT_EQ(p.Patch.UpperLeftErrorCount, int(p.Patch.UpperLeftErrors.size()));
            EXPECT_EQ(p.Patch.LowerRightErrorCount, int(p.Patch.LowerRightErrors.size()));
        }
    }
}

TEST(ROAMPatchErrorTables, NodeIndexLimitFollowsGridSize)
{
    for (auto [g, limit] : {std::pair{8, 64}, {16, 256}, {32, 1024}}) {
        TPatchOnTile p(MakeTile(g, [](int x, int y) { return (x * 7919 + y * 104729) % 2000; }), 1);
        EXPECT_EQ(p.Patch.NodeIndexLimit, limit);
        EXPECT_LE(p.Patch.UpperLeftErrorCount, limit);
        EXPECT_LE(p.Patch.LowerRightErrorCount, limit);
    }
}

// A spare patch's tables live in slots of a slab: built there they equal
// tables in storage of the patch's own, stay there through a recycling, and
// a slot too small for the grid gives way to own storage without losing
// the table.
TEST(ROAMPatchErrorTables, TablesInLentSlotsEqualOwnOnes)
{
    auto rough = [](int x, int y) { return (x * 7919 + y * 104729) % 2000; };
    TPatchOnTile own(MakeTile(16, rough), 1);

    const auto entries = std::size_t(TGLROAMPatch::ErrorTableEntries(16));
    ASSERT_EQ(entries, 256u);
    TErrorTableSlab slab(2, entries);
    std::unique_ptr<heightdata::THeightData> tile = MakeTile(16, rough);
    TROAMContext roam;
    TGLROAMPatch lent(roam);
    std::int32_t* upperLeftSlot = slab.TakeSlot();
    std::int32_t* lowerRightSlot = slab.TakeSlot();
    EXPECT_TRUE(slab.Full());
    lent.UpperLeftErrors.Lend(upperLeftSlot, entries);
    lent.LowerRightErrors.Lend(lowerRightSlot, entries);
    for (int round = 0; round < 2; ++round) {
        lent.AttachTile(tile.get());
        lent.BuildErrorTables(1);
        EXPECT_EQ(lent.UpperLeftErrors.data(), upperLeftSlot);
        EXPECT_EQ(lent.LowerRightErrors.data(), lowerRightSlot);
        EXPECT_EQ(lent.UpperLeftErrors.ToVector(), own.Patch.UpperLeftErrors.ToVector());
        EXPECT_EQ(lent.LowerRightErrors.ToVector(), own.Patch.LowerRightErrors.ToVector());
        lent.Recycle();
        EXPECT_EQ(lent.UpperLeftErrors.size(), 0u);
    }

    std::int32_t small[4] = {};
    TErrorTable table;
    table.Lend(small, 4);
    table.Assign(3)[2] = 9;
    table.Reserve(64);
    EXPECT_NE(table.data(), small);
    EXPECT_GE(table.capacity(), 64u);
    EXPECT_EQ(table.ToVector(), (std::vector<std::int32_t>{0, 0, 9}));
}

// With errors only at the roots, both tables end at index 1: whatever the
// metric, the children (indices 2 and 3) are past the count and never split.
TEST(ROAMPatchRefine, ErrorsOnlyAtTheRootsSplitAtMostTheRoots)
{
    struct Case {
        scene::TAffineVector observer; // relative to the tile centre
        int triangles;
        int vertices; // the corners, and the diagonal's midpoint once for both roots
    };
    // Root error 4 * 256 = 1024, scaled 128. At the centre the corner metric
    // is 6; far away or high above it passes 128 and nothing splits.
    const Case cases[] = {
        {{0, 0, 0}, 4, 5},
        {{-4, -4, 0}, 4, 5},    // at the (0, 0) corner
        {{3.4f, 0.2f, -800}, 4, 5}, // below the ground: no height term
        {{2000, 0, 0}, 2, 4},
        {{0, 0, 2000}, 2, 4},   // height term (2000 / 16)^2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.observer.x << ", " << c.observer.y << ", " << c.observer.z);
        TPatchOnTile p(MakeTile(8, [](int x, int y) { return Pyramid(x, y); }), 1);
        ASSERT_EQ(p.Patch.UpperLeftErrorCount, 2);
        ASSERT_EQ(p.Patch.LowerRightErrorCount, 2);
        TBuffers b;
        p.RefineAndAppend(c.observer, b);
        EXPECT_EQ(b.Indices.Count() / 3, c.triangles);
        EXPECT_EQ(b.Vertices.Count(), c.vertices);
    }
}

// The refinement is densest at the observer: Observer is relative to the
// tile centre, so an observer over the tile's (0, 0) corner refines that
// corner's quadrant and leaves the opposite one coarse.
TEST(ROAMPatchRefine, RefinesMostWhereTheObserverIs)
{
    const TRandomLandscape land(32, 1, 1, 4);
    TPatchOnTile p(land.Tile(0, 0), 100);
    auto trianglesPerQuadrant = [&](const scene::TAffineVector& observer) {
        TBuffers b;
        p.RefineAndAppend(observer, b);
        int nearCorner = 0, farCorner = 0;
        for (const testing::TTriangle& t : ReadTriangles(b.Vertices, b.Indices, false)) {
            const double cx = (t.a.x + t.b.x + t.c.x) / 3, cy = (t.a.y + t.b.y + t.c.y) / 3;
            nearCorner += cx < 16 && cy < 16;
            farCorner += cx > 16 && cy > 16;
        }
        return std::pair{nearCorner, farCorner};
    };
    const auto [nearA, farA] = trianglesPerQuadrant({-16, -16, 0});
    EXPECT_GT(nearA, 2 * farA);
    const auto [nearB, farB] = trianglesPerQuadrant({16, 16, 0});
    EXPECT_GT(farB, 2 * nearB);

    TBuffers far;
    p.RefineAndAppend({100000, 100000, 0}, far);
    EXPECT_EQ(far.Indices.Count() / 3, 2);
}

// The error scale stands for heights in other proportions: samples s with
// scale k refine exactly like samples k s with scale 1, from an observer
// whose height is in the same proportion, so that a map of any vertical
// scale is refined by one rule in world terms.
TEST(ROAMPatchRefine, ErrorScaleActsLikeHeightsInThatProportion)
{
    const int k = 4;
    auto sample = [](int x, int y) { return (x * 37 + y * 11) % 23 * 40 + (x * y) % 7 * 3 - 500; };
    TPatchOnTile scaled(MakeTile(32, sample), 1);
    scaled.Patch.BuildErrorTables(100, float(k));
    TPatchOnTile taller(MakeTile(32, [&](int x, int y) { return k * sample(x, y); }), 100);
    auto entries = [](const TErrorTable& t) { return std::vector<std::int32_t>(t.data(), t.data() + t.size()); };
    EXPECT_EQ(entries(scaled.Patch.UpperLeftErrors), entries(taller.Patch.UpperLeftErrors));
    EXPECT_EQ(entries(scaled.Patch.LowerRightErrors), entries(taller.Patch.LowerRightErrors));
    for (const scene::TAffineVector& observer : {scene::TAffineVector{-20, 5, 40}, scene::TAffineVector{30, 60, 900}}) {
        TBuffers a, b;
        scaled.RefineAndAppend(observer, a);
        taller.RefineAndAppend({observer.x, observer.y, observer.z * k}, b);
        EXPECT_EQ(a.Indices.Count(), b.Indices.Count()) << observer.z;
        EXPECT_GT(a.Indices.Count(), 6) << observer.z;
    }
}

// The leaves tile the square exactly once, all counter-clockwise from +z,
// every grid point used is one vertex, and every vertex carries its own
// sample and texture point.
TEST(ROAMPatchEmission, LeavesCoverTheSquareCounterClockwise)
{
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const TRandomLandscape land(16, 1, 1, seed);
        TPatchOnTile p(land.Tile(0, 0), seed % 2 ? 1 : 100);
        for (const scene::TAffineVector& observer :
             {scene::TAffineVector{0, 0, 0}, scene::TAffineVector{-8, 5, 10}, scene::TAffineVector{40, -30, 0}}) {
            TBuffers b;
            p.RefineAndAppend(observer, b);
            std::set<std::pair<float, float>> points;
            for (int i = 0; i < b.Vertices.Count(); ++i)
                points.insert({b.Vertices[i].x, b.Vertices[i].y});
            EXPECT_EQ(int(points.size()), b.Vertices.Count()) << "one vertex per grid point";
            double area2 = 0;
            for (const testing::TTriangle& t : ReadTriangles(b.Vertices, b.Indices, false)) {
                const double a = SignedArea2(t);
                ASSERT_GT(a, 0.0);
                area2 += a;
            }
            EXPECT_EQ(area2, 2.0 * 16 * 16);
            for (int i = 0; i < b.Vertices.Count(); ++i) {
                const scene::TAffineVector& v = b.Vertices[i];
                ASSERT_EQ(v.z, float(land.At(int(v.x), int(v.y))));
                ASSERT_EQ(b.TexCoords[i].s, v.x);
                ASSERT_EQ(b.TexCoords[i].t, v.y);
            }
        }
    }
}

// The leaves of both trees in the walk's order, each as its corners (left,
// apex, right), from the nodes themselves: what the emission must draw.
std::vector<testing::TTriangle> WalkLeaves(const TPatchOnTile& p)
{
    std::vector<testing::TTriangle> out;
    const TBinTriangle* nodes = p.Roam.Pool.Nodes();
    auto point = [&](int x, int y) {
        return testing::TPoint3{double(x), double(y), double(p.Patch.SampleRows[y][x])};
    };
    std::function<void(TTriangleIndex, int, int, int, int, int, int)> walk =
        [&](TTriangleIndex n, int lx, int ly, int rx, int ry, int ax, int ay) {
            if (nodes[n].LeftChild == cNoTriangle) {
                out.push_back({point(lx, ly), point(ax, ay), point(rx, ry)});
                return;
            }
            const int mx = (lx + rx) / 2, my = (ly + ry) / 2;
            walk(nodes[n].LeftChild, ax, ay, lx, ly, mx, my);
            walk(nodes[n].RightChild(), rx, ry, ax, ay, mx, my);
        };
    const int g = p.Patch.GridSize;
    walk(p.Patch.UpperLeftRoot, 0, g, g, 0, 0, 0);
    walk(p.Patch.LowerRightRoot, g, 0, 0, g, g, g);
    return out;
}

// A diamond's two halves share their midpoint's vertex, and nothing else
// changes: the triangles are the trees' leaves in the walk's order with
// their corners in the same order. The grid-point table the emission keeps
// between patches must not hand a patch another patch's vertex: after
// another patch in the same buffers (its vertices lie before this one's),
// and after the buffers were emptied (an earlier patch's vertex numbers
// are this one's again).
TEST(ROAMPatchEmission, DiamondsShareTheirMidpointAndTrianglesStayTheSame)
{
    const TRandomLandscape land(32, 2, 1, 5);
    TPatchOnTile first(land.Tile(0, 0), 50);
    TPatchOnTile second(land.Tile(1, 0), 50);
    // The patch's triangles from index `from` on, against its trees' leaves,
    // and its vertices (from `firstVertex` on): one per grid point used.
    auto expectLeaves = [](const TPatchOnTile& p, const TBuffers& b, int from, int firstVertex) {
        const std::vector<testing::TTriangle> expected = WalkLeaves(p);
        ASSERT_GT(expected.size(), 20u);
        scene::TIntegerList own;
        for (int i = from; i < b.Indices.Count(); ++i) {
            ASSERT_GE(b.Indices[i], firstVertex);
            own.Add(b.Indices[i]);
        }
        const std::vector<testing::TTriangle> drawn = ReadTriangles(b.Vertices, own, false);
        ASSERT_EQ(drawn.size(), expected.size());
        auto corners = [](const testing::TTriangle& t) {
            return std::vector<double>{t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
        };
        for (std::size_t t = 0; t < drawn.size(); ++t)
            ASSERT_EQ(corners(drawn[t]), corners(expected[t])) << "triangle " << t;
        std::set<std::pair<double, double>> points;
        for (const testing::TTriangle& t : expected)
            for (const testing::TPoint3& c : {t.a, t.b, t.c})
                points.insert({c.x, c.y});
        EXPECT_EQ(b.Vertices.Count() - firstVertex, int(points.size())) << "one vertex per grid point used";
    };
    const scene::TAffineVector observers[] = {{-10, 3, 20}, {12, -14, 5}, {0, 0, 300}};
    for (const bool emptied : {false, true}) {
        for (const scene::TAffineVector& observer : observers) {
            SCOPED_TRACE(::testing::Message() << (emptied ? "after emptying" : "after another patch") << ", observer "
                                              << observer.x << ", " << observer.y << ", " << observer.z);
            TBuffers b;
            first.RefineAndAppend({-observer.x, -observer.y, observer.z}, b);
            expectLeaves(first, b, 0, 0);
            const int firstVertices = b.Vertices.Count();
            const int firstIndices = b.Indices.Count();
            if (emptied)
                b.Flush();
            second.RefineAndAppend(observer, b);
            expectLeaves(second, b, emptied ? 0 : firstIndices, emptied ? 0 : firstVertices);
        }
    }
}

// Border edges of the emitted triangles, as unit-length checks and as the set
// of border vertices.
struct TBorder {
    std::set<std::pair<int, int>> Vertices;
    bool AllSegmentsUnit = true;
};

TBorder ReadBorder(const TBuffers& b, int g)
{
    TBorder border;
    for (const testing::TTriangle& t : ReadTriangles(b.Vertices, b.Indices, false)) {
        const testing::TPoint3 corners[3] = {t.a, t.b, t.c};
        for (int k = 0; k < 3; ++k) {
            const testing::TPoint3& p = corners[k];
            const testing::TPoint3& q = corners[(k + 1) % 3];
            const bool sameSide = (p.x == q.x && (p.x == 0 || p.x == g)) || (p.y == q.y && (p.y == 0 || p.y == g));
            if (!sameSide)
                continue;
            border.Vertices.insert({int(p.x), int(p.y)});
            border.Vertices.insert({int(q.x), int(q.y)});
            if (std::abs(p.x - q.x) + std::abs(p.y - q.y) != 1)
                border.AllSegmentsUnit = false;
        }
    }
    return border;
}

// Facing full-resolution neighbours (or being one, tessellated) the border is
// split into unit segments, so every border sample of the full grid is a
// vertex of the refined patch too.
TEST(ROAMPatchEmission, BorderFacingFullResolutionIsSplitToUnitSegments)
{
    const int g = 16;
    const TRandomLandscape land(g, 1, 1, 3);
    for (bool selfFullResolution : {false, true}) {
        SCOPED_TRACE(selfFullResolution ? "tessellated full resolution" : "refined, four full neighbours");
        TPatchOnTile p(land.Tile(0, 0), 1000);
        TGLROAMPatch neighbours[4] = {p.Roam, p.Roam, p.Roam, p.Roam};
        p.Roam.Pool.Reset(0);
        p.Patch.FullResolution = selfFullResolution;
        p.Patch.Observer = {500, 500, 0};
        p.Patch.ResetTree();
        for (TGLROAMPatch& n : neighbours) {
            n.FullResolution = true;
        }
        p.Patch.LinkLeftPatch(&neighbours[0]);
        p.Patch.LinkTopPatch(&neighbours[1]);
        neighbours[2].LinkLeftPatch(&p.Patch);
        neighbours[3].LinkTopPatch(&p.Patch);
        ASSERT_EQ(p.Patch.RightPatch, &neighbours[2]);
        ASSERT_EQ(p.Patch.BottomPatch, &neighbours[3]);
        p.Patch.Refine();
        TBuffers b;
        p.Patch.AppendTriangles(b.Vertices, b.Indices, b.TexCoords);
        const TBorder border = ReadBorder(b, g);
        EXPECT_TRUE(border.AllSegmentsUnit);
        EXPECT_EQ(border.Vertices.size(), size_t(4 * g));
    }
}

// Appending into buffers that are already full grows them; entries already
// there stay and the new indices count from the old vertex count.
TEST(ROAMPatchEmission, AppendsAfterWhatTheBuffersHold)
{
    const TRandomLandscape land(8, 1, 1, 11);
    TPatchOnTile p(land.Tile(0, 0), 1);
    TBuffers b;
    for (int i = 0; i < 5; ++i) {
        b.Vertices.Add({-1, -1, -1});
        b.TexCoords.Add({-1, -1});
        b.Indices.Add(i);
    }
    b.Vertices.SetCapacity(5);
    b.TexCoords.SetCapacity(5);
    b.Indices.SetCapacity(5);

    p.RefineAndAppend({0, 0, 0}, b);
    EXPECT_GE(b.Indices.Capacity(), 6 * 8 * 8 + 15000);
    EXPECT_GT(b.Indices.Count(), 5 + 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b.Vertices[i], (scene::TAffineVector{-1, -1, -1}));
        EXPECT_EQ(b.Indices[i], i);
    }
    EXPECT_EQ(b.Vertices[5], (scene::TAffineVector{0, 0, float(land.At(0, 0))}));
    for (int i = 5; i < b.Indices.Count(); ++i) {
        EXPECT_GE(b.Indices[i], 5);
        EXPECT_LT(b.Indices[i], b.Vertices.Count());
    }
}

// What the drawer sends: the refined leaves shifted to the tile's place and
// their texture points mapped, bit for bit what emitting in tile units and
// then moving every new vertex gives (v + shift in Singles; s * scale +
// shift in doubles, rounded once), after what the buffers held already.
TEST(ROAMPatchEmission, PlacedTrianglesAreTheTileUnitOnesMoved)
{
    const TRandomLandscape land(32, 1, 1, 5);
    TPatchOnTile p(land.Tile(0, 0), 100);
    p.Patch.VertexShift = {-1234.5f, 77.25f, 0.0f};
    // Values whose products and sums round differently in Singles.
    p.Patch.TexScale = {1.0f / 3.0f, -0.3f, 0.0f};
    p.Patch.TexShift = {0.1f, 0.7f, 0.0f};
    for (const scene::TAffineVector observer :
         {scene::TAffineVector{0, 0, 0}, {3, -5, 40}, {60, 20, 10}, {-200, 0, 300}}) {
        TBuffers unit, placed;
        for (TBuffers* b : {&unit, &placed}) {
            b->Vertices.Add({9, 9, 9});
            b->TexCoords.Add({9, 9});
            b->Indices.Add(0);
        }
        p.RefineAndAppend(observer, unit);
        p.Patch.AppendPlacedTriangles(placed.Vertices, placed.Indices, placed.TexCoords);

        ASSERT_EQ(placed.Vertices.Count(), unit.Vertices.Count());
        ASSERT_EQ(placed.TexCoords.Count(), unit.TexCoords.Count());
        ASSERT_EQ(placed.Indices.Count(), unit.Indices.Count());
        EXPECT_EQ(p.Patch.EmittedTriangles, (unit.Indices.Count() - 1) / 3);
        for (int i = 0; i < unit.Indices.Count(); ++i)
            EXPECT_EQ(placed.Indices[i], unit.Indices[i]);
        const scene::TAffineVector& s = p.Patch.VertexShift;
        const scene::TAffineVector &ts = p.Patch.TexScale, &tt = p.Patch.TexShift;
        for (int i = 0; i < unit.Vertices.Count(); ++i) {
            const bool old = i == 0;
            const scene::TAffineVector& v = unit.Vertices[i];
            const scene::TTexPoint& t = unit.TexCoords[i];
            EXPECT_EQ(placed.Vertices[i], old ? v : (scene::TAffineVector{v.x + s.x, v.y + s.y, v.z + s.z})) << i;
            const scene::TTexPoint moved{float(double(t.s) * ts.x + tt.x), float(double(t.t) * ts.y + tt.y)};
            EXPECT_EQ(placed.TexCoords[i].s, old ? t.s : moved.s) << i;
            EXPECT_EQ(placed.TexCoords[i].t, old ? t.t : moved.t) << i;
        }
    }
}

TEST(ROAMPatchFullGrid, CountsLayoutAndWinding)
{
    for (auto [g, vertexCount, indexCount] : {std::tuple{8, 81, 158}, {32, 1089, 2174}}) {
        SCOPED_TRACE(g);
        const TRandomLandscape land(g, 1, 1, 5);
        TPatchOnTile p(land.Tile(0, 0), 100);
        TBuffers b;
        b.Vertices.Add({9, 9, 9}); // replaced, not appended to
        b.Indices.Add(0);
        p.Patch.AppendFullGrid(b.Vertices, b.Indices, b.TexCoords);
        ASSERT_EQ(b.Vertices.Count(), vertexCount);
        ASSERT_EQ(b.TexCoords.Count(), vertexCount);
        ASSERT_EQ(b.Indices.Count(), indexCount);
        EXPECT_EQ(indexCount, 2 * g * g + 4 * g - 2);

        const int n = g + 1;
        for (int y = 0; y <= g; ++y)
            for (int x = 0; x <= g; ++x) {
                ASSERT_EQ(b.Vertices[y * n + x], (scene::TAffineVector{float(x), float(y), float(land.At(x, y))}));
                ASSERT_EQ(b.TexCoords[y * n + x].s, float(x));
                ASSERT_EQ(b.TexCoords[y * n + x].t, float(y));
            }

        // Every cell is covered by exactly two counter-clockwise triangles.
        const auto triangles = ReadTriangles(b.Vertices, b.Indices, true);
        EXPECT_EQ(int(triangles.size()), 2 * g * g);
        std::set<std::set<std::pair<int, int>>> halves; // corner sets of the half cells
        double area2 = 0;
        for (const testing::TTriangle& t : triangles) {
            const double a = SignedArea2(t);
            ASSERT_EQ(a, 1.0) << "unit half cell, counter-clockwise from +z";
            area2 += a;
            halves.insert(std::set<std::pair<int, int>>{
                {int(t.a.x), int(t.a.y)}, {int(t.b.x), int(t.b.y)}, {int(t.c.x), int(t.c.y)}});
        }
        EXPECT_EQ(area2, 2.0 * g * g);
        EXPECT_EQ(int(halves.size()), 2 * g * g) << "no half cell drawn twice";
    }
}

TEST(ROAMPatchQueryInterval, NegativeBecomesZeroAndChangesAreStored)
{
    TROAMContext roam;
    TGLROAMPatch patch(roam);
    patch.SetQueryInterval(-5);
    EXPECT_EQ(patch.QueryInterval, 0);
    patch.SetQueryInterval(3);
    EXPECT_EQ(patch.QueryInterval, 3);
    patch.SetQueryInterval(-1);
    EXPECT_EQ(patch.QueryInterval, 0);
    EXPECT_EQ(patch.VisibilityQuery.Handle(), 0u);
}

TEST(ROAMPatch, SerialNumbersCountUpAndTilesMustHoldSmallInts)
{
    TROAMContext roam;
    TGLROAMPatch a(roam), b(roam);
    EXPECT_EQ(a.SerialNumber, 0);
    EXPECT_EQ(b.SerialNumber, 1);
    a.Recycle();
    EXPECT_EQ(a.SerialNumber, 2) << "a recycled patch takes the context's next number";
    TROAMContext other;
    EXPECT_EQ(TGLROAMPatch(other).SerialNumber, 0) << "each context counts on its own";

    heightdata::THeightData byteTile(nullptr, 0, 0, 9, heightdata::hstByte);
    byteTile.AllocateSamples(heightdata::hstByte);
    EXPECT_THROW(a.AttachTile(&byteTile), platform::EAssertionFailed);
}

// A grid that is not a power of two would be emitted past the end of the
// buffers; such a tile is refused before anything is built from it.
TEST(ROAMPatch, AttachTileTakesOnlyPowerOfTwoGrids)
{
    for (int g : {0, 1, 3, 9, 24, 33}) {
        SCOPED_TRACE(g);
        auto tile = MakeTile(g, [](int x, int y) { return x * 31 + y * 17; });
        TROAMContext roam;
        TGLROAMPatch patch(roam);
        EXPECT_THROW(patch.AttachTile(tile.get()), platform::EAssertionFailed);
        EXPECT_EQ(patch.Tile, nullptr);
    }
    // The accepted sizes build, refine and emit within their grid.
    for (int g : {2, 4, 8, 64}) {
        SCOPED_TRACE(g);
        const TRandomLandscape land(g, 1, 1, 11);
        TPatchOnTile p(land.Tile(0, 0), 1);
        TBuffers refined;
        p.RefineAndAppend({0, 0, 0}, refined);
        TBuffers full;
        p.Patch.AppendFullGrid(full.Vertices, full.Indices, full.TexCoords);
        EXPECT_EQ(full.Indices.Count(), 2 * g * g + 4 * g - 2);
        for (const TBuffers* b : {&refined, &full}) {
            ASSERT_GT(b->Indices.Count(), 0);
            for (int i = 0; i < b->Vertices.Count(); ++i) {
                EXPECT_GE(b->Vertices[i].x, 0.0f);
                EXPECT_LE(b->Vertices[i].x, float(g));
                EXPECT_GE(b->Vertices[i].y, 0.0f);
                EXPECT_LE(b->Vertices[i].y, float(g));
            }
        }
    }
}

} // namespace
} // namespace terrain
