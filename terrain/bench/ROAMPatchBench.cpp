// Cost of one patch's frame without GL: refining a 33 x 33 tile (G = 32)
// from a fresh pool and emitting its triangles into the shared buffers, as
// the terrain pass does for every refined tile. "per_tri" is the time per
// emitted triangle; "tris" the triangles emitted per patch.
//
// The height field is what the program feeds the patch: 8-bit grey levels
// g turned into 16-bit samples (g - 128) * 128, here smooth hills with a
// little noise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "heightdata/HeightData.h"
#include "terrain/ROAMPatch.h"
#include "terrain/tests/ROAMPatchTestTiles.h"

namespace {

using terrain::TGLROAMPatch;
using terrain::TROAMContext;
using terrain::testing::TBuffers;

constexpr int cG = 32;

std::unique_ptr<heightdata::THeightData> MakeHillTile()
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> noise(-3, 3);
    return terrain::testing::MakeTile(cG, [&](int x, int y) {
        const double g = 128 + 60 * std::sin(x / 7.0) * std::cos(y / 9.0) + 30 * std::sin((x + y) / 3.3) + noise(rng);
        return (int(std::lround(std::clamp(g, 0.0, 255.0))) - 128) * 128;
    });
}

struct TPatchFixture {
    std::unique_ptr<heightdata::THeightData> Tile = MakeHillTile();
    TROAMContext Roam;
    TGLROAMPatch Patch{Roam};
    TBuffers Buffers;

    explicit TPatchFixture(int precision)
    {
        Patch.AttachTile(Tile.get());
        Patch.BuildErrorTables(precision);
        // Working sizes as the terrain pass sets them, so no iteration allocates.
        Roam.Pool.Reset(65536);
        Buffers.Vertices.SetCapacity(2 * 65536);
        Buffers.TexCoords.SetCapacity(2 * 65536);
        Buffers.Indices.SetCapacity(6 * cG * cG + 15000);
    }
};

// Arguments: observer distance from the tile centre in samples (along x),
// CLODPrecision.
void BM_RefineAndEmit33(benchmark::State& state)
{
    TPatchFixture f(int(state.range(1)));
    f.Patch.Observer = {float(state.range(0)), 3.0f, 40.0f};
    std::int64_t triangles = 0;
    for (auto _ : state) {
        f.Roam.Pool.Reset(65536);
        f.Patch.ResetTree();
        f.Patch.Refine();
        f.Patch.AppendTriangles(f.Buffers.Vertices, f.Buffers.Indices, f.Buffers.TexCoords);
        triangles += f.Buffers.Indices.Count() / 3;
        benchmark::DoNotOptimize(f.Buffers.Indices.List());
        f.Buffers.Flush();
    }
    state.counters["tris"] = double(triangles) / double(state.iterations());
    state.counters["per_tri"] = benchmark::Counter(double(triangles),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RefineAndEmit33)
    ->ArgNames({"dist", "precision"})
    ->Args({0, 100})
    ->Args({48, 100})
    ->Args({160, 100})
    ->Args({0, 10})
    ->Args({0, 1});

// A frame's working set: `patches` different tiles (each with its own
// heights and error tables, as the square's refined patches are) refined
// one after another from one pool and emitted, the observer at `dist`
// samples beside each, as a terrain pass does; per_tri against the single
// patch above tells what the caches cost once the tables of many patches
// no longer fit in them.
void BM_RefineAndEmitManyPatches(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> noise(-3, 3);
    TROAMContext roam;
    std::vector<std::unique_ptr<heightdata::THeightData>> tiles;
    std::vector<std::unique_ptr<TGLROAMPatch>> patches;
    for (int i = 0; i < count; ++i) {
        const double phase = i * 0.37;
        tiles.push_back(terrain::testing::MakeTile(cG, [&](int x, int y) {
            const double g = 128 + 60 * std::sin(x / 7.0 + phase) * std::cos(y / 9.0 - phase) +
                             30 * std::sin((x + y) / 3.3 + phase) + noise(rng);
            return (int(std::lround(std::clamp(g, 0.0, 255.0))) - 128) * 128;
        }));
        patches.push_back(std::make_unique<TGLROAMPatch>(roam));
        patches.back()->AttachTile(tiles.back().get());
        patches.back()->BuildErrorTables(100);
        patches.back()->Observer = {float(state.range(1)), 3.0f, 40.0f};
    }
    TBuffers buffers;
    roam.Pool.Reset(65536);
    roam.Pool.Reserve(int(std::min<std::int64_t>(std::int64_t(count) * TGLROAMPatch::MaxTreeNodes(cG) + 1,
                                                 terrain::TTrianglePool::cMaxReservedNodes)));
    buffers.Vertices.SetCapacity(2 * 65536);
    buffers.TexCoords.SetCapacity(2 * 65536);
    buffers.Indices.SetCapacity(6 * cG * cG + 15000);
    // 0: every patch refined before the first is emitted; otherwise patch
    // i is emitted once patch i + lag is refined, as the terrain pass does
    // (TTerrainSelection::RefineLag, a row of the square and two).
    const int lag = state.range(2) > 0 ? int(state.range(2)) : count;
    std::int64_t triangles = 0;
    for (auto _ : state) {
        roam.Pool.Reset(std::max(65536, count * 2048));
        for (int i = 0; i < count + lag; ++i) {
            if (i < count) {
                patches[std::size_t(i)]->ResetTree();
                patches[std::size_t(i)]->Refine();
            }
            if (i >= lag) {
                patches[std::size_t(i - lag)]->AppendTriangles(buffers.Vertices, buffers.Indices, buffers.TexCoords);
                triangles += buffers.Indices.Count() / 3;
                benchmark::DoNotOptimize(buffers.Indices.List());
                buffers.Flush();
            }
        }
    }
    state.counters["tris"] = double(triangles) / double(state.iterations());
    state.counters["per_tri"] = benchmark::Counter(double(triangles),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RefineAndEmitManyPatches)
    ->ArgNames({"patches", "dist", "lag"})
    ->Args({1, 48, 0})
    ->Args({64, 48, 0})
    ->Args({512, 48, 0})
    ->Args({512, 48, 55});

// The tessellated full-resolution refinement: four edges split to unit
// cells and a constant metric.
void BM_RefineAndEmitFullResolution33(benchmark::State& state)
{
    TPatchFixture f(100);
    f.Patch.FullResolution = true;
    std::int64_t triangles = 0;
    for (auto _ : state) {
        f.Roam.Pool.Reset(65536);
        f.Patch.ResetTree();
        f.Patch.Refine();
        f.Patch.AppendTriangles(f.Buffers.Vertices, f.Buffers.Indices, f.Buffers.TexCoords);
        triangles += f.Buffers.Indices.Count() / 3;
        f.Buffers.Flush();
    }
    state.counters["tris"] = double(triangles) / double(state.iterations());
    state.counters["per_tri"] = benchmark::Counter(double(triangles),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RefineAndEmitFullResolution33);

} // namespace

BENCHMARK_MAIN();
