// The ROAM patch: error tables, refinement, edge splits, emission into the
// shared buffers, and the draw operations (the only part that calls GL).
#include "terrain/ROAMPatch.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "heightdata/HeightData.h"
#include "platform/Exception.h"
#include "scene/GLContextState.h"
#include "terrain/LocalUnits.h"
#include "terrain/PixelErrorRule.h"

namespace terrain {

namespace {

// 0.01 as the metric holds it: a 32-bit float.
constexpr float cMetricSquareFactor = 0.01f;

// ---- Error tables ----

// Computes the error bound of node `i` (corners in grid samples) and of its
// subtree in one walk: each entry is stored scaled for its depth, while the
// unscaled bound is what the parent takes the largest of. Heights are
// samples * 256. Every index 1 .. Limit - 1 is written.
//
// Scaling: the node at depth d gets s = shift0 - d; s >= 0 shifts left by
// s div 2, s < 0 shifts right by (-s) div 2 (as unsigned 32-bit values).
// Largest is the largest index (at least 1) whose scaled entry, read as a
// signed 32-bit value, stays above 0.
struct TErrorBuilder {
    const std::int16_t* const* Rows;
    double Factor; // 1 / precision, held as a Single
    std::int32_t Limit;
    std::int32_t* Table;
    std::int32_t Largest = 1;

    std::int32_t Height(std::int32_t x, std::int32_t y) const { return std::int32_t(Rows[y][x]) * 256; }

    // lrint in the default rounding mode (to nearest, ties to even), the
    // 64-bit result cut to 32 bits as the table has always held it.
    static std::int32_t Round(double v)
    {
#if defined(__SSE2__) && defined(__x86_64__)
        return static_cast<std::int32_t>(_mm_cvtsd_si64(_mm_set_sd(v)));
#else
        return static_cast<std::int32_t>(std::lrint(v));
#endif
    }

