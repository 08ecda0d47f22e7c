// The terrain drawer (TerrainDrawer.h): the buffers sized for a pass, the
// tiles' materials switched as the draws go, the full-resolution patches,
// the refined ones on this thread or from the refine worker's batches, the
// modelview made relative to the camera for a selection folded far out,
// and the draped layers and post-render events after the ground.
//
// Inspection mode: FreezeDetail draws every held patch (no visibility
// tests).
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "scene/GLContextState.h"
#include "terrain/LocalUnits.h"
#include "terrain/TerrainGLState.h"
#include "terrain/TerrainDrawer.h"

namespace terrain {

namespace {

const std::string cOwnMaterial; // empty name: the renderer's own material

// The refined patches' triangles go to GL once more than this many indices
// are buffered. Small batches cost this driver fewer instructions per
// triangle (callgrind over preset 1's flight, the refined draws per
// refined triangle: 845 at 2 600 indices a batch, 795 at 350, 780 at
// 150), since it then transforms each batch's few vertices as one run;
// below that the cost of a draw of its own begins to tell.
constexpr int cRefinedBatchIndices = 150;

int ClampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

} // namespace

void TTerrainDrawer::SetArrayPointers()
{
    glVertexPointer(3, GL_FLOAT, 0, vertexBuffer_.List());
    scene::CurrentGLContext().TexCoordPointer(texCoordBuffer_.List());
}

int TTerrainDrawer::RefinedVertexRoom(int flushThreshold) const
{
    // Before a refined patch appends, at most flushThreshold indices are
    // buffered; a patch adds at most two vertices more than triangles and has at
    // least two triangles, so those hold at most 2/3 as many vertices. A
    // patch then adds up to 2·G² + 2 vertices.
    const std::int64_t g = settings_->TileSize;
    return ClampToInt(std::int64_t(flushThreshold) * 2 / 3 + 2 * g * g + 3);
}

void TTerrainDrawer::SwitchTileMaterial(scene::TRenderContextInfo& rci, const std::string& name)
{
    scene::TGLMaterialLibrary* const library = settings_->MaterialLibrary;
    if (!library || name == currentMaterialName_)
        return;
    // What is buffered was meant for the current material.
    TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
    if (currentMaterialName_.empty()) {
        while (settings_->OwnMaterial->UnApply(rci)) {
        }
    } else if (scene::TGLLibMaterial* current = library->LibMaterialByName(currentMaterialName_)) {
        while (current->Material.UnApply(rci)) {
        }
    }
    if (name.empty())
        settings_->OwnMaterial->Apply(rci);
    else if (scene::TGLLibMaterial* next = library->LibMaterialByName(name))
        next->Material.Apply(rci);
    currentMaterialName_ = name;
}

void TTerrainDrawer::BeginPass()
{
    currentMaterialName_.clear();
    trianglesDrawn_ = 0;
}

void TTerrainDrawer::PrepareBuffers()
{
    // Vertex buffers sized once, before their storage goes to GL.
    const int T = settings_->TileSize;
    const int vertexCapacity = std::max({ClampToInt(2 * std::int64_t(settings_->MaxCLODTriangles)),
                                         ClampToInt(2 * std::int64_t(T + 1) * (T + 1)),
                                         RefinedVertexRoom(cRefinedBatchIndices)});
    vertexBuffer_.Flush();
    texCoordBuffer_.Flush();
    indexBuffer_.Flush();
    vertexBuffer_.SetCapacity(vertexCapacity);
    texCoordBuffer_.SetCapacity(vertexCapacity);
}

void TTerrainDrawer::Draw(scene::TRenderContextInfo& rci, const TTerrainSelection& selection,
                          const TTerrainDrawSettings& settings)
{
    settings_ = &settings;
    PrepareBuffers();
    // Frozen, every held patch is refined and drawn: a visibility test from
    // wherever the camera is now would drop some of them.
    settings.ROAM->VisibilityTests = !settings.FreezeDetail;

    // Empties the buffers and forgets the material when a tile request or a
    // handler raises; the GL state object (declared after it, so put back
    // first) restores the GL stacks.
    struct TBufferReset {
        TTerrainDrawer* drawer;
        ~TBufferReset()
        {
            drawer->vertexBuffer_.Flush();
            drawer->texCoordBuffer_.Flush();
            drawer->indexBuffer_.Flush();
            drawer->currentMaterialName_.clear();
            drawer->settings_ = nullptr;
        }
    } bufferReset{this};
    scene::TMatrix4f relative;
    if (selection.CameraRelative)
        relative = CameraRelativeModelview(rci, selection);
    TTerrainGLState glState(selection.ShiftX, selection.ShiftY, settings.TileSize,
                            selection.CameraRelative ? &relative : nullptr);
    SetArrayPointers();

    // What the texturing and the layers are given (only when there are any).
    std::optional<TDrapedLayerContext> context;
    if (settings.Texturing || (settings.Layers && !settings.Layers->empty()))
        context.emplace(TDrapedLayerContext{rci, selection, *settings.FrameCamera, settings.Absolute, settings.Scale,
                                            settings.Position, *settings.Ground, *this});
    TPassTimer timer(settings.Statistics);
    {
        // The ground's texturing ends also when a draw raises.
        struct TTexturingEnd {
            TGroundTexturing* texturing;
            ~TTexturingEnd()
            {
                if (texturing)
                    texturing->End();
            }
        } texturingEnd{settings.Texturing};
        if (settings.Texturing)
            settings.Texturing->Begin(*context);
        DrawPatches(rci, selection, timer);
    }

    // The renderer's own material again, then the layers on the ground, in
    // the pass's frame with the arrays still on.
    SwitchTileMaterial(rci, cOwnMaterial);
    if (context && settings.Layers)
        for (TDrapedLayer* layer : *settings.Layers)
            layer->Draw(*context);
    // Arrays back as found; the handlers run in the renderer's local frame.
    glState.RestoreArrays();
    if (settings.OnPatchPostRender && *settings.OnPatchPostRender)
        (*settings.OnPatchPostRender)(rci, selection.Patches);
    if (settings.OnHeightDataPostRender && *settings.OnHeightDataPostRender)
        (*settings.OnHeightDataPostRender)(rci, selection.Tiles);
}

void TTerrainDrawer::DrawTrianglesAgain(const TTerrainSelection& selection)
{
    SetArrayPointers();
    for (const TGLROAMPatch* p : selection.FullResolution)
        if (p->CompiledList.Handle() != 0)
            glCallList(p->CompiledList.Handle());
    // The refined patches' trees hold this pass's refinement; those hidden
    // at their visibility test were not drawn.
    const int flushThreshold = cRefinedBatchIndices;
    for (TGLROAMPatch* p : selection.Refined) {
        if (!p->WasVisible)
            continue;
        const int emitted = p->EmittedTriangles;
        const void* vertexStorage = vertexBuffer_.List();
        const void* texStorage = texCoordBuffer_.List();
        p->AppendPlacedTriangles(vertexBuffer_, indexBuffer_, texCoordBuffer_);
        p->EmittedTriangles = emitted;
        if (vertexBuffer_.List() != vertexStorage || texCoordBuffer_.List() != texStorage)
            SetArrayPointers();
        if (indexBuffer_.Count() > flushThreshold)
            TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
    }
    TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
}

void TTerrainDrawer::DrawPatchAgain(TGLROAMPatch& p)
{
    if (p.FullResolution) {
        if (p.CompiledList.Handle() != 0)
            glCallList(p.CompiledList.Handle());
        return;
    }
    if (!p.WasVisible)
        return;
    const int emitted = p.EmittedTriangles;
    const void* vertexStorage = vertexBuffer_.List();
    const void* texStorage = texCoordBuffer_.List();
    p.AppendPlacedTriangles(vertexBuffer_, indexBuffer_, texCoordBuffer_);
    p.EmittedTriangles = emitted;
    if (vertexBuffer_.List() != vertexStorage || texCoordBuffer_.List() != texStorage)
        SetArrayPointers();
    TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
}

void TTerrainDrawer::DrawBuffered()
{
    TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
}

scene::TMatrix4f TTerrainDrawer::CameraRelativeModelview(const scene::TRenderContextInfo& rci,
                                                         const TTerrainSelection& selection) const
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
    const scene::TMatrix4f& absolute = settings_->Absolute;
    const scene::TVector4f &a0 = absolute.row[0], &a1 = absolute.row[1], &a2 = absolute.row[2],
                           &a3 = absolute.row[3];
    const int tileSize = settings_->TileSize;
    const double ox = selection.ShiftX - tileSize * 0.5, oy = selection.ShiftY - tileSize * 0.5;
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

void TTerrainDrawer::DrawPatches(scene::TRenderContextInfo& rci, const TTerrainSelection& selection,
                                     TPassTimer& timer)
{
    const bool tessellated = settings_->QualityStyle == hrsTesselated;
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

    TGroundTexturing* const texturing = settings_->Texturing;
    for (TGLROAMPatch* p : selection.FullResolution) {
        SwitchTileMaterial(rci, p->Tile->LibMaterialName);
        if (texturing)
            texturing->Patch(*p, *this);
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
    const int flushThreshold = cRefinedBatchIndices;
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

TRefineWorker* TTerrainDrawer::StartRefineWorker(const TTerrainSelection& selection)
{
    const TTerrainDrawSettings& s = *settings_;
    // A ground texturing is told of each patch, which the worker's batches
    // would join.
    if (!s.RefineOnWorker || s.Texturing || selection.Refined.empty() || (s.ROAM->VisibilityTests && s.OcclusionFrameSkip > 0))
        return nullptr;
    if (!refineWorker_)
        refineWorker_ = std::make_unique<TRefineWorker>();
    refineWorker_->Start(
        {&selection.Refined, selection.RefineLag, s.FreezeDetail || s.OcclusionTesselate == totTesselateAlways});
    return refineWorker_.get();
}

void TTerrainDrawer::RefineAndDrawPatches(scene::TRenderContextInfo& rci, const TTerrainSelection& selection,
                                              int flushThreshold, TPassTimer& timer)
{
    const int lag = selection.RefineLag;
    const int refinedCount = static_cast<int>(selection.Refined.size());
    for (int i = 0; i < refinedCount + lag; ++i) {
        if (i < refinedCount) {
            TGLROAMPatch* p = selection.Refined[i];
            if (settings_->FreezeDetail || settings_->OcclusionTesselate == totTesselateAlways ||
                p->DueForRefinement())
                p->Refine();
            timer.Lap(&TTerrainPassStatistics::RefineSeconds);
        }
        if (i >= lag) {
            TGLROAMPatch* p = selection.Refined[i - lag];
            SwitchTileMaterial(rci, p->Tile->LibMaterialName);
            if (TGroundTexturing* texturing = settings_->Texturing)
                texturing->Patch(*p, *this);
            p->DrawRefined(vertexBuffer_, indexBuffer_, flushThreshold, texCoordBuffer_);
            trianglesDrawn_ += p->EmittedTriangles;
            if (TTerrainPassStatistics* stats = timer.Record())
                stats->RefinedTriangles += p->EmittedTriangles;
            timer.Lap(&TTerrainPassStatistics::DrawSeconds);
        }
    }
    TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
    timer.Lap(&TTerrainPassStatistics::DrawSeconds);
}

void TTerrainDrawer::DrawWorkerBatches(scene::TRenderContextInfo& rci, TRefineWorker& worker,
                                           int flushThreshold, TPassTimer& timer)
{
    worker.SetFlushThreshold(flushThreshold);
    TTerrainPassStatistics* stats = timer.Record();
    while (TRefineWorker::TBatch* batch = worker.NextBatch()) {
        SwitchTileMaterial(rci, *batch->MaterialName);
        glVertexPointer(3, GL_FLOAT, 0, batch->Vertices.List());
        scene::CurrentGLContext().TexCoordPointer(batch->TexCoords.List());
        trianglesDrawn_ += batch->Triangles;
        if (stats)
            stats->RefinedTriangles += batch->Triangles;
        TGLROAMPatch::FlushBuffers(batch->Vertices, batch->Indices, batch->TexCoords);
        worker.ReleaseBatch();
    }
    SetArrayPointers();
    timer.Lap(&TTerrainPassStatistics::DrawSeconds);
    if (stats) {
        stats->RefineSeconds += worker.BusySeconds();
        ++stats->WorkerPasses;
    }
}

} // namespace terrain
