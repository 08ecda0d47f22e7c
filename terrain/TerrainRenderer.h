// TGLTerrainRenderer: the scene object that covers the landscape with square
// tiles of height samples from a height source and draws each through a
// ROAM patch. It keeps the properties, answers the ground height under a
// world point, intersects rays with the ground, and composes the three
// parts of its per-frame pass, handing each a settings record made from
// its properties:
//   - the tile cache (TerrainTileCache.h): 512 buckets hashed by tile
//     origin, use marks and eviction, each tile's patch with its texture
//     mapping, the spare patches, the tiles queued ahead;
//   - the selector (TerrainSelector.h, no GL, no scene object): the tiles
//     and patches a camera sees, into a selection record;
//   - the drawer (TerrainDrawer.h): the GL state, the patches' draws, the
//     buffers, the materials and the refine worker, then the draped layers
//     (DrapedLayer.h; the wireframe overlay first) and the post-render
//     events.
// The pass, RenderTerrain (TerrainPass.cpp), is SelectTerrain, then
// DrawSelection, then the end of the pass, which evicts the tiles that left.
//
// Frames and units:
//   - World and the renderer's local frame are related by the object's
//     absolute matrix and its inverse.
//   - Local x and y are height-map sample coordinates (x = column, y = row);
//     local z is height, a raw 16-bit sample s standing at z = s / 128.
//     With the main form's settings a local point (x, y, h) lies at world
//     (64·x, 3.2·h, −64·y).
//   - A tile is named by its origin (OriginX, OriginY), both multiples of
//     TileSize, and covers local x in [OriginX, OriginX + TileSize] (likewise
//     y); its centre is (OriginX + TileSize/2, OriginY + TileSize/2, 0).
//   - Far out (local |x| or |y| from 2^30 samples on, world ±6.9e10 with the
//     main form's settings) a repeating landscape is taken from its
//     repetition near the origin, so tile origins stay 32-bit; a landscape
//     that does not repeat has no tiles there.
//
// Ownership: the renderer owns its drawer and its tile cache, which owns
// one TGLROAMPatch per cached tile (kept in the tile's ClientObject). The
// tiles belong to the source; the cache holds one use (AddUse) of each
// cached tile and gives it back when the tile leaves the cache.
//
// Storage: a patch whose tile leaves is recycled (GL objects deleted, error
// tables' storage kept) onto a spare list and taken by the next tile that
// needs a patch. When the scanned square grows, the pass reserves spare
// patches and the source's spare tiles for the whole square and the tiles
// one frame can bring in, so new ground arriving later costs no heap
// allocation; the bucket lists get their room at the same time. While the
// pixel-error rule is on, the spare patches and those of the cached tiles
// are lent room for its tables as well. The patches' node pool gets room,
// once per size of the square, for every patch of it refined to unit
// triangles.
//
// Threads: the thread that renders only. TileDisposed may run inside the
// source's lock while the source destroys a tile; it touches only the
// cache's buckets and the tile.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "heightdata/HeightDataSource.h"
#include "scene/Material.h"
#include "scene/SceneObject.h"
#include "scene/VectorLists.h"
#include "terrain/LocalUnits.h"
#include "terrain/ROAMPatch.h"
#include "terrain/DrapedLayer.h"
#include "terrain/GroundTexturing.h"
#include "terrain/TerrainDrawer.h"
#include "terrain/TerrainPassStatistics.h"
#include "terrain/TerrainSelection.h"
#include "terrain/TerrainSelector.h"
#include "terrain/TerrainTileCache.h"
#include "terrain/WireframeOverlay.h"

namespace terrain {

class TGLTerrainRenderer : public scene::TGLSceneObject, public TGroundQuery {
public:
    // Number of hash buckets of the tile cache.
    static constexpr int cCacheBucketCount = TTerrainTileCache::cBucketCount;
    // Local z units per raw 16-bit height sample (LocalUnits.h).
    static constexpr double cLocalZPerSample = terrain::cLocalZPerSample;
    // The scan's limits (TerrainSelector.h).
    static constexpr double cMaxScanExtent = TTerrainSelector::cMaxScanExtent;
    static constexpr int cMaxScanHalfTiles = TTerrainSelector::cMaxScanHalfTiles;
    static constexpr double cNearFoldLimit = TTerrainSelector::cNearFoldLimit;

    TGLTerrainRenderer();
    // Releases every cached tile (and frees its patch).
    ~TGLTerrainRenderer() override;

    // ---- Properties ----

    // The source of the tiles (not owned); nothing is drawn without one.
    // A change drops every cached tile and discards the old source's tiles.
    heightdata::THeightDataSource* HeightDataSource() const { return cache_.Source(); }
    void SetHeightDataSource(heightdata::THeightDataSource* value);

