// TGroundTexturing: a picture laid on the ground within the ground's own
// draw, instead of a draped layer that draws every patch again. The
// terrain drawer calls Begin before the pass's patches, Patch before each
// patch's triangles are buffered or drawn, and End after the last; with
// none set the drawer does nothing of this. Patches buffered together are
// drawn in one call, so Patch has what is buffered drawn first when the
// patch needs another state than the ones before (another page); patches
// that share one (the whole-map page) stay in one draw. The ground's own colouring stays on texture unit 0; the texturing
// uses unit 1 (and may combine it with unit 0's result there).
//
// GL state: Begin may change texture unit 1's state and texture-coordinate
// generation; End puts back everything Begin and Patch changed, the active
// texture unit too.
//
// Threads: the thread that renders, within its terrain pass.
#pragma once

#include "terrain/DrapedLayer.h"

namespace terrain {

// What the drawer holds buffered and not yet drawn.
class TBufferedGround {
public:
    // Draws the buffered triangles with the GL state as it is now.
    virtual void DrawBuffered() = 0;

protected:
    ~TBufferedGround() = default;
};

class TGroundTexturing {
public:
    // Before the pass's first patch; `context` is valid until End.
    virtual void Begin(const TDrapedLayerContext& context) = 0;
    // Before `patch`'s triangles are buffered or drawn (one of the context's
    // selection); `buffered` drawn before any state change.
    virtual void Patch(const TGLROAMPatch& patch, TBufferedGround& buffered) = 0;
    // After the pass's last patch.
    virtual void End() = 0;

protected:
    ~TGroundTexturing() = default;
};

} // namespace terrain
