// BMP and packed-DIB decoding: both row orders, palettes, padding, and every
// kind of damaged input ending in "Bitmap image is not valid".
#include "formats/BmpDecoder.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace formats;
using namespace platform;

namespace {

TBitmap Indexed(int w, int h)
{
    TBitmap b(w, h, TPixelFormat::pf8bit);
    TPalette palette{};
    for (int i = 0; i < 256; ++i)
        palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    b.SetPalette(palette);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.ScanLine(y)[x] = uint8_t(y * 16 + x);
    return b;
}

TBitmap Colour(int w, int h)
{
    TBitmap b(w, h, TPixelFormat::pf24bit);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            b.ScanLine(y)[i] = uint8_t(y * 50 + i);
    return b;
}

void Put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

void ExpectSamePixels(const TBitmap& a, const TBitmap& b)
{
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowStride())) << "row " << y;
}

void ExpectInvalid(const std::vector<uint8_t>& bytes, const char* what)
{
    try {
        DecodeBmp(bytes.data(), bytes.size());
        ADD_FAILURE() << what << ": decoded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Bitmap image is not valid") << what;
    }
}

} // namespace

TEST(BmpDecoder, RoundTripsBothFormatsWithRowPadding)
{
    // Widths 3 and 5 need row padding in the file.
    const TBitmap indexed = Indexed(5, 3);
    const std::vector<uint8_t> file8 = EncodeBmp(indexed);
    EXPECT_EQ(file8.size(), 14u + 40 + 1024 + 8 * 3);
    const TBitmap decoded8 = DecodeBmp(file8.data(), file8.size());
    ExpectSamePixels(decoded8, indexed);
    EXPECT_EQ(decoded8.Palette(), indexed.Palette());
    EXPECT_EQ(decoded8.ScanLine(0)[1], 1) << "top row stays on top";

    const TBitmap colour = Colour(3, 4);
    const std::vector<uint8_t> file24 = EncodeBmp(colour);
    ExpectSamePixels(DecodeBmp(file24.data(), file24.size()), colour);
    // The same DIB without its file header.
    ExpectSamePixels(DecodeDib(file24.data() + kBmpFileHeaderSize, file24.size() - kBmpFileHeaderSize), colour);
}

TEST(BmpDecoder, TopDownRowsAndShortPalettes)
{
    const TBitmap colour = Colour(3, 4);
    std::vector<uint8_t> file = EncodeBmp(colour);
    // Rewrite as a top-down DIB: negative height, rows in picture order.
    Put32(file, 22, uint32_t(-4));
    const std::size_t stride = 12, offset = 54;
    for (int y = 0; y < 4; ++y)
        std::memcpy(&file[offset + y * stride], colour.ScanLine(y), 9);
    ExpectSamePixels(DecodeBmp(file.data(), file.size()), colour);

    // A two-colour palette: the pixels follow it directly; the other entries
    // read as black.
    std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0};
    dib.resize(40, 0);
    dib[32] = 2; // colours used
    const uint8_t palette[8] = {10, 20, 30, 0, 40, 50, 60, 0};
    dib.insert(dib.end(), palette, palette + 8);
    const uint8_t row[4] = {1, 0, 0, 0};
    dib.insert(dib.end(), row, row + 4);
    const TBitmap small = DecodeDib(dib.data(), dib.size());
    EXPECT_EQ(small.PixelColor(0, 0), (TPaletteEntry{60, 50, 40, 0}));
    EXPECT_EQ(small.PixelColor(1, 0), (TPaletteEntry{30, 20, 10, 0}));
    EXPECT_EQ(small.Palette()[2], (TPaletteEntry{}));
}

TEST(BmpDecoder, DamagedFilesAreRejected)
{
    const std::vector<uint8_t> good = EncodeBmp(Colour(3, 4));
    struct Case {
        const char* what;
        std::size_t at;
        uint32_t value;
        int bytes;
    };
    const Case cases[] = {
        {"magic", 0, 'X', 1},
        {"pixel offset past the end", 10, 5000, 4},
        {"pixel offset inside the header", 10, 20, 4},
        {"unknown header size", 14, 64, 4},
        {"zero width", 18, 0, 4},
        {"negative width", 18, uint32_t(-3), 4},
        {"zero height", 22, 0, 4},
        {"most negative height", 22, 0x80000000u, 4},
        {"huge width", 18, 0x7FFFFFFFu, 4},
        {"huge height", 22, 0x7FFFFFFFu, 4},
        {"two planes", 26, 2, 2},
        {"16 bits per pixel", 28, 16, 2},
        {"compressed", 30, 1, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < c.bytes; ++i)
            bytes[c.at + i] = uint8_t(c.value >> (8 * i));
        ExpectInvalid(bytes, c.what);
    }

    std::vector<uint8_t> indexed = EncodeBmp(Indexed(2, 2));
    Put32(indexed, 46, 257);
    ExpectInvalid(indexed, "more than 256 colours");

    // Every truncation of a valid file, down to nothing.
    for (std::size_t size = 0; size < good.size() - 3; ++size)
        ExpectInvalid(std::vector<uint8_t>(good.begin(), good.begin() + size), "truncated");
    EXPECT_THROW(DecodeBmp(nullptr, 0), Exception);
    EXPECT_THROW(DecodeDib(good.data() + 14, 39), Exception);
}
