// TGLTexture: the texture of a material. It holds a picture (the texture
// image) and the settings that turn it into an OpenGL texture: mode, filters,
// wrap and the image-alpha rule. Its pixels (TextureImage.h: RGBA
// conversion, image alpha, power-of-two resampling, mipmap levels) are made
// away from the frame thread (TexturePreparation.h) as soon as the picture or
// a setting changes, once the largest texture size is known (the GL
// extensions were read); before that, at the first Apply. The first Apply
// after a change takes those pixels (waiting for them, or making them
// itself when the background thread has not begun) and uploads them,
// internal format GL_RGBA8: into the same GL texture when they replace all
// of its levels, else into a fresh one. A change made while the
// pixels are being made starts them again; pixels made for an older picture
// or other settings are never uploaded.
// The images' buffers become spares right after the upload (TexelBuffers.h),
// ready for the next build; a steady frame only binds the texture and sets
// the environment. A picture with zero width or height uploads nothing: the
// material then draws untextured.
#pragma once

#include <GL/gl.h>

#include <memory>

#include "formats/Picture.h"
#include "scene/RenderContextInfo.h"
#include "scene/TextureImage.h"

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
// Horizontal is s (across the picture), vertical is t. twBorder repeats in
// neither: beyond the picture every level shows the texture's border colour
// (GL_CLAMP_TO_BORDER), so nothing of the picture spreads past its edge.
enum class TGLTextureWrap { twBoth, twNone, twVertical, twHorizontal, twBorder };
// Where the texture builds of all textures record their cost, for the
// benchmark (seconds of std::chrono::steady_clock, summed since the record
// was last cleared). Filled by Apply, on the frame thread, only while
// TGLTexture::Statistics points at it. The first three are the making of
// the pixels, on whichever thread made them (the background thread or the
// frame thread); the last two are the frame thread's own time.
struct TTextureBuildStatistics {
    double ConvertSeconds = 0;  // picture to RGBA rows (redraw) and image alpha
    double ResampleSeconds = 0; // power-of-two resampling
    double MipmapSeconds = 0;   // the smaller levels' texels
    double WaitSeconds = 0;     // the frame thread getting the pixels: waiting, or making them itself
    double UploadSeconds = 0;   // GL upload of every level
    int Builds = 0;
};

class TTexturePreparation;

class TGLTexture {
public:
    // Where builds record their cost (not owned); null: the frame thread
    // reads no clock.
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
    // Anisotropic filtering asked for (1: none, the default); applied at the
    // next upload where the driver offers it, at most the driver's largest.
    float MaxAnisotropy() const { return maxAnisotropy_; }
    void SetMaxAnisotropy(float value) { maxAnisotropy_ = value; }
    TGLMagFilter MagFilter() const { return magFilter_; }
    void SetMagFilter(TGLMagFilter filter);
    TGLTextureWrap TextureWrap() const { return wrap_; }
    void SetTextureWrap(TGLTextureWrap wrap);
    // The colour beyond the picture with twBorder, RGB 0..255 (default black).
    const formats::TPaletteEntry& BorderColour() const { return borderColour_; }
    void SetBorderColour(const formats::TPaletteEntry& colour);
    TGLTextureImageAlpha ImageAlpha() const { return imageAlpha_; }
    void SetImageAlpha(TGLTextureImageAlpha alpha);

    // The texture image's picture; assigning to it marks the image changed.
    formats::TPicture& Picture() { return picture_; }
    const formats::TPicture& Picture() const { return picture_; }

    // With this set, a texture already built keeps being shown after a
    // change of picture until the new pixels are made on the background
    // thread; the frame that finds them ready uploads them. (Off: the first
    // Apply after a change waits for them.) For a picture that changes as
    // the user flies, so that no frame waits for its pixels.
    bool ShowPreviousUntilReady() const { return showPreviousUntilReady_; }
    void SetShowPreviousUntilReady(bool on) { showPreviousUntilReady_ = on; }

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
    // Uploads so far: changes whenever the GL texture's texels do.
    unsigned Builds() const { return builds_; }

private:
    // A change: `pixels` when it changes what the pixels are, else only
    // what the GL texture is made of them (a rebuild all the same).
    void Changed(bool pixels);
    TTextureImageSettings PixelSettings(int maxTextureSize) const;
    void BuildTexture();
    bool IsMipmapFilter() const;

    bool disabled_ = true;
    TGLTextureMode textureMode_ = TGLTextureMode::tmDecal;
    TGLMinFilter minFilter_ = TGLMinFilter::miLinearMipmapLinear;
    float maxAnisotropy_ = 1.0f;
    TGLMagFilter magFilter_ = TGLMagFilter::maLinear;
    TGLTextureWrap wrap_ = TGLTextureWrap::twBoth;
    formats::TPaletteEntry borderColour_{};
    TGLTextureImageAlpha imageAlpha_ = TGLTextureImageAlpha::tiaDefault;
    formats::TPicture picture_;
    bool imageChanged_ = true;
    bool showPreviousUntilReady_ = false;
    GLuint handle_ = 0;
    int texWidth_ = 0;
    int texHeight_ = 0;
    int levels_ = 0; // levels of the GL texture
    unsigned builds_ = 0;
    // The pixels being made for the next build; null when none are.
    std::shared_ptr<TTexturePreparation> preparation_;

    // GL state found by Apply, put back by UnApply.
    bool applied_ = false;
    GLboolean previousEnabled_ = GL_FALSE;
    GLint previousBinding_ = 0;
    GLint previousEnvMode_ = GL_MODULATE;
};

} // namespace scene
