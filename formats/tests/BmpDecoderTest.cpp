// BMP and packed-DIB decoding: both row orders, palettes, padding, 32-bit
// pixels, valid variants that are not read named as such, and every kind of
// damaged input ending in "Bitmap image is not valid".
#include "formats/BmpDecoder.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace formats;
using namespace platform;

namespace {

// Checks the decoder against bitmaps built in memory, so the expected pixels are known without
// sample files. Pictures from the two pattern makers are encoded with EncodeBmp or, for 32-bit
// pixels, with the hand-written Encode32, then decoded and compared with their source. The failure
// tests overwrite header fields of such a file, or cut it short, and compare the text of the
// exception. The patched offsets count from the start of a file with a 14-byte file header and a
// 40-byte info header, so they depend on the encoder keeping that layout.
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

// Byte i of row y is y * 50 + i, so a swapped row or channel changes the result: pixel (1, 2)
// holds B 103, G 104, R 105.
TBitmap Colour(int w, int h)
{
    TBitmap b(w, h, TPixelFormat::pf24bit);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            b.ScanLine(y)[i] = uint8_t(y * 50 + i);
    return b;
}

// Stores v low byte first, as BMP header fields are, whatever the byte order of the machine:
// uint32_t(-4) becomes FC FF FF FF. The vector is not grown, so at + 4 must not exceed its size.
void Put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

// Sizes and format are compared first because the row loop relies on both bitmaps having the same
// shape. A failed ASSERT leaves this helper but not the calling test, which goes on with its next
// statement.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b)
{
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowStride())) << "row " << y;
}

// Another exception type than platform::Exception is not caught here and fails the test in
// GoogleTest itself. The whole text is compared, so rewording a decoder message means changing it
// here too.
void ExpectRefused(const std::vector<uint8_t>& bytes, const char* what, const char* message)
{
    try {
        DecodeBmp(bytes.data(), bytes.size());
        ADD_FAILURE() << what << ": decoded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), message) << what;
    }
}

void ExpectInvalid(const std::vector<uint8_t>& bytes, const char* what)
{
    ExpectRefused(bytes, what, "Bitmap image is not valid");
}

// A 32-bit BMP of `colour` (pf24bit): a `headerSize`-byte info header,
// `compression` 0 (B, G, R, X) or 3 with the masks given (red, green,
// blue), bottom-up rows.
std::vector<uint8_t> Encode32(const TBitmap& colour, uint32_t headerSize, uint32_t compression,
                              const uint32_t masks[3])
{
    const int w = colour.Width(), h = colour.Height();
    // A 40-byte header has no room for masks, so 12 bytes follow it and the pixels start at 14 +
    // 40 + 12 = 66. With a 56-byte header the masks lie inside and the pixels start at 70.
    const bool masksAfterHeader = compression == 3 && headerSize == 40;
    const uint32_t pixelOffset = 14 + headerSize + (masksAfterHeader ? 12 : 0);
    // The zero fill also sets the header fields that are not written below. Rows of 4-byte pixels
    // need no padding.
    std::vector<uint8_t> bytes(pixelOffset + std::size_t(w) * h * 4, 0);
    bytes[0] = 'B', bytes[1] = 'M';
    Put32(bytes, 2, uint32_t(bytes.size()));
    Put32(bytes, 10, pixelOffset);
    Put32(bytes, 14, headerSize);
    Put32(bytes, 18, uint32_t(w));
    Put32(bytes, 22, uint32_t(h));
    bytes[26] = 1;
    bytes[28] = 32;
    Put32(bytes, 30, compression);
    // Offset 54 serves both layouts: it is the first byte after a 40-byte header and also the
    // place of the red mask inside a longer one.
    if (compression == 3)
        for (int i = 0; i < 3; ++i)
            Put32(bytes, 14 + 40 + 4 * i, masks[i]);
    // y counts rows in file order, so file row 0 takes the bottom picture row, h - 1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = colour.ScanLine(h - 1 - y) + 3 * x;
            uint32_t v = 0;
            int shift[3] = {16, 8, 0};
            // Finds the byte position of a colour from its mask: 0x00FF0000 stops at shift 16.
            // Each mask must be 0xFF moved by 0, 8, 16 or 24 bits, because the loop ends only on a
            // match.
            for (int c = 0; c < 3; ++c) // red, green, blue
                if (compression == 3)
                    for (shift[c] = 0; masks[c] != 0xFFu << shift[c]; shift[c] += 8) {
                    }
            v = uint32_t(p[2]) << shift[0] | uint32_t(p[1]) << shift[1] | uint32_t(p[0]) << shift[2];
            // Without masks the fourth byte is filled with 0xAA, so a decoder that let it leak
            // into the colours would fail the comparison.
            Put32(bytes, pixelOffset + (std::size_t(y) * w + x) * 4, v | (compression == 0 ? 0xAAu << 24 : 0));
        }
    return bytes;
}

} // namespace

