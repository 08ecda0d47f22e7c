// The cost of colouring an own map's ground again for a new sun (the live
// panel's sun controls): the colouring of a kept grid of heights, and the
// texture's pixels made of it (RGBA rows and mipmap levels), both of which
// run beside the frames, for a texture of 4096 x 4096 texels and one of the
// largest side the program colours today (cMaxColouredSide). The heights
// are a made-up relief (no file is read: a re-colouring reads none).
#pragma once

#include <cstdio>

namespace tools {

// Measures `runs` colourings of each kind and prints their medians (ms) to
// `out`.
void MeasureRecolourCost(std::FILE* out, int runs);

} // namespace tools