    std::int32_t Compute(std::int32_t i, std::int32_t s, std::int32_t lx, std::int32_t ly, std::int32_t rx,
                         std::int32_t ry, std::int32_t ax, std::int32_t ay)
    {
        const std::int32_t mx = (lx + rx) / 2;
        const std::int32_t my = (ly + ry) / 2;
        const std::int32_t average = (Height(lx, ly) + Height(rx, ry)) / 2;
        std::int32_t e = Round(std::abs(average - Height(mx, my)) * Factor);
        if (2 * i < Limit) {
            e = std::max(e, Compute(2 * i, s - 1, ax, ay, lx, ly, mx, my));
            e = std::max(e, Compute(2 * i + 1, s - 1, rx, ry, ax, ay, mx, my));
        }
        const std::uint32_t u = static_cast<std::uint32_t>(e);
        const std::int32_t scaled = static_cast<std::int32_t>(s >= 0 ? u << (s / 2) : u >> ((-s) / 2));
        Table[i] = scaled;
        if (scaled > 0 && i > Largest)
            Largest = i;
        return e;
    }
};

// Where each node of the upper-left tree of a patch of grid size G reads
// its heights: the flat sample offsets (y * (G + 1) + x) of its hypotenuse's
// ends and midpoint, per node index 1 .. limit - 1. The lower-right tree is
// the upper-left one turned half a turn, (x, y) -> (G - x, G - y), which is
// offset o -> (G + 1)² - 1 - o, so one schedule serves both. Offsets fit in
// 16 bits up to cMaxScheduledGrid; larger grids are built by TErrorBuilder.
struct TNodeSamples {
    std::uint16_t Left, Right, Middle;
};
constexpr std::int32_t cMaxScheduledGrid = 128;

void ScheduleNode(std::vector<TNodeSamples>& schedule, std::int32_t side, std::int32_t i, std::int32_t lx,
                  std::int32_t ly, std::int32_t rx, std::int32_t ry, std::int32_t ax, std::int32_t ay)
{
    const std::int32_t mx = (lx + rx) / 2;
    const std::int32_t my = (ly + ry) / 2;
    schedule[std::size_t(i)] = {std::uint16_t(ly * side + lx), std::uint16_t(ry * side + rx),
                                std::uint16_t(my * side + mx)};
    if (2 * i < std::int32_t(schedule.size())) {
        ScheduleNode(schedule, side, 2 * i, ax, ay, lx, ly, mx, my);
        ScheduleNode(schedule, side, 2 * i + 1, rx, ry, ax, ay, mx, my);
    }
}

// The schedule of grid size `g` (a power of two up to cMaxScheduledGrid,
// `limit` its table length), made on first use and kept for the process.
const TNodeSamples* NodeSchedule(std::int32_t g, std::int32_t limit)
{
    static std::once_flag made[8];
    static std::vector<TNodeSamples> schedules[8];
    std::int32_t level = 0;
    while ((1 << level) < g)
        ++level;
    std::call_once(made[level], [&] {
        std::vector<TNodeSamples>& schedule = schedules[level];
        schedule.assign(std::size_t(limit), TNodeSamples{0, 0, 0});
        ScheduleNode(schedule, g + 1, 1, 0, g, g, 0, 0, 0);
    });
    return schedules[level].data();
}

// The first step of TErrorBuilder for both trees at once, over the flat
// samples read through the schedule (the lower-right tree's offsets read
// from the last sample backwards): every node's unscaled bound, the deepest
// nodes first so that each parent finds its children's bounds in the
// table. One walk over the schedule serves both tables.
void BuildScheduledBounds(const std::int16_t* samples, std::int32_t last, const TNodeSamples* schedule,
                          double factor, std::int32_t limit, std::int32_t* upperLeft, std::int32_t* lowerRight)
{
    const std::int16_t* const turned = samples + last; // turned[-o]: the sample half a turn from o
    // (256 l + 256 r) / 2 - 256 m is exactly 128 (l + r - 2 m), and scaling
    // by a power of two is exact in a double: the same products as
    // TErrorBuilder's.
    const double scaledFactor = 128.0 * factor;
    // |d| times the factor is the magnitude of d times the factor, rounded
    // alike (to nearest): the sign is dropped from the product instead.
    auto bound = [scaledFactor](std::int32_t l, std::int32_t r, std::int32_t m) {
        return TErrorBuilder::Round(std::fabs(double(l + r - 2 * m) * scaledFactor));
    };
    const std::int32_t half = limit / 2;
    for (std::int32_t i = limit - 1; i >= half; --i) {
        const TNodeSamples n = schedule[i];
        upperLeft[i] = bound(samples[n.Left], samples[n.Right], samples[n.Middle]);
        lowerRight[i] = bound(turned[-n.Left], turned[-n.Right], turned[-n.Middle]);
    }
    for (std::int32_t i = half - 1; i >= 1; --i) {
        const TNodeSamples n = schedule[i];
        upperLeft[i] = std::max(bound(samples[n.Left], samples[n.Right], samples[n.Middle]),
                                std::max(upperLeft[2 * i], upperLeft[2 * i + 1]));
        lowerRight[i] = std::max(bound(turned[-n.Left], turned[-n.Right], turned[-n.Middle]),
                                 std::max(lowerRight[2 * i], lowerRight[2 * i + 1]));
    }
    upperLeft[0] = lowerRight[0] = 0;
}

// The second step of TErrorBuilder over a table of unscaled bounds: the
// depth scaling level by level. Returns the largest index (at least 1)
// whose scaled entry stays above 0.
std::int32_t ScaleScheduledErrors(std::int32_t limit, std::int32_t shift0, std::int32_t* table)
{
    // The deepest level holding an entry above 0, then its last such entry.
    std::int32_t top = 0;
    std::int32_t s = shift0;
    for (std::int32_t first = 1; first < limit; first *= 2, --s) {
        const std::int32_t end = 2 * first;
        const bool left = s >= 0;
        const std::int32_t k = left ? s / 2 : (-s) / 2;
        std::int32_t i = first;
        bool positive = false;
#if defined(__SSE2__)
        // Levels from the third on start at a multiple of four entries and
        // hold a multiple of four: four at a time, the same shifts.
        if (first >= 4) {
            const __m128i count = _mm_cvtsi32_si128(k);
            const __m128i zero = _mm_setzero_si128();
            __m128i above = zero;
            for (; i < end; i += 4) {
                __m128i* const at = reinterpret_cast<__m128i*>(table + i);
                const __m128i v = _mm_loadu_si128(at);
                const __m128i scaled = left ? _mm_sll_epi32(v, count) : _mm_srl_epi32(v, count);
                _mm_storeu_si128(at, scaled);
                above = _mm_or_si128(above, _mm_cmpgt_epi32(scaled, zero));
            }
            positive = _mm_movemask_epi8(above) != 0;
        }
#endif
        for (; i < end; ++i) {
            const auto u = static_cast<std::uint32_t>(table[i]);
            table[i] = static_cast<std::int32_t>(left ? u << k : u >> k);
            positive = positive || table[i] > 0;
        }
        if (positive)
            top = first;
    }
    std::int32_t largest = 1;
    for (std::int32_t i = 2 * top - 1; top > 0 && i >= top; --i) {
        if (table[i] > 0) {
            largest = std::max(i, 1);
            break;
        }
    }
    return largest;
}

// ---- Refinement ----

// The values one tree's refinement works with, on the stack of Refine.
struct TRefinement {
    TTrianglePool& Pool;
    std::int32_t NodeIndexLimit;    // depth bound of the full edge splits
    const std::int32_t* Errors = nullptr; // error table of the tree being refined
    std::int32_t ErrorCount = 0;    // its used length; later indices read as 0

    std::int32_t ErrorAt(std::int32_t i) const { return i < ErrorCount ? Errors[i] : 0; }

    // Metrics are given at the node's corners and averaged down the tree.
    void RefineTriangle(TTriangleIndex node, std::int32_t i, std::int32_t left, std::int32_t right,
                        std::int32_t apex)
    {
        const std::int32_t m = (left + right) / 2;
        if (m < ErrorAt(i))
            SplitAndRefine(node, i, left, right, apex, m);
    }

