// Reads a PNG back for the tests: its size and its pixels as 8-bit RGB,
// the top row first (libpng's simplified API).
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testpng {

struct Picture {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

inline Picture Read(const std::string& path)
{
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr))
        return p;
    p.ok = true;
    p.width = int(image.width);
    p.height = int(image.height);
    return p;
}

} // namespace testpng
