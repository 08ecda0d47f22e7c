// The per-frame flight handler: polls the keys, lets mouse look steer,
// changes and applies the forward speed, turns and lifts the camera through
// the navigator, keeps the camera a clearance (1.5 world units unless
// --clearance says otherwise) above the ground, keeps
// the panorama cylinder centred on the camera in X and Z, and asks the view
// to repaint.
//
// Keys: Z / X / C choose the speed factor f (60 / 40 / 20, else 10); Up and
// Down change forwardSpeed by f per frame; Left and Right turn 15·f degrees
// per second; Space stops; Q and A rise and sink 50·f world units per
// second. Units: world units, world units per second, degrees, seconds.
//
// A gamepad flies alongside the keys and the mouse: either stick sideways
// turns and up or down pitches (up to 15·f degrees per second at full
// travel); the right and left triggers change forwardSpeed by up to f per
// frame, as Up and Down do; the right and left shoulder buttons rise and
// sink as Q and A do; the bottom face button stops, as Space does.
#pragma once

#include <functional>

#include "navigation/Navigator.h"
#include "platform/Gamepad.h"
#include "navigation/UserInterface.h"
#include "scene/BaseSceneObject.h"

namespace app {

// The flight's own clearance above the ground (world units), when
// --clearance does not set another.
inline constexpr float cGroundClearance = 1.5f;

// What the flight handler acts on. Nothing is owned; every member must be
// set before the first frame.
struct TFlightControls {
    navigation::TGLNavigator* Navigator = nullptr;          // moves `camera`
    navigation::TGLUserInterface* userInterface = nullptr;  // mouse look through Navigator
    scene::TGLBaseSceneObject* camera = nullptr;            // Position taken as world position
    scene::TGLBaseSceneObject* cylFundo = nullptr;          // panorama cylinder
    // Ground height (world units) under a world position.
    std::function<float(const scene::TVector4f&)> GroundHeightAt;
    // Asks the view to render a new frame.
    std::function<void()> InvalidateView;
    // Whether something else (the live panel) has the keys / the mouse this
    // frame: then no key is polled / mouse look does not steer. Unset: never.
    std::function<bool()> KeysTaken;
    std::function<bool()> MouseTaken;
    // The gamepad this frame. Unset: none.
    std::function<platform::TGamepadState()> Gamepad;
    // Height of the camera above the ground it never goes below at the end
    // of a frame, world units.
    float Clearance = cGroundClearance;
};

// The panorama tube follows the camera horizontally, its height staying:
// centred on the camera's world position `camera` in X and Z. The flight
// does it every frame and the form after every move of the camera.
void PanoramaFollows(scene::TGLBaseSceneObject& panorama, const scene::TVector4f& camera);

// Longest frame the flight follows (seconds): a longer one (the machine was
// suspended, the program stopped in a debugger) moves, turns and climbs as
// if it had lasted this long, so that no step can become infinite.
inline constexpr double cMaxFrameSeconds = 1.0;

// One frame of flight. `forwardSpeed` (world units per second along the
// camera's horizontal heading, negative backwards) persists between frames;
// `deltaTime` is the seconds since the previous frame (bounded to
// 0 .. cMaxFrameSeconds; not a number counts as 0). A move that would leave
// the camera at a coordinate that is not finite is not made.
void cadencerProgress(const TFlightControls& controls, float& forwardSpeed, double deltaTime);

// A mouse button on the view switches mouse look on or off.
void viewerMouseDown(navigation::TGLUserInterface& userInterface);

} // namespace app