TEST(BmpDecoder, RoundTripsBothFormatsWithRowPadding)
{
    // Widths 3 and 5 need row padding in the file.
    const TBitmap indexed = Indexed(5, 3);
    const std::vector<uint8_t> file8 = EncodeBmp(indexed);
    // Rows of 5 pixels are padded to 8 bytes, and the palette takes 256 entries of 4 bytes.
    EXPECT_EQ(file8.size(), 14u + 40 + 1024 + 8 * 3);
    const TBitmap decoded8 = DecodeBmp(file8.data(), file8.size());
    ExpectSamePixels(decoded8, indexed);
    EXPECT_EQ(decoded8.Palette(), indexed.Palette());
    // Picture row 0 holds 0, 1, 2 and so on; had the rows been flipped, this pixel would be 2 * 16
    // + 1 = 33.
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
    // Three pixels take 9 bytes, rounded up to 12. The copy below replaces those 9 and leaves the
    // 3 padding bytes as they were.
    const std::size_t stride = 12, offset = 54;
    for (int y = 0; y < 4; ++y)
        std::memcpy(&file[offset + y * stride], colour.ScanLine(y), 9);
    ExpectSamePixels(DecodeBmp(file.data(), file.size()), colour);

    // A two-colour palette: the pixels follow it directly; the other entries
    // read as black.
    std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0};
    // The 16 bytes above give header size 40, width 2, height 1, one plane and 8 bits; the zeros
    // added here mean no compression.
    dib.resize(40, 0);
    // With two colours the pixel row starts at 40 + 2 * 4 = 48, not behind a full 1024-byte
    // palette.
    dib[32] = 2; // colours used
    const uint8_t palette[8] = {10, 20, 30, 0, 40, 50, 60, 0};
    dib.insert(dib.end(), palette, palette + 8);
    // Two pixels with the indices 1 and 0, then two bytes of padding.
    const uint8_t row[4] = {1, 0, 0, 0};
    dib.insert(dib.end(), row, row + 4);
    const TBitmap small = DecodeDib(dib.data(), dib.size());
    // Index 1 is stored as B 40, G 50, R 60, while TPaletteEntry lists red first.
    EXPECT_EQ(small.PixelColor(0, 0), (TPaletteEntry{60, 50, 40, 0}));
    EXPECT_EQ(small.PixelColor(1, 0), (TPaletteEntry{30, 20, 10, 0}));
    EXPECT_EQ(small.Palette()[2], (TPaletteEntry{}));
}

TEST(BmpDecoder, ThirtyTwoBitPixelsAreReadAsTwentyFour)
{
    const TBitmap colour = Colour(3, 2);
    const uint32_t standard[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    const uint32_t reversed[3] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u};
    // Here the lowest byte is the one outside the masks, so red sits at shift 24 and blue at shift
    // 8.
    const uint32_t high[3] = {0xFF000000u, 0x00FF0000u, 0x0000FF00u};
    const struct {
        const char* name;
        uint32_t headerSize, compression;
        const uint32_t* masks;
    } cases[] = {
        {"BI_RGB, 40-byte header", 40, 0, standard},
        {"BI_RGB, 124-byte header", 124, 0, standard},
        {"bit fields after a 40-byte header", 40, 3, standard},
        {"bit fields in a 108-byte header, red low", 108, 3, reversed},
        {"bit fields in a 56-byte header, alpha low", 56, 3, high},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The masks are not used when compression is 0; those cases pass the standard set just to
        // fill the field.
        const std::vector<uint8_t> file = Encode32(colour, c.headerSize, c.compression, c.masks);
        ExpectSamePixels(DecodeBmp(file.data(), file.size()), colour);
    }
}

