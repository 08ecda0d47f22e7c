// Key polling: whether a key is held down at the moment of the call, asked
// by character (the key that types it on the current layout) or by
// virtual-key code. Only the "held now" bit of the key state counts, so a
// key tapped between two polls is missed.
//
// Two pseudo codes report a pending mouse-wheel amount kept in WheelDelta;
// they take the codes of F23 and F24, which therefore cannot be polled.
#pragma once

#include <cstdint>

namespace navigation {

inline constexpr int VK_PSEUDO_WHEEL_UP = 134;   // 0x86
inline constexpr int VK_PSEUDO_WHEEL_DOWN = 135; // 0x87

// Pending wheel amount (positive: up). Read and cleared by the pseudo codes;
// GUI thread only.
extern std::int32_t WheelDelta;

// True while the key that types `c` is down, with or without Shift ('q' and
// 'Q' are the same key). False when no key of the layout types `c`.
bool IsCharKeyDown(char c);
// True while the key `vk` is down. VK_PSEUDO_WHEEL_UP / _DOWN: true when
// WheelDelta is positive / negative, which then clears it.
bool IsVirtualKeyDown(int vk);

} // namespace navigation
