// PNG output with libpng's write API; errors come back through setjmp.
#include "formats/PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/Exception.h"

namespace formats {

using platform::Exception;

namespace {

// libpng's errors and warnings stay off the terminal: an error keeps the
// system's reason of the write that failed (errno, 0 for none) and jumps
// back; the message is ours, one line.
void OnPngError(png_structp png, png_const_charp)
{
    *static_cast<int*>(png_get_error_ptr(png)) = errno;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

} // namespace

void WritePng(std::FILE* file, const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    int writeError = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writeError, &OnPngError, &OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        throw Exception("libpng could not start");
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(rgb.data() + std::size_t(y) * std::size_t(width) * 3);
    // libpng reports its errors by jumping back here; nothing with a
    // destructor is created between setjmp and the write calls.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Exception("Cannot write PNG file " + name + (writeError != 0 ? std::string(": ") + std::strerror(writeError) : ""));
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The fastest deflate: a screenshot is taken between two frames of the
    // fly-through, and the file is only a fifth larger than at the default.
    png_set_compression_level(png, Z_BEST_SPEED);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A full disk shows only when the buffered bytes go out.
    if (std::fflush(file) != 0 || std::ferror(file))
        throw Exception("Cannot write PNG file " + name + ": " + std::strerror(errno));
}

void WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        throw Exception("Cannot create file " + path + ": " + std::strerror(errno));
    WritePng(file.get(), path, width, height, rgb);
}

} // namespace formats
