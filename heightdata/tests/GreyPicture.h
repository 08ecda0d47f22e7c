// Pictures for the picture-source tests: 8-bit grey bitmaps with the
// identity grey palette, filled by a function of (column, row).
#pragma once

#include <functional>

#include "formats/Bitmap.h"
#include "formats/Picture.h"

namespace heightdata::testing {

inline formats::TPicture GreyPicture(int width, int height, const std::function<uint8_t(int, int)>& grey)
{
    formats::TBitmap bitmap(width, height, formats::TPixelFormat::pf8bit);
    bitmap.SetPalette(formats::GreyPalette());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = grey(x, y);
    formats::TPicture picture;
    picture.SetGraphic(std::move(bitmap));
    return picture;
}

// A 256 x 256 map whose grey tells column and row apart: (c + 7 r) and 255.
inline uint8_t PatternGrey(int c, int r) { return static_cast<uint8_t>(c + 7 * r); }

} // namespace heightdata::testing
