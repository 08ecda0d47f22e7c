// A headless main form for the tools: the program's own TForm1 (every
// component with its settings, preset 1 loaded) drawn by SDL's offscreen
// video driver into an EGL pbuffer (Mesa llvmpipe), no X server needed.
//
// The form's window keeps its design size (760 x 498 pixels): the offscreen
// driver's surface is made once at the window's creation and does not follow
// a later resize, so the tools never show the window maximised. They call
// FormResize as the first resize of the real program would: the 740 x 480
// view is centred in the window (at 10, 9) and the camera gets its focal
// length from the view's width; the 10-pixel border around the view is
// cleared black once. The film tool instead passes settings for a window of
// the film's size made at once with the view filling it.
//
// Input is a scripted fake backend, installed before the form is made (mouse
// look takes its screen centre from it): the tools hold keys and move the
// cursor through it. Errors that the program would show in its error box are
// printed to stderr and counted.
#pragma once

#include <memory>

#include "app/MainForm.h"
#include "platform/Input.h"

namespace tools {

class THeadlessForm {
public:
    // Sets SDL_VIDEODRIVER=offscreen (unless the caller chose a driver),
    // installs the fake input, builds the form and runs its first resize.
    // Throws platform::Exception when the form has no GL context.
    // `settings` are the form's (app/FormSettings.h): the film tool asks for
    // a window of the film's size with the view filling it.
    explicit THeadlessForm(app::TFormSettings settings = {});
    ~THeadlessForm();
    THeadlessForm(const THeadlessForm&) = delete;
    THeadlessForm& operator=(const THeadlessForm&) = delete;

    app::TForm1& Form() { return *form_; }
    platform::FakeInputBackend& Input() { return input_; }
    // Errors reported through the application's error box so far.
    int ErrorCount() const;

    // The view's rectangle in GL window coordinates (origin bottom-left), pixels.
    int ViewGLX() const;
    int ViewGLY() const;

    // Draws the view's scene into its rectangle of the back buffer (the
    // rest untouched) and waits until the frame is finished; no swap.
    void RenderView();

private:
    platform::FakeInputBackend input_;
    std::unique_ptr<app::TForm1> form_;
};

} // namespace tools
