// BMP and packed-DIB decoding with every read checked against the data size,
// and the matching BMP writer.
#include "formats/BmpDecoder.h"

#include "platform/Exception.h"

#include <cstring>

namespace formats {

using platform::Exception;

namespace {

[[noreturn]] void Invalid() { throw Exception(kInvalidBitmapMessage); }

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Decodes the DIB at data[0..size). `pixelOffset` is where the rows start,
// counted from `data`; 0 means right after the palette (packed DIB).
TBitmap DecodeDibAt(const uint8_t* data, std::size_t size, std::size_t pixelOffset)
{
    if (data == nullptr || size < 40)
        Invalid();
    const uint32_t headerSize = U32(data);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        Invalid();
    if (headerSize > size)
        Invalid();
    const int32_t width = int32_t(U32(data + 4));
    const int32_t rawHeight = int32_t(U32(data + 8));
    const uint16_t planes = U16(data + 12);
    const uint16_t bitCount = U16(data + 14);
    const uint32_t compression = U32(data + 16);
    const uint32_t coloursUsed = U32(data + 32);
    if (planes != 1 || compression != 0 /* BI_RGB */ || (bitCount != 8 && bitCount != 24))
        Invalid();
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        Invalid();
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;

    uint32_t paletteCount = 0;
    if (bitCount == 8) {
        paletteCount = coloursUsed == 0 ? 256 : coloursUsed;
        if (paletteCount > 256)
            Invalid();
    }
    const std::size_t paletteOffset = headerSize;
    const std::size_t paletteEnd = paletteOffset + std::size_t(paletteCount) * 4;
    if (paletteEnd > size)
        Invalid();
    if (pixelOffset == 0)
        pixelOffset = paletteEnd;
    if (pixelOffset < paletteEnd || pixelOffset > size)
        Invalid();

    // All sizes in 64 bits: width and height come from the file.
    const uint64_t rowBytes = uint64_t(width) * (bitCount / 8);
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    // The last row may lack its padding.
    const uint64_t needed = stride * uint64_t(height - 1) + rowBytes;
    if (needed > size - pixelOffset)
        Invalid();

    TBitmap bitmap(width, height, bitCount == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    if (bitCount == 8) {
        TPalette palette{};
        for (uint32_t i = 0; i < paletteCount; ++i) {
            const uint8_t* e = data + paletteOffset + std::size_t(i) * 4;
            palette[i] = TPaletteEntry{e[2], e[1], e[0], 0};
        }
        bitmap.SetPalette(palette);
    }
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = data + pixelOffset + std::size_t(stride) * std::size_t(row);
        const int32_t y = topDown ? row : height - 1 - row;
        std::memcpy(bitmap.ScanLine(y), src, std::size_t(rowBytes));
    }
    return bitmap;
}

} // namespace

TBitmap DecodeBmp(const uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < kBmpFileHeaderSize || data[0] != 'B' || data[1] != 'M')
        Invalid();
    const uint32_t pixelOffset = U32(data + 10);
    if (pixelOffset < kBmpFileHeaderSize)
        Invalid();
    return DecodeDibAt(data + kBmpFileHeaderSize, size - kBmpFileHeaderSize, pixelOffset - kBmpFileHeaderSize);
}

TBitmap DecodeDib(const uint8_t* data, std::size_t size)
{
    return DecodeDibAt(data, size, 0);
}

std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    const bool indexed = bitmap.PixelFormat() == TPixelFormat::pf8bit;
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const uint32_t rowBytes = uint32_t(width) * (indexed ? 1 : 3);
    const uint32_t stride = (rowBytes + 3) & ~3u;
    const uint32_t paletteBytes = indexed ? 256 * 4 : 0;
    const uint32_t pixelOffset = 14 + 40 + paletteBytes;
    const uint32_t imageBytes = stride * uint32_t(height);

    std::vector<uint8_t> out;
    out.reserve(pixelOffset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, pixelOffset + imageBytes);
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, indexed ? 8 : 24);
    Put32(out, 0);          // BI_RGB
    Put32(out, imageBytes);
    Put32(out, 2835);       // 72 dots per inch, in pixels per metre
    Put32(out, 2835);
    Put32(out, 0);          // colours used: all 256 (or none)
    Put32(out, 0);
    if (indexed) {
        for (const TPaletteEntry& e : bitmap.Palette()) {
            out.push_back(e.peBlue);
            out.push_back(e.peGreen);
            out.push_back(e.peRed);
            out.push_back(0);
        }
    }
    const int bpp = bitmap.BytesPerPixel();
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = bitmap.ScanLine(y);
        if (indexed || bpp == 3) {
            out.insert(out.end(), row, row + rowBytes);
        } else {
            for (int x = 0; x < width; ++x)
                out.insert(out.end(), row + x * bpp, row + x * bpp + 3);
        }
        out.resize(out.size() + (stride - rowBytes), 0);
    }
    return out;
}

} // namespace formats
