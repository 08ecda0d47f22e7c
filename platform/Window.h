// TWindow: the program's main window. Borderless and black, it opens at the
// design size and, when shown maximised, covers the primary display from
// (0, 0); decorated, it is a normal window with a title bar that the user
// can move and resize, centred on the primary display. It carries an OpenGL context when one can be made (without it the
// window works as usual and nothing is drawn). Handlers run on the GUI
// thread from the application's message loop:
// - OnKeyDown(vk): a key went down (auto-repeats included), as a virtual-key
//   code (letters and main-block digits their ASCII code, the numeric
//   keypad VK_NUMPAD0 + n, Escape 27 ...);
// - OnMouseDown(button, x, y): a mouse button went down at window pixel (x, y);
// - OnResize(): the window's size changed;
// - OnPaint(): the window was invalidated and should draw now.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/RenderTarget.h"

namespace platform {

enum class TMouseButton { mbLeft, mbRight, mbMiddle, mbOther };

// How the window is framed.
enum class TWindowFrame {
    Borderless, // no title bar or border; shown maximised over the display
    Decorated,  // title bar and border from the window manager, resizable
    FullScreen, // full screen at the display's own resolution
};

// Sees each event of a window before the window's handlers (the live
// panel's layer); returns true when it takes the event, so that no handler
// runs for it. `sdlEvent` is an SDL_Event (platform internal).
class IEventFilter {
public:
    virtual ~IEventFilter() = default;
    virtual bool FilterEvent(const void* sdlEvent) = 0;
};

class TWindow : public IRenderTarget {
public:
    // Client size in pixels. `samples` > 0 asks for a multisampled GL
    // surface of that many samples per pixel; where the driver offers none,
    // the window is made without (Samples() then says 0).
    TWindow(const std::string& caption, int clientWidth, int clientHeight,
            TWindowFrame frame = TWindowFrame::Borderless, int samples = 0);
    ~TWindow() override;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    std::function<void(int vk)> OnKeyDown;
    std::function<void(TMouseButton button, int x, int y)> OnMouseDown;
    std::function<void()> OnResize;
    std::function<void()> OnPaint;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetPosition(int left, int top);

    // Shows the window; maximised covers the primary display. Shown
    // otherwise it keeps its size and OnResize runs once all the same, so
    // that the owner lays out its contents for the first time.
    void Show(bool maximised);
    TWindowFrame Frame() const { return frame_; }
    bool HasGLContext() const;
    // Samples per pixel of the GL surface (0: not multisampled).
    int Samples() const { return samples_; }

    void Invalidate() { invalidated_ = true; }
    bool Invalidated() const { return invalidated_; }
    void Paint();

    // Message-loop plumbing (platform internal).
    void HandleEvent(const void* sdlEvent);
    unsigned WindowId() const;
    // The filter in front of the handlers (not owned); null: none.
    void SetEventFilter(IEventFilter* filter) { eventFilter_ = filter; }
    // The SDL window and GL context behind this window (platform internal).
    void* SdlWindow() const;
    void* SdlGLContext() const;

    // IRenderTarget
    bool MakeCurrent() override;
    void SwapBuffers() override;
    int SurfaceWidth() const override { return width_; }
    int SurfaceHeight() const override { return height_; }

private:
    void SizeChanged(int width, int height, bool always = false);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string caption_;
    TWindowFrame frame_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int samples_ = 0;
    bool invalidated_ = true;
    IEventFilter* eventFilter_ = nullptr; // not owned
};

// The virtual-key code of an SDL key (platform internal; exposed for tests).
int VirtualKeyOfSdlKey(int sdlKeycode, int sdlScancode);

} // namespace platform