    // RefineTriangle of a node whose error exceeds its metric `m`: splits
    // it, then each child whose own test passes, the left child's subtree
    // first. The children are tested here rather than in a call of their
    // own, since most of them are leaves that stay whole.
    void SplitAndRefine(TTriangleIndex node, std::int32_t i, std::int32_t left, std::int32_t right,
                        std::int32_t apex, std::int32_t m)
    {
        Pool.SplitTriangle(node);
        if (2 * i >= ErrorCount)
            return;
        const TTriangleIndex leftChild = Pool[node].LeftChild;
        const std::int32_t leftMetric = (apex + left) / 2;
        if (leftMetric < ErrorAt(2 * i))
            SplitAndRefine(leftChild, 2 * i, apex, left, m, leftMetric);
        const std::int32_t rightMetric = (right + apex) / 2;
        if (rightMetric < ErrorAt(2 * i + 1))
            SplitAndRefine(leftChild + 1, 2 * i + 1, right, apex, m, rightMetric);
    }

    // Full splits along one side of a node down to unit triangles, so that
    // the side carries a vertex at every sample (it faces a full-resolution
    // patch).
    void SplitAlongLeftLeg(TTriangleIndex node, std::int32_t i)
    {
        if (Pool.SplitTriangle(node) && 2 * i < NodeIndexLimit)
            SplitAlongHypotenuse(Pool[node].LeftChild, 2 * i);
    }

    void SplitAlongRightLeg(TTriangleIndex node, std::int32_t i)
    {
        if (Pool.SplitTriangle(node) && 2 * i < NodeIndexLimit)
            SplitAlongHypotenuse(Pool[node].RightChild(), 2 * i);
    }

