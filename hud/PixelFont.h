// A 5 x 7 pixel font of our own for the heads-up display: the digits, the
// capitals its words use (A D E G H I K L M N P S T V) and . : - / and the
// space. Each glyph is seven rows, the top first, of five bits, the
// leftmost pixel the highest bit (0x10). No GL: the display draws the
// pixels.
#pragma once

#include <cstdint>

namespace hud {

inline constexpr int cGlyphWidth = 5, cGlyphHeight = 7;
// Font pixels from one character's left edge to the next one's.
inline constexpr int cGlyphAdvance = 6;

// The seven rows of `c` (a lower-case letter as its capital); null for a
// character the font does not have, which is drawn as a space.
const std::uint8_t* GlyphRows(char c);

} // namespace hud
