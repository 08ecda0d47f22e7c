// Tube drawing through GLU.
#include "scene/Cylinder.h"

#include <GL/glu.h>

namespace scene {

// Draws a tube and its end disks with a single GLU quadric, which the first BuildList creates,
// later ones reuse and the destructor frees.
TGLCylinder::TGLCylinder() = default;

TGLCylinder::~TGLCylinder()
{
    if (quadric_)
        gluDeleteQuadric(quadric_);
}

void TGLCylinder::BuildList(TRenderContextInfo& rci)
{
    if (!quadric_) {
        quadric_ = gluNewQuadric();
        // If GLU cannot make a quadric nothing is drawn, and the next call tries again.
        if (!quadric_)
            return;
    }
    gluQuadricNormals(quadric_, GLU_SMOOTH);
    gluQuadricTexture(quadric_, GL_TRUE);
    gluQuadricOrientation(quadric_, NormalDirection == TNormalDirection::ndInside ? GLU_INSIDE : GLU_OUTSIDE);
    glPushMatrix();
    // GLU builds along +Z from z = 0: turn +Z onto +Y and centre the tube.
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, -0.5f * Height);
    if (Parts & cySides)
        gluCylinder(quadric_, BottomRadius, TopRadius, Height, Slices, Stacks);
    if (Parts & cyBottom) {
        // gluDisk faces +Z, but the bottom has to face -Z, hence the orientation opposite to the
        // sides.
        gluQuadricOrientation(quadric_, NormalDirection == TNormalDirection::ndInside ? GLU_OUTSIDE : GLU_INSIDE);
        gluDisk(quadric_, 0.0, BottomRadius, Slices, 1);
    }
    if (Parts & cyTop) {
        // Set again because the bottom disk may have reversed it.
        gluQuadricOrientation(quadric_, NormalDirection == TNormalDirection::ndInside ? GLU_INSIDE : GLU_OUTSIDE);
        // Disks are drawn at z = 0, so the origin moves to the top end; glPopMatrix undoes this.
        glTranslatef(0.0f, 0.0f, Height);
        gluDisk(quadric_, 0.0, TopRadius, Slices, 1);
    }
    glPopMatrix();
}

} // namespace scene
