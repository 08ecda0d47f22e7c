// A GL context's state, and which one is current on each thread.
#include "scene/GLContextState.h"

#include <GL/gl.h>

#include "scene/TexturePreparation.h"

namespace scene {

namespace {

// Like GL's own current context, the current state is the thread's.
thread_local TGLContextState* tCurrent = nullptr;

// The state of contexts made without one. Never destroyed: a GL object
// released while the program's static objects are destroyed may still ask.
TGLContextState& UnownedState()
{
    static TGLContextState* const state = new TGLContextState;
    return *state;
}

} // namespace

TGLContextState::~TGLContextState()
{
    if (tCurrent == this)
        tCurrent = nullptr;
}

void TGLContextState::MakeCurrent()
{
    tCurrent = this;
}

const TGLExtensions& TGLContextState::Extensions()
{
    if (!extensionsRead_ && glGetString(GL_VERSION) != nullptr) {
        extensions_ = ReadGLExtensions();
        extensionsRead_ = true;
        SetPreparationMaxTextureSize(extensions_.MaxTextureSize);
    }
    return extensions_;
}

TGLContextState& CurrentGLContext()
{
    return tCurrent ? *tCurrent : UnownedState();
}

} // namespace scene
