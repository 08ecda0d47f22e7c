// The terrain pass, run by the scene once per frame, in three steps: the
// selection of tiles and patches for the camera (SelectTerrain: the
// selector, without GL, TerrainSelector.h); the drawing of the selection
// (DrawSelection: the drawer, TerrainDrawer.h), the ground and then what
// lies on it; and the end of the pass: the release of the tiles that left
// the square and the storage for the next frame (the tile cache,
// TerrainTileCache.h). The renderer hands each part its settings, made
// from its properties.
//
// Inspection modes: Wireframe (the first draped layer, WireframeOverlay.h)
// draws the ground's triangles again as lines; FreezeDetail makes the scan,
// culling and refinement follow a held camera instead of the frame's.
#include "terrain/TerrainRenderer.h"

namespace terrain {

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
    drawer_.BeginPass();
    SelectTerrain(DetailCamera(rci), selection_);
    DrawSelection(rci, selection_);
    EndPass(selection_);
    if (Statistics)
        ++Statistics->Passes;
}

void TGLTerrainRenderer::DrawSelection(scene::TRenderContextInfo& rci, const TTerrainSelection& selection)
{
    // The frame's own camera (DetailCamera's, or made here for a selection
    // drawn outside RenderTerrain).
    const TTerrainCamera frameCamera{rci.cameraPosition, rci.cameraDirection, rci.rcci, rci.viewPortHeight};
    TTerrainDrawSettings settings;
    settings.ROAM = &cache_.ROAMContext();
    settings.TileSize = cache_.TileSize();
    settings.QualityStyle = qualityStyle_;
    settings.FreezeDetail = FreezeDetail;
    settings.OcclusionTesselate = OcclusionTesselate;
    settings.OcclusionFrameSkip = cache_.OcclusionFrameSkip();
    settings.RefineOnWorker = RefineOnWorker;
    settings.MaxCLODTriangles = MaxCLODTriangles;
    settings.MaterialLibrary = materialLibrary_;
    settings.OwnMaterial = &Material();
    settings.Absolute = AbsoluteMatrix();
    settings.Scale = Scale().AsVector();
    settings.Position = Position().AsVector();
    settings.FrameCamera = &frameCamera;
    settings.Ground = this;
    settings.Layers = &drapedLayers_;
    settings.Texturing = groundTexturing_;
    settings.OnPatchPostRender = &OnPatchPostRender;
    settings.OnHeightDataPostRender = &OnHeightDataPostRender;
    settings.Statistics = Statistics;
    drawer_.Draw(rci, selection, settings);
}

void TGLTerrainRenderer::EndPass(const TTerrainSelection& selection)
{
    cache_.DropUntouchedTiles();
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
    drawer_.EndPass();
}

} // namespace terrain