    void SplitAlongHypotenuse(TTriangleIndex node, std::int32_t i)
    {
        if (Pool.SplitTriangle(node) && 2 * i < NodeIndexLimit) {
            const TTriangleIndex rightChild = Pool[node].RightChild();
            SplitAlongRightLeg(Pool[node].LeftChild, 2 * i);
            SplitAlongLeftLeg(rightChild, 2 * i);
        }
    }
};

std::int32_t SaturateToInt32(double v)
{
    return v >= double(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
                                                                   : static_cast<std::int32_t>(std::lrint(v));
}

// ---- Emission ----

// Where emitted vertices go: grid samples shifted by Shift, texture points
// (s, t) -> (s * ScaleS + ShiftS, t * ScaleT + ShiftT) in doubles, each
// rounded once to a Single, as PlaceVertices would place them afterwards
// (the patch's Singles TexScale and TexShift, held as doubles).
struct TPlacement {
    scene::TAffineVector Shift;
    double ScaleS = 1, ScaleT = 1, ShiftS = 0, ShiftT = 0;
};

// Writes straight into buffers that already have room for a whole patch;
// `placed`: each vertex as Placement puts it, otherwise in tile units.
// `shared`: the two triangles either side of a split hypotenuse (a
// diamond, both halves in this patch) take one vertex for its midpoint
// instead of one each, so the driver transforms about half as many
// vertices for the same triangles in the same order.
template <bool placed, bool shared>
struct TEmitter {
    // Eight bytes, so that a corner travels in one register.
    struct TCorner {
        std::int32_t index; // vertex index in the buffer
        std::int16_t x, y;  // grid samples
    };

    const std::int16_t* const* Rows;
    const TBinTriangle* Nodes;
    scene::TAffineVector* Vertices;
    scene::TTexPoint* TexPoints;
    std::int32_t* Indices;
    std::int32_t VertexCount;
    std::int32_t IndexCount;
    TPlacement Placement; // used when placed
    // Used when shared: per grid point (y · Stride + x), the emission that
    // last made a vertex there (high 32 bits) and that vertex's index (low
    // 32 bits); an entry counts only when it is this emission's.
    std::uint64_t* Midpoints = nullptr;
    std::int32_t Stride = 0;
    std::uint64_t Emission = 0; // this emission's number, in the high 32 bits

    TCorner AddVertex(std::int32_t x, std::int32_t y)
    {
        const float fx = float(x), fy = float(y), fz = float(Rows[y][x]);
        if constexpr (placed) {
            const TPlacement& p = Placement;
            Vertices[VertexCount] = {fx + p.Shift.x, fy + p.Shift.y, fz + p.Shift.z};
            TexPoints[VertexCount] = {float(double(fx) * p.ScaleS + p.ShiftS), float(double(fy) * p.ScaleT + p.ShiftT)};
        } else {
            Vertices[VertexCount] = {fx, fy, fz};
            TexPoints[VertexCount] = {fx, fy};
        }
        return {VertexCount++, std::int16_t(x), std::int16_t(y)};
    }

    TCorner AddMidpoint(TCorner a, TCorner b)
    {
        // Grid samples are not negative: the shift halves them.
        const std::int32_t x = std::uint32_t(a.x + b.x) >> 1, y = std::uint32_t(a.y + b.y) >> 1;
        if constexpr (shared) {
            std::uint64_t& slot = Midpoints[y * Stride + x];
            if ((slot & ~std::uint64_t(0xffffffffu)) == Emission)
                return {std::int32_t(slot & 0xffffffffu), std::int16_t(x), std::int16_t(y)};
            const TCorner c = AddVertex(x, y);
            slot = Emission | std::uint32_t(c.index);
            return c;
        } else {
            return AddVertex(x, y);
        }
    }

    void Emit(TTriangleIndex node, TCorner left, TCorner right, TCorner apex)
    {
        const TBinTriangle& t = Nodes[node];
        if (t.LeftChild != cNoTriangle)
            EmitSplit(t, left, right, apex);
        else
            EmitLeaf(left, right, apex);
    }

    void EmitLeaf(TCorner left, TCorner right, TCorner apex)
    {
        // Left, apex, right: counter-clockwise seen from +z.
        std::int32_t* out = Indices + IndexCount;
        out[0] = left.index;
        out[1] = apex.index;
        out[2] = right.index;
        IndexCount += 3;
    }

    // Emit of a split node: its midpoint, then the left child's subtree
    // and the right one's. A child that is a leaf is written here rather
    // than in a call of its own (half the nodes are leaves).
    void EmitSplit(const TBinTriangle& t, TCorner left, TCorner right, TCorner apex)
    {
        const TCorner m = AddMidpoint(left, right);
        const TBinTriangle& leftChild = Nodes[t.LeftChild];
        const TBinTriangle& rightChild = Nodes[t.RightChild()];
        if (leftChild.LeftChild != cNoTriangle)
            EmitSplit(leftChild, apex, left, m);
        else
            EmitLeaf(apex, left, m);
        if (rightChild.LeftChild != cNoTriangle)
            EmitSplit(rightChild, right, apex, m);
        else
            EmitLeaf(right, apex, m);
    }
};

// Grids up to this size share their diamonds' midpoints (the table of grid
// points is 257² entries per thread at most); larger ones emit one vertex
// per split.
constexpr std::int32_t cMaxSharedGridSize = 256;

// The emitting thread's table of grid points for a shared emission (a
// refined patch's thread: the frame thread or the refine worker), grown to
// (gridSize + 1)² entries at its first patch of that size, and the number
// of the emission that starts now (counting from 1, in the high 32 bits;
// after 2³² − 1 emissions the table is cleared and counting starts again).
struct TMidpointTable {
    std::uint64_t* Entries;
    std::uint64_t Emission;
};

TMidpointTable StartMidpointEmission(std::int32_t gridSize)
{
    thread_local std::vector<std::uint64_t> table;
    thread_local std::uint32_t emissions = 0;
    const std::size_t needed = std::size_t(gridSize + 1) * std::size_t(gridSize + 1);
    if (table.size() < needed)
        table.resize(needed, 0);
    if (++emissions == 0) {
        std::fill(table.begin(), table.end(), 0);
        emissions = 1;
    }
    return {table.data(), std::uint64_t(emissions) << 32};
}

// Raises a buffer's capacity to `needed`, by half its size at least, so that
// repeated small shortfalls do not reallocate every time.
template <typename TList>
void Reserve(TList& list, int needed)
{
    if (needed > list.Capacity())
        list.EnsureCapacity(std::max(needed, list.Capacity() + list.Capacity() / 2));
}

// ---- Drawing ----

// Copies `count` indices, each 0 .. 65 535, to 16 bits.
void CopyToShortIndices(const std::int32_t* from, int count, std::uint16_t* to)
{
    int i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    // Eight at a time: moved down by 32 768 into the signed 16-bit range,
    // packed, and moved back up (the top bit flipped).
    const __m128i down = _mm_set1_epi32(32768);
    const __m128i up = _mm_set1_epi16(std::int16_t(-32768));
    for (; i + 8 <= count; i += 8) {
        const __m128i lo = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), down);
        const __m128i hi = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 4)), down);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_xor_si128(_mm_packs_epi32(lo, hi), up));
    }
#endif
    for (; i < count; ++i)
        to[i] = std::uint16_t(from[i]);
}

// Points the GL vertex and texture-coordinate arrays at the buffers' storage.
// Texture coordinates go to the active client texture unit.
void SetArrayPointers(scene::TAffineVectorList& vertices, scene::TTexPointList& texCoords)
{
    glVertexPointer(3, GL_FLOAT, 0, vertices.List());
    scene::CurrentGLContext().TexCoordPointer(texCoords.List());
}

// Adds the shift to vertices [from, count) and maps their texture points
// p -> p * scale + shift (each result rounded once to a Single).
void PlaceVertices(scene::TAffineVectorList& vertices, scene::TTexPointList& texCoords, int from,
                   const scene::TAffineVector& shift, const scene::TAffineVector& texScale,
                   const scene::TAffineVector& texShift)
{
    scene::TAffineVector* v = vertices.List();
    scene::TTexPoint* t = texCoords.List();
    const int count = vertices.Count();
    for (int i = from; i < count; ++i) {
        v[i].x += shift.x;
        v[i].y += shift.y;
        v[i].z += shift.z;
        t[i].s = float(double(t[i].s) * texScale.x + texShift.x);
        t[i].t = float(double(t[i].t) * texScale.y + texShift.y);
    }
}

} // namespace

// ---- Patch ----

