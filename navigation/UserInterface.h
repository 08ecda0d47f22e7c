// TGLUserInterface: mouse look. While it is on, the system cursor is hidden
// and parked at the centre of the primary screen; every frame the cursor's
// displacement from that centre turns the camera through the navigator(s),
// MouseSpeed × 0.01 degrees per pixel, and the cursor is parked again.
//
// Per frame the caller runs SampleMouse, then ApplyMouseLook. Positions are
// screen pixels (x to the right, y downward); angles are degrees.
// Hiding and showing the cursor stay paired: each activation hides it once,
// each deactivation, and destruction while on, shows it once.
#pragma once

#include "platform/Component.h"

namespace navigation {

class TGLNavigator;

// A position on the screen, in pixels.
struct TScreenPoint {
    int X = 0;
    int Y = 0;
};

class TGLUserInterface : public platform::TComponent {
public:
    // Takes the screen centre from the current screen size; the cursor is
    // neither moved nor hidden.
    TGLUserInterface();
    // Shows the cursor again when mouse look is on.
    ~TGLUserInterface() override;

    void ActivateMouseLook();
    void DeactivateMouseLook();
    void ToggleMouseLook();
    // Recomputes the screen centre, takes it as the sampled cursor position
    // and moves the system cursor there.
    void CentreCursor();
    // Reads the system cursor into CursorPos while mouse look is on.
    void SampleMouse();
    // Turns by the displacement of CursorPos from the centre and parks the
    // cursor; true when a turn was made. Does not read the cursor itself.
    bool ApplyMouseLook();
    // Turns GLNavigator about its up axis (degrees, positive to the right).
    void LookHorizontally(double angle);
    // Pitches GLVertNavigator, or GLNavigator when that is none (degrees,
    // positive raises the nose).
    void LookVertically(double angle);

    bool MouseLookActive() const { return mouseLookActive_; }
    const TScreenPoint& ScreenCentre() const { return screenCentre_; }
    const TScreenPoint& CursorPos() const { return cursorPos_; }

    // Degrees per pixel of displacement = MouseSpeed × 0.01.
    float MouseSpeed() const { return mouseSpeed_; }
    void SetMouseSpeed(float value) { mouseSpeed_ = value; }
    // Reverses the vertical look direction.
    bool InvertMouse() const { return invertMouse_; }
    void SetInvertMouse(bool value) { invertMouse_ = value; }
    // Receives the horizontal turns, and the vertical ones when
    // GLVertNavigator is none (not owned; not watched for destruction).
    TGLNavigator* GLNavigator() const { return glNavigator_; }
    void SetGLNavigator(TGLNavigator* value) { glNavigator_ = value; }
    // Receives the vertical turns when set (not owned).
    TGLNavigator* GLVertNavigator() const { return glVertNavigator_; }
    void SetGLVertNavigator(TGLNavigator* value) { glVertNavigator_ = value; }

private:
    void ComputeScreenCentre();

    float mouseSpeed_ = 0.0f;
    bool invertMouse_ = false;
    TGLNavigator* glNavigator_ = nullptr;     // not owned
    TGLNavigator* glVertNavigator_ = nullptr; // not owned
    bool mouseLookActive_ = false;
    TScreenPoint screenCentre_; // screen pixels
    TScreenPoint cursorPos_;    // screen pixels, last sample
};

} // namespace navigation
