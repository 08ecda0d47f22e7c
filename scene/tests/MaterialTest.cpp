// The material's set-up and restoration in a headless GL context: the
// transparency blending with its alpha test, exemption from fog, and the GL
// state left as found after UnApply.
#include "scene/Material.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/GLLoader.h"
#include "scene/tests/TestPictures.h"

namespace scene {
namespace {

// The state a material touches, read back from GL.
struct TMaterialState {
    GLboolean texture2D, blend, alphaTest, fog, lighting;
    GLint binding, envMode;
    friend bool operator==(const TMaterialState&, const TMaterialState&) = default;
};

TMaterialState ReadState()
{
    TMaterialState s{};
    s.texture2D = glIsEnabled(GL_TEXTURE_2D);
    s.blend = glIsEnabled(GL_BLEND);
    s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
    s.fog = glIsEnabled(GL_FOG);
    s.lighting = glIsEnabled(GL_LIGHTING);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.binding);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.envMode);
    return s;
}

void SetEnabled(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// A transparent, fog-exempt, textured material (the cockpit panel's and the
// panorama's settings together) applied over different states: while
// applied it blends, tests alpha, replaces colours and has no fog; after
// UnApply every bit is as it was.
TEST(MaterialGL, TransparencyAndIgnoreFogApplyThenRestoreAsFound)
{
    platform::OffscreenGLContext context(16, 16);
    GLuint other = 0;
    glGenTextures(1, &other);

    TGLMaterial material;
    material.SetBlendingMode(TBlendingMode::bmTransparency);
    material.SetMaterialOptions(moIgnoreFog);
    material.Texture().SetDisabled(false);
    material.Texture().SetTextureMode(TGLTextureMode::tmReplace);
    material.Texture().Picture().Assign(testing::UniformPicture(4, 4, {1, 2, 3}));

    struct Case {
        const char* name;
        bool texture2D, blend, alphaTest, fog;
        GLuint binding;
        GLint envMode;
    };
    const Case cases[] = {
        {"a frame's usual state", false, false, false, true, 0, GL_MODULATE},
        {"everything already on", true, true, true, true, other, GL_BLEND},
        {"no fog in the frame", false, false, true, false, other, GL_DECAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnabled(GL_TEXTURE_2D, c.texture2D);
        SetEnabled(GL_BLEND, c.blend);
        SetEnabled(GL_ALPHA_TEST, c.alphaTest);
        SetEnabled(GL_FOG, c.fog);
        glBindTexture(GL_TEXTURE_2D, c.binding);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, c.envMode);
        const TMaterialState before = ReadState();

        TRenderContextInfo rci;
        rci.fogEnabled = c.fog;
        material.Apply(rci);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        GLint src = 0, dst = 0, env = 0, bound = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(src, GL_SRC_ALPHA);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(env, GL_REPLACE);
        EXPECT_EQ(static_cast<GLuint>(bound), material.Texture().Handle());
        EXPECT_FALSE(material.UnApply(rci)); // one pass

        EXPECT_EQ(ReadState(), before);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    glDeleteTextures(1, &other);
}

} // namespace
} // namespace scene
