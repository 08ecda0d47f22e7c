// Pictures for the picture-source tests: the shared grey-picture maker and
// a pattern that tells columns and rows apart.
#pragma once

#include <cstdint>

#include "tests/support/Pictures.h"

namespace heightdata::testing {

using testsupport::GreyPicture;

// A 256 x 256 map whose grey tells column and row apart: (c + 7 r) and 255.
inline uint8_t PatternGrey(int c, int r) { return static_cast<uint8_t>(c + 7 * r); }

} // namespace heightdata::testing
