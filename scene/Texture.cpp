// Texture settings and the lazy build of the GL texture.
#include "scene/Texture.h"

namespace scene {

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

void TGLTexture::BuildTexture()
{
    // Placeholder until the conversion pipeline lands: nothing uploaded.
    imageChanged_ = false;
}

void TGLTexture::Apply(TRenderContextInfo& rci)
{
    if (disabled_)
        return;
    if (imageChanged_)
        BuildTexture();
    if (handle_ == 0)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, handle_);
}

void TGLTexture::UnApply(TRenderContextInfo& rci)
{
    if (disabled_ || handle_ == 0)
        return;
    glDisable(GL_TEXTURE_2D);
}

} // namespace scene
