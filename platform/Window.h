// TWindow: the program's main window. Borderless and black, it opens at the
// design size and, when shown maximised, covers the primary display from
// (0, 0). It carries an OpenGL context when one can be made (without it the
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

class TWindow : public IRenderTarget {
public:
    TWindow(const std::string& caption, int clientWidth, int clientHeight);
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

    // Shows the window; maximised covers the primary display.
    void Show(bool maximised);
    bool HasGLContext() const;

    void Invalidate() { invalidated_ = true; }
    bool Invalidated() const { return invalidated_; }
    void Paint();

    // Message-loop plumbing (platform internal).
    void HandleEvent(const void* sdlEvent);
    unsigned WindowId() const;

    // IRenderTarget
    bool MakeCurrent() override;
    void SwapBuffers() override;
    int SurfaceWidth() const override { return width_; }
    int SurfaceHeight() const override { return height_; }

private:
    void SizeChanged(int width, int height);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string caption_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool invalidated_ = true;
};

// The virtual-key code of an SDL key (platform internal; exposed for tests).
int VirtualKeyOfSdlKey(int sdlKeycode, int sdlScancode);

} // namespace platform