TGLROAMPatch::TGLROAMPatch(TROAMContext& context) : SerialNumber(context.NextSerialNumber++), context_(&context) {}

void TGLROAMPatch::AttachTile(heightdata::THeightData* tile)
{
    platform::Assert(tile != nullptr && tile->SampleType == heightdata::hstSmallInt && tile->SmallIntRows);
    // The bintree halves the square down to unit cells, and the node tables
    // and emission buffers are sized for that: a grid of any other size
    // would be indexed past their ends.
    const std::int32_t g = tile->Side - 1;
    platform::Assert(g >= cMinGridSize && g <= cMaxGridSize && (g & (g - 1)) == 0);
    Tile = tile;
    GridSize = tile->Side - 1;
    SampleRows = tile->SmallIntRows.get();
}

void TGLROAMPatch::SetQueryInterval(int interval)
{
    if (interval < 0)
        interval = 0;
    if (interval != QueryInterval) {
        QueryInterval = interval;
        VisibilityQuery.DestroyHandle();
    }
}

void TGLROAMPatch::BuildErrorTables(int precision, float errorScale)
{
    platform::Assert(precision >= 1 && SampleRows != nullptr && errorScale > 0.0f);
    ErrorScale = errorScale;
    const float factor = errorScale / float(precision);
    const std::int32_t g = GridSize;

    NodeIndexLimit = 1;
    std::int32_t shift0 = -9;
    do {
        NodeIndexLimit *= 4;
        ++shift0;
    } while (NodeIndexLimit < g * g);

    // Rows one after another in one block, as tiles hold them: the schedule
    // reads flat offsets.
    bool flat = g <= cMaxScheduledGrid;
    for (std::int32_t y = 1; flat && y <= g; ++y)
        flat = SampleRows[y] == SampleRows[0] + std::ptrdiff_t(y) * (g + 1);
    if (flat) {
        const TNodeSamples* schedule = NodeSchedule(g, NodeIndexLimit);
        const std::int32_t last = (g + 1) * (g + 1) - 1;
        std::int32_t* upperLeft = UpperLeftErrors.Overwrite(NodeIndexLimit);
        std::int32_t* lowerRight = LowerRightErrors.Overwrite(NodeIndexLimit);
        BuildScheduledBounds(SampleRows[0], last, schedule, double(factor), NodeIndexLimit, upperLeft, lowerRight);
        UpperLeftErrorCount = ScaleScheduledErrors(NodeIndexLimit, shift0, upperLeft) + 1;
        UpperLeftErrors.Truncate(UpperLeftErrorCount);
        LowerRightErrorCount = ScaleScheduledErrors(NodeIndexLimit, shift0, lowerRight) + 1;
        LowerRightErrors.Truncate(LowerRightErrorCount);
        return;
    }

    auto build = [&](TErrorTable& table, std::int32_t& count, std::int32_t lx, std::int32_t ly, std::int32_t rx,
                     std::int32_t ry, std::int32_t ax, std::int32_t ay) {
        TErrorBuilder builder{SampleRows, double(factor), NodeIndexLimit, table.Overwrite(NodeIndexLimit)};
        builder.Table[0] = 0;
        builder.Compute(1, shift0, lx, ly, rx, ry, ax, ay);
        count = builder.Largest + 1;
        table.Truncate(count); // room kept for the next build
    };
    build(UpperLeftErrors, UpperLeftErrorCount, 0, g, g, 0, 0, 0);
    build(LowerRightErrors, LowerRightErrorCount, g, 0, 0, g, g, g);
}

namespace {

// Smallest power of four not below g², at least 4: the error tables' length.
std::int32_t NodeIndexLimitFor(std::int32_t g)
{
    std::int32_t limit = 1;
    do {
        limit *= 4;
    } while (limit < g * g);
    return limit;
}

} // namespace

std::int32_t TGLROAMPatch::ErrorTableEntries(std::int32_t gridSize)
{
    return NodeIndexLimitFor(gridSize);
}

void TGLROAMPatch::BuildNestedErrorTables()
{
    platform::Assert(SampleRows != nullptr);
    const std::int32_t g = GridSize;
    NodeIndexLimit = NodeIndexLimitFor(g);
    BuildNestedErrors(SampleRows, NodeIndexLimit, UpperLeftNestedErrors.Assign(NodeIndexLimit), 0, g, g, 0, 0, 0);
    BuildNestedErrors(SampleRows, NodeIndexLimit, LowerRightNestedErrors.Assign(NodeIndexLimit), g, 0, 0, g, g, g);
}

void TGLROAMPatch::ReserveErrorTables(std::int32_t gridSize)
{
    const auto limit = static_cast<std::size_t>(NodeIndexLimitFor(gridSize));
    UpperLeftErrors.Reserve(limit);
    LowerRightErrors.Reserve(limit);
}

