// OpenGL entry points and headless contexts, the only GL-related services
// that need the windowing system. Everything else in the program talks to GL
// directly through <GL/gl.h>; extension entry points are looked up here.
#pragma once

#include <memory>

namespace platform {

// Address of a GL function in the current context's driver, or null.
void* GetGLProcAddress(const char* name);

// A hidden window with a legacy (compatibility) OpenGL context of the given
// size, made current on construction. With SDL_VIDEODRIVER=offscreen it needs
// no X server (EGL + Mesa llvmpipe); tests, the benchmark and the screenshot
// tool draw into it and read pixels back. Throws platform::Exception when no
// context can be made.
class OffscreenGLContext {
public:
    OffscreenGLContext(int width, int height);
    ~OffscreenGLContext();
    OffscreenGLContext(const OffscreenGLContext&) = delete;
    OffscreenGLContext& operator=(const OffscreenGLContext&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    void MakeCurrent();
    void SwapBuffers();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_;
    int height_;
};

} // namespace platform
