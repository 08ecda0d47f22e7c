// The main window on SDL2, with its OpenGL context.
#include "platform/Window.h"

#include <SDL.h>

#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/Input.h"
#include "platform/SdlVideo.h"

namespace platform {

// `video` comes first so that SDL video starts before the window exists. ~TWindow deletes the
// context and the window in its body, and only then is Impl freed and the SdlVideoUse released, so
// SDL is still running for both calls.
struct TWindow::Impl {
    SdlVideoUse video;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// The keypad is told apart by scancode, as its keycodes lie outside '0' to '9'; the rest goes by
// keycode, except F1 to F12. A key that matches nothing gives 0, which HandleEvent drops without
// calling OnKeyDown.
int VirtualKeyOfSdlKey(int key, int scancode)
{
    // SDL numbers keypad 1 to 9 in a row, so keypad 3 gives VK_NUMPAD0 + 1 + 2, that is VK_NUMPAD0
    // + 3. Keypad 0 comes after 9 in that row and needs its own test.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1);
    if (scancode == SDL_SCANCODE_KP_0)
        return VK_NUMPAD0;
    // SDL's keycode for a letter is its lower-case ASCII code, with Shift or without: 'c' (99)
    // becomes 99 - 97 + 65 = 67, 'C'.
    if (key >= 'a' && key <= 'z')
        return key - 'a' + 'A';
    if (key >= '0' && key <= '9')
        return key;
    switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    default: break;
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    return 0;
}

TWindow::TWindow(const std::string& caption, int clientWidth, int clientHeight, TWindowFrame frame, int samples)
    : impl_(std::make_unique<Impl>()), caption_(caption), frame_(frame), width_(clientWidth), height_(clientHeight)
{
    const bool decorated = frame == TWindowFrame::Decorated;
    const Uint32 frameFlags = decorated ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS;
    const int position = decorated ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // Success shows in impl_->window. A multisampled window whose context fails is destroyed
    // again, so the null pointer sends the constructor on to the attempt without samples. With
    // sampleCount 0 the context is left to the code below, where a failure keeps the window and
    // merely leaves it without GL.
    auto createGL = [&](int sampleCount) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, sampleCount > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, sampleCount);
        impl_->window = SDL_CreateWindow(caption.c_str(), position, position, clientWidth, clientHeight,
                                         SDL_WINDOW_OPENGL | frameFlags | SDL_WINDOW_HIDDEN);
        if (impl_->window && sampleCount > 0) {
            impl_->context = SDL_GL_CreateContext(impl_->window);
            if (!impl_->context) {
                SDL_DestroyWindow(impl_->window);
                impl_->window = nullptr;
            }
        }
    };
    if (samples > 0)
        createGL(samples); // a multisampled surface where the driver has one
    if (!impl_->window)
        createGL(0);
    // The attributes are global to SDL, so the sample request is cleared to keep it from reaching
    // windows created later.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    if (!impl_->window) {
        // No OpenGL at all: a plain window still runs the program.
        impl_->window = SDL_CreateWindow(caption.c_str(), position, position, clientWidth, clientHeight,
                                         frameFlags | SDL_WINDOW_HIDDEN);
    }
    if (!impl_->window)
        throw Exception(std::string("Cannot create the window: ") + SDL_GetError());
    if (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_OPENGL) {
        if (!impl_->context)
            impl_->context = SDL_GL_CreateContext(impl_->window);
        if (impl_->context) {
            SDL_GL_MakeCurrent(impl_->window, impl_->context);
            SDL_GL_SetSwapInterval(0); // no vertical sync: frames back to back
            KeepLoadedLibrariesUntilExit();
            // The count is read back from the context because the driver may grant a different
            // number than was asked for; samples_ stays 0 if there is no multisample buffer.
            int buffers = 0, count = 0;
            if (SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers) == 0 && buffers > 0 &&
                SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &count) == 0)
                samples_ = count;
        }
    }
    SDL_GetWindowPosition(impl_->window, &left_, &top_);
    // Registration comes after the throw above: a constructor that throws never runs ~TWindow, so
    // RemoveWindow would not be called for it.
    Application().AddWindow(this);
}

TWindow::~TWindow()
{
    Application().RemoveWindow(this);
    if (impl_->context)
        SDL_GL_DeleteContext(impl_->context);
    SDL_DestroyWindow(impl_->window);
}

unsigned TWindow::WindowId() const
{
    return SDL_GetWindowID(impl_->window);
}

void* TWindow::SdlWindow() const
{
    return impl_->window;
}

void* TWindow::SdlGLContext() const
{
    return impl_->context;
}