TEST(BmpDecoder, ValidVariantsThatAreNotReadAreNamed)
{
    const std::vector<uint8_t> good = EncodeBmp(Colour(3, 4));
    // Encode32 needs whole-byte masks to build the file, so the unusual red mask is patched in
    // afterwards, at offset 54.
    const uint32_t odd[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    std::vector<uint8_t> masked = Encode32(Colour(2, 2), 40, 3, odd);
    Put32(masked, 54, 0x00FFFF00u); // a 16-bit-wide red mask
    ExpectRefused(masked, "other masks", "32-bit bitmaps with other than 8-bit colour masks are not supported");
    const struct {
        const char* what;
        std::size_t at;
        uint32_t value;
        // Number of low bytes of value to write. The bit depth at 28 takes two, since the
        // compression field starts right after it at 30.
        int bytes;
        const char* message;
    } cases[] = {
        {"RLE8", 30, 1, 4, "RLE-compressed bitmaps are not supported"},
        {"RLE4", 30, 2, 4, "RLE-compressed bitmaps are not supported"},
        {"JPEG inside", 30, 4, 4, "JPEG-compressed bitmaps are not supported"},
        {"PNG inside", 30, 5, 4, "PNG-compressed bitmaps are not supported"},
        {"4 bits per pixel", 28, 4, 2, "4-bit bitmaps are not supported (8, 24 and 32 bits are)"},
        {"16 bits per pixel", 28, 16, 2, "16-bit bitmaps are not supported (8, 24 and 32 bits are)"},
        {"OS/2 header", 14, 12, 4, "OS/2 bitmaps are not supported"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < c.bytes; ++i)
            bytes[c.at + i] = uint8_t(c.value >> (8 * i));
        ExpectRefused(bytes, c.what, c.message);
    }
}

TEST(BmpDecoder, DamagedFilesAreRejected)
{
    // This file has 54 + 4 * 12 = 102 bytes, and its last pixel ends at byte 99. The truncation
    // loop below therefore stops at size 98: longer cuts lose nothing but row padding.
    const std::vector<uint8_t> good = EncodeBmp(Colour(3, 4));
    struct Case {
        const char* what;
        std::size_t at;
        uint32_t value;
        int bytes;
    };
    // The most negative height is listed because its absolute value does not fit in 32 signed
    // bits, and the huge sizes because width times height can overflow.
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
        {"7 bits per pixel", 28, 7, 2},
        {"unknown compression", 30, 9, 4},
        {"bit fields on 24-bit pixels", 30, 3, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < c.bytes; ++i)
            bytes[c.at + i] = uint8_t(c.value >> (8 * i));
        ExpectInvalid(bytes, c.what);
    }

    std::vector<uint8_t> indexed = EncodeBmp(Indexed(2, 2));
    // Offset 46 is the colours-used field, 14 + 32; an 8-bit picture can address at most 256
    // entries.
    Put32(indexed, 46, 257);
    ExpectInvalid(indexed, "more than 256 colours");

    // Every truncation of a valid file, down to nothing.
    for (std::size_t size = 0; size < good.size() - 3; ++size)
        ExpectInvalid(std::vector<uint8_t>(good.begin(), good.begin() + size), "truncated");
    EXPECT_THROW(DecodeBmp(nullptr, 0), Exception);
    // Skips the file header and passes 39 bytes, one fewer than the info header needs.
    EXPECT_THROW(DecodeDib(good.data() + 14, 39), Exception);
}
