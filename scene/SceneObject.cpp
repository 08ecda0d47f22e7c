// Render operation of objects with a material.
#include "scene/SceneObject.h"

#include <GL/gl.h>

namespace scene {

void TGLSceneObject::Render(TRenderContextInfo& rci)
{
    if (!Visible())
        return;
    glPushMatrix();
    ApplyTransformation();
    material_.Apply(rci);
    do {
        BuildList(rci);
    } while (material_.UnApply(rci));
    RenderChildren(rci);
    glPopMatrix();
}

} // namespace scene
