// BMP and packed-DIB decoding with every read checked against the data size,
// and the matching BMP writer.
#include "formats/BmpDecoder.h"

#include "platform/Exception.h"

#include <cstring>
#include <string>

namespace formats {

using platform::Exception;

namespace {

// Turns BMP files and packed DIBs into a TBitmap, and a TBitmap back into a BMP file. DecodeBmp
// checks and skips the file header, DecodeDib has none to skip, and both pass on to DecodeDibAt.
// That function checks header, masks, palette and row extent in this order, each check relying on
// the ones before, and only then allocates and copies pixels. Broken data and known but undecoded
// variants both end in an exception, with different messages. EncodeBmp writes bottom-up rows with
// 8 or 24 bits per pixel.
[[noreturn]] void Invalid() { throw Exception(kInvalidBitmapMessage); }

// Builds the number from single bytes, lowest first, so neither alignment nor the machine's byte
// order matters. The caller must have checked that four bytes are there.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Appends the lowest byte first: 1078, or 0x436, becomes 36 04 00 00.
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

[[noreturn]] void Unsupported(const std::string& what) { throw Exception(what + " are not supported"); }

// Where one colour channel sits in a 32-bit pixel: 8 contiguous bits of
// the mask, at `shift`.
bool ChannelShift(uint32_t mask, int& shift)
{
    // Tries the four byte positions: 0x00FF0000 gives 16, while 0x0000F800 or a zero mask fits
    // none and leaves shift at 32.
    for (shift = 0; shift <= 24; shift += 8)
        if (mask == 0xFFu << shift)
            return true;
    return false;
}

// Decodes the DIB at data[0..size). `pixelOffset` is where the rows start,
// counted from `data`; 0 means right after the palette (packed DIB).
TBitmap DecodeDibAt(const uint8_t* data, std::size_t size, std::size_t pixelOffset)
{
    // Four bytes are enough to read the header size, so a 12-byte OS/2 header can be named as such
    // before the 40-byte minimum is tested.
    if (data == nullptr || size < 4)
        Invalid();
    const uint32_t headerSize = U32(data);
    if (headerSize == 12)
        Unsupported("OS/2 bitmaps");
    if (size < 40)
        Invalid();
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
    if (planes != 1)
        Invalid();
    // Valid variants this reader does not decode are named as such.
    enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5, BI_ALPHABITFIELDS = 6 };
    if (compression == BI_RLE8 || compression == BI_RLE4)
        Unsupported("RLE-compressed bitmaps");
    if (compression == BI_JPEG || compression == BI_PNG)
        Unsupported(compression == BI_JPEG ? "JPEG-compressed bitmaps" : "PNG-compressed bitmaps");
    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
        Invalid();
    if (bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 16)
        throw Exception(std::to_string(bitCount) + "-bit bitmaps are not supported (8, 24 and 32 bits are)");
    if (bitCount != 8 && bitCount != 24 && bitCount != 32)
        Invalid();
    const bool masked = compression != BI_RGB;
    if (masked && bitCount != 32)
        Invalid();
    // INT32_MIN is refused because its negation does not fit in int32_t, and the height is negated
    // below.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        Invalid();
    // A negative height marks rows stored top row first; a positive one means bottom row first.
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;

    // 32-bit pixels: blue, green, red at the masks' places (BI_RGB: B, G, R, X).
    std::size_t paletteOffset = headerSize;
    int redShift = 16, greenShift = 8, blueShift = 0;
    if (masked) {
        // The masks follow a 40-byte header, or sit inside a larger one.
        const std::size_t maskBytes = compression == BI_ALPHABITFIELDS ? 16 : 12;
        const std::size_t masksAt = 40;
        // With a 40-byte header and three masks the palette starts at 52. A larger header already
        // counts its masks in headerSize.
        if (headerSize == 40)
            paletteOffset += maskBytes;
        if (masksAt + maskBytes > size)
            Invalid();
        if (!ChannelShift(U32(data + masksAt), redShift) || !ChannelShift(U32(data + masksAt + 4), greenShift) ||
            !ChannelShift(U32(data + masksAt + 8), blueShift))
            Unsupported("32-bit bitmaps with other than 8-bit colour masks");
    }

    uint32_t paletteCount = 0;
    if (bitCount == 8) {
        // Zero stands for the full 256 entries in an 8-bit picture.
        paletteCount = coloursUsed == 0 ? 256 : coloursUsed;
        if (paletteCount > 256)
            Invalid();
    } else if (coloursUsed <= 256) {
        paletteCount = coloursUsed; // an optional palette before true-colour rows, unused
    } else {
        Invalid();
    }
    const std::size_t paletteEnd = paletteOffset + std::size_t(paletteCount) * 4;
    if (paletteEnd > size)
        Invalid();
    if (pixelOffset == 0)
        pixelOffset = paletteEnd;
    // Rows may not overlap the header or palette. The upper bound also keeps size - pixelOffset
    // from wrapping in the check below.
    if (pixelOffset < paletteEnd || pixelOffset > size)
        Invalid();

    // All sizes in 64 bits: width and height come from the file.
    const uint64_t rowBytes = uint64_t(width) * (bitCount / 8);
    // Rounds up to a multiple of 4: three 24-bit pixels take 9 bytes and a stride of 12.
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    // The last row may lack its padding.
    const uint64_t needed = stride * uint64_t(height - 1) + rowBytes;
    // Two such rows need 12 + 9 = 21 bytes. The sum fits in 64 bits even for the largest width and
    // height, and passing this test ties the allocation below to the amount of data really
    // present.
    if (needed > size - pixelOffset)
        Invalid();

    if (bitCount == 32) {
        // Kept as 24-bit: the fourth byte is padding or an alpha the program
        // does not use.
        TBitmap bitmap(width, height, TPixelFormat::pf24bit);
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* src = data + pixelOffset + std::size_t(stride) * std::size_t(row);
            uint8_t* out = bitmap.ScanLine(topDown ? row : height - 1 - row);
            for (int32_t x = 0; x < width; ++x, src += 4, out += 3) {
                // Each shift brings one channel into the lowest byte and the cast drops the rest.
                // With the default shifts 0x00112233 gives blue 0x33, green 0x22 and red 0x11.
                const uint32_t v = U32(src);
                out[0] = uint8_t(v >> blueShift);
                out[1] = uint8_t(v >> greenShift);
                out[2] = uint8_t(v >> redShift);
            }
        }
        return bitmap;
    }

    TBitmap bitmap(width, height, bitCount == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    if (bitCount == 8) {
        // Entries the file does not supply stay black, so a pixel index beyond paletteCount still
        // finds a colour.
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
        // Copies rowBytes, not stride: the bitmap's rows have no padding, and the last source row
        // may end without any.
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
    // Keeps the subtraction below from wrapping. An offset equal to the header size becomes 0
    // there, which DecodeDibAt takes as right after the palette.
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
    // A 32-bit bitmap is written with 3 bytes per pixel too, losing its fourth byte.
    const uint32_t rowBytes = uint32_t(width) * (indexed ? 1 : 3);
    const uint32_t stride = (rowBytes + 3) & ~3u;
    const uint32_t paletteBytes = indexed ? 256 * 4 : 0;
    // File header, info header and palette: 54 for true colour, 1078 for indexed.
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
    // The positive height declares bottom-up rows, so the row loop below has to run from the last
    // row to the first.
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
        // Adds 0 to 3 zero bytes to reach the stride.
        out.resize(out.size() + (stride - rowBytes), 0);
    }
    return out;
}

} // namespace formats
