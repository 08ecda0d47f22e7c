// TTerrainDrawer: the drawing step of a terrain pass. It owns the buffers
// every patch emits into, switches the tiles' library materials, sets and
// puts back the GL state of the pass (TerrainGLState.h), draws the
// full-resolution patches from their display lists and then refines and
// draws the refined ones, each only after every patch that can still force
// splits into it has been refined; with RefineOnWorker the refined patches
// are refined and emitted on the refine worker (RefineWorker.h) while this
// thread draws its batches. With a ground texturing (GroundTexturing.h)
// it is told of every patch before its triangles go (and may have what is
// buffered drawn first), and the refined patches are refined on this thread. After the ground, still in the pass's frame, it
// draws the draped layers in their order (DrapedLayer.h), then fires the
// owner's post-render events. Times go to the statistics record through one
// scoped timer type (TerrainPassStatistics.h).
//
// GL state: the modelview stack, the client arrays and the texture-
// coordinate routing are left as found, also when a tile request or a
// handler raises in the middle.
//
// Threads: the thread that renders; the refine worker only during a draw.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "heightdata/HeightData.h"
#include "scene/Material.h"
#include "scene/RenderContextInfo.h"
#include "scene/VectorLists.h"
#include "terrain/DrapedLayer.h"
#include "terrain/GroundTexturing.h"
#include "terrain/ROAMContext.h"
#include "terrain/ROAMPatch.h"
#include "terrain/RefineWorker.h"
#include "terrain/TerrainPassStatistics.h"
#include "terrain/TerrainSelection.h"

namespace terrain {

// How tiles within QualityDistance are drawn.
enum TTerrainHighResStyle {
    hrsFullGeometry, // the complete grid as one triangle strip
    hrsTesselated,   // refined with a fixed metric and fully split edges
};

// Whether refined patches hidden at their last visibility test are refined.
enum TTerrainOcclusionTesselate {
    totTesselateAlways,    // refine every refined patch each frame
    totTesselateIfVisible, // skip refining patches hidden at their last test
};

// The frame's patches / tiles in scan order; the lists are valid only during the call.
using TPatchPostRenderEvent =
    std::function<void(scene::TRenderContextInfo& rci, const std::vector<TGLROAMPatch*>& patches)>;
using THeightDataPostRenderEvent =
    std::function<void(scene::TRenderContextInfo& rci, const std::vector<heightdata::THeightData*>& heightDatas)>;

// What a draw depends on besides the selection; the renderer fills it from
// its properties (TerrainRenderer.h says what each means) before every
// pass. Pointers are not owned and are read only during the draw.
struct TTerrainDrawSettings {
    TROAMContext* ROAM = nullptr;         // the patches' shared state (the tile cache's)
    int TileSize = 16;                    // samples per tile edge
    TTerrainHighResStyle QualityStyle = hrsFullGeometry;
    bool FreezeDetail = false;            // every held patch drawn, no visibility tests
    TTerrainOcclusionTesselate OcclusionTesselate = totTesselateIfVisible;
    int OcclusionFrameSkip = 0;           // frames between forced visibility retests
    bool RefineOnWorker = false;
    int MaxCLODTriangles = 65536;         // sizes the vertex buffers
    scene::TGLMaterialLibrary* MaterialLibrary = nullptr; // the tiles' materials, or none
    scene::TGLMaterial* OwnMaterial = nullptr;            // the renderer's own material
    scene::TMatrix4f Absolute;            // the renderer's local frame to the world
    scene::TVector4f Scale;               // the renderer's scale, world units per local unit
    scene::TVector4f Position;            // the renderer's position, world units
    const TTerrainCamera* FrameCamera = nullptr; // the camera the frame is drawn from (world)
    TGroundQuery* Ground = nullptr;       // the ground height under a world point
    const std::vector<TDrapedLayer*>* Layers = nullptr; // drawn after the ground, in order
    TGroundTexturing* Texturing = nullptr; // a picture in the ground's own draw, or none
    const TPatchPostRenderEvent* OnPatchPostRender = nullptr;
    const THeightDataPostRenderEvent* OnHeightDataPostRender = nullptr;
    TTerrainPassStatistics* Statistics = nullptr; // null: no measurements
};

class TTerrainDrawer : private TGroundTriangles, private TBufferedGround {
public:
    TTerrainDrawer() = default;
    TTerrainDrawer(const TTerrainDrawer&) = delete;
    TTerrainDrawer& operator=(const TTerrainDrawer&) = delete;
    ~TTerrainDrawer() = default;

