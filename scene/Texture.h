// TGLTexture: the texture of a material. It holds a picture (the texture
// image) and the settings that turn it into an OpenGL texture: mode, filters,
// wrap and the image-alpha rule. The GL texture is built lazily at the first
// Apply after the picture or a setting changed: the picture is converted to
// RGBA rows (bottom row first), keyed, resized to powers of two and uploaded;
// the intermediate image is released afterwards, so a steady frame only binds.
#pragma once

#include <GL/gl.h>

#include "platform/Picture.h"
#include "scene/RenderContextInfo.h"

namespace scene {

enum class TGLTextureMode { tmDecal, tmModulate, tmBlend, tmReplace };
enum class TGLMinFilter {
    miNearest, miLinear, miNearestMipmapNearest, miLinearMipmapNearest, miNearestMipmapLinear, miLinearMipmapLinear
};
enum class TGLMagFilter { maNearest, maLinear };
enum class TGLTextureWrap { twBoth, twNone, twVertical, twHorizontal };
// How the alpha channel of the uploaded image is made. tiaDefault: opaque
// (255) for pictures without alpha; tiaTopLeftPointColorTransparent: the
// colour of the converted image's first pixel (the picture's bottom-left)
// becomes alpha 0, every other colour alpha 255.
enum class TGLTextureImageAlpha { tiaDefault, tiaOpaque, tiaTopLeftPointColorTransparent };

class TGLTexture {
public:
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

    // Binds (building first when needed) and sets the texture environment.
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
};

} // namespace scene