    // Samples per tile edge: a power of two, at least 8 (16 after construction).
    int TileSize() const { return cache_.TileSize(); }
    void SetTileSize(int value);
    // 1 / TileSize.
    float InverseTileSize() const { return cache_.InverseTileSize(); }

    // How many tiles one repetition of the texture covers. Patches that
    // exist keep the mapping they were made with.
    float TilesPerTexture() const { return tilesPerTexture_; }
    void SetTilesPerTexture(float value);

    // Tiles naming a material of this library (LibMaterialName) are drawn
    // with it; not owned.
    scene::TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(scene::TGLMaterialLibrary* value);

    TTerrainHighResStyle QualityStyle() const { return qualityStyle_; }
    void SetQualityStyle(TTerrainHighResStyle value);

    // Divisor of the terrain errors (higher: fewer triangles); at least 1.
    // A change frees every patch and empties the cache.
    int CLODPrecision() const { return cache_.CLODPrecision(); }
    void SetCLODPrecision(int value);
    // Multiplier of the terrain errors (and of the observer's height in the
    // view metric), above 0; 1 for the built-in landscapes. The refinement
    // compares a height error in raw samples with a distance in samples, so
    // it holds for the proportions of the built-in map (Scale 64, 64, 3.2:
    // a raw sample is 1/2560 of the spacing). A map in other proportions
    // sets (Scale.z / Scale.x) / (3.2 / 64), cErrorScaleReference below, and
    // is refined by the same rule in world terms: a tall map no longer
    // over-refines and a flat one no longer under-refines. A change frees
    // every patch and empties the cache.
    float ErrorScale() const { return cache_.ErrorScale(); }
    void SetErrorScale(float value);
    // Scale.z / Scale.x of the built-in landscapes.
    static constexpr float cErrorScaleReference = 3.2f / 64.0f;
    // The largest |local z| any sample of the source reaches (local units,
    // a raw sample / 128): the half-height of the sphere that culls a tile
    // and sets its full-resolution distance. 256, the whole 16-bit range,
    // unless the owner knows its source's range: a map whose samples span
    // little of the range then no longer counts every tile as hundreds of
    // units tall, which drew far too many tiles at full resolution.
    float HeightBound = 256.0f;

    // Frames between forced visibility retests of refined patches; 0 = no tests.
    int OcclusionFrameSkip() const { return cache_.OcclusionFrameSkip(); }
    void SetOcclusionFrameSkip(int value);

    // Tiles whose centre is nearer than this (plus half a tile radius) to the
    // camera, in world units, are drawn at full resolution, and so are the
    // tiles whose square, widened by one sample, holds the camera, so that
    // the ground the camera flies over is drawn as HighestGroundNear bounds
    // it; 0 or less: none.
    float QualityDistance = 0.0f;
    // The largest screen-space error wanted of the refined patches, in
    // pixels of the view; above 0, patches split by the pixel-error rule
    // (PixelErrorRule.h) instead of by CLODPrecision, for the frame's camera,
    // field of view, view height and the renderer's world scale. 0 (the
    // default): the precision rule. Takes effect at the next pass.
    float PixelError = 0.0f;
    // Capacity (nodes) the shared node pool is reset to every frame; also
    // sizes the vertex buffers.
    int MaxCLODTriangles = 65536;
    TTerrainOcclusionTesselate OcclusionTesselate = totTesselateIfVisible;
    // Width, in tiles, of the ring around the scanned square whose tiles are
    // handed to the source's worker ahead of need (TerrainQueueAhead.cpp),
    // so that the row of tiles a flight brings into the square at a seam is
    // read before the scan asks for it; on the first pass the square's own
    // tiles are queued too, in scan order. 0 (the default): nothing is
    // queued ahead and every tile is read when the scan asks for it. Only a
    // source whose worker prepares tiles (WorkerBudget above 0) takes any.
    int QueueAheadTiles = 0;
    // Draws the triangles of every pass a second time as lines over the
    // ground: the first draped layer (WireframeOverlay.h) follows it. Off by
    // default; costs nothing while off.
    bool Wireframe = false;
    // While set, the level of detail holds still: every pass scans, culls
    // and refines for the camera of the first pass after it was set (its
    // position, heading and frustum), while the view draws from wherever the
    // camera is now, so the mesh can be looked at from outside. The same
    // tiles are kept and the same triangles drawn pass after pass.
    bool FreezeDetail = false;
    // Refines the refined patches and emits their triangles on a worker
    // thread while this thread draws the batches it hands over
    // (RefineWorker.h): the same triangles in the same draws, so the same
    // picture, with the refinement off the frame thread. Off by default.
    // Passes with visibility tests (OcclusionFrameSkip above 0, detail not
    // frozen) refine on this thread, since the tests decide per patch in GL.
    bool RefineOnWorker = false;