    // Starts a pass: no triangles counted yet, the renderer's own material current.
    void BeginPass();
    // Draws a selection made this frame (refining its refined patches on the
    // way), then the draped layers and the post-render events; the GL state
    // the drawing needs is set and put back around it. Needs the context the
    // pass runs in, with the renderer's material applied and its
    // transformation on the modelview stack.
    void Draw(scene::TRenderContextInfo& rci, const TTerrainSelection& selection,
              const TTerrainDrawSettings& settings);
    // Forgets the material of the last tile drawn (the end of a pass).
    void EndPass() { currentMaterialName_.clear(); }

    // Triangles emitted since BeginPass (a statistic).
    int TrianglesDrawn() const { return trianglesDrawn_; }

    // The shared buffers every patch emits into (tile units, see ROAMPatch.h).
    scene::TAffineVectorList& VertexBuffer() { return vertexBuffer_; }
    scene::TTexPointList& TexCoordBuffer() { return texCoordBuffer_; }
    scene::TIntegerList& IndexBuffer() { return indexBuffer_; }

private:
    // TGroundTriangles: the selection's triangles as the pass drew them.
    void DrawTrianglesAgain(const TTerrainSelection& selection) override;
    void DrawPatchAgain(TGLROAMPatch& patch) override;
    // TBufferedGround: what is buffered, drawn (for the ground texturing).
    void DrawBuffered() override;

    // Draws the full-resolution patches, then refines and draws the refined
    // ones with the selection's lag, recording times in `timer`.
    void DrawPatches(scene::TRenderContextInfo& rci, const TTerrainSelection& selection, TPassTimer& timer);
    // The refine worker started on the selection's refined patches, or none
    // (RefineOnWorker off, nothing refined, or visibility tests on).
    TRefineWorker* StartRefineWorker(const TTerrainSelection& selection);
    // The refined patches refined and drawn on this thread, with the
    // selection's lag.
    void RefineAndDrawPatches(scene::TRenderContextInfo& rci, const TTerrainSelection& selection, int flushThreshold,
                              TPassTimer& timer);
    // The refined patches' batches as the refine worker hands them over.
    void DrawWorkerBatches(scene::TRenderContextInfo& rci, TRefineWorker& worker, int flushThreshold,
                           TPassTimer& timer);
    // For a selection folded far out: the modelview from the patches'
    // vertices to the eye of the frame's camera, made in double relative to
    // the camera so that it stays exact however far the camera is.
    scene::TMatrix4f CameraRelativeModelview(const scene::TRenderContextInfo& rci,
                                             const TTerrainSelection& selection) const;
    // Sizes the vertex buffers for a pass.
    void PrepareBuffers();
    // Draws what is buffered with the current material, then switches to the
    // library material `name` (empty: the renderer's own). Nothing without a
    // MaterialLibrary.
    void SwitchTileMaterial(scene::TRenderContextInfo& rci, const std::string& name);
    // Points the vertex and (routed) texture-coordinate arrays at the buffers.
    void SetArrayPointers();
    // Vertex-buffer room that lets refined patches append without the buffer
    // moving, for a given flush threshold (indices).
    int RefinedVertexRoom(int flushThreshold) const;

    // The settings of the draw under way (null between draws).
    const TTerrainDrawSettings* settings_ = nullptr;
    int trianglesDrawn_ = 0;

    scene::TAffineVectorList vertexBuffer_; // x, y in samples, z raw sample (before the pass's transform)
    scene::TTexPointList texCoordBuffer_;   // one per vertex
    scene::TIntegerList indexBuffer_;       // three per triangle
    std::string currentMaterialName_;       // empty: the renderer's own material

    // Refines and emits beside the frame thread while RefineOnWorker (made
    // at the first such pass); declared last, so that its thread ends before
    // anything it works on goes.
    std::unique_ptr<TRefineWorker> refineWorker_;
};

} // namespace terrain
