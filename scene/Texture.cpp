// Texture settings and the lazy build of the GL texture: conversion of the
// picture to RGBA rows, image alpha, power-of-two resampling and upload.
#include "scene/Texture.h"

#include <GL/glu.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "scene/GLExtensions.h"
#include "scene/ImageScale.h"
#include "scene/Mipmaps.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace scene {

namespace {

using platform::TBitmap;
using platform::TPixelFormat;

// Seconds of the steady clock; read only while statistics are recorded.
double ClockSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An RGBA image, 4 bytes per pixel (R, G, B, A), rows bottom row first,
// tightly packed (rows of 4·width bytes are always 4-byte aligned).
struct TRGBAImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Copies a 24- or 32-bit bitmap into `image`, turning B, G, R(, A) into
// R, G, B and the top-first rows into bottom-first ones. Alpha is left for
// the image-alpha rule.
void ConvertBitmap(const TBitmap& bitmap, TRGBAImage& image)
{
    image.width = bitmap.Width();
    image.height = bitmap.Height();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    const int bpp = bitmap.BytesPerPixel();
    uint8_t* out = image.pixels.data();
    for (int row = 0; row < image.height; ++row) {
        const uint8_t* in = bitmap.ScanLine(image.height - 1 - row);
        for (int x = 0; x < image.width; ++x, in += bpp, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}

// The picture as RGBA rows, bottom row first. Only 24- and 32-bit bitmaps
// of a width that is a multiple of 4 go straight through; everything else is
// first redrawn into a 24-bit bitmap of that width rounded up to a multiple
// of 4 (stretched to fit), which is then converted.
void PictureToRGBA(const platform::TPicture& picture, TRGBAImage& image)
{
    const TBitmap* bitmap = picture.Bitmap();
    const bool direct = !picture.IsCompressed() && bitmap->PixelFormat() != TPixelFormat::pf8bit &&
                        bitmap->Width() % 4 == 0;
    if (direct) {
        ConvertBitmap(*bitmap, image);
    } else {
        const int width = (bitmap->Width() + 3) / 4 * 4;
        const TBitmap redrawn = platform::StretchTo24Bit(picture, width, bitmap->Height());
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
void BleedOpaqueColours(TRGBAImage& image)
{
    const int w = image.width, h = image.height;
    uint8_t* px = image.pixels.data();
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

void ApplyImageAlpha(TGLTextureImageAlpha rule, TRGBAImage& image)
{
    uint8_t* p = image.pixels.data();
    uint8_t* const end = p + image.pixels.size();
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

GLint MinFilterToGL(TGLMinFilter filter)
{
    switch (filter) {
    case TGLMinFilter::miNearest: return GL_NEAREST;
    case TGLMinFilter::miLinear: return GL_LINEAR;
    case TGLMinFilter::miNearestMipmapNearest: return GL_NEAREST_MIPMAP_NEAREST;
    case TGLMinFilter::miLinearMipmapNearest: return GL_LINEAR_MIPMAP_NEAREST;
    case TGLMinFilter::miNearestMipmapLinear: return GL_NEAREST_MIPMAP_LINEAR;
    case TGLMinFilter::miLinearMipmapLinear: return GL_LINEAR_MIPMAP_LINEAR;
    }
    return GL_LINEAR_MIPMAP_LINEAR;
}

GLint EnvModeToGL(TGLTextureMode mode)
{
    switch (mode) {
    case TGLTextureMode::tmDecal: return GL_DECAL;
    case TGLTextureMode::tmModulate: return GL_MODULATE;
    case TGLTextureMode::tmBlend: return GL_BLEND;
    case TGLTextureMode::tmReplace: return GL_REPLACE;
    }
    return GL_DECAL;
}

} // namespace

int PowerOfTwoTextureSize(int size, int maxSize)
{
    int result = 1;
    while (result < size && result < maxSize)
        result *= 2;
    return result > maxSize ? maxSize : result;
}

TGLTexture::TGLTexture()
{
    picture_.SetOnChange([this] { imageChanged_ = true; });
}

TGLTexture::~TGLTexture()
{
    DestroyHandles();
}

void TGLTexture::SetMinFilter(TGLMinFilter filter)
{
    if (filter != minFilter_) {
        minFilter_ = filter;
        imageChanged_ = true;
    }
}

void TGLTexture::SetMagFilter(TGLMagFilter filter)
{
    if (filter != magFilter_) {
        magFilter_ = filter;
        imageChanged_ = true;
    }
}

void TGLTexture::SetTextureWrap(TGLTextureWrap wrap)
{
    if (wrap != wrap_) {
        wrap_ = wrap;
        imageChanged_ = true;
    }
}

void TGLTexture::SetImageAlpha(TGLTextureImageAlpha alpha)
{
    if (alpha != imageAlpha_) {
        imageAlpha_ = alpha;
        imageChanged_ = true;
    }
}

void TGLTexture::DestroyHandles()
{
    if (handle_ != 0 && glGetString(GL_VERSION) != nullptr)
        glDeleteTextures(1, &handle_);
    handle_ = 0;
    texWidth_ = texHeight_ = 0;
    imageChanged_ = true;
}

bool TGLTexture::IsMipmapFilter() const
{
    return minFilter_ != TGLMinFilter::miNearest && minFilter_ != TGLMinFilter::miLinear;
}

void TGLTexture::BuildTexture()
{
    imageChanged_ = false;
    if (picture_.Width() <= 0 || picture_.Height() <= 0) {
        // Nothing to show: drop the old image, the material draws untextured.
        if (handle_ != 0)
            glDeleteTextures(1, &handle_);
        handle_ = 0;
        texWidth_ = texHeight_ = 0;
        return;
    }

    TTextureBuildStatistics* const stats = Statistics;
    double mark = stats ? ClockSeconds() : 0.0;
    // Conversion and keying; every buffer below is released on return.
    TRGBAImage image;
    PictureToRGBA(picture_, image);
    ApplyImageAlpha(imageAlpha_, image);
    if (stats) {
        const double now = ClockSeconds();
        stats->ConvertSeconds += now - mark;
        mark = now;
        ++stats->Builds;
    }

    GLint maxSize = GLExtensions().MaxTextureSize;
    if (maxSize <= 0)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int width = PowerOfTwoTextureSize(image.width, maxSize);
    const int height = PowerOfTwoTextureSize(image.height, maxSize);

    // Tightly packed rows on both sides of gluScaleImage and the upload; the
    // caller's pixel-store state comes back afterwards.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);

    std::vector<uint8_t> scaled;
    const uint8_t* texels = image.pixels.data();
    if (width != image.width || height != image.height) {
        scaled.resize(static_cast<std::size_t>(width) * height * 4);
        if (image.width == 2 * width && image.height == 2 * height) {
            // GLU's own halving (a size clamped to the largest texture).
            gluScaleImage(GL_RGBA, image.width, image.height, GL_UNSIGNED_BYTE, image.pixels.data(), width, height,
                          GL_UNSIGNED_BYTE, scaled.data());
        } else {
            // gluScaleImage's box filter, byte for byte, without its cost.
            ScaleImageRGBA(image.width, image.height, image.pixels.data(), width, height, scaled.data());
        }
        texels = scaled.data();
    }
    if (stats) {
        const double now = ClockSeconds();
        stats->ResampleSeconds += now - mark;
        mark = now;
    }

    // A fresh texture object each time, so no level of an older image stays.
    if (handle_ != 0)
        glDeleteTextures(1, &handle_);
    glGenTextures(1, &handle_);
    glBindTexture(GL_TEXTURE_2D, handle_);
    const bool repeatS = wrap_ == TGLTextureWrap::twBoth || wrap_ == TGLTextureWrap::twHorizontal;
    const bool repeatT = wrap_ == TGLTextureWrap::twBoth || wrap_ == TGLTextureWrap::twVertical;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilterToGL(minFilter_));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    magFilter_ == TGLMagFilter::maNearest ? GL_NEAREST : GL_LINEAR);
    if (IsMipmapFilter()) {
        // gluBuild2DMipmaps' chain, level for level, without its cost.
        UploadMipmapChainRGBA(width, height, texels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    }
    glPopClientAttrib();
    texWidth_ = width;
    texHeight_ = height;
    if (stats)
        stats->UploadSeconds += ClockSeconds() - mark;
}

void TGLTexture::Apply(TRenderContextInfo& rci)
{
    applied_ = false;
    if (disabled_)
        return;
    // The texture binding changes while building, so the caller's is read first.
    previousEnabled_ = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousBinding_);
    if (imageChanged_)
        BuildTexture();
    if (handle_ == 0) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousBinding_));
        return;
    }
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &previousEnvMode_);
    applied_ = true;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, handle_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, EnvModeToGL(textureMode_));
}

void TGLTexture::UnApply(TRenderContextInfo& rci)
{
    if (!applied_)
        return;
    applied_ = false;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, previousEnvMode_);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousBinding_));
    if (!previousEnabled_)
        glDisable(GL_TEXTURE_2D);
}

} // namespace scene
