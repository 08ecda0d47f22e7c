// The screen-space geometric error of the drawn terrain: how far, in pixels
// of the view, the refined surface that a ROAM patch draws stands from the
// full-resolution surface of its tile. At every height sample (x, y) of a
// patch, the point of the drawn triangles above that sample and the
// sample's own point are both projected with the frame's camera, and the
// distance between the two projections is the error there. A sample that is
// a vertex of the drawn mesh has error 0; one that the mesh skipped has the
// error of the height the mesh interpolates across it.
//
// Only points that the view shows count: the sample's own point must lie
// inside the view frustum (in front of the near plane, before the far
// plane, inside the viewport), and the drawn point in front of the near
// plane. Hidden surface is not taken out: a sample behind a hill counts.
//
// Frames and units:
//   - Tile units, as TGLROAMPatch emits them: (x, y, raw 16-bit sample),
//     x and y grid samples 0 .. G from the tile's corner.
//   - The renderer's local frame: a tile unit point (x, y, s) of a patch
//     stands at local (x + Offset.x, y + Offset.y, s · cLocalZPerSample),
//     where Offset is the patch's VertexShift (its tile centre) less half a
//     tile, plus the selection's fold shift (TTerrainGLState applies the
//     same when drawing).
//   - Clip coordinates: the local point through the renderer's absolute
//     matrix (local to world), the camera's view (world to eye) and its
//     projection, row vectors, in double.
//   - Pixels: (x/w + 1)/2 · width, (y/w + 1)/2 · height of the viewport.
//
// Nothing here calls GL: a patch's triangles come from AppendTriangles into
// the meter's own buffers, after the frame's refinement (the trees stay
// valid until the next pass empties the node pool).
//
// Storage: the meter keeps its emission buffers and one float per sample of
// the largest patch measured; the tally is a fixed array of 2690 counters
// (21 KiB). Neither allocates once it has seen a patch of the largest size.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scene/VectorGeometry.h"
#include "scene/VectorLists.h"

namespace scene {
class TGLCamera;
}

namespace terrain {

class TGLROAMPatch;
class TGLTerrainRenderer;

// Errors in pixels gathered over many samples: their count, the largest
// exactly, and a histogram for percentiles. Bin 0 holds the errors of
// exactly 0 (the mesh's own vertices); below one pixel the bins are 1/128
// pixel wide, from one pixel on 128 to an octave (0.55 %), up to 2^20
// pixels; the last bin holds everything beyond.
class TPixelErrorTally {
public:
    static constexpr int cBinsBelowOnePixel = 128;
    static constexpr int cBinsPerOctave = 128;
    static constexpr int cOctaves = 20;
    static constexpr int cBins = 1 + cBinsBelowOnePixel + cOctaves * cBinsPerOctave + 1;

    // Counts one error (pixels, 0 or more; a negative or NaN error raises
    // EAssertionFailed).
    void Add(double pixels);
    // Adds every error counted in `other`.
    void Merge(const TPixelErrorTally& other);
    void Clear();

    std::int64_t Count() const { return count_; }
    // The largest error counted (pixels); 0 when none.
    double Largest() const { return largest_; }
    // The error that a `share` (0 < share <= 1) of the counted errors do not
    // exceed, read from the histogram: the upper edge of the bin where that
    // share is reached, never above Largest (so exact for 0 and for the
    // largest; otherwise at most 1/128 pixel or 0.55 % above the true
    // value). 0 when nothing was counted.
    double Percentile(double share) const;

    // The bin an error falls in, and the upper edge of a bin (pixels).
    static int BinOf(double pixels);
    static double BinUpperEdge(int bin);

private:
    std::array<std::int64_t, cBins> bins_{};
    std::int64_t count_ = 0;
    double largest_ = 0;
};

// From the renderer's local frame to clip coordinates, and the viewport.
struct TScreenProjection {
    double LocalToClip[4][4] = {}; // row vectors: clip = (x, y, z, 1) · LocalToClip
    int ViewportWidth = 0;         // pixels
    int ViewportHeight = 0;
};

// The projection for a frame: `localToWorld` is the renderer's absolute
// matrix, `worldToEye` the camera's view matrix and `projection` its
// projection matrix for the viewport (all row-vector, as the scene keeps
// them); composed in double.
TScreenProjection MakeScreenProjection(const scene::TMatrix4f& localToWorld, const scene::TMatrix4f& worldToEye,
                                       const scene::TMatrix4f& projection, int viewportWidth, int viewportHeight);

// The projection of a view drawn with `camera` (its view and projection
// matrices for a viewport of that size) over `renderer` (its absolute matrix).
TScreenProjection ViewProjection(const TGLTerrainRenderer& renderer, const scene::TGLCamera& camera,
                                 int viewportWidth, int viewportHeight);

// Where a patch's tile units stand in the renderer's local frame: local x =
// tile x + OffsetX, local y = tile y + OffsetY (samples), local z = raw
// sample · cLocalZPerSample.
struct TPatchPlacement {
    double OffsetX = 0;
    double OffsetY = 0;
};

// The placement of a patch drawn by a pass whose selection has the fold
// shift (shiftX, shiftY) (local samples; 0 near the origin).
TPatchPlacement PlacementOf(const TGLROAMPatch& patch, double shiftX = 0.0, double shiftY = 0.0);

class TScreenSpaceErrorMeter {
public:
    // Adds the errors of every refined patch that the renderer's last pass
    // drew (LastSelection; a patch hidden by its visibility test drew
    // nothing), placed with the selection's fold shift.
    void AddLastPass(const TGLTerrainRenderer& renderer, const TScreenProjection& projection, TPixelErrorTally& tally);
    // Adds the error at every sample of a refined patch to `tally`; emits
    // the patch's triangles (AppendTriangles) into the meter's buffers, so
    // its trees must be those of the pass just drawn. A full-resolution
    // patch draws every sample: it adds nothing.
    void AddPatch(TGLROAMPatch& patch, const TPatchPlacement& placement, const TScreenProjection& projection,
                  TPixelErrorTally& tally);

    // The same for triangles given in tile units (indices three per
    // triangle into `vertices`) over the samples `sampleRows` (rows 0 .. G,
    // each of G + 1 raw samples). Samples that no triangle covers add
    // nothing.
    void AddTriangles(const scene::TAffineVector* vertices, const std::int32_t* indices, int indexCount,
                      const std::int16_t* const* sampleRows, std::int32_t gridSize, const TPatchPlacement& placement,
                      const TScreenProjection& projection, TPixelErrorTally& tally);

private:
    scene::TAffineVectorList vertices_; // the patch's emitted triangles, tile units
    scene::TIntegerList indices_;
    scene::TTexPointList texCoords_;    // emitted alongside, unused
    std::vector<float> drawnHeights_;   // drawn surface above each sample, raw sample units; NaN: not covered
};

} // namespace terrain
