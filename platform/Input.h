// The cursor and keyboard services mouse look and key polling rely on, with
// the meaning the program expects of them:
// - ShowCursor(show): moves the cursor display counter by +1 / -1 and returns
//   it; the cursor is hidden while the counter is below zero.
// - SetCursorPos / GetCursorPos: the cursor in screen pixels (global).
// - ScreenWidth / ScreenHeight: the primary display's size in pixels.
// - VkKeyScan(c): low byte = the virtual-key code of the key that types c on
//   the current keyboard layout, high byte = shift state; -1 (0xFFFF) when no
//   key types it.
// - GetAsyncKeyState(vk): most significant bit set while the key is down now.
// Virtual-key codes are the Windows ones (VK_SPACE 0x20, VK_LEFT 0x25 ...
// letters and digits their upper-case ASCII code); the SDL backend maps them
// to scancodes. Tests install a scripted fake with SetInputBackend.
#pragma once

#include <cstdint>
#include <set>

namespace platform {

enum : int {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_NUMPAD0 = 0x60, VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75,
    VK_F9 = 0x78, VK_F12 = 0x7B, VK_F23 = 0x86, VK_F24 = 0x87,
};

class IInputBackend {
public:
    virtual ~IInputBackend() = default;
    virtual int ShowCursor(bool show) = 0;
    virtual void SetCursorPos(int x, int y) = 0;
    virtual void GetCursorPos(int& x, int& y) = 0;
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    virtual std::int16_t VkKeyScan(char c) = 0;
    virtual std::int16_t GetAsyncKeyState(int vk) = 0;
};

// The backend in use: the SDL one unless a test installed another.
IInputBackend& Input();
// Installs `backend` (not owned; null restores the SDL backend).
void SetInputBackend(IInputBackend* backend);

// A scripted backend for tests: a screen size, a cursor, held keys, and a
// record of the calls that matter (warps and the display counter).
class FakeInputBackend : public IInputBackend {
public:
    int screenWidth = 1024;
    int screenHeight = 768;
    int cursorX = 0;
    int cursorY = 0;
    int displayCounter = 0;
    int showCursorCalls = 0;
    int setCursorPosCalls = 0;
    std::set<int> keysDown;   // virtual-key codes held now
    bool letterKeysOnLayout = true; // false: VkKeyScan finds no key for any character

    int ShowCursor(bool show) override
    {
        ++showCursorCalls;
        displayCounter += show ? 1 : -1;
        return displayCounter;
    }
    void SetCursorPos(int x, int y) override
    {
        ++setCursorPosCalls;
        cursorX = x;
        cursorY = y;
    }
    void GetCursorPos(int& x, int& y) override
    {
        x = cursorX;
        y = cursorY;
    }
    int ScreenWidth() override { return screenWidth; }
    int ScreenHeight() override { return screenHeight; }
    std::int16_t VkKeyScan(char c) override;
    std::int16_t GetAsyncKeyState(int vk) override
    {
        return keysDown.count(vk) ? static_cast<std::int16_t>(0x8000) : 0;
    }
};

} // namespace platform
