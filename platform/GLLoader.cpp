// SDL-backed GL entry-point lookup and hidden GL contexts.
#include "platform/GLLoader.h"

#include <SDL.h>

#include <string>

#include "platform/Exception.h"
#include "platform/SdlVideo.h"

namespace platform {

void* GetGLProcAddress(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

struct OffscreenGLContext::Impl {
    // Constructed before the window is created and released only after the destructor body has
    // deleted context and window.
    SdlVideoUse video;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

OffscreenGLContext::OffscreenGLContext(int width, int height)
    : impl_(std::make_unique<Impl>()), width_(width), height_(height)
{
    // SDL reads these attributes when it creates the window and context, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    impl_->window = SDL_CreateWindow("offscreen", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!impl_->window)
        throw Exception(std::string("Cannot create a GL window: ") + SDL_GetError());
    impl_->context = SDL_GL_CreateContext(impl_->window);
    if (!impl_->context) {
        // The destructor does not run when a constructor throws, so the window is destroyed by
        // hand.
        SDL_DestroyWindow(impl_->window);
        throw Exception(std::string("Cannot create a GL context: ") + SDL_GetError());
    }
    SDL_GL_MakeCurrent(impl_->window, impl_->context);
    // Swaps do not wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);
    KeepLoadedLibrariesUntilExit();
}

OffscreenGLContext::~OffscreenGLContext()
{
    // The context goes before the window it was created for.
    SDL_GL_DeleteContext(impl_->context);
    SDL_DestroyWindow(impl_->window);
}

void OffscreenGLContext::MakeCurrent()
{
    // Needed before drawing here once another context has been made current on the thread.
    SDL_GL_MakeCurrent(impl_->window, impl_->context);
}

void OffscreenGLContext::SwapBuffers()
{
    SDL_GL_SwapWindow(impl_->window);
}

} // namespace platform
