// DecodeGreyPng through libpng's reading API, from memory. libpng reports
// errors by longjmp; the jump lands in ReadGrey, which owns nothing with a
// destructor, and the message is turned into an exception after the jump.
#include "formats/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/Bitmap.h"
#include "platform/Exception.h"

namespace formats {

using platform::Exception;

namespace {

// Deflate cannot shrink data by more than about 1032 : 1, so a file claims
// more samples than it can hold when its rows (with their filter bytes)
// exceed this many times its size.
constexpr double cMaxDeflateRatio = 1040.0;

struct TReadState {
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
    char message[160];
    // Row table of the sample read, held here (in memory, not in a register
    // that longjmp would leave stale) so the error path can free it.
    png_bytep* rows;
};

void OnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<TReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<TReadState*>(png_get_io_ptr(png));
    if (length > state->size - state->position)
        png_error(png, "truncated file");
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
}

const char* ColourTypeName(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: return "palette colour";
    case PNG_COLOR_TYPE_RGB: return "RGB colour";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA colour";
    default: return "colour";
    }
}

enum class TStep { Ok, LibpngError, NotGrey, BadSize, TooLarge };

// Reads the header into `image`, checks it, then (with `rows` sized by the
// caller on a second call) the samples. Only plain data lives across the
// setjmp.
TStep ReadGrey(TReadState& state, TGreyImage16& image, int& colourType, uint16_t* samples)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!png)
        throw Exception("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw Exception("out of memory");
    }
    state.rows = nullptr;
    TStep result = TStep::Ok;
    if (setjmp(png_jmpbuf(png))) {
        delete[] state.rows;
        state.rows = nullptr;
        png_destroy_read_struct(&png, &info, nullptr);
        return TStep::LibpngError;
    }
    png_set_user_limits(png, kMaxGreyPngSide, kMaxGreyPngSide);
    png_set_read_fn(png, &state, OnRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    colourType = png_get_color_type(png, info);
    if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_GRAY_ALPHA) {
        result = TStep::NotGrey;
    } else if (width == 0 || height == 0 || width > kMaxGreyPngSide || height > kMaxGreyPngSide) {
        result = TStep::BadSize;
    } else {
        image.Width = static_cast<int>(width);
        image.Height = static_cast<int>(height);
        image.FileBitDepth = depth;
        const double rowBytes = (double(width) * (colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1) * depth + 7) / 8;
        if (double(height) * (rowBytes + 1) > cMaxDeflateRatio * double(state.size))
            result = TStep::TooLarge;
    }
    if (result == TStep::Ok && samples) {
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (depth < 16)
            png_set_expand_16(png); // repeats the byte: g -> g * 257
        if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_strip_alpha(png);
        png_set_swap(png); // native (little-endian) 16-bit words
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        state.rows = new png_bytep[height];
        for (png_uint_32 y = 0; y < height; ++y)
            state.rows[y] = reinterpret_cast<png_bytep>(samples + std::size_t(y) * width);
        png_read_image(png, state.rows);
        png_read_end(png, nullptr);
        delete[] state.rows;
        state.rows = nullptr;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

} // namespace

bool IsPng(const uint8_t* data, std::size_t size)
{
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

namespace {

// Decodes into the samples `allocate(width, height)` gives (width * height
// words): one buffer, no second copy.
template <typename Allocate>
void DecodeGreyInto(const uint8_t* data, std::size_t size, TGreyImage16& image, Allocate allocate)
{
    if (!IsPng(data, size))
        throw Exception("not a PNG file");
    TReadState state{data, size, 0, {}, nullptr};
    int colourType = 0;
    auto check = [&](TStep step) {
        switch (step) {
        case TStep::Ok: return;
        case TStep::LibpngError: throw Exception(std::string("damaged PNG: ") + state.message);
        case TStep::NotGrey: throw Exception(std::string("PNG is not greyscale (") + ColourTypeName(colourType) + ")");
        case TStep::BadSize:
            throw Exception("PNG size " + std::to_string(image.Width) + " x " + std::to_string(image.Height) +
                            " is out of range (1 to 65536 each)");
        case TStep::TooLarge:
            throw Exception("PNG claims " + std::to_string(image.Width) + " x " + std::to_string(image.Height) +
                            " samples, more than its data can hold (truncated?)");
        }
    };
    check(ReadGrey(state, image, colourType, nullptr));
    uint16_t* samples = allocate(image.Width, image.Height);
    state.position = 0;
    check(ReadGrey(state, image, colourType, samples));
}

} // namespace

TGreyImage16 DecodeGreyPng(const uint8_t* data, std::size_t size)
{
    TGreyImage16 image;
    DecodeGreyInto(data, size, image, [&](int w, int h) {
        image.Samples.resize(std::size_t(w) * std::size_t(h));
        return image.Samples.data();
    });
    return image;
}

void DecodeGreyPngSigned(const uint8_t* data, std::size_t size, int& width, int& height,
                         std::vector<int16_t>& samples)
{
    TGreyImage16 image;
    DecodeGreyInto(data, size, image, [&](int w, int h) {
        samples.assign(std::size_t(w) * std::size_t(h), 0);
        // Signed and unsigned 16-bit words may alias each other.
        return reinterpret_cast<uint16_t*>(samples.data());
    });
    // v - 32768 as a 16-bit pattern is v xor 0x8000.
    for (int16_t& s : samples)
        s = static_cast<int16_t>(static_cast<uint16_t>(s) ^ 0x8000u);
    width = image.Width;
    height = image.Height;
}

} // namespace formats

namespace formats {

TBitmap DecodePngPicture(const uint8_t* data, std::size_t size)
{
    if (!IsPng(data, size))
        throw Exception("not a PNG file");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        throw Exception(std::string("damaged PNG: ") + image.message);
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngPictureSide ||
        image.height > kMaxPngPictureSide) {
        const std::string sizeText = std::to_string(image.width) + " x " + std::to_string(image.height);
        png_image_free(&image);
        throw Exception("PNG size " + sizeText + " is out of range (1 to 16384 each)");
    }
    if (double(image.height) * (double(PNG_IMAGE_ROW_STRIDE(image)) + 1) > cMaxDeflateRatio * double(size)) {
        png_image_free(&image);
        throw Exception("PNG claims more pixels than its data can hold (truncated?)");
    }
    image.format = PNG_FORMAT_BGR; // the byte order of pf24bit pixels
    TBitmap bitmap(static_cast<int>(image.width), static_cast<int>(image.height), TPixelFormat::pf24bit);
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, bitmap.Bits(), static_cast<png_int_32>(bitmap.RowStride()),
                               nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw Exception("damaged PNG: " + message);
    }
    return bitmap;
}

} // namespace formats
