// Pictures made pixel by pixel for the tests of every folder: a colour or
// grey function of (column, row) turned into a formats::TPicture. Shared so
// that each suite does not grow its own copy.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>

#include "formats/Bitmap.h"
#include "formats/Picture.h"

namespace testsupport {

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
// as the index; 32-bit pixels get an alpha of 77 that no reader may use.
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
                    row[x * bpp + 3] = 77;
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

// An 8-bit grey picture (identity grey palette) whose pixel (x, y) has grey
// level grey(x, y): the picture height source's input.
inline formats::TPicture GreyPicture(int width, int height, const std::function<uint8_t(int, int)>& grey)
{
    return MakePicture(
        width, height,
        [&grey](int x, int y) {
            const uint8_t g = grey(x, y);
            return TRGB{g, g, g};
        },
        formats::TPixelFormat::pf8bit);
}

} // namespace testsupport
