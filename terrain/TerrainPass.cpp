// The terrain pass, run by the scene once per frame, in three steps: the
// selection of tiles and patches for the camera (SelectTerrain, without GL,
// in TerrainSelection.cpp); the drawing of the selection: full-resolution
// patches from their display lists, then the refined patches, each drawn
// only after every patch that can still force splits into it has been
// refined, with library materials switched per tile; and the end of the
// pass: the post-render events, the release of the tiles that left the
// square and the storage for the next frame. Times go to the statistics
// record through one scoped timer type (TerrainPassStatistics.h).
//
// GL state: set and put back by TTerrainGLState (TerrainGLState.h); the
// modelview stack, the client arrays and the texture-coordinate routing are
// left as found.
//
// With RefineOnWorker the refined patches are refined and emitted on the
// refine worker (RefineWorker.h) while this thread draws its batches.
//
// Inspection modes: Wireframe draws every batch again as lines; FreezeDetail
// makes the scan, culling and refinement follow a held camera instead of the
// frame's.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "scene/TexCoordRouting.h"
#include "terrain/TerrainGLState.h"
#include "terrain/TerrainRenderer.h"

namespace terrain {

namespace {

const std::string cOwnMaterial; // empty name: the renderer's own material

int ClampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

} // namespace

void TGLTerrainRenderer::SetArrayPointers()
{
    glVertexPointer(3, GL_FLOAT, 0, vertexBuffer_.List());
    scene::TexCoordPointer(texCoordBuffer_.List());
}

int TGLTerrainRenderer::RefinedVertexRoom(int flushThreshold) const
{
    // Before a refined patch appends, at most flushThreshold indices are
    // buffered; a patch adds two vertices more than triangles and has at
    // least two triangles, so those hold at most 2/3 as many vertices. A
    // patch then adds up to 2·G² + 2 vertices.
    const std::int64_t g = cache_.TileSize();
    return ClampToInt(std::int64_t(flushThreshold) * 2 / 3 + 2 * g * g + 3);
}

void TGLTerrainRenderer::SwitchTileMaterial(scene::TRenderContextInfo& rci, const std::string& name)
{
    if (!materialLibrary_ || name == currentMaterialName_)
        return;
    // What is buffered was meant for the current material.
    TGLROAMPatch::FlushBuffers(cache_.ROAMContext(), vertexBuffer_, indexBuffer_, texCoordBuffer_);
    if (currentMaterialName_.empty()) {
        while (Material().UnApply(rci)) {
        }
    } else if (scene::TGLLibMaterial* current = materialLibrary_->LibMaterialByName(currentMaterialName_)) {
        while (current->Material.UnApply(rci)) {
        }
    }
    if (name.empty())
        Material().Apply(rci);
    else if (scene::TGLLibMaterial* next = materialLibrary_->LibMaterialByName(name))
        next->Material.Apply(rci);
    currentMaterialName_ = name;
}

const TTerrainCamera& TGLTerrainRenderer::DetailCamera(const scene::TRenderContextInfo& rci)
{
    detailCamera_ = {rci.cameraPosition, rci.cameraDirection, rci.rcci, rci.viewPortHeight};
    if (!FreezeDetail) {
        frozenCameraHeld_ = false;
    } else if (!frozenCameraHeld_) {
        frozenCamera_ = detailCamera_;
        frozenCameraHeld_ = true;
    }
    return FreezeDetail ? frozenCamera_ : detailCamera_;
}

void TGLTerrainRenderer::RenderTerrain(scene::TRenderContextInfo& rci)
{
    if (IsDesigning() || !cache_.Source())
        return;
    const TPassTimer timer(Statistics, &TTerrainPassStatistics::TotalSeconds);
    currentMaterialName_.clear();
    trianglesDrawn_ = 0;
    SelectTerrain(DetailCamera(rci), selection_);
    DrawSelection(rci, selection_);
    EndPass(selection_);
    if (Statistics)
        ++Statistics->Passes;
}

void TGLTerrainRenderer::PrepareBuffers()
{
    // Vertex buffers sized once, before their storage goes to GL.
    const int T = cache_.TileSize();
    const int vertexCapacity = std::max({ClampToInt(2 * std::int64_t(MaxCLODTriangles)),
                                         ClampToInt(2 * std::int64_t(T + 1) * (T + 1)),
                                         RefinedVertexRoom(indexBuffer_.Capacity() / 8)});
    vertexBuffer_.Flush();
    texCoordBuffer_.Flush();
    indexBuffer_.Flush();
    vertexBuffer_.SetCapacity(vertexCapacity);
    texCoordBuffer_.SetCapacity(vertexCapacity);
}

void TGLTerrainRenderer::DrawSelection(scene::TRenderContextInfo& rci, const TTerrainSelection& selection)
{
    PrepareBuffers();
    // Frozen, every held patch is refined and drawn: a visibility test from
    // wherever the camera is now would drop some of them.
    cache_.ROAMContext().Wireframe = Wireframe;
    cache_.ROAMContext().VisibilityTests = !FreezeDetail;

    // Empties the buffers and forgets the material when a tile request or a
    // handler raises; the GL state object (declared after it, so put back
    // first) restores the GL stacks.
    struct TBufferReset {
        TGLTerrainRenderer* renderer;
        ~TBufferReset()
        {
            renderer->vertexBuffer_.Flush();
            renderer->texCoordBuffer_.Flush();
            renderer->indexBuffer_.Flush();
            renderer->currentMaterialName_.clear();
        }
    } bufferReset{this};
    scene::TMatrix4f relative;
    if (selection.CameraRelative)
        relative = CameraRelativeModelview(rci, selection);
    TTerrainGLState glState(selection.ShiftX, selection.ShiftY, cache_.TileSize(),
                            selection.CameraRelative ? &relative : nullptr);
    SetArrayPointers();

    TPassTimer timer(Statistics);
    DrawPatches(rci, selection, timer);

    // Arrays back as found, then the renderer's own material again; the
    // handlers run in the renderer's local frame.
    glState.RestoreArrays();
    SwitchTileMaterial(rci, cOwnMaterial);
    if (OnPatchPostRender)
        OnPatchPostRender(rci, selection.Patches);
    if (OnHeightDataPostRender)
        OnHeightDataPostRender(rci, selection.Tiles);
}

scene::TMatrix4f TGLTerrainRenderer::CameraRelativeModelview(const scene::TRenderContextInfo& rci,
                                                               const TTerrainSelection& selection)
{
    // The view's rotation, made from the frame's camera as the camera makes
    // it: eye x, y, z along right, up and −direction.
    using scene::TVector4f;
    const TVector4f dir = rci.cameraDirection;
    const TVector4f right = scene::VectorNormalize(scene::CrossProduct(dir, rci.cameraUp));
    const TVector4f up = scene::CrossProduct(right, dir);
    auto toEye = [&](double x, double y, double z, float w) {
        return TVector4f{float(x * right.x + y * right.y + z * right.z), float(x * up.x + y * up.y + z * up.z),
                         float(-(x * dir.x + y * dir.y + z * dir.z)), w};
    };
    // A vertex v (folded local samples, raw height) stands at world
    // (v.x − T/2 + shiftX)·A0 + (v.y − T/2 + shiftY)·A1 + (v.z / 128)·A2 + A3
    // (A the absolute matrix's rows); its offset to the camera is summed in
    // double, where the large terms cancel exactly.
    const scene::TMatrix4f absolute = AbsoluteMatrix();
    const scene::TVector4f &a0 = absolute.row[0], &a1 = absolute.row[1], &a2 = absolute.row[2],
                           &a3 = absolute.row[3];
    const double ox = selection.ShiftX - cache_.TileSize() * 0.5, oy = selection.ShiftY - cache_.TileSize() * 0.5;
    const double bx = ox * a0.x + oy * a1.x + a3.x - rci.cameraPosition.x;
    const double by = ox * a0.y + oy * a1.y + a3.y - rci.cameraPosition.y;
    const double bz = ox * a0.z + oy * a1.z + a3.z - rci.cameraPosition.z;
    scene::TMatrix4f m;
    m.row[0] = toEye(a0.x, a0.y, a0.z, 0.0f);
    m.row[1] = toEye(a1.x, a1.y, a1.z, 0.0f);
    m.row[2] = toEye(a2.x * cLocalZPerSample, a2.y * cLocalZPerSample, a2.z * cLocalZPerSample, 0.0f);
    m.row[3] = toEye(bx, by, bz, 1.0f);
    return m;
}

void TGLTerrainRenderer::DrawPatches(scene::TRenderContextInfo& rci, const TTerrainSelection& selection,
                                     TPassTimer& timer)
{
    const bool tessellated = qualityStyle_ == hrsTesselated;
    // With the worker, the refinement starts now, beside the
    // full-resolution draws.
    TRefineWorker* const worker = StartRefineWorker(selection);
    // Stops the worker's pass when a draw raises, before the patches can go.
    struct TWorkerStop {
        TRefineWorker* worker;
        ~TWorkerStop()
        {
            if (worker)
                worker->Abandon();
        }
    } workerStop{worker};

    for (TGLROAMPatch* p : selection.FullResolution) {
        SwitchTileMaterial(rci, p->Tile->LibMaterialName);
        p->DrawFullResolution(vertexBuffer_, indexBuffer_, tessellated, texCoordBuffer_);
        trianglesDrawn_ += p->EmittedTriangles;
    }
    timer.Lap(&TTerrainPassStatistics::DrawSeconds);
    if (TTerrainPassStatistics* stats = timer.Record())
        stats->FullResolutionPatches += static_cast<int>(selection.FullResolution.size());

    // Refine-then-draw with the selection's lag (on this thread or the
    // worker): a patch is drawn only after its right neighbour and its
    // neighbour in the next row, which can still force splits into it, are
    // refined.
    const int flushThreshold = indexBuffer_.Capacity() / 8;
    const int room = RefinedVertexRoom(flushThreshold);
    if (vertexBuffer_.Capacity() < room) {
        // The index buffer grew during the full-resolution draws: make room
        // so that the arrays' storage does not move while patches append.
        vertexBuffer_.EnsureCapacity(room);
        texCoordBuffer_.EnsureCapacity(room);
        SetArrayPointers();
    }
    if (worker)
        DrawWorkerBatches(rci, *worker, flushThreshold, timer);
    else
        RefineAndDrawPatches(rci, selection, flushThreshold, timer);
}

TRefineWorker* TGLTerrainRenderer::StartRefineWorker(const TTerrainSelection& selection)
{
    if (!RefineOnWorker || selection.Refined.empty() || (cache_.ROAMContext().VisibilityTests && cache_.OcclusionFrameSkip() > 0))
        return nullptr;
    if (!refineWorker_)
        refineWorker_ = std::make_unique<TRefineWorker>();
    refineWorker_->Start(
        {&selection.Refined, selection.RefineLag, FreezeDetail || OcclusionTesselate == totTesselateAlways});
    return refineWorker_.get();
}

void TGLTerrainRenderer::RefineAndDrawPatches(scene::TRenderContextInfo& rci, const TTerrainSelection& selection,
                                              int flushThreshold, TPassTimer& timer)
{
    const int lag = selection.RefineLag;
    const int refinedCount = static_cast<int>(selection.Refined.size());
    for (int i = 0; i < refinedCount + lag; ++i) {
        if (i < refinedCount) {
            TGLROAMPatch* p = selection.Refined[i];
            if (FreezeDetail || OcclusionTesselate == totTesselateAlways || p->DueForRefinement())
                p->Refine();
            timer.Lap(&TTerrainPassStatistics::RefineSeconds);
        }
        if (i >= lag) {
            TGLROAMPatch* p = selection.Refined[i - lag];
            SwitchTileMaterial(rci, p->Tile->LibMaterialName);
            p->DrawRefined(vertexBuffer_, indexBuffer_, flushThreshold, texCoordBuffer_);
            trianglesDrawn_ += p->EmittedTriangles;
            if (TTerrainPassStatistics* stats = timer.Record())
                stats->RefinedTriangles += p->EmittedTriangles;
            timer.Lap(&TTerrainPassStatistics::DrawSeconds);
        }
    }
    TGLROAMPatch::FlushBuffers(cache_.ROAMContext(), vertexBuffer_, indexBuffer_, texCoordBuffer_);
    timer.Lap(&TTerrainPassStatistics::DrawSeconds);
}

void TGLTerrainRenderer::DrawWorkerBatches(scene::TRenderContextInfo& rci, TRefineWorker& worker,
                                           int flushThreshold, TPassTimer& timer)
{
    worker.SetFlushThreshold(flushThreshold);
    TTerrainPassStatistics* stats = timer.Record();
    while (TRefineWorker::TBatch* batch = worker.NextBatch()) {
        SwitchTileMaterial(rci, *batch->MaterialName);
        glVertexPointer(3, GL_FLOAT, 0, batch->Vertices.List());
        scene::TexCoordPointer(batch->TexCoords.List());
        trianglesDrawn_ += batch->Triangles;
        if (stats)
            stats->RefinedTriangles += batch->Triangles;
        TGLROAMPatch::FlushBuffers(cache_.ROAMContext(), batch->Vertices, batch->Indices, batch->TexCoords);
        worker.ReleaseBatch();
    }
    SetArrayPointers();
    timer.Lap(&TTerrainPassStatistics::DrawSeconds);
    if (stats) {
        stats->RefineSeconds += worker.BusySeconds();
        ++stats->WorkerPasses;
    }
}

void TGLTerrainRenderer::EndPass(const TTerrainSelection& selection)
{
    DropUntouchedTiles();
    cache_.Source()->TrimPool();
    // Storage for this square and for a new row and column on every side,
    // the most one frame of flight brings in.
    if (selection.Columns > 0 && selection.Rows > 0)
        cache_.ReserveForSquare(selection.Columns * selection.Rows, 2 * (selection.Columns + selection.Rows + 1),
                         TTerrainTileCache::AheadRingTiles(QueueAheadTiles, selection.Columns, selection.Rows));
    // Refined by pixels, the spare patches need the rule's tables too, or a
    // tile arriving in steady flight would allocate them.
    if (PixelError > 0.0f && !cache_.NestedTablesLent())
        cache_.LendNestedErrorTables();
    currentMaterialName_.clear();
}

} // namespace terrain
