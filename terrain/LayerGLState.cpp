// DisableLayerTexturing: texturing off on both units for a draped layer;
// BeginLineLayerState: the state of a layer of lines on the ground.
#include "terrain/LayerGLState.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "scene/GLContextState.h"

namespace terrain {

// Prepares GL for layers drawn in plain colour over the ground. BeginLineLayerState saves the
// attributes first and then calls DisableLayerTexturing, which saves nothing but the active unit,
// so its texture switches come back only through the caller's glPopAttrib.
void DisableLayerTexturing()
{
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    if (e.ARB_multitexture && e.ActiveTexture) {
        GLint unit = GL_TEXTURE0_ARB;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
        e.ActiveTexture(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        e.ActiveTexture(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_2D);
        e.ActiveTexture(static_cast<GLenum>(unit));
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

void BeginLineLayerState()
{
    // Must precede every change below, since glPopAttrib restores the values held at this moment.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_LINE_BIT |
                 GL_POINT_BIT | GL_TRANSFORM_BIT | GL_FOG_BIT | GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    DisableLayerTexturing();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    // Less or equal lets a line at exactly the ground's depth pass.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
}

} // namespace terrain
