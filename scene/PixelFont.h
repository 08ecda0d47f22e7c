// A 5 x 7 pixel font of our own for text drawn over the view (the heads-up
// display, the names of places on the ground): the digits, the capitals
// (a lower-case letter is drawn as its capital), . : - / , ' ( ) _ + ! ? # &
// and the space. Each glyph is seven rows, the top first, of five bits, the
// leftmost pixel the highest bit (0x10). No GL: the display draws the
// pixels.
#pragma once

#include <cstdint>

namespace scene {

inline constexpr int cGlyphWidth = 5, cGlyphHeight = 7;
// Font pixels from one character's left edge to the next one's.
inline constexpr int cGlyphAdvance = 6;

// The seven rows of `c` (a lower-case letter as its capital); null for a
// character the font does not have, which is drawn as a space.
const std::uint8_t* GlyphRows(char c);

} // namespace scene
