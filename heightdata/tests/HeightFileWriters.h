// Writers of small height-map files for tests: 16-bit and 8-bit grey PNG,
// RGB PNG, .hgt (big-endian signed) and raw 16-bit, into a byte vector or
// a file.
#pragma once

#include <png.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace heightfiletest {

// `format`: PNG_FORMAT_LINEAR_Y (16-bit grey, `samples` as uint16), PNG_FORMAT_GRAY
// (8-bit grey) or PNG_FORMAT_RGB (8-bit colour) with `bytes`.
inline std::vector<uint8_t> EncodePng(int width, int height, uint32_t format, const void* pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr))
        throw std::runtime_error("png size");
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr))
        throw std::runtime_error(image.message);
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> Png16(int width, int height, const std::vector<uint16_t>& samples)
{
    return EncodePng(width, height, PNG_FORMAT_LINEAR_Y, samples.data());
}

inline std::vector<uint8_t> Hgt(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        const auto v = static_cast<uint16_t>(s);
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v & 0xFF));
    }
    return out;
}

inline std::vector<uint8_t> Raw16(const std::vector<uint16_t>& samples, bool bigEndian)
{
    std::vector<uint8_t> out;
    for (uint16_t v : samples) {
        const uint8_t hi = uint8_t(v >> 8), lo = uint8_t(v & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

} // namespace heightfiletest
