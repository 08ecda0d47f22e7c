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
// One count for the whole process: the error reporter captures nothing and adds to it here, and no
// constructor resets it, so a second form carries on from the first one's total.
int gErrorCount = 0;
} // namespace

THeadlessForm::THeadlessForm(app::TFormSettings settings)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::SetInputBackend(&input_);
    // Installed before the form is built, so that errors reported during its construction are
    // counted too.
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
    // Destroyed explicitly while the input backend and the reporter are still installed; left to
    // the member's own destructor, the form would go only after both had been removed.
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
    return form_->ViewRect().Left;
}

int THeadlessForm::ViewGLY() const
{
    const app::TViewRect view = form_->ViewRect();
    // ViewRect measures Top downwards and GL measures y upwards: a 498-pixel surface with a
    // 480-pixel view at Top 9 gives 498 - 9 - 480 = 9.
    return form_->Window().SurfaceHeight() - view.Top - view.Height;
}

void THeadlessForm::RenderView()
{
    const app::TViewRect view = form_->ViewRect();
    form_->Window().MakeCurrent();
    glViewport(ViewGLX(), ViewGLY(), view.Width, view.Height);
    glScissor(ViewGLX(), ViewGLY(), view.Width, view.Height);
    // The viewport does not limit glClear, so the scissor is what keeps a clear from reaching the
    // border.
    glEnable(GL_SCISSOR_TEST);
    form_->DrawViewScene();
    glDisable(GL_SCISSOR_TEST);
    glFinish();
}

} // namespace tools