    TGetTerrainBoundsEvent OnGetTerrainBounds;
    TPatchPostRenderEvent OnPatchPostRender;
    THeightDataPostRenderEvent OnHeightDataPostRender;

    // Triangles emitted by the last terrain pass (a statistic).
    int TrianglesDrawn() const { return drawer_.TrianglesDrawn(); }
    // Where passes record their measurements (not owned); null: none.
    TTerrainPassStatistics* Statistics = nullptr;

    // The state the renderer's patches share: their node pool, serial
    // counter and the pass's draw switches.
    TROAMContext& ROAMContext() { return cache_.ROAMContext(); }
    // What the last pass selected (its patches, the fold shift); the
    // refined patches' trees hold that pass's refinement until the next
    // pass empties the node pool. Read by the benchmark's measures.
    const TTerrainSelection& LastSelection() const { return selection_; }

    // The shared buffers every patch emits into (tile units, see ROAMPatch.h).
    scene::TAffineVectorList& VertexBuffer() { return drawer_.VertexBuffer(); }
    scene::TTexPointList& TexCoordBuffer() { return drawer_.TexCoordBuffer(); }
    scene::TIntegerList& IndexBuffer() { return drawer_.IndexBuffer(); }

    // ---- Tile cache (TerrainTileCache.h) ----

    // The cache itself, for the parts of the pass (the selector reads it).
    TTerrainTileCache& TileCache() { return cache_; }
    static int CacheBucketIndex(std::int32_t x, std::int32_t y) { return TTerrainTileCache::BucketIndex(x, y); }
    heightdata::THeightData* CachedTile(std::int32_t originX, std::int32_t originY, bool canRequest)
    {
        return cache_.CachedTile(originX, originY, canRequest);
    }
    heightdata::THeightData* TileAt(const scene::TAffineVector& localPosition, bool canRequest)
    {
        return cache_.TileAt(localPosition, canRequest);
    }
    void TouchTile(const scene::TAffineVector& localPosition) { cache_.TouchTile(localPosition); }
    // The patch of the tile centred at `centre` (local, z = 0), made on first
    // use; its Observer is set from `observer` (local). Appends the tile to
    // `tileList` when given. None for an empty tile.
    TGLROAMPatch* PatchForTile(const scene::TAffineVector& centre, const scene::TAffineVector& observer,
                               std::vector<heightdata::THeightData*>* tileList, float textureFactor)
    {
        return cache_.PatchFor(cache_.TileAt(centre, true), centre, observer - centre, tileList, textureFactor);
    }
    void ClearTouchMarks() { cache_.ClearTouchMarks(); }
    void DropUntouchedTiles() { cache_.DropUntouchedTiles(); }
    void DropAllTiles() { cache_.DropAllTiles(); }
    void TileDisposed(heightdata::THeightData* sender) { cache_.TileDisposed(sender); }
    int BucketCount(int bucket) const { return cache_.BucketCount(bucket); }
    int CachedTileCount() const { return cache_.CachedTileCount(); }

    // ---- Queries ----

    // Terrain height under a world point, along the object's scaled z axis
    // (Scale.z applied), plus Position's Y, in world units. Position's Y is 0
    // for the built-in landscapes; a map of the user's stands its values at
    // their own heights through it (see app/OwnTerrain.h). 0 without a
    // source.
    float GroundHeightAt(const scene::TVector4f& absolutePosition) override;
    // The highest the drawn ground stands anywhere within `radius` world
    // units (measured in the renderer's local x-y plane, the horizontal with
    // the form's placement) of a world point, in the units of GroundHeightAt.
    // It bounds the full-resolution surface: over each grid cell the
    // surface is two planes split on the diagonal that the full grid uses
    // (with the tessellated style on either diagonal), and the bound takes
    // each plane near the cells within reach at its highest over the circle.
    // The camera's own tiles are drawn at full resolution (see
    // QualityDistance), so a camera kept above this height by more than the
    // reach of its near plane never has the drawn ground inside that reach.
    // On a flat cell it equals GroundHeightAt. 0 without a source.
    float HighestGroundNear(const scene::TVector4f& absolutePosition, float radius);
    // GroundHeightAt and HighestGroundNear that never wait for a tile the
    // source's worker has not read yet (HeightAtPointIfReady): true with the
    // same value when every sample they need is ready; else false at once,
    // the missing tiles queued for the worker, `height` untouched.
    bool GroundHeightIfReady(const scene::TVector4f& absolutePosition, float& height);
    bool HighestGroundNearIfReady(const scene::TVector4f& absolutePosition, float radius, float& height);
    // Intersects the ray (world start point, world direction) with the ground
    // by probing GroundHeightAt. On a hit returns true with the ground point
    // and, when asked, the surface normal turned towards the ray's side.
    virtual bool IntersectRay(const scene::TVector4f& rayStart, const scene::TVector4f& rayVector,
                              scene::TVector4f* intersectPoint = nullptr,
                              scene::TVector4f* intersectNormal = nullptr);

