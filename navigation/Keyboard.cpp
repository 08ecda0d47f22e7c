// Key polling through the input backend's layout lookup and key state.
#include "navigation/Keyboard.h"

#include "platform/Input.h"

namespace navigation {

std::int32_t WheelDelta = 0;

namespace {

// The most significant bit of the 16-bit key state: down now.
bool HeldNow(int vk)
{
    return (static_cast<std::uint16_t>(platform::Input().GetAsyncKeyState(vk)) & 0x8000u) != 0;
}

} // namespace

bool IsCharKeyDown(char c)
{
    // The low byte is the key; the shift-state byte is ignored.
    const int vk = static_cast<std::uint16_t>(platform::Input().VkKeyScan(c)) & 0xFF;
    if (vk == 0xFF)
        return false;
    return HeldNow(vk);
}

bool IsVirtualKeyDown(int vk)
{
    if (vk == VK_PSEUDO_WHEEL_UP) {
        if (WheelDelta <= 0)
            return false;
        WheelDelta = 0;
        return true;
    }
    if (vk == VK_PSEUDO_WHEEL_DOWN) {
        if (WheelDelta >= 0)
            return false;
        WheelDelta = 0;
        return true;
    }
    return HeldNow(vk);
}

} // namespace navigation
