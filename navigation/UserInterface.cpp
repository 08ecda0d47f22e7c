// Mouse look: activation with the hidden, parked cursor, sampling and the
// turns that follow from the cursor's displacement.
#include "navigation/UserInterface.h"

#include "navigation/Navigator.h"
#include "platform/Input.h"

namespace navigation {

namespace {

// Degrees of turn per pixel and unit of MouseSpeed. A double: the product
// with the (float) pixels × MouseSpeed is formed in double and handed on as
// a double, so one pixel at speed 20 turns exactly 0.2 degree.
constexpr double cDegreesPerPixelStep = 0.01;

} // namespace

TGLUserInterface::TGLUserInterface()
{
    ComputeScreenCentre();
    cursorPos_ = screenCentre_;
}

TGLUserInterface::~TGLUserInterface()
{
    DeactivateMouseLook();
}

void TGLUserInterface::ComputeScreenCentre()
{
    platform::IInputBackend& input = platform::Input();
    screenCentre_.X = input.ScreenWidth() / 2;
    screenCentre_.Y = input.ScreenHeight() / 2;
}

void TGLUserInterface::ActivateMouseLook()
{
    if (mouseLookActive_)
        return;
    mouseLookActive_ = true;
    CentreCursor();
    platform::Input().ShowCursor(false);
}

void TGLUserInterface::DeactivateMouseLook()
{
    if (!mouseLookActive_)
        return;
    mouseLookActive_ = false;
    platform::Input().ShowCursor(true);
}

void TGLUserInterface::ToggleMouseLook()
{
    if (mouseLookActive_)
        DeactivateMouseLook();
    else
        ActivateMouseLook();
}

void TGLUserInterface::CentreCursor()
{
    ComputeScreenCentre();
    cursorPos_ = screenCentre_;
    platform::Input().SetCursorPos(screenCentre_.X, screenCentre_.Y);
}

void TGLUserInterface::SampleMouse()
{
    if (mouseLookActive_)
        platform::Input().GetCursorPos(cursorPos_.X, cursorPos_.Y);
}

bool TGLUserInterface::ApplyMouseLook()
{
    if (!mouseLookActive_)
        return false;
    // Pixels times MouseSpeed, rounded once to float. Screen y grows
    // downward, so moving the mouse up gives a positive v.
    const float h = static_cast<float>(static_cast<double>(cursorPos_.X - screenCentre_.X) * mouseSpeed_);
    float v = static_cast<float>(static_cast<double>(screenCentre_.Y - cursorPos_.Y) * mouseSpeed_);
    if (invertMouse_)
        v = -v;
    bool turned = false;
    if (h != 0.0f) {
        LookHorizontally(double(h) * cDegreesPerPixelStep);
        turned = true;
    }
    if (v != 0.0f) {
        LookVertically(double(v) * cDegreesPerPixelStep);
        turned = true;
    }
    if (cursorPos_.X != screenCentre_.X || cursorPos_.Y != screenCentre_.Y)
        platform::Input().SetCursorPos(screenCentre_.X, screenCentre_.Y);
    return turned;
}

void TGLUserInterface::LookHorizontally(double angle)
{
    if (glNavigator_)
        glNavigator_->SteerHorizontally(static_cast<float>(angle));
}

void TGLUserInterface::LookVertically(double angle)
{
    TGLNavigator* navigator = glVertNavigator_ ? glVertNavigator_ : glNavigator_;
    if (navigator)
        navigator->SteerVertically(static_cast<float>(angle));
}

} // namespace navigation
