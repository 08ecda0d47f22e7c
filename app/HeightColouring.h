// A texture for a height map that comes without one: the ground coloured
// from its heights and slopes (water on flat ground at the map's lowest
// height, sand, grass, forest, rock, snow; steep slopes bare rock) and shaded
// by a fixed sun in the north-west, 40 degrees above the horizon. Made once
// when the map is loaded.
#pragma once

#include "heightdata/HeightFile.h"
#include "formats/Bitmap.h"

namespace app {

// Largest side of the generated texture, texels.
constexpr int cMaxColouredSide = 1024;

// A pf24bit picture to be stretched over the whole map (texel row 0 along
// map row 0). Its sides are the powers of two nearest above the map's
// (at most cMaxColouredSide); each texel colours the map sample nearest its
// centre, relative to the lowest and highest of the samples it reads (one
// row of the map per texel row; a mapped file's pages are given back).
// `spacing`: world units between samples; `verticalScale`: world units per
// height unit (both only set the steepness of slopes).
formats::TBitmap ColourHeightMap(const heightdata::THeightFile& file, float spacing, float verticalScale);

} // namespace app
