// One frame of the view.
#include "scene/SceneViewer.h"

#include <GL/gl.h>

#include "platform/Clock.h"
#include "scene/GLContextState.h"

namespace scene {

// Draws the view's frame and measures the frame rate. Render makes the target current, clears the
// surround when needed, confines GL to the view's rectangle and calls RenderScene, then runs the
// callback and swaps. RenderScene loads the camera, fills the context that scene objects read,
// sets the frame's GL state and draws the tree. ReadViewPixels reads the same rectangle back and
// needs that GL context current.
float TGLSceneBuffer::FramesPerSecond() const
{
    const double seconds = lastFrameEnd_ - firstFrameStart_;
    if (frameCount_ == 0 || seconds <= 0)
        return 0.0f;
    // 120 frames over 2 seconds give 60.
    return static_cast<float>(frameCount_ / seconds);
}

void TGLSceneBuffer::ResetPerformanceMonitor()
{
    frameCount_ = 0;
    firstFrameStart_ = 0;
    lastFrameEnd_ = 0;
}

void TGLSceneBuffer::FrameStarted(double now)
{
    // Only the first frame after a reset sets the start; later frames just extend the span.
    if (frameCount_ == 0)
        firstFrameStart_ = now;
}

void TGLSceneBuffer::FrameEnded(double now)
{
    ++frameCount_;
    lastFrameEnd_ = now;
}

void TGLSceneViewer::SetPosition(int left, int top)
{
    Left = left;
    Top = top;
    Invalidate();
}

void TGLSceneViewer::Render()
{
    invalidated_ = false;
    if (!target_ || !target_->MakeCurrent())
        return;
    Buffer.FrameStarted(platform::PerformanceCounterSeconds());

    const int surfaceW = target_->SurfaceWidth(), surfaceH = target_->SurfaceHeight();
    // The black surround changes only with the window's size or the view's
    // place (or after the panel was drawn over it); every buffer of the
    // swap chain gets it once.
    if (surfaceW != clearedForWidth_ || surfaceH != clearedForHeight_ || Left != clearedForLeft_ || Top != clearedForTop_) {
        clearedForWidth_ = surfaceW;
        clearedForHeight_ = surfaceH;
        clearedForLeft_ = Left;
        clearedForTop_ = Top;
        borderClearsLeft_ = cSurroundClears;
    }
    if (borderClearsLeft_ > 0) {
        --borderClearsLeft_;
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, surfaceW, surfaceH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // GL's window origin is the bottom-left corner.
    const int glY = surfaceH - Top - Height;
    glViewport(Left, glY, Width, Height);
    glScissor(Left, glY, Width, Height);
    glEnable(GL_SCISSOR_TEST);
    RenderScene();
    glDisable(GL_SCISSOR_TEST);
    if (OnFrameDrawn)
        OnFrameDrawn();
    target_->SwapBuffers();
    Buffer.FrameEnded(platform::PerformanceCounterSeconds());
}

void TGLSceneViewer::ReadViewPixels(std::vector<std::uint8_t>& rgb) const
{
    const std::size_t w = std::size_t(Width), h = std::size_t(Height);
    const int surfaceH = target_ ? target_->SurfaceHeight() : Height;
    // RGBA is the driver's own layout and reads back several times faster
    // than RGB; the alpha bytes are dropped below.
    std::vector<std::uint8_t>& rgba = readBack_;
    rgba.resize(w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(Left, surfaceH - Top - Height, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run bottom-up.
    rgb.resize(w * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* from = rgba.data() + (h - 1 - y) * w * 4;
        std::uint8_t* to = rgb.data() + y * w * 3;
        for (std::size_t x = 0; x < w; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

void TGLSceneViewer::RenderScene()
{
    if (contextState_)
        contextState_->MakeCurrent();
    const TVector4f bg = ColorToVector(Buffer.BackgroundColor);
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!Camera || !Scene)
        return;

    // Projection: the base projection (identity) times the camera's own.
    const TMatrix4f projection = Camera->ProjectionMatrix(Width, Height);
    const TMatrix4f view = Camera->ViewMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&projection.row[0].x);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&view.row[0].x);

    rci_ = TRenderContextInfo{};
    rci_.cameraPosition = Camera->AbsolutePosition();
    rci_.cameraDirection = VectorNormalize(Camera->AbsoluteDirection());
    rci_.cameraUp = Camera->AbsoluteUp();
    rci_.viewPortWidth = Width;
    rci_.viewPortHeight = Height;
    rci_.renderDPI = 96.0f;
    rci_.rcci.origin = Affine(rci_.cameraPosition);
    rci_.rcci.farClippingDistance = Camera->NearPlane(Width, Height) + Camera->DepthOfView();
    ExtractFrustum(MatrixMultiply(view, projection), rci_.rcci.frustum);
    TMatrix4f rotation = view;
    rotation.row[3] = {0, 0, 0, 1};
    ExtractFrustum(MatrixMultiply(rotation, projection), rci_.rcci.relativeFrustum);
    rci_.fogEnabled = Buffer.FogEnable;

    // Frame state.
    if (Buffer.DepthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    if (Buffer.FaceCulling) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glFrontFace(GL_CCW);
    glEnable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The standing alpha function: only texels with alpha above 0 pass when
    // a blended material turns the alpha test on.
    glAlphaFunc(GL_GREATER, 0.0f);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    if (Buffer.Lighting) {
        glEnable(GL_LIGHTING);
        if (Light)
            Light->SetupLight(GL_LIGHT0);
    } else {
        glDisable(GL_LIGHTING);
        rci_.lightingDisabledCounter = 1;
    }
    if (Buffer.FogEnable) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, Buffer.FogEnvironment.FogMode == TFogMode::fmLinear ? GL_LINEAR
                            : Buffer.FogEnvironment.FogMode == TFogMode::fmExp ? GL_EXP : GL_EXP2);
        glFogfv(GL_FOG_COLOR, &Buffer.FogEnvironment.FogColor.x);
        glFogf(GL_FOG_START, Buffer.FogEnvironment.FogStart);
        glFogf(GL_FOG_END, Buffer.FogEnvironment.FogEnd);
    } else {
        glDisable(GL_FOG);
    }

    Scene->Render(rci_);

    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glAlphaFunc(GL_GREATER, 0.0f);
}

} // namespace scene
