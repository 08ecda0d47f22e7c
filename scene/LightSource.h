// TGLLightSource: an OpenGL light at the object's absolute position (a point
// light that moves with its parent). Colours as (r, g, b, a) in 0..1.
#pragma once

#include <GL/gl.h>

#include "scene/BaseSceneObject.h"

namespace scene {

class TGLLightSource : public TGLBaseSceneObject {
public:
    TVector4f Ambient{0, 0, 0, 1};
    TVector4f Diffuse{1, 1, 1, 1};
    TVector4f Specular{1, 1, 1, 1};
    float ConstAttenuation = 1.0f;
    float LinearAttenuation = 0.0f;
    float QuadraticAttenuation = 0.0f;
    float SpotCutOff = 180.0f; // degrees; 180 = no spot

    // Sets up GL light `light` (GL_LIGHT0 + i) in world coordinates; call with
    // the world-to-eye matrix on the modelview stack.
    void SetupLight(GLenum light) const;
};

} // namespace scene
