// TTerrainSelector: the first step of a terrain pass, without GL and
// without the scene object. It turns the tile cache, a camera and the
// renderer's settings into a selection record (TerrainSelection.h): the
// camera taken into the renderer's local frame, the square of tiles the
// view distance can reach (folded near the origin far out on a repeating
// landscape, narrowed by the owner's bounds), scanned from behind the
// camera forwards; each tile's bounding sphere culled against the view
// frustum, near tiles marked for full resolution, the others reset as ROAM
// patches, and neighbours linked. Tiles it asks for come from the cache,
// which requests them from the source and makes their patches.
//
// These files include no GL header and no scene object, so that the
// selection is tested without a GL context (a test checks the includes).
//
// Frames and units: the camera is in the world frame; the settings'
// Absolute matrix takes the renderer's local frame (x, y in samples, z in
// sample/128) to the world.
//
// Cost: the square is cut into blocks of ScanBlockTiles x ScanBlockTiles
// tiles in scan order, each culled first by a sphere holding its tiles'
// spheres; only the tiles of blocks that may show are transformed and
// tested, and only against the planes that the block's sphere does not lie
// wholly inside of, with room for a tile's own sphere (a tile of a culled
// block would be culled by its own test too, and a tile's test of a plane
// left out could not cull it, so the same tiles are chosen, in the same
// order).
// Culled tiles are looked up in the cache only to keep them there (and to
// request them: none over an empty cache, so that the first picture waits
// only for the tiles in view, then a frame's arrivals' worth per pass until
// the square is whole), which a pass over the square that the cache holds whole
// (TTerrainTileCache::SquareHeld) skips: a steady frame visits only the
// tiles it draws. The selection's lists keep their storage, so a steady
// frame allocates nothing.
#pragma once

#include <functional>

#include "scene/VectorGeometry.h"
#include "terrain/TerrainPassStatistics.h"
#include "terrain/TerrainSelection.h"

namespace terrain {

class TGLROAMPatch;
class TTerrainTileCache;

// Lets the owner narrow the scanned square: l, t, r, b in local sample
// coordinates (l = min x, t = max y, r = max x, b = min y), changed in place.
using TGetTerrainBoundsEvent = std::function<void(float& l, float& t, float& r, float& b)>;

// What a selection depends on besides the cache and the camera; the
// renderer fills it from its properties (TerrainRenderer.h says what each
// means) before every pass.
struct TTerrainSelectionSettings {
    scene::TMatrix4f Absolute;  // the renderer's local frame to the world
    scene::TVector4f Scale;     // the renderer's scale: world units per local unit along x, y, z
    float HeightBound = 256.0f; // largest |local z| of any sample
    float QualityDistance = 0.0f; // world units; 0 or less: no full-resolution tiles by distance
    float PixelError = 0.0f;      // pixels; 0: the precision rule
    int MaxCLODTriangles = 65536; // nodes the shared pool is reset to
    int QueueAheadTiles = 0;      // width of the ring queued ahead, tiles
    float TilesPerTexture = 1.0f; // tiles one texture repetition covers
    // Side of the blocks of tiles culled as one before their tiles are
    // (tiles; 1: every tile on its own). The same tiles are chosen either way.
    int ScanBlockTiles = 4;
    const TGetTerrainBoundsEvent* Bounds = nullptr; // the owner's narrowing, or none; not owned
    TTerrainPassStatistics* Statistics = nullptr;   // where the scan's time goes; null: nowhere
};

class TTerrainSelector {
public:
    // Largest half side of the square a pass scans (local samples), so that
    // the square stays within 32-bit tile origins.
    static constexpr double cMaxScanExtent = 536870912.0; // 2^29
    // The pass's budget: the scanned square reaches at most this many tiles
    // from the camera's tile in each direction (65 x 65 tiles, 4.6 million
    // samples held with 32-sample tiles), whatever the view distance and the
    // spacing of the samples ask for; ground farther out is not fetched.
    // The built-in presets ask for at most 26.
    static constexpr int cMaxScanHalfTiles = 32;
    // Local coordinate (samples) from which a repeating landscape is
    // scanned and drawn at its repetition near the origin, relative to the
    // camera (2^15: 2.1e6 world units with the main form's placement).
    static constexpr double cNearFoldLimit = 32768.0;

    // Both are read (and the cache filled) only during Select.
    TTerrainSelector(TTerrainTileCache& cache, const TTerrainSelectionSettings& settings)
        : cache_(cache), settings_(settings)
    {
    }

    // Fills `selection` for `camera`: empties the node pool, requests the
    // tiles of the square that the far clipping distance reaches, culls
    // them against the frustum, makes the patches of new tiles, sets each
    // patch's observer and resolution, and links neighbours. Marks the
    // tiles it keeps as used this frame (every other cached tile loses its
    // mark). Without a source the selection is empty.
    void Select(const TTerrainCamera& camera, TTerrainSelection& selection);

private:
    // Where a pass scans, worked out from its camera.
    struct TScanSquare;
    TScanSquare ScanSquareFor(const TTerrainCamera& camera) const;
    // Selects the tile centred at (cx, cy) (folded local samples) in the
    // scan, linked to `previous` (the last patch in its row, or none) and to
    // the patch in column `column` of the previous row; the patch, or none
    // when the tile is culled or empty. `planes`: the frustum planes the
    // tile may lie outside of (its block's, TTerrainSelection::BlockPlanes).
    TGLROAMPatch* SelectTile(const TScanSquare& square, double cx, double cy, int column, TGLROAMPatch* previous,
                             unsigned planes, TTerrainSelection& selection);
    // Whether the tile centred at (cx, cy) (folded local samples) lies
    // wholly outside one of the frustum planes in `planes` (bit i: plane
    // i); `a` gets its centre in the world.
    bool TileCulled(const TScanSquare& square, double cx, double cy, double a[3],
                    unsigned planes = TTerrainSelection::cAllPlanes) const;
    // For the tiles centred from (x0, y0) to (x1, y1) (folded local
    // samples, corner tile centres), tested on a sphere holding every
    // tile's culling sphere: cBlockCulled when they all lie outside one
    // plane of the frustum, else the planes that some of them may lie
    // outside of (those the sphere does not lie wholly inside, with room
    // for every tile's own sphere), the only ones their own tests need.
    unsigned BlockPlanes(const TScanSquare& square, double x0, double y0, double x1, double y1) const;
    // Keeps the culled tile centred at (cx, cy) cached, requesting it while
    // the pass's culled requests last.
    void KeepCulledTile(double cx, double cy);

    TTerrainTileCache& cache_;
    const TTerrainSelectionSettings& settings_;
    // This pass's square is held whole by the cache: culled tiles are left
    // alone.
    bool squareHeld_ = false;
    // Culled tiles not cached yet that this pass may still request: none
    // on a pass over an empty cache (the first picture waits only for the
    // tiles it shows), then as many as a frame of flight can bring in.
    int culledRequests_ = 0;
};

} // namespace terrain
