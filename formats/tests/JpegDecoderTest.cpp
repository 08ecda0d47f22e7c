// JPEG decoding: colour order and orientation of decoded pixels, greyscale,
// baseline and progressive headers, and damaged input ending in
// "JPEG error #<libjpeg message code>: <libjpeg's text>" without any crash.
#include "platform/Exception.h"
#include "formats/JpegDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

using namespace formats;
using namespace platform;

namespace {

// A 16 x 16 test image: red top half, blue bottom half; or mid grey; or,
// with `cmyk`, the same colours as CMYK.
std::vector<uint8_t> Encode(bool progressive, bool grey, bool cmyk = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = grey ? 1 : cmyk ? 4 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    uint8_t row[16 * 4];
    while (cinfo.next_scanline < 16) {
        const bool top = cinfo.next_scanline < 8;
        for (int x = 0; x < 16; ++x) {
            if (grey) {
                row[x] = 128;
            } else if (cmyk) {
                row[4 * x + 0] = top ? 0 : 255;
                row[4 * x + 1] = 255;
                row[4 * x + 2] = top ? 255 : 0;
                row[4 * x + 3] = 30;
            } else {
                row[3 * x + 0] = top ? 220 : 0;
                row[3 * x + 1] = 0;
                row[3 * x + 2] = top ? 0 : 200;
            }
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// The start of every message for `code`; libjpeg's text follows.
std::string Message(int code) { return "JPEG error #" + std::to_string(code) + ": "; }

// True when `result` is the message for `code` with some text after it.
bool IsMessage(const std::string& result, int code)
{
    return result.rfind(Message(code), 0) == 0 && result.size() > Message(code).size();
}

// The exception's message, or "decoded" when there was none.
std::string DecodeResult(const std::vector<uint8_t>& bytes)
{
    try {
        DecodeJpeg(bytes.data(), bytes.size());
        return "decoded";
    } catch (const Exception& e) {
        return e.what();
    }
}

} // namespace

TEST(JpegDecoder, DecodesColourTopRowFirstAsBgr)
{
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> file = Encode(progressive, false);
        const TJpegInfo info = ReadJpegInfo(file.data(), file.size());
        EXPECT_EQ(info.Progressive, progressive);
        EXPECT_EQ(info.Components, 3);
        EXPECT_EQ(info.Width, 16);

        const TBitmap bitmap = DecodeJpeg(file.data(), file.size());
        ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        ASSERT_EQ(bitmap.Height(), 16);
        const TPaletteEntry top = bitmap.PixelColor(3, 1), bottom = bitmap.PixelColor(3, 14);
        EXPECT_NEAR(top.peRed, 220, 4);
        EXPECT_NEAR(top.peBlue, 0, 4);
        EXPECT_NEAR(bottom.peRed, 0, 4);
        EXPECT_NEAR(bottom.peBlue, 200, 4);
        EXPECT_EQ(bitmap.ScanLine(14)[0], bottom.peBlue) << "bytes are B, G, R";
    }
}

TEST(JpegDecoder, GreyscaleGivesAnIdentityGreyBitmap)
{
    const std::vector<uint8_t> file = Encode(false, true);
    const TBitmap bitmap = DecodeJpeg(file.data(), file.size());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Palette(), GreyPalette());
    EXPECT_NEAR(bitmap.ScanLine(5)[5], 128, 1);
}

TEST(JpegDecoder, ErrorsCarryLibjpegsMessageCodeAndText)
{
    EXPECT_EQ(DecodeResult({}), Message(JERR_INPUT_EMPTY) + "Empty input file");
    EXPECT_EQ(DecodeResult({'B', 'M', 0, 0}), Message(JERR_NO_SOI) + "Not a JPEG file: starts with 0x42 0x4d");
    EXPECT_THROW(ReadJpegInfo(nullptr, 0), Exception);
    const std::vector<uint8_t> cmyk = Encode(false, false, true);
    EXPECT_EQ(ReadJpegInfo(cmyk.data(), cmyk.size()).Components, 4);
    EXPECT_EQ(DecodeResult(cmyk), Message(JERR_CONVERSION_NOTIMPL) +
                                      "Unsupported color conversion request (CMYK pictures are not supported)");

    const std::vector<uint8_t> file = Encode(true, false);
    // Cut inside the headers, inside the first scan and just before the end.
    for (std::size_t size : {std::size_t(2), std::size_t(40), file.size() / 2, file.size() - 2})
        EXPECT_TRUE(IsMessage(DecodeResult(std::vector<uint8_t>(file.begin(), file.begin() + size)), JERR_INPUT_EOF))
            << "cut at " << size;
}

TEST(JpegDecoder, DamagedStreamsFailCleanly)
{
    // Every truncation and a damaged byte at every position: each either
    // decodes to a full picture or fails with a JPEG error; the sanitizer
    // builds catch any read outside the data.
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> file = Encode(progressive, false);
        for (std::size_t size = 0; size < file.size(); ++size) {
            const std::string result = DecodeResult(std::vector<uint8_t>(file.begin(), file.begin() + size));
            ASSERT_EQ(result.rfind("JPEG error #", 0), 0u) << "cut at " << size << ": " << result;
            ASSERT_NE(result.find(": "), std::string::npos) << "no text: " << result;
        }
        for (std::size_t at = 0; at < file.size(); ++at) {
            std::vector<uint8_t> damaged = file;
            damaged[at] ^= 0x5A;
            const std::string result = DecodeResult(damaged);
            ASSERT_TRUE(result == "decoded" || result.rfind("JPEG error #", 0) == 0) << at << ": " << result;
        }
    }
}

TEST(JpegDecoder, HugeDimensionsAreRefusedBeforeAllocating)
{
    std::vector<uint8_t> file = Encode(false, false);
    // Patch the frame header (SOF0) to claim 60000 x 60000 pixels.
    for (std::size_t i = 0; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = 0xEA;
            file[i + 6] = 0x60;
            file[i + 7] = 0xEA;
            file[i + 8] = 0x60;
            break;
        }
    EXPECT_EQ(ReadJpegInfo(file.data(), file.size()).Width, 60000);
    EXPECT_EQ(DecodeResult(file), Message(JERR_IMAGE_TOO_BIG) +
                                      "picture of 60000 x 60000 pixels is larger than the limit of 33554432 pixels");
}