bool TWindow::HasGLContext() const
{
    return impl_->context != nullptr;
}

void TWindow::SetCaption(const std::string& caption)
{
    caption_ = caption;
    SDL_SetWindowTitle(impl_->window, caption.c_str());
}

void TWindow::SetPosition(int left, int top)
{
    left_ = left;
    top_ = top;
    SDL_SetWindowPosition(impl_->window, left, top);
}

void TWindow::Show(bool maximised)
{
    // Placed over the whole primary display, then shown.
    auto coverDisplay = [this] {
        SDL_Rect bounds{0, 0, width_, height_};
        SDL_GetDisplayBounds(0, &bounds);
        SDL_SetWindowPosition(impl_->window, bounds.x, bounds.y);
        SDL_SetWindowSize(impl_->window, bounds.w, bounds.h);
        left_ = bounds.x;
        top_ = bounds.y;
        SDL_ShowWindow(impl_->window);
    };
    if (frame_ == TWindowFrame::FullScreen) {
        // Placed over the whole display first: without a window manager to
        // honour the full-screen request, the window still covers it.
        coverDisplay();
        SDL_SetWindowFullscreen(impl_->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        int w = width_, h = height_;
        SDL_GetWindowSize(impl_->window, &w, &h);
        SizeChanged(w, h, true);
    } else if (maximised) {
        coverDisplay();
        SDL_MaximizeWindow(impl_->window);
        int w = 0, h = 0;
        SDL_GetWindowSize(impl_->window, &w, &h);
        // Without `always`, OnResize runs only if the size read back differs from the stored one:
        // 1280 x 720 grown to 1920 x 1080 calls it, a window already at 1920 x 1080 does not.
        SizeChanged(w, h);
    } else {
        SDL_ShowWindow(impl_->window);
        int w = width_, h = height_;
        SDL_GetWindowSize(impl_->window, &w, &h);
        SizeChanged(w, h, true);
    }
    // Needed when SizeChanged returned early above, as it then did not ask for a repaint.
    Invalidate();
}

// The new size is stored before OnResize runs, so the handler reads it from Width() and Height().
// SDL can report one resize as both RESIZED and SIZE_CHANGED; the second finds the size unchanged
// and stops here, so the handler runs once.
void TWindow::SizeChanged(int width, int height, bool always)
{
    if (width == width_ && height == height_ && !always)
        return;
    width_ = width;
    height_ = height;
    Invalidate();
    if (OnResize)
        Application().Guard(OnResize);
}

void TWindow::Paint()
{
    // The flag is cleared before the handler, so an Invalidate() made inside OnPaint survives and
    // asks for another paint.
    invalidated_ = false;
    if (OnPaint)
        OnPaint();
}

void TWindow::HandleEvent(const void* sdlEvent)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    const Uint32 id = SDL_GetWindowID(impl_->window);
    // The filter comes before the window id checks, so it also sees events meant for other windows
    // if they are passed in here.
    if (eventFilter_ && eventFilter_->FilterEvent(sdlEvent))
        return;
    switch (e.type) {
    case SDL_KEYDOWN:
        // An id of 0 means that SDL had no window with keyboard focus; such a key is accepted too.
        if (e.key.windowID == id || e.key.windowID == 0) {
            const int vk = VirtualKeyOfSdlKey(e.key.keysym.sym, e.key.keysym.scancode);
            if (vk != 0 && OnKeyDown)
                Application().Guard([&] { OnKeyDown(vk); });
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID == id && OnMouseDown) {
            const TMouseButton b = e.button.button == SDL_BUTTON_LEFT    ? TMouseButton::mbLeft
                                   : e.button.button == SDL_BUTTON_RIGHT ? TMouseButton::mbRight
                                   : e.button.button == SDL_BUTTON_MIDDLE ? TMouseButton::mbMiddle
                                                                          : TMouseButton::mbOther;
            Application().Guard([&] { OnMouseDown(b, e.button.x, e.button.y); });
        }
        break;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != id)
            break;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
            SizeChanged(e.window.data1, e.window.data2);
        else if (e.window.event == SDL_WINDOWEVENT_MOVED) {
            left_ = e.window.data1;
            top_ = e.window.data2;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
            Invalidate();
        else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            Application().Terminate();
        break;
    default:
        break;
    }
}

bool TWindow::MakeCurrent()
{
    return impl_->context && SDL_GL_MakeCurrent(impl_->window, impl_->context) == 0;
}

void TWindow::SwapBuffers()
{
    if (impl_->context)
        SDL_GL_SwapWindow(impl_->window);
}

} // namespace platform
