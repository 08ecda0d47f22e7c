// Light set-up.
#include "scene/LightSource.h"

namespace scene {

// Loads one GL light from the object's fields, its position passed through the modelview matrix
// current at that moment.
void TGLLightSource::SetupLight(GLenum light) const
{
    TVector4f pos = AbsolutePosition();
    // With w at 1 GL treats the light as positional; 0 would make it a direction without
    // attenuation.
    pos.w = 1.0f;
    glEnable(light);
    glLightfv(light, GL_POSITION, &pos.x);
    glLightfv(light, GL_AMBIENT, &Ambient.x);
    glLightfv(light, GL_DIFFUSE, &Diffuse.x);
    glLightfv(light, GL_SPECULAR, &Specular.x);
    glLightf(light, GL_CONSTANT_ATTENUATION, ConstAttenuation);
    glLightf(light, GL_LINEAR_ATTENUATION, LinearAttenuation);
    glLightf(light, GL_QUADRATIC_ATTENUATION, QuadraticAttenuation);
    glLightf(light, GL_SPOT_CUTOFF, SpotCutOff);
}

} // namespace scene
