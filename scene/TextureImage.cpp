// The pixels of a texture without GL: conversion of the picture to RGBA
// rows, image alpha, power-of-two resampling and the mipmap levels.
#include "scene/TextureImage.h"
#include "platform/Clock.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "scene/ImageScale.h"
#include "scene/TexelBuffers.h"

namespace scene {

namespace {

using formats::TBitmap;
using formats::TPixelFormat;


// Copies a 24- or 32-bit bitmap into `image`, turning B, G, R(, A) into
// R, G, B and the top-first rows into bottom-first ones. Alpha is left for
// the image-alpha rule.
void ConvertBitmap(const TBitmap& bitmap, TTextureLevel& image)
{
    image.Width = bitmap.Width();
    image.Height = bitmap.Height();
    image.Texels = TakeTexelBuffer(static_cast<std::size_t>(image.Width) * image.Height * 4);
    const int bpp = bitmap.BytesPerPixel();
    uint8_t* out = image.Texels.data();
    for (int row = 0; row < image.Height; ++row) {
        const uint8_t* in = bitmap.ScanLine(image.Height - 1 - row);
        for (int x = 0; x < image.Width; ++x, in += bpp, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}

// The picture as RGBA rows, bottom row first. 24- and 32-bit graphics of a
// width that is a multiple of 4 go straight through: a decoded JPEG too,
// since redrawing it unstretched into a 24-bit bitmap would copy its pixels
// unchanged. Everything else is first redrawn into a 24-bit bitmap of that
// width rounded up to a multiple of 4 (stretched to fit), then converted.
void ConvertPicture(const formats::TPicture& picture, TTextureLevel& image)
{
    const TBitmap* bitmap = picture.Bitmap();
    const bool direct = bitmap->PixelFormat() != TPixelFormat::pf8bit && bitmap->Width() % 4 == 0;
    if (direct) {
        ConvertBitmap(*bitmap, image);
    } else {
        const int width = (bitmap->Width() + 3) / 4 * 4;
        const TBitmap redrawn = formats::StretchTo24Bit(picture, width, bitmap->Height());
        ConvertBitmap(redrawn, image);
    }
}

// Gives every transparent texel (alpha 0) the red, green and blue of its
// nearest opaque texel (fewest steps to a side neighbour; ties go to the one
// reached first), alpha unchanged. Linear filtering and the power-of-two
// resampling mix the colour of transparent texels into the opaque ones at
// their border; after this they mix in only the border's own colour, never
// the key. Runs once per texture build: a breadth-first walk over the
// texels, O(width x height). An image without opaque texels is left as it is.
void BleedOpaqueColours(TTextureLevel& image)
{
    const int w = image.Width, h = image.Height;
    uint8_t* px = image.Texels.data();
    std::vector<int32_t> queue;
    queue.reserve(static_cast<std::size_t>(w) * h);
    std::vector<uint8_t> reached(static_cast<std::size_t>(w) * h, 0);
    for (int32_t i = 0; i < w * h; ++i)
        if (px[4 * i + 3] != 0) {
            reached[i] = 1;
            queue.push_back(i);
        }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int32_t i = queue[head];
        const int x = i % w, y = i / w;
        const int32_t neighbours[4] = {x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1, y > 0 ? i - w : -1,
                                       y + 1 < h ? i + w : -1};
        for (const int32_t n : neighbours) {
            if (n < 0 || reached[n])
                continue;
            reached[n] = 1;
            px[4 * n] = px[4 * i];
            px[4 * n + 1] = px[4 * i + 1];
            px[4 * n + 2] = px[4 * i + 2];
            queue.push_back(n);
        }
    }
}

void ApplyImageAlpha(TGLTextureImageAlpha rule, TTextureLevel& image)
{
    uint8_t* p = image.Texels.data();
    uint8_t* const end = p + image.Texels.size();
    if (rule == TGLTextureImageAlpha::tiaTopLeftPointColorTransparent) {
        // The first pixel of the bottom-first image: the picture's bottom-left.
        const uint8_t r = p[0], g = p[1], b = p[2];
        for (; p != end; p += 4)
            p[3] = (p[0] == r && p[1] == g && p[2] == b) ? 0 : 255;
        // The keyed texels stay transparent but lose the key colour.
        BleedOpaqueColours(image);
    } else {
        for (; p != end; p += 4)
            p[3] = 255;
    }
}

} // namespace

TTextureLevel PictureToRGBA(const formats::TPicture& picture, TGLTextureImageAlpha alpha)
{
    TTextureLevel image;
    ConvertPicture(picture, image);
    ApplyImageAlpha(alpha, image);
    return image;
}

TTextureImage PrepareTextureImage(const formats::TPicture& picture, const TTextureImageSettings& settings,
                                  TTextureImageTimes* times)
{
    TTextureImage result;
    if (picture.Width() <= 0 || picture.Height() <= 0)
        return result;
    double mark = times ? platform::PerformanceCounterSeconds() : 0.0;
    auto lap = [&](double TTextureImageTimes::*field) {
        if (times) {
            const double now = platform::PerformanceCounterSeconds();
            times->*field += now - mark;
            mark = now;
        }
    };

    TTextureLevel image = PictureToRGBA(picture, settings.ImageAlpha);
    lap(&TTextureImageTimes::ConvertSeconds);

    const int width = PowerOfTwoTextureSize(image.Width, settings.MaxTextureSize);
    const int height = PowerOfTwoTextureSize(image.Height, settings.MaxTextureSize);
    if (width != image.Width || height != image.Height) {
        TTextureLevel scaled{width, height, TakeTexelBuffer(static_cast<std::size_t>(width) * height * 4)};
        ScaleImageRGBA(image.Width, image.Height, image.Texels.data(), width, height, scaled.Texels.data());
        GiveBackTexelBuffer(std::move(image.Texels));
        image = std::move(scaled);
    }
    result.Levels.push_back(std::move(image));
    lap(&TTextureImageTimes::ResampleSeconds);

    if (settings.Mipmaps) {
        AppendMipmapLevels(result.Levels);
        lap(&TTextureImageTimes::MipmapSeconds);
    }
    return result;
}

int PowerOfTwoTextureSize(int size, int maxSize)
{
    int result = 1;
    while (result < size && result < maxSize)
        result *= 2;
    return result > maxSize ? maxSize : result;
}

} // namespace scene
