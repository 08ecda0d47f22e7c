// The flight handler's fixed sequence of key polls and camera moves.
#include "app/FlightControls.h"

#include <algorithm>
#include <cmath>

#include "navigation/Keyboard.h"
#include "platform/Input.h"

namespace app {

namespace {

// The speed factor: Z wins over X, X over C; 10 when none is held.
float SpeedFactor()
{
    if (navigation::IsCharKeyDown('Z'))
        return 60.0f;
    if (navigation::IsCharKeyDown('X'))
        return 40.0f;
    if (navigation::IsCharKeyDown('C'))
        return 20.0f;
    return 10.0f;
}

} // namespace

void cadencerProgress(const TFlightControls& c, float& forwardSpeed, double deltaTime)
{
    // With the keys taken, every key reads as up.
    const bool keys = !c.KeysTaken || !c.KeysTaken();
    const auto IsCharKeyDown = [keys](char ch) { return keys && navigation::IsCharKeyDown(ch); };
    const auto IsVirtualKeyDown = [keys](int vk) { return keys && navigation::IsVirtualKeyDown(vk); };

    if (!(deltaTime >= 0.0))
        deltaTime = 0.0; // not a number, or a clock that went back
    else if (deltaTime > cMaxFrameSeconds)
        deltaTime = cMaxFrameSeconds;
    scene::TGLCoordinates& position = c.camera->Position();
    const scene::TVector4f before = position.AsVector();

    const float f = keys ? SpeedFactor() : 10.0f;
    const double turnDegrees = static_cast<double>(f) * 15.0 * deltaTime;
    const double climbDistance = static_cast<double>(f) * 50.0 * deltaTime;

    // Mouse look first, so the keys' turns and moves follow its heading.
    if (!c.MouseTaken || !c.MouseTaken()) {
        c.userInterface->SampleMouse();
        c.userInterface->ApplyMouseLook();
    }

    // The speed change acts on this frame's forward step already; Space,
    // polled after the arrows, wins over them.
    if (IsVirtualKeyDown(platform::VK_UP))
        forwardSpeed = forwardSpeed + f;
    if (IsVirtualKeyDown(platform::VK_DOWN))
        forwardSpeed = forwardSpeed - f;
    if (IsVirtualKeyDown(platform::VK_LEFT))
        c.Navigator->SteerHorizontally(static_cast<float>(-turnDegrees));
    if (IsVirtualKeyDown(platform::VK_RIGHT))
        c.Navigator->SteerHorizontally(static_cast<float>(turnDegrees));
    if (IsVirtualKeyDown(platform::VK_SPACE))
        forwardSpeed = 0.0f;
    if (IsCharKeyDown('Q'))
        c.Navigator->Climb(static_cast<float>(climbDistance));
    if (IsCharKeyDown('A'))
        c.Navigator->Climb(static_cast<float>(-climbDistance));
    if (c.Gamepad) {
        const platform::TGamepadState pad = c.Gamepad();
        if (pad.Connected) {
            const float turn = std::clamp(pad.LeftX + pad.RightX, -1.0f, 1.0f);
            const float pitch = std::clamp(pad.LeftY + pad.RightY, -1.0f, 1.0f);
            if (turn != 0.0f)
                c.Navigator->SteerHorizontally(static_cast<float>(turn * turnDegrees));
            if (pitch != 0.0f) // stick up (negative) raises the nose
                c.userInterface->LookVertically(-pitch * turnDegrees);
            forwardSpeed = forwardSpeed + f * pad.RightTrigger - f * pad.LeftTrigger;
            if (pad.RightShoulder)
                c.Navigator->Climb(static_cast<float>(climbDistance));
            if (pad.LeftShoulder)
                c.Navigator->Climb(static_cast<float>(-climbDistance));
            if (pad.South)
                forwardSpeed = 0.0f;
        }
    }
    c.Navigator->Advance(static_cast<float>(static_cast<double>(forwardSpeed) * deltaTime));
    // At the very edge of the float range a step could still overflow: the
    // camera then stays where the frame found it.
    if (!std::isfinite(position.X()) || !std::isfinite(position.Y()) || !std::isfinite(position.Z()))
        position.SetPoint(before.x, before.y, before.z);

    // Terrain following, after every move of the frame.
    const float ground = c.GroundHeightAt(position.AsVector());
    if (static_cast<double>(ground) + c.Clearance > static_cast<double>(position.Y()))
        position.SetY(static_cast<float>(static_cast<double>(c.GroundHeightAt(position.AsVector())) + c.Clearance));

    PanoramaFollows(*c.cylFundo, position.AsVector());

    c.InvalidateView();
}

void PanoramaFollows(scene::TGLBaseSceneObject& panorama, const scene::TVector4f& camera)
{
    panorama.Position().SetX(camera.x);
    panorama.Position().SetZ(camera.z);
}

void viewerMouseDown(navigation::TGLUserInterface& userInterface)
{
    userInterface.ToggleMouseLook();
}

} // namespace app