void TGLROAMPatch::Recycle()
{
    SerialNumber = context_->NextSerialNumber++;
    Tile = nullptr;
    SampleRows = nullptr;
    UpperLeftRoot = LowerRightRoot = cNoTriangle;
    UpperLeftErrors.Clear();
    LowerRightErrors.Clear();
    UpperLeftNestedErrors.Clear();
    LowerRightNestedErrors.Clear();
    GridSize = 0;
    EmittedTriangles = 0;
    CompiledList.DestroyHandle();
    Observer = {};
    TopPatch = BottomPatch = LeftPatch = RightPatch = nullptr;
    FullResolution = false;
    NodeIndexLimit = 0;
    VertexShift = {};
    TexScale = {};
    TexShift = {};
    UpperLeftErrorCount = LowerRightErrorCount = 0;
    VisibilityQuery.DestroyHandle();
    QueryInterval = 0;
    QueryCountdown = 0;
    WasVisible = false;
}

void TGLROAMPatch::ResetTree()
{
    UpperLeftRoot = context_->Pool.NewTriangle();
    LowerRightRoot = context_->Pool.NewTriangle();
    TBinTriangle& upperLeft = context_->Pool[UpperLeftRoot];
    upperLeft.Base = LowerRightRoot;
    upperLeft.LeftNeighbour = cNoTriangle;
    upperLeft.RightNeighbour = cNoTriangle;
    TBinTriangle& lowerRight = context_->Pool[LowerRightRoot];
    lowerRight.Base = UpperLeftRoot;
    lowerRight.LeftNeighbour = cNoTriangle;
    lowerRight.RightNeighbour = cNoTriangle;
    TopPatch = BottomPatch = LeftPatch = RightPatch = nullptr;
}

void TGLROAMPatch::LinkLeftPatch(TGLROAMPatch* other)
{
    if (!other)
        return;
    if (!FullResolution && !other->FullResolution) {
        // Our x = 0 edge meets its x = G edge.
        context_->Pool[UpperLeftRoot].LeftNeighbour = other->LowerRightRoot;
        context_->Pool[other->LowerRightRoot].LeftNeighbour = UpperLeftRoot;
    }
    LeftPatch = other;
    other->RightPatch = this;
}

void TGLROAMPatch::LinkTopPatch(TGLROAMPatch* other)
{
    if (!other)
        return;
    if (!FullResolution && !other->FullResolution) {
        // Our y = 0 edge meets its y = G edge.
        context_->Pool[UpperLeftRoot].RightNeighbour = other->LowerRightRoot;
        context_->Pool[other->LowerRightRoot].RightNeighbour = UpperLeftRoot;
    }
    TopPatch = other;
    other->BottomPatch = this;
}

