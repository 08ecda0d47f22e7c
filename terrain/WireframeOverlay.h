// The terrain's wireframe overlay, the first draped layer (DrapedLayer.h):
// while it is on, the triangles the pass drew are drawn a second time as
// lines in one dark colour over the textured ground, so that the
// refinement can be watched as one flies. The lines are pulled towards the
// eye by a polygon offset so that they lie on the ground instead of
// fighting with it for depth, and they do not write depth. Back faces stay
// culled, so only the visible side's edges show.
//
// The renderer registers it first and it follows the renderer's Wireframe
// property. Off, it costs one test per pass; on, the ground's triangles
// emitted once more and one push and pop of the GL attributes.
#pragma once

#include "terrain/DrapedLayer.h"

namespace terrain {

// Colour of the lines (r, g, b in 0..1).
inline constexpr float cWireframeColor[3] = {0.08f, 0.08f, 0.1f};

class TWireframeLayer : public TDrapedLayer {
public:
    // `on`: the switch the layer follows (not owned), read at every pass.
    explicit TWireframeLayer(const bool& on) : on_(on) {}

    // The ground's triangles again as lines, every GL state it changes put
    // back; nothing while the switch is off.
    void Draw(const TDrapedLayerContext& context) override;

private:
    const bool& on_;
};

} // namespace terrain
