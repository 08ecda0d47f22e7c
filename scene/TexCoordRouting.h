// TTexCoordRouting: where texture coordinates given through an array go, in
// one GL context (its TGLContextState holds it, GLContextState.h). A drawing
// pass that wants the same coordinates on texture units 0 and 1 (where
// GL_ARB_multitexture is reported) sets the routing to two units and puts the
// previous routing back at its end; anything that points the
// texture-coordinate array at new storage during the pass goes through
// TexCoordPointer so that every routed unit follows. Unit 0 is left as the
// client-active unit.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "scene/GLExtensions.h"
#include "scene/VectorGeometry.h"

namespace scene {

class TTexCoordRouting {
public:
    // Units the texture-coordinate array is routed to (1 or 2).
    int Units() const { return units_; }
    // Sets the routing, clamped to the units `extensions` (the context's)
    // offer; returns the previous one.
    int Set(int units, const TGLExtensions& extensions);
    // glTexCoordPointer(2, GL_FLOAT, 0, data) on every routed unit.
    void TexCoordPointer(const TTexPoint* data) const;
    // Enables or disables GL_TEXTURE_COORD_ARRAY on every routed unit.
    void EnableTexCoordArray(bool enable) const;

private:
    template <typename F>
    void ForEachRoutedUnit(F f) const;

    int units_ = 1;
    // The context's glClientActiveTexture while more than one unit is routed.
    PFNGLCLIENTACTIVETEXTUREARBPROC clientActiveTexture_ = nullptr;
};

} // namespace scene
