// The mipmap chain against GLU's gluBuild2DMipmaps, which it replaces: every
// level of random power-of-two images, square and oblong, must hold the same
// bytes as GLU's levels read back from GL.
#include "scene/Mipmaps.h"

#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/GLLoader.h"

namespace scene {
namespace {

// Every level of the bound texture, RGBA bytes.
std::vector<std::vector<std::uint8_t>> ReadLevels(GLuint texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<std::vector<std::uint8_t>> levels;
    for (int level = 0;; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w == 0 || h == 0)
            break;
        levels.emplace_back(std::size_t(w) * std::size_t(h) * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
    }
    return levels;
}

TEST(Mipmaps, SameLevelsAsGluBuild2DMipmaps)
{
    const platform::OffscreenGLContext context(16, 16);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::mt19937 random(11);
    for (const auto& [w, h] : {std::pair{512, 512}, {1024, 512}, {4, 64}, {256, 1}, {1, 8}, {1, 1}}) {
        std::vector<std::uint8_t> image(std::size_t(w) * std::size_t(h) * 4);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(random());
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        const auto expected = ReadLevels(texture);
        std::vector<TTextureLevel> actual{{w, h, image}};
        AppendMipmapLevels(actual);
        ASSERT_EQ(actual.size(), expected.size()) << w << "x" << h;
        for (std::size_t level = 0; level < expected.size(); ++level)
            EXPECT_TRUE(actual[level].Texels == expected[level]) << w << "x" << h << " level " << level;
        glDeleteTextures(1, &texture);
    }
}

} // namespace
} // namespace scene
