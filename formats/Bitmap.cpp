// TBitmap storage: one contiguous, unpadded block of rows, top row first.
#include "formats/Bitmap.h"

#include "platform/Exception.h"

namespace formats {

using platform::Exception;
using platform::Assert;

// Keeps a picture's pixels in one block whose size follows from width, height and format. The
// sized constructor, SetSize and SetPixelFormat all end in Reallocate, which discards the old
// pixels, so row pointers fetched earlier must not be used afterwards. PixelColor finds its row
// through ScanLine and turns either a palette index or stored colour bytes into one red, green,
// blue entry.
const TPalette& GreyPalette()
{
    static const TPalette palette = [] {
        TPalette p{};
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(i);
            p[i] = TPaletteEntry{v, v, v, 0};
        }
        return p;
    }();
    return palette;
}

int BytesPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf8bit: return 1;
    case TPixelFormat::pf24bit: return 3;
    case TPixelFormat::pf32bit: return 4;
    }
    // Reached only by a value outside the enum, which then counts as 24-bit.
    return 3;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : format_(format)
{
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height)
{
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    Reallocate();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    format_ = format;
    Reallocate();
}

void TBitmap::Reallocate()
{
    // Clears every byte even when the size stays the same; 5 x 2 pixels at 24 bits give 15 * 2 =
    // 30 zeros.
    pixels_.assign(RowStride() * static_cast<std::size_t>(height_), 0);
}

uint8_t* TBitmap::ScanLine(int y)
{
    Assert(y >= 0 && y < height_, "Scan line index out of range");
    return pixels_.data() + RowStride() * static_cast<std::size_t>(y);
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    Assert(y >= 0 && y < height_, "Scan line index out of range");
    return pixels_.data() + RowStride() * static_cast<std::size_t>(y);
}

TPaletteEntry TBitmap::PixelColor(int x, int y) const
{
    Assert(x >= 0 && x < width_, "Pixel index out of range");
    const uint8_t* p = ScanLine(y) + static_cast<std::size_t>(x) * BytesPerPixel();
    if (format_ == TPixelFormat::pf8bit) {
        TPaletteEntry e = palette_[*p];
        e.peFlags = 0;
        return e;
    }
    return TPaletteEntry{p[2], p[1], p[0], 0};
}

} // namespace formats
