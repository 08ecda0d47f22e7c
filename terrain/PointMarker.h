// A marker on the ground at one moving point: the draped layer
// (DrapedLayer.h) that shows where a followed track's moving point is. It
// is a round dot a fixed size on the screen (in proportion to the view's
// height), a bright orange ring of dark outline, standing on the ground
// under the point, drawn over everything the ground drew (no depth test),
// so that a hill between it and a low camera does not hide it.
//
// The point is set by its owner before each frame (Shown, X, Z in world
// units); the layer finds the ground's height under it with the pass's
// ground query. Off, it costs one test per pass; on, two points drawn in
// immediate mode, one push and pop of the GL attributes and matrices.
#pragma once

#include "terrain/DrapedLayer.h"

namespace terrain {

// The marker's fill and outline colours (r, g, b in 0..1).
inline constexpr float cMarkerFill[3] = {1.0f, 0.35f, 0.0f};
inline constexpr float cMarkerOutline[3] = {0.1f, 0.05f, 0.0f};

struct TPointMarker {
    bool Shown = false;
    double X = 0, Z = 0; // world units, on the ground plane
};

class TPointMarkerLayer : public TDrapedLayer {
public:
    // `marker`: the point the layer shows (not owned), read at every pass.
    explicit TPointMarkerLayer(const TPointMarker& marker) : marker_(marker) {}

    // The dot's diameter in pixels for a view `viewHeight` pixels high:
    // 1/40 of it, at least 8.
    static float DotPixels(int viewHeight);

    void Draw(const TDrapedLayerContext& context) override;

private:
    const TPointMarker& marker_;
};

} // namespace terrain
