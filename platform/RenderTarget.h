// A surface with an OpenGL context that a view draws into: the main window,
// or a hidden context in tests and tools. Sizes are in pixels; (0, 0) is the
// top-left corner.
#pragma once

namespace platform {

class IRenderTarget {
public:
    virtual ~IRenderTarget() = default;
    // Makes the context current; false when there is no GL context.
    virtual bool MakeCurrent() = 0;
    virtual void SwapBuffers() = 0;
    virtual int SurfaceWidth() const = 0;
    virtual int SurfaceHeight() const = 0;
};

} // namespace platform
