// The texture-coordinate routing: where texture coordinates given through an
// array go. A drawing pass that wants the same coordinates on texture units 0
// and 1 (where GL_ARB_multitexture is reported) sets the routing to two units
// and puts the previous routing back at its end; anything that points the
// texture-coordinate array at new storage during the pass goes through
// TexCoordPointer so that every routed unit follows. Unit 0 is left as the
// client-active unit.
#pragma once

#include "scene/VectorGeometry.h"

namespace scene {

// Units the texture-coordinate array is routed to (1 or 2).
int TexCoordRoutingUnits();
// Sets the routing (clamped to the units available); returns the previous one.
int SetTexCoordRouting(int units);
// glTexCoordPointer(2, GL_FLOAT, 0, data) on every routed unit.
void TexCoordPointer(const TTexPoint* data);
// Enables or disables GL_TEXTURE_COORD_ARRAY on every routed unit.
void EnableTexCoordArray(bool enable);

} // namespace scene
