// DisableLayerTexturing: texturing off on both units for a draped layer.
#include "terrain/LayerGLState.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "scene/GLContextState.h"

namespace terrain {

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

} // namespace terrain
