// Tracks on the ground, a draped layer (DrapedLayer.h): the lines of the
// files of tracks (heightdata/TrackFile.h) follow the terrain between their
// points, in a constant width of pixels and one colour per file, and each
// waypoint is a marker on the ground.
//
// Draping: each segment is cut at the map's sample spacing and every cut
// stands on the ground's height there (the renderer's ground query: its
// full-resolution heights), so a line rises and falls with the ground
// between its points instead of cutting through a hill. The heights are
// taken at the first pass and again whenever the renderer's vertical scale
// or position changes (a change of exaggeration); a steady frame only
// draws the arrays. So that no line hides under the drawn surface (coarser
// than the full one far away) nor flickers with it, the layer draws with
// the eye's coordinates scaled by (1 − cEyePull): every vertex moves
// towards the eye along its own line of sight, so its pixel is where the
// placement projects it and only its depth shrinks, in proportion to its
// distance, as the refinement's error in pixels does. A hill between the
// eye and a line still hides it.
//
// World frame: x east, z south, y up, world units, through the placement's
// latitude and longitude to world. Threads: the thread that renders.
#pragma once

#include <cstddef>
#include <vector>

#include "heightdata/MapPlacement.h"
#include "heightdata/TrackFile.h"
#include "terrain/DrapedLayer.h"

namespace terrain {

// Fraction of its distance each vertex is pulled towards the eye.
inline constexpr double cEyePull = 0.004;
// Width of the lines, pixels; side of a waypoint's marker, pixels.
inline constexpr float cTrackLineWidth = 3.0f, cWaypointSize = 9.0f;
// The most vertices the draped lines of all files may have: beyond it the
// segments are cut coarser than the sample spacing.
inline constexpr std::size_t cMaxDrapedVertices = 8u << 20;
// Colours of the files in order (r, g, b in 0..1), then again.
inline constexpr float cTrackColours[][3] = {
    {0.95f, 0.15f, 0.1f}, {0.1f, 0.35f, 1.0f}, {1.0f, 0.85f, 0.1f},
    {0.9f, 0.1f, 0.9f},   {0.1f, 0.9f, 0.9f},  {0.1f, 0.8f, 0.2f},
};

class TTrackLayer : public TDrapedLayer {
public:
    // The files' lines and waypoints placed on the map; points that the
    // placement cannot turn into world points are left out.
    TTrackLayer(const std::vector<heightdata::TTrackFile>& files, const heightdata::TMapPlacement& placement);

    void Draw(const TDrapedLayerContext& context) override;

    // The draped vertices, world (x, y, z) after the last pass's heights;
    // for tests and the benchmark's report.
    std::size_t VertexCount() const { return vertices_.size() / 3; }
    const std::vector<float>& Vertices() const { return vertices_; }

private:
    struct TStrip {
        std::size_t First = 0, Count = 0; // vertices
        int Colour = 0;                   // index into cTrackColours
    };
    void TakeHeights(TGroundQuery& ground);

    std::vector<float> vertices_; // x, y, z of the lines' vertices, then of the waypoints
    std::vector<TStrip> strips_;  // the lines
    std::vector<TStrip> markers_; // each file's waypoints
    float heightScale_ = 0, heightPosition_ = 0; // the renderer's Z scale and Y position the heights are for
    bool placed_ = false;
};

} // namespace terrain
