// TGLSceneViewer: the 3D view, a Width x Height pixel rectangle at (Left,
// Top) of a render target (the main window), drawing a scene through a
// camera, and TGLSceneBuffer, its frame settings: background colour, fog
// (linear), depth test, back-face culling, lighting, and the frames-per-second
// figure.
//
// A frame: the part of the target outside the view is cleared black (only
// after the target's size or the view's place changed, or after something
// was drawn there: ClearSurroundAgain), the view is cleared
// to the background colour, the camera's projection and view are loaded, the
// light is set, the scene is drawn, and the buffers are swapped.
//
// Frames per second = frames drawn since the last reset / seconds from the
// start of the first of those frames to the end of the latest (0 right after
// a reset).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Component.h"
#include "platform/RenderTarget.h"
#include "scene/Camera.h"
#include "scene/LightSource.h"
#include "scene/RenderContextInfo.h"
#include "scene/Scene.h"

namespace scene {

class TGLContextState;

// A colour as a Windows colour value $00BBGGRR (red in the lowest byte).
using TColor = std::uint32_t;
inline TVector4f ColorToVector(TColor c)
{
    return {(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f};
}

enum class TFogMode { fmLinear, fmExp, fmExp2 };

struct TGLFogEnvironment {
    TVector4f FogColor{0, 0, 0, 1}; // r, g, b, a in 0..1
    float FogStart = 10.0f;         // world units from the eye
    float FogEnd = 1000.0f;
    TFogMode FogMode = TFogMode::fmLinear;
};

class TGLSceneBuffer {
public:
    TColor BackgroundColor = 0x000000;
    bool FogEnable = false;
    TGLFogEnvironment FogEnvironment;
    bool DepthTest = true;
    bool FaceCulling = true;
    bool Lighting = true;

    // Frames per second since the last reset (0 when no frame was drawn).
    float FramesPerSecond() const;
    void ResetPerformanceMonitor();

    // Bookkeeping of one drawn frame (times in seconds of the high-resolution counter).
    void FrameStarted(double now);
    void FrameEnded(double now);
    int FrameCount() const { return frameCount_; }

private:
    int frameCount_ = 0;
    double firstFrameStart_ = 0;
    double lastFrameEnd_ = 0;
};

class TGLSceneViewer : public platform::TComponent {
public:
    using TMouseDownEvent = std::function<void(int button, int x, int y)>;

    TGLSceneViewer() = default;

    // The surface to draw into (not owned); null draws nothing. `context`
    // (not owned) is the state of the target's GL context, made this
    // thread's current one whenever the view draws; without one the view
    // draws with whichever is current (GLContextState.h).
    void SetRenderTarget(platform::IRenderTarget* target, TGLContextState* context = nullptr)
    {
        target_ = target;
        contextState_ = context;
    }
    platform::IRenderTarget* RenderTarget() const { return target_; }
    TGLContextState* ContextState() const { return contextState_; }

    TGLScene* Scene = nullptr;        // not owned
    TGLCamera* Camera = nullptr;      // not owned
    TGLLightSource* Light = nullptr;  // not owned: the scene's light, set up every frame

    int Left = 0, Top = 0;            // pixels in the target, from its top-left corner
    int Width = 740, Height = 480;    // pixels
    float FieldOfView = 0;            // stored only: the camera's focal length is set on resize
    TGLSceneBuffer Buffer;
    TMouseDownEvent OnMouseDown;
    // Runs in Render once the frame is drawn, before the buffers swap: what
    // it draws lands over the view, and ReadViewPixels reads the frame as
    // it will be shown. Empty costs nothing.
    std::function<void()> OnFrameDrawn;

    void SetPosition(int left, int top);
    // Something was drawn over the surround (outside the view): the next
    // frames clear the whole target black again, one for each buffer of
    // the swap chain.
    void ClearSurroundAgain() { borderClearsLeft_ = cSurroundClears; }
    // Whether (x, y) of the target lies inside the view.
    bool Contains(int x, int y) const { return x >= Left && x < Left + Width && y >= Top && y < Top + Height; }

    // Asks for a repaint; Invalidated() tells the paint loop.
    void Invalidate() { invalidated_ = true; }
    bool Invalidated() const { return invalidated_; }

    // Draws one frame now (the paint handler); nothing without a GL context.
    void Render();
    // Draws the scene into the current context's viewport (0, 0, Width, Height)
    // without clearing the outside or swapping; used by Render and by tools.
    void RenderScene();

    // The view's pixels from the current context's draw buffer, 8-bit RGB,
    // Width x Height, the top row first (`rgb` is resized to fit). The view
    // sits at (Left, Top) of the target, as Render draws it.
    void ReadViewPixels(std::vector<std::uint8_t>& rgb) const;

    // The context of the last frame drawn (camera, frustum, viewport).
    const TRenderContextInfo& LastRenderContext() const { return rci_; }

private:
    platform::IRenderTarget* target_ = nullptr; // not owned
    TGLContextState* contextState_ = nullptr;   // not owned
    bool invalidated_ = true;
    int clearedForWidth_ = -1, clearedForHeight_ = -1, clearedForLeft_ = 0, clearedForTop_ = 0;
    // Frames that clear the whole target: enough for every buffer of a
    // swap chain of up to three.
    static constexpr int cSurroundClears = 3;
    int borderClearsLeft_ = 0;
    TRenderContextInfo rci_;
    // ReadViewPixels' RGBA rows, kept from frame to frame (a film reads
    // back every frame: made anew, its pages were cleared each time).
    mutable std::vector<std::uint8_t> readBack_;
};

} // namespace scene
