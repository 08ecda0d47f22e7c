// The headless main form of the tools.
#include "tools/bench/HeadlessForm.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Application.h"
#include "platform/Exception.h"

namespace tools {

namespace {
int gErrorCount = 0;
} // namespace

THeadlessForm::THeadlessForm(app::TFormSettings settings)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::SetInputBackend(&input_);
    platform::Application().SetErrorReporter([](const std::string& title, const std::string& text) {
        ++gErrorCount;
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    });
    form_ = std::make_unique<app::TForm1>(std::move(settings));
    if (!form_->Window().HasGLContext())
        throw platform::Exception("No OpenGL context: set SDL_VIDEODRIVER=offscreen with Mesa's EGL installed");
    form_->FormResize();
}

THeadlessForm::~THeadlessForm()
{
    form_.reset();
    platform::SetInputBackend(nullptr);
    platform::Application().SetErrorReporter(nullptr);
}

int THeadlessForm::ErrorCount() const
{
    return gErrorCount;
}

int THeadlessForm::ViewGLX() const
{
    return form_->viewer->Left;
}

int THeadlessForm::ViewGLY() const
{
    return form_->Window().SurfaceHeight() - form_->viewer->Top - form_->viewer->Height;
}

void THeadlessForm::RenderView()
{
    scene::TGLSceneViewer& view = *form_->viewer;
    form_->Window().MakeCurrent();
    glViewport(ViewGLX(), ViewGLY(), view.Width, view.Height);
    glScissor(ViewGLX(), ViewGLY(), view.Width, view.Height);
    glEnable(GL_SCISSOR_TEST);
    view.RenderScene();
    glDisable(GL_SCISSOR_TEST);
    glFinish();
}

} // namespace tools
