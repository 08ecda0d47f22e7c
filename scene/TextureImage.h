// The pixels of a texture, made from a picture without GL, so that they can
// be made on any thread and only the upload is left to the GL thread:
//   1. the picture becomes 32-bit RGBA rows, bottom row first (row 0 is the
//      picture's bottom scan line). 24- and 32-bit bitmaps whose width is a
//      multiple of 4 are converted pixel for pixel; anything else (8-bit,
//      JPEG, other widths) is first drawn stretched into a 24-bit bitmap of
//      the same height and the width rounded up to a multiple of 4 (which
//      leaves a 24-bit JPEG of such a width pixel for pixel as it is, so
//      that one is converted directly);
//   2. alpha is set by the image-alpha rule (colour key or 255);
//   3. each side is rounded up to a power of two, clamped to the largest
//      texture size, and the image resampled when that changed either side
//      (gluScaleImage's box filter, byte for byte: ImageScale.h);
//   4. for mipmap filters, every smaller level down to 1 × 1
//      (gluBuild2DMipmaps' levels, byte for byte: Mipmaps.h).
// Reading the picture's graphic is all it does with the picture, so a copy
// of the picture (which shares the immutable graphic) can be prepared on
// another thread while the original changes.
#pragma once

#include <vector>

#include "formats/Picture.h"
#include "scene/Mipmaps.h"

namespace scene {

// How the alpha channel of the uploaded image is made. tiaDefault and
// tiaOpaque: 255 everywhere; tiaTopLeftPointColorTransparent: every pixel
// whose red, green and blue equal those of the converted image's first pixel
// (the picture's bottom-left) gets 0, every other pixel 255.
enum class TGLTextureImageAlpha { tiaDefault, tiaOpaque, tiaTopLeftPointColorTransparent };

// The settings of a texture that decide its pixels.
struct TTextureImageSettings {
    TGLTextureImageAlpha ImageAlpha = TGLTextureImageAlpha::tiaDefault;
    bool Mipmaps = true;  // the whole chain, or level 0 only
    int MaxTextureSize = 0; // GL_MAX_TEXTURE_SIZE, texels per side
    friend bool operator==(const TTextureImageSettings&, const TTextureImageSettings&) = default;
};

// Where the preparation's time went (seconds of std::chrono::steady_clock).
struct TTextureImageTimes {
    double ConvertSeconds = 0;  // steps 1 and 2
    double ResampleSeconds = 0; // step 3
    double MipmapSeconds = 0;   // step 4
};

// The levels to upload, level 0 first, RGBA texels in rows from t = 0 up,
// tightly packed; no levels for a picture without pixels.
struct TTextureImage {
    std::vector<TTextureLevel> Levels;
};

// Steps 1 and 2: the picture as RGBA rows, bottom row first, alpha set.
// The picture must have pixels.
TTextureLevel PictureToRGBA(const formats::TPicture& picture, TGLTextureImageAlpha alpha);

// Steps 1 to 4; `times`, when given, receives the cost of each step.
TTextureImage PrepareTextureImage(const formats::TPicture& picture, const TTextureImageSettings& settings,
                                  TTextureImageTimes* times = nullptr);

// The texture size for a picture side of `size` pixels: the smallest power
// of two not below it (starting from 1), clamped to `maxSize`.
int PowerOfTwoTextureSize(int size, int maxSize);

} // namespace scene
