// The GL state every draped layer starts from, in one place: a layer draws
// flat colour over the ground, so neither texture unit may texture it,
// whatever the ground's pass or an imagery page left bound.
#pragma once

namespace terrain {

// Turns texturing off on units 0 and 1 (where the context has two) and
// leaves the active unit as it was. The caller has pushed GL_ENABLE_BIT, so
// its glPopAttrib turns it back on.
void DisableLayerTexturing();

} // namespace terrain