std::int32_t TGLROAMPatch::ViewMetric(std::int32_t x, std::int32_t y, const TObserverInGrid& observer) const
{
    float d2;
    if (FullResolution) {
        d2 = float(double(GridSize * GridSize) * 0.2);
    } else {
        // The sum is a 32-bit integer in practice; it saturates instead of
        // wrapping for an observer absurdly far from the tile.
        const std::int64_t dx = std::int64_t(x) - observer.X;
        const std::int64_t dy = std::int64_t(y) - observer.Y;
        const std::int64_t sum = dx * dx + dy * dy + observer.HeightTerm;
        d2 = float(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
    }
    return SaturateToInt32(std::sqrt(double(d2)) + double(d2) * double(cMetricSquareFactor));
}

void TGLROAMPatch::Refine()
{
    const std::int32_t g = GridSize;
    TRefinement refinement{context_->Pool, NodeIndexLimit};
    // The observer in grid samples: Observer is measured from the tile's
    // centre, the grid from its corner.
    TObserverInGrid observer;
    observer.X = static_cast<std::int32_t>(std::lrint(Observer.x)) + g / 2;
    observer.Y = static_cast<std::int32_t>(std::lrint(Observer.y)) + g / 2;

    if (FullResolution) {
        refinement.SplitAlongRightLeg(UpperLeftRoot, 1);
        refinement.SplitAlongRightLeg(LowerRightRoot, 1);
        refinement.SplitAlongLeftLeg(LowerRightRoot, 1);
        refinement.SplitAlongLeftLeg(UpperLeftRoot, 1);
    } else {
        if (TopPatch && TopPatch->FullResolution)
            refinement.SplitAlongRightLeg(UpperLeftRoot, 1);
        if (BottomPatch && BottomPatch->FullResolution)
            refinement.SplitAlongRightLeg(LowerRightRoot, 1);
        if (RightPatch && RightPatch->FullResolution)
            refinement.SplitAlongLeftLeg(LowerRightRoot, 1);
        if (LeftPatch && LeftPatch->FullResolution)
            refinement.SplitAlongLeftLeg(UpperLeftRoot, 1);
        if (const TPixelErrorView& view = context_->PixelError; view.On()) {
            if (UpperLeftNestedErrors.size() == 0)
                BuildNestedErrorTables();
            // The camera in the grid, unrounded: samples, and raw samples upward.
            const double cx = double(Observer.x) + g / 2, cy = double(Observer.y) + g / 2;
            const double cz = double(Observer.z) / cLocalZPerSample;
            TPixelErrorRefinement upperLeft(context_->Pool, SampleRows, UpperLeftNestedErrors.data(),
                                            NodeIndexLimit, view, cx, cy, cz);
            upperLeft.RefineTree(UpperLeftRoot, 0, g, g, 0, 0, 0);
            TPixelErrorRefinement lowerRight(context_->Pool, SampleRows, LowerRightNestedErrors.data(),
                                             NodeIndexLimit, view, cx, cy, cz);
            lowerRight.RefineTree(LowerRightRoot, g, 0, 0, g, g, g);
            return;
        }
        if (Observer.z > 0.0f) {
            const double h = double(Observer.z) * 0.0625 * double(ErrorScale);
            observer.HeightTerm = SaturateToInt32(h * h);
        }
    }

    // The two trees share their hypotenuse's ends: four corners, four metrics.
    const std::int32_t m0G = ViewMetric(0, g, observer), mG0 = ViewMetric(g, 0, observer);
    refinement.Errors = UpperLeftErrors.data();
    refinement.ErrorCount = UpperLeftErrorCount;
    refinement.RefineTriangle(UpperLeftRoot, 1, m0G, mG0, ViewMetric(0, 0, observer));

    refinement.Errors = LowerRightErrors.data();
    refinement.ErrorCount = LowerRightErrorCount;
    refinement.RefineTriangle(LowerRightRoot, 1, mG0, m0G, ViewMetric(g, g, observer));
}

namespace {

// AppendTriangles and AppendPlacedTriangles: the leaves of both trees into
// the buffers, placed by `placement` when `placed`.
template <bool placed>
void AppendLeaves(const TGLROAMPatch& patch, const TTrianglePool& pool, const TPlacement& placement,
                  scene::TAffineVectorList& vertices, scene::TIntegerList& indices, scene::TTexPointList& texCoords)
{
    const std::int32_t g = patch.GridSize;
    // A patch has at most 2 G^2 leaves (unit triangles) and so at most
    // 2 G^2 - 2 split nodes, each adding one vertex to the four corners.
    const int maxTriangles = 2 * g * g;
    indices.EnsureCapacity(std::max(6 * g * g + 15000, indices.Count() + 3 * maxTriangles));
    Reserve(vertices, vertices.Count() + maxTriangles + 2);
    Reserve(texCoords, texCoords.Count() + maxTriangles + 2);

    auto emit = [&](auto& emitter) {
        using TCorner = typename std::remove_reference_t<decltype(emitter)>::TCorner;
        const TCorner c00 = emitter.AddVertex(0, 0);
        const TCorner cG0 = emitter.AddVertex(g, 0);
        const TCorner c0G = emitter.AddVertex(0, g);
        const TCorner cGG = emitter.AddVertex(g, g);
        emitter.Emit(patch.UpperLeftRoot, c0G, cG0, c00);
        emitter.Emit(patch.LowerRightRoot, cG0, c0G, cGG);
        vertices.SetCount(emitter.VertexCount);
        texCoords.SetCount(emitter.VertexCount);
        indices.SetCount(emitter.IndexCount);
    };
    if (g <= cMaxSharedGridSize) {
        const TMidpointTable table = StartMidpointEmission(g);
        TEmitter<placed, true> emitter{patch.SampleRows, pool.Nodes(),     vertices.List(), texCoords.List(),
                                       indices.List(),   vertices.Count(), indices.Count(), placement,
                                       table.Entries,    g + 1,            table.Emission};
        emit(emitter);
    } else {
        TEmitter<placed, false> emitter{patch.SampleRows, pool.Nodes(),     vertices.List(), texCoords.List(),
                                        indices.List(),   vertices.Count(), indices.Count(), placement};
        emit(emitter);
    }
}

} // namespace

void TGLROAMPatch::AppendTriangles(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                                   scene::TTexPointList& texCoords)
{
    AppendLeaves<false>(*this, context_->Pool, {}, vertices, indices, texCoords);
}

void TGLROAMPatch::AppendPlacedTriangles(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                                         scene::TTexPointList& texCoords)
{
    const int firstIndex = indices.Count();
    // Placed as they are written: the same values PlaceVertices would give
    // them afterwards, without a second pass over the new vertices.
    const TPlacement placement{VertexShift, TexScale.x, TexScale.y, TexShift.x, TexShift.y};
    AppendLeaves<true>(*this, context_->Pool, placement, vertices, indices, texCoords);
    EmittedTriangles = (indices.Count() - firstIndex) / 3;
}

void TGLROAMPatch::AppendFullGrid(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                                  scene::TTexPointList& texCoords)
{
    const std::int32_t g = GridSize;
    const std::int32_t n = g + 1;
    vertices.SetCount(n * n);
    texCoords.SetCount(n * n);
    scene::TAffineVector* v = vertices.List();
    scene::TTexPoint* t = texCoords.List();
    for (std::int32_t y = 0; y <= g; ++y) {
        const std::int16_t* row = SampleRows[y];
        for (std::int32_t x = 0; x <= g; ++x) {
            v[y * n + x] = {float(x), float(y), float(row[x])};
            t[y * n + x] = {float(x), float(y)};
        }
    }

    // One strip over pairs of cell rows: right to left between rows y and
    // y + 1, a degenerate turn, then left to right between rows y + 1 and
    // y + 2. The final index is dropped.
    const int count = 2 * g * g + 4 * g - 2;
    indices.SetCount(count + 1);
    std::int32_t* out = indices.List();
    int k = 0;
    for (std::int32_t y = 0; y < g; y += 2) {
        if (y > 0)
            out[k++] = y * n + g;
        for (std::int32_t x = g; x >= 0; --x) {
            out[k++] = y * n + x;
            out[k++] = (y + 1) * n + x;
        }
        out[k++] = (y + 1) * n;
        out[k++] = (y + 2) * n;
        for (std::int32_t x = 0; x <= g; ++x) {
            out[k++] = (y + 2) * n + x;
            out[k++] = (y + 1) * n + x;
        }
        out[k++] = (y + 1) * n + g;
    }
    indices.SetCount(count);
}

void TGLROAMPatch::DrawFullResolution(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                                      bool tessellatedStyle, scene::TTexPointList& texCoords)
{
    if (CompiledList.Handle() == 0) {
        // Indices are positions in the vertex buffer, which the list captures whole.
        platform::Assert(vertices.Count() == 0 && indices.Count() == 0 && texCoords.Count() == 0);
        GLenum primitive;
        if (tessellatedStyle) {
            ResetTree();
            Refine();
            AppendTriangles(vertices, indices, texCoords);
            primitive = GL_TRIANGLES;
            EmittedTriangles = indices.Count() / 3;
        } else {
            AppendFullGrid(vertices, indices, texCoords);
            primitive = GL_TRIANGLE_STRIP;
            EmittedTriangles = indices.Count() - 2 * GridSize;
        }
        PlaceVertices(vertices, texCoords, 0, VertexShift, TexScale, TexShift);
        SetArrayPointers(vertices, texCoords);
        glNewList(CompiledList.AllocateHandle(), GL_COMPILE);
        glDrawElements(primitive, indices.Count(), GL_UNSIGNED_INT, indices.List());
        glEndList();
        vertices.Flush();
        indices.Flush();
        texCoords.Flush();
    }
    glCallList(CompiledList.Handle());
}

void TGLROAMPatch::DrawRefined(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                               int flushThreshold, scene::TTexPointList& texCoords)
{
    bool visible = true;
    bool queryBegun = false;
    if (context_->VisibilityTests && QueryInterval > 0 && scene::CurrentGLContext().Extensions().HasOcclusionQuery()) {
        if (VisibilityQuery.Handle() == 0) {
            VisibilityQuery.AllocateHandle();
            // Staggers the patches' forced retests over the interval.
            QueryCountdown = -(SerialNumber % QueryInterval);
        }
        visible = QueryCountdown <= 0 || VisibilityQuery.PixelCount() > 0;
        --QueryCountdown;
        if (visible) {
            if (QueryCountdown <= 0)
                QueryCountdown += QueryInterval;
            VisibilityQuery.BeginQuery();
            queryBegun = true;
        }
    }

    WasVisible = visible;
    if (!visible) {
        EmittedTriangles = 0;
        return;
    }

    const void* vertexStorage = vertices.List();
    const void* texStorage = texCoords.List();
    AppendPlacedTriangles(vertices, indices, texCoords);
    // A buffer that had to grow has moved: the arrays must follow it.
    if (vertices.List() != vertexStorage || texCoords.List() != texStorage)
        SetArrayPointers(vertices, texCoords);

    if (queryBegun) {
        // Only this patch's pixels are counted.
        FlushBuffers(vertices, indices, texCoords);
        VisibilityQuery.EndQuery();
    } else if (indices.Count() > flushThreshold) {
        FlushBuffers(vertices, indices, texCoords);
    }
}

void TGLROAMPatch::FlushBuffers(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                                scene::TTexPointList& texCoords)
{
    if (indices.Count() == 0)
        return;
    // A batch that 16 bits can number (the refined patches' batches, a few
    // hundred vertices) goes to GL with 16-bit indices, which this driver
    // reads with fewer instructions than the copy costs here; the copy's
    // room is made once per thread, at its first draw.
    constexpr int cShortIndexRoom = 1 << 16;
    thread_local std::vector<std::uint16_t> shortIndices;
    const bool asShort = vertices.Count() <= cShortIndexRoom && indices.Count() <= cShortIndexRoom;
    GLenum type = GL_UNSIGNED_INT;
    const void* list = indices.List();
    if (asShort) {
        if (shortIndices.empty())
            shortIndices.resize(cShortIndexRoom);
        CopyToShortIndices(indices.List(), indices.Count(), shortIndices.data());
        type = GL_UNSIGNED_SHORT;
        list = shortIndices.data();
    }
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    if (e.EXT_compiled_vertex_array && e.EXT_draw_range_elements) {
        e.LockArraysEXT(0, vertices.Count());
        e.DrawRangeElementsEXT(GL_TRIANGLES, 0, vertices.Count() - 1, indices.Count(), type, list);
        e.UnlockArraysEXT();
    } else {
        glDrawElements(GL_TRIANGLES, indices.Count(), type, list);
    }
    vertices.Flush();
    indices.Flush();
    texCoords.Flush();
}

} // namespace terrain
