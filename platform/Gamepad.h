// Gamepads through SDL's game-controller interface, hot-plugged: the first
// controller found is read, another is taken when it goes away, and one
// plugged in later is found at the next read. While the gamepad object
// lives, SDL's game-controller subsystem runs (and reads controllers even
// when no window of the program has the focus).
//
// TVirtualGamepad attaches a controller that exists only inside the
// program (SDL's virtual joystick), for tests: they set its sticks,
// triggers and buttons as a player would.
#pragma once

namespace platform {

// One reading of a gamepad. Sticks -1..1 (right and down positive) with
// the dead zone around the centre taken out; triggers 0..1.
struct TGamepadState {
    bool Connected = false;
    float LeftX = 0, LeftY = 0, RightX = 0, RightY = 0;
    float LeftTrigger = 0, RightTrigger = 0;
    bool LeftShoulder = false, RightShoulder = false;
    bool South = false; // the bottom face button (A on most pads, cross on others)
};

// Share of a stick's travel around the centre that reads as 0 (a resting
// stick seldom sits exactly there); beyond it the value rises from 0 to 1.
inline constexpr float cStickDeadZone = 0.2f;

// A raw SDL axis value (-32768..32767) as a stick value (dead zone taken
// out) or a trigger value (0..1).
float StickValue(int raw);
float TriggerValue(int raw);

class TGamepadInput {
public:
    TGamepadInput();
    ~TGamepadInput();
    TGamepadInput(const TGamepadInput&) = delete;
    TGamepadInput& operator=(const TGamepadInput&) = delete;

    // The gamepad now (nothing connected: all zero). Cheap enough for every
    // frame; allocates nothing while a controller stays connected.
    TGamepadState Read();

private:
    bool running_ = false; // SDL's game-controller subsystem started
    void* controller_ = nullptr; // SDL_GameController, when one is open
};

class TVirtualGamepad {
public:
    enum TAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
    enum TButton { South, LeftShoulder, RightShoulder };

    // Attaches the controller (the game-controller subsystem must run: a
    // TGamepadInput exists); Attached() says whether SDL took it.
    TVirtualGamepad();
    // Detaches it: the program sees the controller unplugged.
    ~TVirtualGamepad();
    TVirtualGamepad(const TVirtualGamepad&) = delete;
    TVirtualGamepad& operator=(const TVirtualGamepad&) = delete;

    bool Attached() const { return joystick_ != nullptr; }
    // Raw SDL values: sticks -32768..32767, triggers 0..32767.
    void SetAxis(TAxis axis, int value);
    void SetButton(TButton button, bool down);

private:
    int deviceIndex_ = -1;
    void* joystick_ = nullptr; // SDL_Joystick
};

} // namespace platform
