// Texture settings, the start of the pixels' preparation on every change,
// and the build of the GL texture at the first Apply after it.
#include "scene/Texture.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "scene/GLContextState.h"
#include "scene/TexelBuffers.h"
#include "scene/TexturePreparation.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif

namespace scene {

namespace {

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
    // Reached only by a value outside the enumeration; the result equals the default of
    // minFilter_.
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

TGLTexture::TGLTexture()
{
    // The callback holds this object's address, which stays right because the class can be neither
    // copied nor moved.
    picture_.SetOnChange([this] { Changed(true); });
}

TGLTexture::~TGLTexture()
{
    // Spares the background thread a queued job nobody will take. One already running finishes
    // undisturbed, since the thread holds its own reference and the job its own picture.
    if (preparation_)
        preparation_->Abandon();
    DestroyHandles();
}

void TGLTexture::SetMinFilter(TGLMinFilter filter)
{
    if (filter != minFilter_) {
        const bool mipmaps = IsMipmapFilter();
        minFilter_ = filter;
        // Pixels depend on the filter only through the presence of mipmap levels: miNearest to
        // miLinear keeps them, miLinear to miLinearMipmapLinear needs them made again.
        Changed(IsMipmapFilter() != mipmaps);
    }
}

void TGLTexture::SetMagFilter(TGLMagFilter filter)
{
    if (filter != magFilter_) {
        magFilter_ = filter;
        Changed(false);
    }
}

void TGLTexture::SetTextureWrap(TGLTextureWrap wrap)
{
    if (wrap != wrap_) {
        wrap_ = wrap;
        Changed(false);
    }
}

void TGLTexture::SetBorderColour(const formats::TPaletteEntry& colour)
{
    if (!(colour == borderColour_)) {
        borderColour_ = colour;
        Changed(false);
    }
}

void TGLTexture::SetImageAlpha(TGLTextureImageAlpha alpha)
{
    if (alpha != imageAlpha_) {
        imageAlpha_ = alpha;
        Changed(true);
    }
}

void TGLTexture::Changed(bool pixels)
{
    imageChanged_ = true;
    if (preparation_ && !pixels)
        return; // the pixels on their way still fit
    if (preparation_)
        preparation_->Abandon();
    preparation_.reset();
    const int maxSize = PreparationMaxTextureSize();
    if (maxSize > 0 && picture_.Width() > 0 && picture_.Height() > 0)
        preparation_ = TTexturePreparation::Start(picture_, PixelSettings(maxSize));
}

// Both the early start and the build get their settings here, so comparing the two tells whether
// prepared pixels still fit.
TTextureImageSettings TGLTexture::PixelSettings(int maxTextureSize) const
{
    return {imageAlpha_, IsMipmapFilter(), maxTextureSize};
}

void TGLTexture::DestroyHandles()
{
    // glGetString returns null when no context is current. The name is then forgotten without a GL
    // call.
    if (handle_ != 0 && glGetString(GL_VERSION) != nullptr)
        glDeleteTextures(1, &handle_);
    handle_ = 0;
    texWidth_ = texHeight_ = 0;
    // Makes the next Apply build again, although picture and settings are the same.
    imageChanged_ = true;
}

bool TGLTexture::IsMipmapFilter() const
{
    return minFilter_ != TGLMinFilter::miNearest && minFilter_ != TGLMinFilter::miLinear;
}

void TGLTexture::BuildTexture()
{
    imageChanged_ = false;
    const std::shared_ptr<TTexturePreparation> preparation = std::move(preparation_);
    if (picture_.Width() <= 0 || picture_.Height() <= 0) {
        // Nothing to show: drop the old image, the material draws untextured.
        if (preparation)
            preparation->Abandon();
        if (handle_ != 0)
            glDeleteTextures(1, &handle_);
        handle_ = 0;
        texWidth_ = texHeight_ = 0;
        return;
    }

    TTextureBuildStatistics* const stats = Statistics;
    double mark = stats ? platform::PerformanceCounterSeconds() : 0.0;
    const TGLExtensions& extensions = CurrentGLContext().Extensions();
    GLint maxSize = extensions.MaxTextureSize;
    if (maxSize <= 0)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const TTextureImageSettings settings = PixelSettings(maxSize);
    // The pixels on their way, unless they were made of anything else than
    // what is to be shown now; those are made here. Their buffers become
    // spares after the upload (TexelBuffers.h).
    TTextureImageTimes times;
    TTextureImage image;
    if (preparation && preparation->Picture().Bitmap() == picture_.Bitmap() &&
        preparation->Picture().Kind() == picture_.Kind() && preparation->Settings() == settings) {
        image = preparation->Take(times);
    } else {
        if (preparation)
            preparation->Abandon();
        image = PrepareTextureImage(picture_, settings, stats ? &times : nullptr);
    }
    if (stats) {
        const double now = platform::PerformanceCounterSeconds();
        stats->WaitSeconds += now - mark;
        stats->ConvertSeconds += times.ConvertSeconds;
        stats->ResampleSeconds += times.ResampleSeconds;
        stats->MipmapSeconds += times.MipmapSeconds;
        ++stats->Builds;
        mark = now;
    }

    // The texture object is kept when every one of its levels is replaced
    // (same size, same number of levels), so its storage is reused; else a
    // fresh one, so that no level of an older image stays.
    const auto levels = static_cast<int>(image.Levels.size());
    if (handle_ == 0 || texWidth_ != image.Levels[0].Width || texHeight_ != image.Levels[0].Height ||
        levels_ != levels) {
        if (handle_ != 0)
            glDeleteTextures(1, &handle_);
        glGenTextures(1, &handle_);
    }
    glBindTexture(GL_TEXTURE_2D, handle_);
    const bool repeatS = wrap_ == TGLTextureWrap::twBoth || wrap_ == TGLTextureWrap::twHorizontal;
    const bool repeatT = wrap_ == TGLTextureWrap::twBoth || wrap_ == TGLTextureWrap::twVertical;
    const GLint clamp = wrap_ == TGLTextureWrap::twBorder ? GL_CLAMP_TO_BORDER : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : clamp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : clamp);
    if (wrap_ == TGLTextureWrap::twBorder) {
        const GLfloat border[4] = {borderColour_.peRed / 255.0f, borderColour_.peGreen / 255.0f,
                                   borderColour_.peBlue / 255.0f, 1.0f};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilterToGL(minFilter_));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    magFilter_ == TGLMagFilter::maNearest ? GL_NEAREST : GL_LINEAR);
    if (maxAnisotropy_ > 1.0f && extensions.EXT_texture_filter_anisotropic)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        std::min(maxAnisotropy_, extensions.MaxAnisotropy));
    // Tightly packed rows; the caller's pixel-store state comes back afterwards.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    for (std::size_t level = 0; level < image.Levels.size(); ++level) {
        const TTextureLevel& l = image.Levels[level];
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, l.Width, l.Height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, l.Texels.data());
    }
    glPopClientAttrib();
    texWidth_ = image.Levels[0].Width;
    texHeight_ = image.Levels[0].Height;
    levels_ = levels;
    ++builds_;
    for (TTextureLevel& level : image.Levels)
        GiveBackTexelBuffer(std::move(level.Texels));
    if (stats)
        stats->UploadSeconds += platform::PerformanceCounterSeconds() - mark;
}

void TGLTexture::Apply(TRenderContextInfo& rci)
{
    applied_ = false;
    if (disabled_)
        return;
    // The texture binding changes while building, so the caller's is read first.
    previousEnabled_ = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousBinding_);
    // The previous texture stands in while the new pixels are on their way.
    const bool waitForPixels = showPreviousUntilReady_ && handle_ != 0 && preparation_ && !preparation_->Ready();
    if (imageChanged_ && !waitForPixels)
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
    // Also makes a second call harmless, since the saved state is put back once per Apply.
    if (!applied_)
        return;
    applied_ = false;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, previousEnvMode_);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousBinding_));
    if (!previousEnabled_)
        glDisable(GL_TEXTURE_2D);
}

} // namespace scene
