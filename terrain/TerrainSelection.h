// TTerrainSelection: what one terrain pass draws, chosen without GL. The
// selector (TerrainSelector.h, through the renderer's SelectTerrain) fills
// it from a camera: the tiles of the square that the view distance reaches,
// those inside the view frustum given a patch, linked to their neighbours
// and split into the patches drawn whole (full resolution) and those
// refined. The caller owns the selection and
// keeps it from frame to frame, so its arrays keep their storage and a
// steady frame allocates nothing.
//
// Storage: one pointer per tile of the square in each list at most (8 bytes
// each); the lists grow only when the square does.
#pragma once

#include <cstddef>
#include <vector>

#include "scene/RenderContextInfo.h"
#include "scene/VectorGeometry.h"

namespace heightdata {
class THeightData;
}

namespace terrain {

class TGLROAMPatch;

// The camera a selection follows, in the world frame.
struct TTerrainCamera {
    scene::TVector4f Position;
    scene::TVector4f Direction;    // unit length
    scene::TClippingInfo Clipping; // frustum, origin and far distance
    int ViewportHeight = 0;        // pixels of the view the camera draws; 0: unknown
};

struct TTerrainSelection {
    // Patches drawn whole, in scan order (from behind the camera forwards).
    std::vector<TGLROAMPatch*> FullResolution;
    // Patches refined as ROAM patches and drawn, in scan order.
    std::vector<TGLROAMPatch*> Refined;
    // Every selected patch (both kinds), in scan order.
    std::vector<TGLROAMPatch*> Patches;
    // The tiles inside the frustum, empty ones included, in scan order.
    std::vector<heightdata::THeightData*> Tiles;
    // Tiles of the square found outside the frustum (kept cached, not drawn).
    int CulledTiles = 0;
    // Columns and rows of the scanned square, in tiles; 0 when nothing was
    // scanned (no source, or no tiles that far out).
    int Columns = 0;
    int Rows = 0;
    // How many refined patches ahead of the one being drawn must have been
    // refined: one row of the unnarrowed square plus one, so that a patch is
    // drawn only after its neighbours that can still force splits into it.
    int RefineLag = 0;
    // Fold shift (local samples): far out on a repeating landscape the scan
    // runs where the same place repeats near the origin; patches are drawn
    // moved back by this much. 0 near the origin.
    double ShiftX = 0.0;
    double ShiftY = 0.0;
    // Set when the fold shift is not 0: the tiles were culled relative to
    // the camera, and they are drawn with a modelview made relative to it.
    bool CameraRelative = false;

    // Working storage of the scan: the patch or none per column of the
    // previous and the current row.
    std::vector<TGLROAMPatch*> PreviousRow;
    std::vector<TGLROAMPatch*> CurrentRow;
    // Per block of the current row of blocks: cBlockCulled when culled as
    // a whole, else the frustum planes (bit i: plane i) that its tiles may
    // lie outside of and are tested against.
    std::vector<unsigned char> BlockPlanes;
    static constexpr unsigned char cBlockCulled = 0x80;
    static constexpr unsigned char cAllPlanes = 0x3f;
    // On a pass that queues the square ahead for the first time: per tile
    // of the square in scan order, whether it is in view.
    std::vector<unsigned char> InView;

    // Empties every list, keeping its storage.
    void Clear()
    {
        FullResolution.clear();
        Refined.clear();
        Patches.clear();
        Tiles.clear();
        PreviousRow.clear();
        CurrentRow.clear();
        BlockPlanes.clear();
        InView.clear();
        CulledTiles = Columns = Rows = RefineLag = 0;
        ShiftX = ShiftY = 0.0;
        CameraRelative = false;
    }

    // Room for a square of `columns` x `rows` tiles (allocates only when it grows).
    void Reserve(std::size_t columns, std::size_t rows)
    {
        const std::size_t tiles = columns * rows;
        FullResolution.reserve(tiles);
        Refined.reserve(tiles);
        Patches.reserve(tiles);
        Tiles.reserve(tiles);
        PreviousRow.reserve(columns);
        CurrentRow.reserve(columns);
        BlockPlanes.reserve(columns);
    }
};

} // namespace terrain
