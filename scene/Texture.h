// TGLTexture: the texture of a material. It holds a picture (the texture
// image) and the settings that turn it into an OpenGL texture: mode, filters,
// wrap and the image-alpha rule. The GL texture is built lazily at the first
// Apply after the picture or a setting changed:
//   1. the picture becomes 32-bit RGBA rows, bottom row first (row 0 is the
//      picture's bottom scan line). 24- and 32-bit bitmaps whose width is a
//      multiple of 4 are converted pixel for pixel; anything else (8-bit,
//      JPEG, other widths) is first drawn stretched into a 24-bit bitmap of
//      the same height and the width rounded up to a multiple of 4;
//   2. alpha is set by the image-alpha rule (colour key or 255);
//   3. each side is rounded up to a power of two, clamped to
//      GL_MAX_TEXTURE_SIZE, and the image resampled when that changed
//      either side (gluScaleImage's box filter, byte for byte: ImageScale.h);
//   4. level 0 is uploaded (non-mipmap filters) or the whole mipmap chain
//      (mipmap filters; gluBuild2DMipmaps' levels, byte for byte:
//      Mipmaps.h), internal format GL_RGBA8.
// The intermediate images are released right after the upload, so a steady
// frame only binds the texture and sets the environment. A picture with zero
// width or height uploads nothing: the material then draws untextured.
#pragma once

#include <GL/gl.h>

#include "platform/Picture.h"
#include "scene/RenderContextInfo.h"

namespace scene {

// Texture environment per mode: tmDecal GL_DECAL (the texel's colour over the
// surface colour), tmModulate GL_MODULATE, tmBlend GL_BLEND, tmReplace
// GL_REPLACE (texel colour and alpha unchanged).
enum class TGLTextureMode { tmDecal, tmModulate, tmBlend, tmReplace };
enum class TGLMinFilter {
    miNearest, miLinear, miNearestMipmapNearest, miLinearMipmapNearest, miNearestMipmapLinear, miLinearMipmapLinear
};
enum class TGLMagFilter { maNearest, maLinear };
// Which directions repeat (GL_REPEAT); the others clamp to the edge texels.
// Horizontal is s (across the picture), vertical is t.
enum class TGLTextureWrap { twBoth, twNone, twVertical, twHorizontal };
// How the alpha channel of the uploaded image is made. tiaDefault and
// tiaOpaque: 255 everywhere; tiaTopLeftPointColorTransparent: every pixel
// whose red, green and blue equal those of the converted image's first pixel
// (the picture's bottom-left) gets 0, every other pixel 255.
enum class TGLTextureImageAlpha { tiaDefault, tiaOpaque, tiaTopLeftPointColorTransparent };

// Where the texture builds of all textures record their cost, for the
// benchmark (seconds of std::chrono::steady_clock, summed since the record
// was last cleared). Filled only while TGLTexture::Statistics points at it.
struct TTextureBuildStatistics {
    double ConvertSeconds = 0;  // picture to RGBA rows (decoding, redraw) and image alpha
    double ResampleSeconds = 0; // power-of-two resampling
    double UploadSeconds = 0;   // upload, the mipmap chain included
    int Builds = 0;
};

class TGLTexture {
public:
    // Where builds record their cost (not owned); null: no clock is read.
    static inline TTextureBuildStatistics* Statistics = nullptr;

    TGLTexture();
    ~TGLTexture();
    TGLTexture(const TGLTexture&) = delete;
    TGLTexture& operator=(const TGLTexture&) = delete;

    // Texturing is off while Disabled (the default).
    bool Disabled() const { return disabled_; }
    void SetDisabled(bool disabled) { disabled_ = disabled; }

    TGLTextureMode TextureMode() const { return textureMode_; }
    void SetTextureMode(TGLTextureMode mode) { textureMode_ = mode; }
    TGLMinFilter MinFilter() const { return minFilter_; }
    void SetMinFilter(TGLMinFilter filter);
    TGLMagFilter MagFilter() const { return magFilter_; }
    void SetMagFilter(TGLMagFilter filter);
    TGLTextureWrap TextureWrap() const { return wrap_; }
    void SetTextureWrap(TGLTextureWrap wrap);
    TGLTextureImageAlpha ImageAlpha() const { return imageAlpha_; }
    void SetImageAlpha(TGLTextureImageAlpha alpha);

    // The texture image's picture; assigning to it marks the image changed.
    platform::TPicture& Picture() { return picture_; }
    const platform::TPicture& Picture() const { return picture_; }

    // Builds the GL texture when needed, then enables and binds it on
    // texture unit 0 and sets the texture environment. UnApply puts back the
    // enable bit, the binding and the environment mode found by Apply.
    void Apply(TRenderContextInfo& rci);
    void UnApply(TRenderContextInfo& rci);
    // Deletes the GL texture; it is built again at the next Apply.
    void DestroyHandles();

    // The GL texture name (0 while not built) and its size in texels.
    GLuint Handle() const { return handle_; }
    int TexWidth() const { return texWidth_; }
    int TexHeight() const { return texHeight_; }
    // True until the GL texture reflects the current picture and settings.
    bool ImageChanged() const { return imageChanged_; }

private:
    void BuildTexture();
    bool IsMipmapFilter() const;


    bool disabled_ = true;
    TGLTextureMode textureMode_ = TGLTextureMode::tmDecal;
    TGLMinFilter minFilter_ = TGLMinFilter::miLinearMipmapLinear;
    TGLMagFilter magFilter_ = TGLMagFilter::maLinear;
    TGLTextureWrap wrap_ = TGLTextureWrap::twBoth;
    TGLTextureImageAlpha imageAlpha_ = TGLTextureImageAlpha::tiaDefault;
    platform::TPicture picture_;
    bool imageChanged_ = true;
    GLuint handle_ = 0;
    int texWidth_ = 0;
    int texHeight_ = 0;

    // GL state found by Apply, put back by UnApply.
    bool applied_ = false;
    GLboolean previousEnabled_ = GL_FALSE;
    GLint previousBinding_ = 0;
    GLint previousEnvMode_ = GL_MODULATE;
};

// The texture size for a picture side of `size` pixels: the smallest power
// of two not below it (starting from 1), clamped to `maxSize`.
int PowerOfTwoTextureSize(int size, int maxSize);

} // namespace scene