    // ---- Drawing ----

    // The per-frame terrain pass (TerrainPass.cpp): the scene calls it with
    // the renderer's material applied and its transformation on the
    // modelview stack. It selects for the camera of `rci` (or the held one
    // while FreezeDetail), draws the selection, fires the post-render
    // events, and releases the tiles that left the square.
    void RenderTerrain(scene::TRenderContextInfo& rci);
    // Fills `selection` for `camera` through the selector
    // (TerrainSelector.h) with the renderer's settings. Needs no GL
    // context: empties the node pool, requests the tiles of the square that
    // the far clipping distance reaches, culls them against the frustum,
    // makes the patches of new tiles, sets each patch's observer and
    // resolution, and links neighbours. Marks the tiles it keeps as used
    // this frame (every other cached tile loses its mark). Without a source
    // the selection is empty.
    void SelectTerrain(const TTerrainCamera& camera, TTerrainSelection& selection);
    // Draws a selection made this frame through the drawer
    // (TerrainDrawer.h; refining its refined patches on the way, then the
    // draped layers and the post-render events); the GL state the drawing
    // needs is set and put back around it. Needs the context the pass runs
    // in.
    void DrawSelection(scene::TRenderContextInfo& rci, const TTerrainSelection& selection);
    void BuildList(scene::TRenderContextInfo& rci) override { RenderTerrain(rci); }

    // ---- Draped layers (DrapedLayer.h) ----

    // The layers drawn on the ground after it, before the cockpit, in this
    // order. Adds `layer` (not owned; it must outlive the renderer or be
    // removed) at the end; allocates, so layers are added while setting up,
    // not in a frame.
    void AddDrapedLayer(TDrapedLayer* layer) { drapedLayers_.push_back(layer); }
    // Takes `layer` out of the list (nothing when it is not there).
    void RemoveDrapedLayer(TDrapedLayer* layer) { std::erase(drapedLayers_, layer); }
    const std::vector<TDrapedLayer*>& DrapedLayers() const { return drapedLayers_; }
    // A picture laid on the ground in its own draw (GroundTexturing.h; not
    // owned, null for none, the default).
    void SetGroundTexturing(TGroundTexturing* texturing) { groundTexturing_ = texturing; }
    // The object's own GL objects, then every cached tile and the source's tiles.
    void DestroyHandles() override;

protected:
    void Notification(platform::TComponent* component, platform::TOperation operation) override;

private:
    // The camera the level of detail follows this pass: the frame's, or the
    // one held since FreezeDetail was set.
    const TTerrainCamera& DetailCamera(const scene::TRenderContextInfo& rci);
    // The end of a pass, after the GL state is back: evicts the tiles that
    // were not used, trims the source's pool and reserves storage for the
    // square just drawn.
    void EndPass(const TTerrainSelection& selection);
    // HighestGroundNear, waiting for the source's tiles or not; `ready`
    // false when a sample's tile was not ready (!wait).
    float HighestGround(const scene::TVector4f& absolutePosition, float radius, bool wait, bool& ready);

    float tilesPerTexture_ = 1.0f;
    scene::TGLMaterialLibrary* materialLibrary_ = nullptr; // not owned
    TTerrainHighResStyle qualityStyle_ = hrsFullGeometry;

    // The tiles, their patches and the patches' shared context; declared
    // before anything that holds patches.
    TTerrainTileCache cache_{Statistics};

    // ---- State of the terrain pass, kept between frames only for its storage ----
    TTerrainSelection selection_;            // this frame's selection

    TWireframeLayer wireframeLayer_{Wireframe}; // the first draped layer
    std::vector<TDrapedLayer*> drapedLayers_; // drawn after the ground, in order; not owned
    TGroundTexturing* groundTexturing_ = nullptr; // not owned

    // The camera the level of detail follows (world frame), held while FreezeDetail.
    TTerrainCamera detailCamera_;
    TTerrainCamera frozenCamera_;
    bool frozenCameraHeld_ = false;

    // The buffers, materials and refine worker of the drawing; declared
    // after the cache, so that the worker's thread ends before the patches go.
    TTerrainDrawer drawer_;
};

} // namespace terrain
