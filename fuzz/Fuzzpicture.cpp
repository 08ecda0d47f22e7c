// Fuzz target: picture files through the program's own entry points, with
// their limits: a texture (CheckPictureSize, then DecodePicture, whatever
// the format) and a height map (ReadPictureHeights, which checks its own
// limit first). Any input must decode or raise platform::Exception, within
// the fuzzer's memory limit: a header may declare any size, and what it
// declares is checked before anything is allocated for it.
//
// Before fuzzing, one oversized header of every picture format (PNG, BMP,
// JPEG, each declaring far more pixels than the limits) is checked to be
// refused by its size, with the limit's message, on both paths.
#include "formats/PictureFile.h"
#include "heightdata/PictureHeightReader.h"
#include "platform/Exception.h"

#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Put32BigEndian(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A grey 8-bit PNG's signature and IHDR chunk (with its CRC) declaring
// width x height, followed by an empty IDAT and IEND.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    Put32BigEndian(b, 16, width);
    Put32BigEndian(b, 20, height);
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    Put32BigEndian(b, 29, crc ^ 0xFFFFFFFFu);
    const uint8_t tail[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    b.insert(b.end(), tail, tail + sizeof tail);
    return b;
}

// A BMP file header and 40-byte info header declaring width x height
// 24-bit pixels, with no pixels after it.
std::vector<uint8_t> BmpHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B', b[1] = 'M', b[10] = 54, b[14] = 40, b[26] = 1, b[28] = 24;
    for (int i = 0; i < 4; ++i) {
        b[18 + std::size_t(i)] = uint8_t(width >> (8 * i));
        b[22 + std::size_t(i)] = uint8_t(height >> (8 * i));
    }
    return b;
}

// A real 8 x 8 grey JPEG whose frame header is then made to declare
// side x side pixels.
std::vector<uint8_t> JpegDeclaring(uint16_t side)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = cinfo.image_height = 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    uint8_t row[8] = {};
    while (cinfo.next_scanline < 8) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> b(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    for (std::size_t i = 0; i + 8 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = b[i + 7] = uint8_t(side >> 8);
            b[i + 6] = b[i + 8] = uint8_t(side);
            break;
        }
    return b;
}

// Traps unless `run` throws the limit's message.
template <typename Run>
void ExpectRefusedBySize(const char* what, Run run)
{
    try {
        run();
    } catch (const platform::Exception& e) {
        if (std::string(e.what()).find("is larger than the limit of") != std::string::npos)
            return;
        std::fprintf(stderr, "%s: refused with another message: %s\n", what, e.what());
        __builtin_trap();
    }
    std::fprintf(stderr, "%s: not refused\n", what);
    __builtin_trap();
}

void Decode(const uint8_t* data, std::size_t size)
{
    formats::CheckPictureSize(data, size, formats::cMaxPicturePixels);
    formats::DecodePicture(data, size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::vector<uint8_t> oversized[] = {PngHeader(60000, 60000), BmpHeader(60000, 60000), JpegDeclaring(60000)};
    for (const std::vector<uint8_t>& b : oversized) {
        const formats::TPictureFormat format = formats::SniffPictureFormat(b.data(), b.size());
        if (format == formats::TPictureFormat::Unknown)
            __builtin_trap();
        ExpectRefusedBySize("texture", [&] { Decode(b.data(), b.size()); });
        ExpectRefusedBySize("height map", [&] { heightdata::ReadPictureHeights("fuzz", b.data(), b.size(), format); });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        Decode(data, size);
    } catch (const platform::Exception&) {
    }
    const formats::TPictureFormat format = formats::SniffPictureFormat(data, size);
    if (format != formats::TPictureFormat::Unknown) {
        try {
            heightdata::ReadPictureHeights("fuzz", data, size, format);
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
