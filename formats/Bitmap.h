// TBitmap: an uncompressed raster picture held in memory, 8 bits per pixel
// with a 256-entry palette, 24 bits per pixel or 32 bits per pixel.
//
// Memory layout (what ScanLine returns):
//   - Rows are counted from the TOP of the picture: ScanLine(0) is the top
//     row, ScanLine(Height()-1) the bottom row.
//   - Rows are tightly packed, with no padding: RowStride() is exactly
//     Width() * BytesPerPixel(), and row y+1 starts RowStride() bytes after
//     row y, so the whole image is one contiguous block at Bits().
//   - pf8bit: one byte per pixel, an index into Palette().
//   - pf24bit: three bytes per pixel in the order B, G, R (as in a DIB).
//   - pf32bit: four bytes per pixel in the order B, G, R, A (A is kept but
//     has no meaning for drawing).
// A new or resized bitmap is all zeros; its palette is all black until set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

enum class TPixelFormat { pf8bit, pf24bit, pf32bit };

// One palette colour; flags are carried along but never interpreted.
struct TPaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

using TPalette = std::array<TPaletteEntry, 256>;

// The 256-entry identity grey palette: entry i is (i, i, i), flags 0.
const TPalette& GreyPalette();

// Bytes per pixel of a format: 1, 3 or 4.
int BytesPerPixel(TPixelFormat format);

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TPixelFormat format);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    TPixelFormat PixelFormat() const { return format_; }
    int BytesPerPixel() const { return formats::BytesPerPixel(format_); }
    // Bytes from the start of one row to the start of the next (no padding).
    std::size_t RowStride() const { return static_cast<std::size_t>(width_) * BytesPerPixel(); }

    // Resizes to width x height pixels (negative values count as 0); the
    // pixels are cleared to zero. The palette is kept.
    void SetSize(int width, int height);
    // Changes the pixel format; the pixels are cleared to zero (no conversion).
    void SetPixelFormat(TPixelFormat format);

    // Row y counted from the top, 0 <= y < Height() (asserted).
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;

    // The whole pixel block, top row first; null when empty.
    uint8_t* Bits() { return pixels_.empty() ? nullptr : pixels_.data(); }
    const uint8_t* Bits() const { return pixels_.empty() ? nullptr : pixels_.data(); }

    // The palette used by pf8bit pixels (kept, unused, by the other formats).
    const TPalette& Palette() const { return palette_; }
    TPalette& Palette() { return palette_; }
    void SetPalette(const TPalette& palette) { palette_ = palette; }

    // Red, green, blue of pixel (x, y), whatever the format (palette looked
    // up for pf8bit). For tests and slow paths, not for inner loops.
    TPaletteEntry PixelColor(int x, int y) const;

private:
    void Reallocate();

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::pf24bit;
    std::vector<uint8_t> pixels_;
    TPalette palette_{};
};

} // namespace formats
