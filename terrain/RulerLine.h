// The ruler's line on the ground, a draped layer (DrapedLayer.h): the
// stretch between the ruler's two points follows the terrain as a track
// does (TrackLayer.h): cut at a step of the map's sample spacing, each cut
// standing on the ground's height there, drawn with the eye's pull
// (cEyePull) so that it neither hides under the drawn surface nor flickers
// with it, in a constant width of pixels; each end a marker on the ground.
// With one point only its marker is drawn; with none, nothing.
//
// The points are set by their owner (TRulerLine: world x, z, and the step);
// the layer takes the heights under the cuts again when the points, the
// step or the renderer's vertical scale or position change. Its storage
// is reserved at construction: at most cMaxRulerVertices vertices (a
// longer line is cut coarser), nothing made on the heap in a frame.
//
// World frame: x east, z south, y up, world units. Threads: the thread
// that renders.
#pragma once

#include <vector>

#include "terrain/DrapedLayer.h"

namespace terrain {

inline constexpr int cMaxRulerVertices = 4096;
// Width of the line and side of the end markers, pixels; their colours.
inline constexpr float cRulerLineWidth = 3.0f, cRulerEndSize = 11.0f;
inline constexpr float cRulerColour[3] = {1.0f, 1.0f, 0.2f};
inline constexpr float cRulerOutline[3] = {0.05f, 0.05f, 0.05f};

struct TRulerLine {
    int Points = 0;               // 0, 1 or 2
    double X[2] = {0, 0}, Z[2] = {0, 0}; // world units
    double Step = 64;             // world units between cuts: the map's spacing
};

class TRulerLineLayer : public TDrapedLayer {
public:
    explicit TRulerLineLayer(const TRulerLine& line);
    void Draw(const TDrapedLayerContext& context) override;
    // The draped vertices (world x, y, z) of the last pass; for tests.
    int VertexCount() const { return count_; }
    const float* Vertex(int i) const { return &vertices_[3 * std::size_t(i)]; }

private:
    void Place(TGroundQuery& ground);

    const TRulerLine& line_;
    std::vector<float> vertices_; // x, y, z: the line's cuts, first point to second
    int count_ = 0;
    TRulerLine placedFor_{};      // the points the vertices are for
    float heightScale_ = 0, heightPosition_ = 0;
    bool placed_ = false;
};

} // namespace terrain
