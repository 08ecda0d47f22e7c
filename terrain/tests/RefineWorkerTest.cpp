// The refine worker, without GL: over passes of a 4 x 4 block of refined
// patches with a moving observer, the batches it hands over hold, in order,
// exactly the triangles that refining every patch and then emitting each on
// this thread gives; a batch holds one library material and ends where the
// frame thread's pass would flush; a pass stopped half way leaves the worker
// ready for the next. Small flush thresholds make many batches, so the ring
// of batches wraps and the worker waits for the reader. Also run under
// ThreadSanitizer.
#include "terrain/RefineWorker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terrain/ROAMPatch.h"
#include "terrain/tests/ROAMPatchTestTiles.h"

namespace terrain {
namespace {

using testing::TBuffers;
using testing::TPoint3;
using testing::TTriangle;

constexpr int cG = 32;
constexpr int cTiles = 4;

// One landscape's patches in their own context, set up for a pass as the
// terrain pass sets them up: pool reset, new trees, links in scan order.
struct TPatchBlock {
    explicit TPatchBlock(const testing::TRandomLandscape& land)
    {
        for (int ty = 0; ty < cTiles; ++ty)
            for (int tx = 0; tx < cTiles; ++tx) {
                tiles.push_back(land.Tile(tx, ty));
                // Two materials, in runs of two tile columns.
                tiles.back()->LibMaterialName = (tx / 2) % 2 ? "rock" : "";
                patches.push_back(std::make_unique<TGLROAMPatch>(roam));
                patches.back()->AttachTile(tiles.back().get());
                patches.back()->BuildErrorTables(50);
                patches.back()->VertexShift = {float(tx * cG), float(ty * cG), 0.0f};
                patches.back()->TexScale = {0.5f, 0.25f, 0.0f};
                order.push_back(patches.back().get());
            }
    }

    void PrepareFor(const TPoint3& observer)
    {
        roam.Pool.Reset(4096);
        for (int ty = 0; ty < cTiles; ++ty)
            for (int tx = 0; tx < cTiles; ++tx) {
                TGLROAMPatch* p = order[ty * cTiles + tx];
                p->Observer = {float(observer.x - (tx * cG + cG / 2)), float(observer.y - (ty * cG + cG / 2)),
                               float(observer.z)};
                p->ResetTree();
                if (tx > 0)
                    p->LinkLeftPatch(order[ty * cTiles + tx - 1]);
                if (ty > 0)
                    p->LinkTopPatch(order[(ty - 1) * cTiles + tx]);
            }
    }

    std::vector<std::unique_ptr<heightdata::THeightData>> tiles;
    TROAMContext roam;
    std::vector<std::unique_ptr<TGLROAMPatch>> patches;
    std::vector<TGLROAMPatch*> order;
};

// Every patch refined, then every patch emitted as drawn, on this thread.
std::vector<TTriangle> Reference(TPatchBlock& block, const TPoint3& observer, std::vector<std::string>& materials)
{
    block.PrepareFor(observer);
    for (TGLROAMPatch* p : block.order)
        p->Refine();
    std::vector<TTriangle> out;
    for (TGLROAMPatch* p : block.order) {
        TBuffers b;
        p->AppendPlacedTriangles(b.Vertices, b.Indices, b.TexCoords);
        for (const TTriangle& t : testing::ReadTriangles(b.Vertices, b.Indices, false))
            out.push_back(t);
        materials.insert(materials.end(), p->EmittedTriangles, p->Tile->LibMaterialName);
    }
    return out;
}

bool Same(const TPoint3& a, const TPoint3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST(RefineWorker, HandsOverTheTrianglesOfThePassInOrderAndInTheFrameThreadsBatches)
{
    const testing::TRandomLandscape land(cG, cTiles, cTiles, 4242);
    TPatchBlock reference(land), worked(land);
    TRefineWorker worker;
    const TPoint3 observers[] = {{10, 12, 300}, {40, 70, 60}, {100, 20, 900}, {64, 64, 5}, {127, 127, 2000}};
    const int thresholds[] = {60, 300, 100000};
    for (const int threshold : thresholds)
        for (const TPoint3& observer : observers) {
            SCOPED_TRACE(::testing::Message() << "threshold " << threshold << ", observer " << observer.x << ","
                                              << observer.y << "," << observer.z);
            std::vector<std::string> expectedMaterials;
            const std::vector<TTriangle> expected = Reference(reference, observer, expectedMaterials);

            worked.PrepareFor(observer);
            // The lag the selection gives: a row and one more, so that no
            // later patch can force a split into one already emitted.
            worker.Start({&worked.order, cTiles + 1, false});
            worker.SetFlushThreshold(threshold);
            std::vector<TTriangle> got;
            const std::string* previousMaterial = nullptr;
            int previousIndices = 0;
            while (TRefineWorker::TBatch* batch = worker.NextBatch()) {
                ASSERT_GT(batch->Indices.Count(), 0);
                const std::vector<TTriangle> triangles =
                    testing::ReadTriangles(batch->Vertices, batch->Indices, false);
                EXPECT_EQ(batch->Triangles, static_cast<int>(triangles.size()));
                // One material a batch; a batch ends at a change of material
                // or past the threshold, as the frame thread flushes.
                for (std::size_t i = 0; i < triangles.size(); ++i) {
                    ASSERT_EQ(expectedMaterials.at(got.size() + i), *batch->MaterialName);
                }
                if (previousMaterial) {
                    EXPECT_TRUE(*previousMaterial != *batch->MaterialName || previousIndices > threshold);
                }
                previousMaterial = batch->MaterialName;
                previousIndices = batch->Indices.Count();
                got.insert(got.end(), triangles.begin(), triangles.end());
                worker.ReleaseBatch();
            }
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(Same(got[i].a, expected[i].a) && Same(got[i].b, expected[i].b) &&
                            Same(got[i].c, expected[i].c))
                    << "triangle " << i;
            }
        }
}

TEST(RefineWorker, APassStoppedHalfWayLeavesTheWorkerReadyForTheNext)
{
    const testing::TRandomLandscape land(cG, cTiles, cTiles, 777);
    TPatchBlock reference(land), worked(land);
    TRefineWorker worker;
    const TPoint3 observer{50, 50, 40};

    worked.PrepareFor(observer);
    worker.Start({&worked.order, cTiles + 1, true});
    worker.SetFlushThreshold(30);
    ASSERT_NE(worker.NextBatch(), nullptr);
    worker.Abandon(); // the batch taken is never given back
    worker.Abandon(); // and a second stop is harmless

    std::vector<std::string> materials;
    const std::vector<TTriangle> expected = Reference(reference, observer, materials);
    worked.PrepareFor(observer);
    worker.Start({&worked.order, cTiles + 1, true});
    worker.SetFlushThreshold(30);
    std::size_t triangles = 0;
    while (TRefineWorker::TBatch* batch = worker.NextBatch()) {
        triangles += static_cast<std::size_t>(batch->Triangles);
        worker.ReleaseBatch();
    }
    EXPECT_EQ(triangles, expected.size());

    // Stopped before the threshold is known: the worker waits for it, and
    // leaves when told to stop; the destructor then ends the thread.
    worked.PrepareFor(observer);
    worker.Start({&worked.order, cTiles + 1, true});
    worker.Abandon();
}

} // namespace
} // namespace terrain
