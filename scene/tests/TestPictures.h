// Helpers for GL tests of textures and overlays: pictures made pixel by
// pixel, and reading back texture levels and framebuffer pixels.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "formats/Picture.h"

namespace scene::testing {

using TRGBA = std::array<uint8_t, 4>;

struct TRGB {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TRGB& c)
    {
        return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
    }
};

// A width x height picture whose pixel (x, y), y counted from the top, has
// colour(x, y). pf8bit pictures get the grey palette and store the red value
// as the index.
template <typename ColourFn>
formats::TPicture MakePicture(int width, int height, ColourFn colour,
                               formats::TPixelFormat format = formats::TPixelFormat::pf24bit,
                               formats::TGraphicKind kind = formats::TGraphicKind::gkBitmap)
{
    formats::TBitmap bitmap(width, height, format);
    if (format == formats::TPixelFormat::pf8bit)
        bitmap.SetPalette(formats::GreyPalette());
    const int bpp = bitmap.BytesPerPixel();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const TRGB c = colour(x, y);
            if (format == formats::TPixelFormat::pf8bit) {
                row[x] = c.r;
            } else {
                row[x * bpp + 0] = c.b;
                row[x * bpp + 1] = c.g;
                row[x * bpp + 2] = c.r;
                if (bpp == 4)
                    row[x * bpp + 3] = 77; // an alpha the texture must not use
            }
        }
    }
    formats::TPicture picture;
    picture.SetGraphic(std::move(bitmap), kind);
    return picture;
}

inline formats::TPicture UniformPicture(int width, int height, TRGB colour)
{
    return MakePicture(width, height, [colour](int, int) { return colour; });
}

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
