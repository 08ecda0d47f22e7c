// The GL state every draped layer starts from, in one place: a layer draws
// flat colour over the ground, so neither texture unit may texture it,
// whatever the ground's pass or an imagery page left bound.
#pragma once

namespace terrain {

// Turns texturing off on units 0 and 1 (where the context has two) and
// leaves the active unit as it was. The caller has pushed GL_ENABLE_BIT, so
// its glPopAttrib turns it back on.
void DisableLayerTexturing();

// The state a layer of lines on the ground draws in (the tracks, the
// ruler): texturing off on both units, no lighting, blending, alpha test,
// face culling, fog or smoothing; depth tested (less or equal), not
// written. Pushes what it changes (and the transform, scissor and colour
// buffer state such a layer may change after it): the caller's
// glPopAttrib puts it all back.
void BeginLineLayerState();

} // namespace terrain
