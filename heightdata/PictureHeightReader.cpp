// Height maps from pictures: grey PNG samples, or BMP and JPEG grey levels.
#include "heightdata/PictureHeightReader.h"

#include <algorithm>
#include <cmath>

#include "formats/Bitmap.h"
#include "formats/BmpDecoder.h"
#include "formats/JpegDecoder.h"
#include "formats/PngDecoder.h"
#include "platform/Exception.h"
#include "platform/FileName.h"

#include <new>

namespace heightdata {

namespace {

// Grey level of a decoded picture's pixel: the colour's luminance (BT.601
// weights), rounded; exact for grey pixels.
uint8_t GreyAt(const formats::TBitmap& b, const uint8_t* row, int x)
{
    uint8_t r, g, bl;
    // In an 8-bit picture the byte is a palette index, not a level, so even a grey picture has to
    // go through its palette.
    if (b.PixelFormat() == formats::TPixelFormat::pf8bit) {
        const formats::TPaletteEntry& e = b.Palette()[row[x]];
        r = e.peRed, g = e.peGreen, bl = e.peBlue;
    } else {
        // Other pixels store blue first, then green and red; bytes beyond the third are ignored.
        const uint8_t* p = row + std::size_t(x) * std::size_t(b.BytesPerPixel());
        bl = p[0], g = p[1], r = p[2];
    }
    // Equal channels skip the floating-point sum, so a grey level comes back untouched.
    if (r == g && g == bl)
        return r;
    // The weights add up to 1, so the result stays within 0 to 255. Red 100, green 150, blue 200
    // gives 140.75, rounded to 141.
    return static_cast<uint8_t>(std::lrint(0.299 * r + 0.587 * g + 0.114 * bl));
}

std::unique_ptr<THeightFile> ReadGreyPng(const std::string& path, const uint8_t* data, std::size_t size)
{
    int width = 0, height = 0;
    std::vector<int16_t> samples;
    // The decoder sets the size and fills samples already shifted to the signed range, so nothing
    // is converted here, unlike in ReadGreyLevels.
    formats::DecodeGreyPngSigned(data, size, width, height, samples);
    return THeightFile::FromDecoded(path, THeightFileFormat::Png, width, height, std::move(samples));
}

std::unique_ptr<THeightFile> ReadGreyLevels(const std::string& path, const uint8_t* data, std::size_t size,
                                            bool bmp)
{
    const formats::TBitmap picture = bmp ? formats::DecodeBmp(data, size) : formats::DecodeJpeg(data, size);
    const int w = picture.Width(), h = picture.Height();
    // This runs before the sample vector is sized from w and h. The message carries no file name
    // because ReadPictureHeights puts it in front.
    if (picture.Empty() || w > THeightFile::cMaxSide || h > THeightFile::cMaxSide)
        throw platform::Exception("picture size " + std::to_string(w) + " x " + std::to_string(h) +
                                  " is out of range (1 to 65536 each)");
    std::vector<int16_t> samples(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = picture.ScanLine(y);
        int16_t* out = samples.data() + std::size_t(y) * std::size_t(w);
        // Multiplying by 257 stretches 0..255 over exactly 0..65535 before the shift: 0 becomes
        // -32768, 128 becomes 32896 - 32768 = 128, and 255 becomes 32767.
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<int16_t>(int32_t(GreyAt(picture, row, x)) * 257 - 32768);
    }
    return THeightFile::FromDecoded(path, bmp ? THeightFileFormat::Bmp : THeightFileFormat::Jpeg, w, h,
                                    std::move(samples));
}

} // namespace

std::unique_ptr<THeightFile> ReadPictureHeights(const std::string& path, const uint8_t* data, std::size_t size,
                                                formats::TPictureFormat format)
{
    const std::string name = platform::EscapedFileName(path);
    try {
        // This limits the total number of samples; the limit on each side of a BMP or JPEG is
        // checked in ReadGreyLevels, once the picture is decoded.
        formats::CheckPictureSize(data, size, cMaxPictureHeightSamples);
        switch (format) {
        case formats::TPictureFormat::Png:
            return ReadGreyPng(path, data, size);
        case formats::TPictureFormat::Bmp:
        case formats::TPictureFormat::Jpeg:
            return ReadGreyLevels(path, data, size, format == formats::TPictureFormat::Bmp);
        // Unknown leaves the switch and reaches the assertion below the handlers, so that failure
        // is not given the file name.
        case formats::TPictureFormat::Unknown:
            break;
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory while decoding or while building the samples ends up here, so the
        // caller sees it as a platform::Exception like other read failures.
        throw platform::Exception(name + ": not enough memory to read the height map");
    } catch (const platform::Exception& e) {
        // Helpers and decoders throw bare messages; the escaped name is added once, here, so they
        // should not add it themselves.
        throw platform::Exception(name + ": " + e.what());
    }
    platform::Assert(false, "ReadPictureHeights: not a picture format");
    return nullptr;
}

} // namespace heightdata
