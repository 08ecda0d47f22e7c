// The raster floor's full-screen textured quad.
#include "tools/bench/RasterFloorQuad.h"

#include <GL/gl.h>

namespace tools {

void TRasterFloorQuad::Render(scene::TRenderContextInfo& rci)
{
    // Leaves before any GL state is touched, so nothing needs putting back.
    if (!Visible() || !material_)
        return;
    // With both matrices at identity, the corners at -1 and 1 are the viewport's own edges,
    // whatever the camera.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    material_->Apply(rci);
    // The material decides the number of passes: the quad is drawn again for as long as UnApply
    // returns true.
    do {
        // Counter-clockwise as seen, so back-face culling keeps it.
        glBegin(GL_QUADS);
        glNormal3f(0.0f, 0.0f, 1.0f);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(-1.0f, -1.0f, 0.0f);
        glTexCoord2f(4.0f, 0.0f);
        glVertex3f(1.0f, -1.0f, 0.0f);
        glTexCoord2f(4.0f, 4.0f);
        glVertex3f(1.0f, 1.0f, 0.0f);
        glTexCoord2f(0.0f, 4.0f);
        glVertex3f(-1.0f, 1.0f, 0.0f);
        glEnd();
    } while (material_->UnApply(rci));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace tools
