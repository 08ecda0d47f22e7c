// SDL input backend: cursor display counter, global cursor, display size,
// layout-aware character-to-key lookup and the held state of keys.
#include "platform/Input.h"

#include <SDL.h>

#include <cctype>

namespace platform {

namespace {

// Scancode of a virtual-key code. Letters and digits go through the current
// layout (the key that types that character), the rest by position.
SDL_Scancode ScancodeOf(int vk)
{
    // SDL's keycodes for letters are the lower-case characters, hence the tolower. On a French
    // layout 'A' gives the key at the US Q position.
    if (vk >= 'A' && vk <= 'Z')
        return SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(std::tolower(vk)));
    if (vk >= '0' && vk <= '9')
        return SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(vk));
    switch (vk) {
    case VK_BACK: return SDL_SCANCODE_BACKSPACE;
    case VK_TAB: return SDL_SCANCODE_TAB;
    case VK_RETURN: return SDL_SCANCODE_RETURN;
    case VK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case VK_SPACE: return SDL_SCANCODE_SPACE;
    case VK_PRIOR: return SDL_SCANCODE_PAGEUP;
    case VK_NEXT: return SDL_SCANCODE_PAGEDOWN;
    case VK_END: return SDL_SCANCODE_END;
    case VK_HOME: return SDL_SCANCODE_HOME;
    case VK_LEFT: return SDL_SCANCODE_LEFT;
    case VK_UP: return SDL_SCANCODE_UP;
    case VK_RIGHT: return SDL_SCANCODE_RIGHT;
    case VK_DOWN: return SDL_SCANCODE_DOWN;
    case VK_INSERT: return SDL_SCANCODE_INSERT;
    case VK_DELETE: return SDL_SCANCODE_DELETE;
    default: break;
    }
    // SDL puts keypad 0 after keypad 9, while the virtual-key codes start at 0, so 0 is handled
    // apart. VK_NUMPAD0 + 3 gives SDL_SCANCODE_KP_1 + 2, which is keypad 3.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return vk == VK_NUMPAD0 ? SDL_SCANCODE_KP_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (vk - VK_NUMPAD0 - 1));
    if (vk >= VK_F1 && vk < VK_F1 + 12)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (vk - VK_F1));
    // SDL's scancodes for F13 to F24 do not follow on from F12, so they need their own base:
    // VK_F23 (0x86) is 0x86 - 0x70 - 12 = 10 past F13.
    if (vk >= VK_F1 + 12 && vk <= VK_F24)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + (vk - VK_F1 - 12));
    return SDL_SCANCODE_UNKNOWN;
}

// VkKeyScan and GetAsyncKeyState both go through ScancodeOf for letters and digits, so a code
// found by the first can be polled with the second on the same layout.
class SdlInputBackend : public IInputBackend {
public:
    int ShowCursor(bool show) override
    {
        // SDL's cursor is only on or off, so the count is kept here. From 0, two hides give -2;
        // one show then gives -1 and the cursor stays hidden until a second show.
        counter_ += show ? 1 : -1;
        SDL_ShowCursor(counter_ < 0 ? SDL_DISABLE : SDL_ENABLE);
        return counter_;
    }
    void SetCursorPos(int x, int y) override { SDL_WarpMouseGlobal(x, y); }
    void GetCursorPos(int& x, int& y) override { SDL_GetGlobalMouseState(&x, &y); }
    int ScreenWidth() override { return DisplaySize().w; }
    int ScreenHeight() override { return DisplaySize().h; }
    std::int16_t VkKeyScan(char c) override
    {
        // The character functions need a non-negative value; a plain char above 127 may be
        // negative.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u) || std::isdigit(u)) {
            const int vk = std::toupper(u);
            if (ScancodeOf(vk) == SDL_SCANCODE_UNKNOWN)
                return -1;
            // Bit 0 of the high byte means Shift: 'w' gives 0x57 and 'W' gives 0x157.
            const int shift = std::isupper(u) ? 0x100 : 0;
            return static_cast<std::int16_t>(vk | shift);
        }
        if (c == ' ')
            return VK_SPACE;
        return -1;
    }
    std::int16_t GetAsyncKeyState(int vk) override
    {
        if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
            // The global state also sees buttons pressed outside the program's windows.
            const Uint32 buttons = SDL_GetGlobalMouseState(nullptr, nullptr);
            const int b = vk == VK_LBUTTON ? SDL_BUTTON_LEFT : vk == VK_RBUTTON ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
            return (buttons & SDL_BUTTON(b)) ? static_cast<std::int16_t>(0x8000) : 0;
        }
        // These masks cover the left and right key alike. ScancodeOf has no entry for the three
        // codes, so they must be answered before it is asked.
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
            const SDL_Keymod mod = SDL_GetModState();
            const int mask = vk == VK_SHIFT ? KMOD_SHIFT : vk == VK_CONTROL ? KMOD_CTRL : KMOD_ALT;
            return (mod & mask) ? static_cast<std::int16_t>(0x8000) : 0;
        }
        const SDL_Scancode sc = ScancodeOf(vk);
        if (sc == SDL_SCANCODE_UNKNOWN)
            return 0;
        int count = 0;
        // SDL refreshes this array as events are pumped, so a key's state is only as recent as the
        // last pump.
        const Uint8* state = SDL_GetKeyboardState(&count);
        return (sc < count && state[sc]) ? static_cast<std::int16_t>(0x8000) : 0;
    }

private:
    static SDL_DisplayMode DisplaySize()
    {
        // Display 0 is asked anew on each call; if the query fails, width and height both read as
        // 0.
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
            mode.w = mode.h = 0;
        return mode;
    }
    int counter_ = 0;
};

// Constructing this makes no SDL calls, so it can exist before SDL is initialised. Its cursor
// counter survives while another backend is installed.
SdlInputBackend gSdlInput;
IInputBackend* gInput = nullptr;

} // namespace

IInputBackend& Input()
{
    return gInput ? *gInput : gSdlInput;
}

void SetInputBackend(IInputBackend* backend)
{
    // Only the pointer is kept: the backend must outlive its use here, and a test should pass null
    // before destroying its fake.
    gInput = backend;
}

std::int16_t FakeInputBackend::VkKeyScan(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Letters and digits are coded as in the SDL backend, but without asking SDL for a layout; a
    // space gives -1 here.
    if (!letterKeysOnLayout || !(std::isalpha(u) || std::isdigit(u)))
        return -1;
    return static_cast<std::int16_t>(std::toupper(u) | (std::isupper(u) ? 0x100 : 0));
}

} // namespace platform
