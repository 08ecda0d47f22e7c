// Gamepads on SDL's game-controller interface.
#include "platform/Gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace platform {

// A raw value of 16384 is about 0.5 of full travel and comes out as (0.5 - 0.2) / 0.8, about
// 0.375; anything up to 0.2 either way gives exactly 0.
float StickValue(int raw)
{
    // The negative end reaches one step further than the positive: -32768 / 32767 is just below
    // -1, and the clamp brings it back.
    const float v = std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
    const float magnitude = std::abs(v);
    if (magnitude <= cStickDeadZone)
        return 0.0f;
    // Rescaling what is left beyond the dead zone makes the value start from 0 at its edge;
    // without it the output would jump straight to 0.2.
    const float scaled = (magnitude - cStickDeadZone) / (1.0f - cStickDeadZone);
    return v < 0 ? -scaled : scaled;
}

// Triggers get no dead zone, and a negative raw value reads as 0.
float TriggerValue(int raw)
{
    return std::clamp(static_cast<float>(raw) / 32767.0f, 0.0f, 1.0f);
}

TGamepadInput::TGamepadInput()
{
    // A flight goes on under the gamepad whichever window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // If this fails, Read returns the default state and the destructor leaves the subsystem alone.
    running_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

TGamepadInput::~TGamepadInput()
{
    // The controller is closed while its subsystem is still running.
    if (controller_)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
    if (running_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TGamepadState TGamepadInput::Read()
{
    TGamepadState state;
    if (!running_)
        return state;
    auto* controller = static_cast<SDL_GameController*>(controller_);
    // SDL's event pump (the message loop) notices plugging and unplugging.
    if (controller && !SDL_GameControllerGetAttached(controller)) {
        // Once the handle is cleared, the search below runs in the same call, so another
        // controller can take over without a lost reading.
        SDL_GameControllerClose(controller);
        controller = nullptr;
    }
    if (!controller) {
        const int count = SDL_NumJoysticks();
        // A controller that fails to open leaves the pointer null, so the loop goes on to the next
        // device.
        for (int i = 0; i < count && !controller; ++i)
            if (SDL_IsGameController(i))
                controller = SDL_GameControllerOpen(i);
    }
    // Stored even when null; otherwise the member would still hold the handle closed above and the
    // destructor would close it again.
    controller_ = controller;
    if (!controller)
        return state;
    SDL_GameControllerUpdate();
    auto axis = [controller](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(controller, a); };
    auto button = [controller](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(controller, b) != 0; };
    // Set only here, so a caller can tell a gamepad at rest from none at all.
    state.Connected = true;
    state.LeftX = StickValue(axis(SDL_CONTROLLER_AXIS_LEFTX));
    state.LeftY = StickValue(axis(SDL_CONTROLLER_AXIS_LEFTY));
    state.RightX = StickValue(axis(SDL_CONTROLLER_AXIS_RIGHTX));
    state.RightY = StickValue(axis(SDL_CONTROLLER_AXIS_RIGHTY));
    state.LeftTrigger = TriggerValue(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.RightTrigger = TriggerValue(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.LeftShoulder = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    state.RightShoulder = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    state.South = button(SDL_CONTROLLER_BUTTON_A);
    return state;
}

TVirtualGamepad::TVirtualGamepad()
{
    // Asking for SDL's full axis and button counts lets the controller enumerators serve directly
    // as joystick indices in SetAxis and SetButton.
    deviceIndex_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                             SDL_CONTROLLER_BUTTON_MAX, 0);
    if (deviceIndex_ >= 0)
        joystick_ = SDL_JoystickOpen(deviceIndex_);
}

TVirtualGamepad::~TVirtualGamepad()
{
    if (joystick_)
        SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
    if (deviceIndex_ >= 0)
        SDL_JoystickDetachVirtual(deviceIndex_);
    SDL_PumpEvents(); // let the unplugging be seen
}

void TVirtualGamepad::SetAxis(TAxis axis, int value)
{
    // Indexed by TAxis, so the order must match that enum: RightTrigger is 5 and picks the last
    // entry.
    static constexpr SDL_GameControllerAxis cAxes[] = {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                                       SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY,
                                                       SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    // The clamp comes before the narrowing cast: 40000 becomes 32767 instead of wrapping to a
    // negative value.
    if (joystick_)
        SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), cAxes[axis],
                                   static_cast<Sint16>(std::clamp(value, -32768, 32767)));
    SDL_PumpEvents();
}

void TVirtualGamepad::SetButton(TButton button, bool down)
{
    // Indexed by TButton, in the same order: South, LeftShoulder, RightShoulder.
    static constexpr SDL_GameControllerButton cButtons[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER};
    if (joystick_)
        SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), cButtons[button], down ? 1 : 0);
    SDL_PumpEvents();
}

} // namespace platform
