// Material set-up and restoration, and the material library.
#include "scene/Material.h"

#include <GL/gl.h>

#include "platform/SameText.h"

namespace scene {

// Turns a material's fields into GL state for one object's geometry and puts the switches back
// afterwards. Apply notes the blend and alpha-test bits it finds, and UnApply uses those notes, so
// the two must run as a pair with the same blending mode and options in between. When
// ignoreMaterials is set both return at once, leaving GL untouched.
void TGLMaterial::Apply(TRenderContextInfo& rci)
{
    if (rci.ignoreMaterials)
        return;
    glMaterialfv(GL_FRONT, GL_AMBIENT, &FrontProperties.Ambient.x);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, &FrontProperties.Diffuse.x);
    glMaterialfv(GL_FRONT, GL_EMISSION, &FrontProperties.Emission.x);
    glMaterialfv(GL_FRONT, GL_SPECULAR, &FrontProperties.Specular.x);
    glMaterialf(GL_FRONT, GL_SHININESS, FrontProperties.Shininess);
    glColor4fv(&FrontProperties.Diffuse.x);

    if (blendingMode_ != TBlendingMode::bmOpaque) {
        blendWasEnabled_ = glIsEnabled(GL_BLEND) == GL_TRUE;
        alphaTestWasEnabled_ = glIsEnabled(GL_ALPHA_TEST) == GL_TRUE;
    }
    switch (blendingMode_) {
    case TBlendingMode::bmOpaque:
        break;
    case TBlendingMode::bmTransparency:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        break;
    case TBlendingMode::bmAdditive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_ALPHA_TEST);
        break;
    }
    if ((options_ & moIgnoreFog) && rci.fogEnabled)
        glDisable(GL_FOG);
    // The counter nests: only the step from 0 to 1 disables lighting. In a frame with lighting off
    // it starts at 1, goes to 2 and back to 1, so UnApply never switches lighting on.
    if ((options_ & moNoLighting) && rci.lightingDisabledCounter++ == 0)
        glDisable(GL_LIGHTING);
    texture_.Apply(rci);
}

bool TGLMaterial::UnApply(TRenderContextInfo& rci)
{
    if (rci.ignoreMaterials)
        return false;
    texture_.UnApply(rci);
    if ((options_ & moNoLighting) && --rci.lightingDisabledCounter == 0)
        glEnable(GL_LIGHTING);
    if ((options_ & moIgnoreFog) && rci.fogEnabled)
        glEnable(GL_FOG);
    if (blendingMode_ != TBlendingMode::bmOpaque) {
        if (!blendWasEnabled_)
            glDisable(GL_BLEND);
        if (!alphaTestWasEnabled_)
            glDisable(GL_ALPHA_TEST);
    }
    return false;
}

TGLLibMaterial& TGLMaterialLibrary::Add(const std::string& name)
{
    // Each material has its own heap block, so the returned reference stays valid when the vector
    // grows.
    materials_.push_back(std::make_unique<TGLLibMaterial>(name));
    return *materials_.back();
}

TGLLibMaterial* TGLMaterialLibrary::LibMaterialByName(const std::string& name)
{
    // Add does not check for duplicates; the material added first wins.
    for (const auto& m : materials_)
        if (platform::SameText(m->Name, name))
            return m.get();
    return nullptr;
}

} // namespace scene
