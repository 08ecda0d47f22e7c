// No cracks between tiles: on random landscapes, random observers and random
// choices of full-resolution tiles, every vertex that one patch emits on a
// shared tile edge lies on a vertex or an edge segment of the patch across
// the edge, at the same height, and each side covers the whole edge. The
// patches are driven as the terrain pass drives them: pool reset, new trees,
// links in scan order, refinement of every refined patch, then emission.
#include "terrain/ROAMPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "terrain/tests/ROAMPatchTestTiles.h"

namespace terrain {
namespace {

using testing::ReadTriangles;
using testing::TBuffers;
using testing::TPoint3;
using testing::TRandomLandscape;
using testing::TTriangle;

constexpr int cTiles = 3; // a 3 x 3 block of tiles

// How a full-resolution tile is drawn.
enum class TFullStyle { None, Grid, Tessellated };

struct TFrame {
    int G;
    std::uint32_t Seed;
    int Precision;
    TPoint3 Observer;             // landscape sample coordinates, z in local height units
    unsigned FullResolutionMask;  // bit ty * 3 + tx
    TFullStyle Style;
    bool ScanBackwardsX, ScanBackwardsY;
    int PoolCapacity;
    // Above 0: refined by the pixel-error rule for this many pixels, with
    // the camera at Observer looking along ViewDirection (sample units
    // across, raw samples / 128 upward, as the built-in landscape stands).
    float PixelError = 0.0f;
    TPoint3 ViewDirection{0, 0, -1};
};

struct TSegment {
    TPoint3 a, b;
};

// Segments of the triangles' edges that lie on the line `axis` = `at`
// (axis 0: x, 1: y) between `from` and `from + g`.
std::vector<TSegment> EdgeSegments(const std::vector<TTriangle>& triangles, int axis, double at, double from,
                                   int g)
{
    auto on = [&](const TPoint3& p) {
        const double c = axis == 0 ? p.x : p.y, along = axis == 0 ? p.y : p.x;
        return c == at && along >= from && along <= from + g;
    };
    std::vector<TSegment> out;
    for (const TTriangle& t : triangles) {
        const TPoint3 corners[3] = {t.a, t.b, t.c};
        for (int k = 0; k < 3; ++k)
            if (on(corners[k]) && on(corners[(k + 1) % 3]))
                out.push_back({corners[k], corners[(k + 1) % 3]});
    }
    return out;
}

double Along(const TPoint3& p, int axis)
{
    return axis == 0 ? p.y : p.x;
}

// Every vertex of `mine` lies on a vertex of `theirs` with the same height,
// or inside one of their segments at the height interpolated along it.
::testing::AssertionResult VerticesLieOn(const std::vector<TSegment>& mine, const std::vector<TSegment>& theirs,
                                         int axis)
{
    for (const TSegment& s : mine)
        for (const TPoint3& v : {s.a, s.b}) {
            const double t = Along(v, axis);
            bool found = false;
            for (const TSegment& o : theirs) {
                const double ta = Along(o.a, axis), tb = Along(o.b, axis);
                if (t == ta || t == tb) {
                    const double z = t == ta ? o.a.z : o.b.z;
                    if (z != v.z)
                        return ::testing::AssertionFailure() << "height " << v.z << " against " << z << " at "
                                                             << v.x << ", " << v.y;
                    found = true;
                    break;
                }
                if (t > std::min(ta, tb) && t < std::max(ta, tb)) {
                    const double z = o.a.z + (o.b.z - o.a.z) * (t - ta) / (tb - ta);
                    if (std::abs(z - v.z) > 1e-3 * std::max(1.0, std::abs(z)))
                        return ::testing::AssertionFailure() << "T-junction crack at " << v.x << ", " << v.y
                                                             << ": " << v.z << " against " << z;
                    found = true;
                    break;
                }
            }
            if (!found)
                return ::testing::AssertionFailure() << "vertex " << v.x << ", " << v.y << " has nothing across";
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CoversEdge(const std::vector<TSegment>& segments, int axis, int g)
{
    double length = 0;
    for (const TSegment& s : segments)
        length += std::abs(Along(s.a, axis) - Along(s.b, axis));
    if (length != g)
        return ::testing::AssertionFailure() << "edge segments add up to " << length << ", not " << g;
    return ::testing::AssertionSuccess();
}

// Draws one frame and returns each tile's triangles in landscape coordinates.
std::vector<std::vector<TTriangle>> DrawFrame(const TFrame& f)
{
    const TRandomLandscape land(f.G, cTiles, cTiles, f.Seed);
    std::vector<std::unique_ptr<heightdata::THeightData>> tiles;
    TROAMContext roam;
    std::vector<std::unique_ptr<TGLROAMPatch>> patches;
    for (int ty = 0; ty < cTiles; ++ty)
        for (int tx = 0; tx < cTiles; ++tx) {
            tiles.push_back(land.Tile(tx, ty));
            patches.push_back(std::make_unique<TGLROAMPatch>(roam));
            patches.back()->AttachTile(tiles.back().get());
            patches.back()->BuildErrorTables(f.Precision);
        }

    std::vector<std::vector<TTriangle>> result(cTiles * cTiles);
    std::vector<TGLROAMPatch*> refined;
    std::vector<int> refinedTile;
    roam.Pool.Reset(f.PoolCapacity);
    if (f.PixelError > 0.0f) {
        roam.PixelError.Pixels = f.PixelError;
        roam.PixelError.PixelsPerTangent = 415.7f; // 480 pixels over a 60° field of view
        roam.PixelError.WorldPerSampleX = roam.PixelError.WorldPerSampleY = 64.0f;
        roam.PixelError.WorldPerRawSample = 3.2f / 128.0f;
        roam.PixelError.Direction = {float(f.ViewDirection.x), float(f.ViewDirection.y), float(f.ViewDirection.z)};
    }

    std::vector<TGLROAMPatch*> previousRow(cTiles, nullptr), row(cTiles, nullptr);
    for (int r = 0; r < cTiles; ++r) {
        const int ty = f.ScanBackwardsY ? cTiles - 1 - r : r;
        TGLROAMPatch* previous = nullptr;
        for (int k = 0; k < cTiles; ++k) {
            const int tx = f.ScanBackwardsX ? cTiles - 1 - k : k;
            const int tile = ty * cTiles + tx;
            TGLROAMPatch* p = patches[tile].get();
            const double half = f.G / 2.0;
            p->Observer = {float(f.Observer.x - (tx * f.G + half)), float(f.Observer.y - (ty * f.G + half)),
                           float(f.Observer.z)};
            p->FullResolution = f.Style != TFullStyle::None && (f.FullResolutionMask >> tile & 1u);
            if (!p->FullResolution)
                p->ResetTree();
            if (previous) {
                if (!f.ScanBackwardsX)
                    p->LinkLeftPatch(previous);
                else
                    previous->LinkLeftPatch(p);
            }
            if (previousRow[k]) {
                if (!f.ScanBackwardsY)
                    p->LinkTopPatch(previousRow[k]);
                else
                    previousRow[k]->LinkTopPatch(p);
            }
            TBuffers b;
            if (p->FullResolution && f.Style == TFullStyle::Grid) {
                p->AppendFullGrid(b.Vertices, b.Indices, b.TexCoords);
                result[tile] = ReadTriangles(b.Vertices, b.Indices, true, tx * f.G, ty * f.G);
            } else if (p->FullResolution) {
                p->ResetTree();
                p->Refine();
                p->AppendTriangles(b.Vertices, b.Indices, b.TexCoords);
                result[tile] = ReadTriangles(b.Vertices, b.Indices, false, tx * f.G, ty * f.G);
            } else {
                refined.push_back(p);
                refinedTile.push_back(tile);
            }
            previous = p;
            row[k] = p;
        }
        previousRow = row;
    }

    for (TGLROAMPatch* p : refined)
        p->Refine();
    for (size_t i = 0; i < refined.size(); ++i) {
        TBuffers b;
        refined[i]->AppendTriangles(b.Vertices, b.Indices, b.TexCoords);
        const int tile = refinedTile[i];
        result[tile] = ReadTriangles(b.Vertices, b.Indices, false, tile % cTiles * f.G, tile / cTiles * f.G);
    }
    return result;
}

void ExpectCrackFree(const TFrame& f)
{
    const auto triangles = DrawFrame(f);
    for (int ty = 0; ty < cTiles; ++ty)
        for (int tx = 0; tx < cTiles; ++tx) {
            const int tile = ty * cTiles + tx;
            // The edge with the right neighbour (x = const) and the one below (y = const).
            for (int axis : {0, 1}) {
                const int nx = tx + (axis == 0), ny = ty + (axis == 1);
                if (nx >= cTiles || ny >= cTiles)
                    continue;
                const double at = axis == 0 ? nx * f.G : ny * f.G;
                const double from = axis == 0 ? ty * f.G : tx * f.G;
                const auto mine = EdgeSegments(triangles[tile], axis, at, from, f.G);
                const auto theirs = EdgeSegments(triangles[ny * cTiles + nx], axis, at, from, f.G);
                SCOPED_TRACE(::testing::Message() << "edge between tile (" << tx << ", " << ty << ") and (" << nx
                                                  << ", " << ny << ")");
                EXPECT_TRUE(CoversEdge(mine, axis, f.G));
                EXPECT_TRUE(CoversEdge(theirs, axis, f.G));
                EXPECT_TRUE(VerticesLieOn(mine, theirs, axis));
                EXPECT_TRUE(VerticesLieOn(theirs, mine, axis));
            }
        }
}

std::vector<TFrame> RandomFrames(std::uint32_t seed, int count, TFullStyle style)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int sizes[] = {8, 16, 32};
    const int precisions[] = {1, 5, 30, 100, 1000};
    std::vector<TFrame> frames;
    for (int i = 0; i < count; ++i) {
        TFrame f;
        f.G = sizes[rng() % 3];
        f.Seed = rng();
        f.Precision = precisions[rng() % 5];
        const double span = cTiles * f.G;
        f.Observer = {-0.3 * span + unit(rng) * 1.6 * span, -0.3 * span + unit(rng) * 1.6 * span,
                      -100 + unit(rng) * 400};
        f.FullResolutionMask = 0;
        if (style != TFullStyle::None)
            for (int t = 0; t < cTiles * cTiles; ++t)
                if (unit(rng) < 0.35)
                    f.FullResolutionMask |= 1u << t;
        f.Style = style;
        f.ScanBackwardsX = rng() % 2;
        f.ScanBackwardsY = rng() % 2;
        f.PoolCapacity = rng() % 3 == 0 ? 0 : 65536;
        frames.push_back(f);
    }
    return frames;
}

void RunFrames(const std::vector<TFrame>& frames)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const TFrame& f = frames[i];
        SCOPED_TRACE(::testing::Message() << "frame " << i << ": G " << f.G << ", landscape seed " << f.Seed
                                          << ", precision " << f.Precision << ", observer " << f.Observer.x << ", "
                                          << f.Observer.y << ", " << f.Observer.z << ", full mask "
                                          << f.FullResolutionMask);
        ExpectCrackFree(f);
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(ROAMPatchCracks, AdjacentRefinedPatchesShareTheirEdges)
{
    RunFrames(RandomFrames(1001, 60, TFullStyle::None));
}

TEST(ROAMPatchCracks, RefinedPatchesNextToFullGridPatches)
{
    RunFrames(RandomFrames(2002, 60, TFullStyle::Grid));
}

TEST(ROAMPatchCracks, RefinedPatchesNextToTessellatedFullResolutionPatches)
{
    RunFrames(RandomFrames(3003, 40, TFullStyle::Tessellated));
}

// The pixel-error rule splits through the same forced splits: random
// cameras, views and pixel errors keep every shared edge whole.
TEST(ROAMPatchCracks, PixelErrorRefinementSharesEdges)
{
    for (const TFullStyle style : {TFullStyle::None, TFullStyle::Grid}) {
        std::vector<TFrame> frames = RandomFrames(style == TFullStyle::None ? 4004 : 5005, 40, style);
        std::mt19937 rng(6006);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (TFrame& f : frames) {
            f.PixelError = float(0.25 * std::pow(2.0, double(rng() % 5))); // 0.25 .. 4
            const double x = unit(rng), y = unit(rng), z = -0.2 - 0.8 * std::fabs(unit(rng));
            const double length = std::sqrt(x * x + y * y + z * z);
            f.ViewDirection = {x / length, y / length, z / length};
        }
        RunFrames(frames);
    }
}

// The refinement really does differ from tile to tile in these landscapes,
// so the edges above are not trivially uniform.
TEST(ROAMPatchCracks, RandomFramesRefineUnevenly)
{
    int uneven = 0;
    for (const TFrame& f : RandomFrames(1001, 60, TFullStyle::None)) {
        const auto triangles = DrawFrame(f);
        size_t least = triangles[0].size(), most = least;
        for (const auto& t : triangles) {
            least = std::min(least, t.size());
            most = std::max(most, t.size());
        }
        uneven += most > 2 * least && most > 8;
    }
    EXPECT_GT(uneven, 30);
}

} // namespace
} // namespace terrain
