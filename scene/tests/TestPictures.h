// Helpers for GL tests of textures and overlays: reading back texture levels
// and framebuffer pixels (the pictures themselves come from tests/support).
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "formats/Picture.h"
#include "tests/support/Pictures.h"

namespace scene::testing {

using TRGBA = std::array<uint8_t, 4>;

using testsupport::MakePicture;
using testsupport::TRGB;
using testsupport::UniformPicture;

// A texture level as GL holds it: RGBA texels, rows from t = 0 up.
struct TTexLevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels;
    TRGBA At(int x, int row) const
    {
        const uint8_t* p = &texels[(static_cast<std::size_t>(row) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

inline TTexLevel ReadTexLevel(GLuint texture, int level)
{
    TTexLevel result;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &result.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &result.height);
    result.texels.resize(static_cast<std::size_t>(result.width) * result.height * 4);
    if (!result.texels.empty()) {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, result.texels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return result;
}

// The colour buffer of a width x height viewport at the origin, addressed
// in view pixels from the top-left corner.
struct TFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // GL rows, bottom first
    TRGB At(int x, int yFromTop) const
    {
        const uint8_t* p = &pixels[(static_cast<std::size_t>(height - 1 - yFromTop) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline TFrame ReadFrame(int width, int height)
{
    TFrame frame{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
    return frame;
}

} // namespace scene::testing
