// A texture for a height map that comes without one: the ground coloured
// from its heights and slopes and shaded by a fixed sun in the north-west,
// 40 degrees above the horizon. Its heights are read once when the map is
// loaded (TColouringGrid) and may be coloured again for another sun.
//
// Two rules for the colour by height:
//   - A map whose values are elevations in metres (a GDAL raster with a
//     georeference, an .hgt tile) is coloured by absolute elevation: sea
//     level is 0 m, water only on flat ground at or below 0 m, sand up to
//     cGrassMetres, then grass, forest (cForestMetres), heath
//     (cHeathMetres), rock (cRockMetres), and snow only from the snow line
//     cSnowLineMetres up (all snow from cSnowMetres). Ground below 0 m that
//     is not flat (a shore, a depression, a sea floor) is sand.
//   - Any other map (pictures, raw files, rasters without a georeference)
//     is coloured by its relative height: water on flat ground at the map's
//     lowest height, then sand, grass, forest, heath, rock and snow over
//     its range from lowest to highest.
// Either way steep slopes are bare rock, and a texel whose sample has no
// data is a hole: plain cNoMapColour, unshaded (the ground there lies at the
// height the height source fills in, HeightFileHDS.h); its neighbours take
// no slope from it.
//
// With a ramp or a sun of the user's (TGroundColouring) the colour by
// height is the ramp's, applied to the values in the file's own unit (or,
// with the ramp "landscape", the two rules above, slopes and water
// included), and the shading is relief shading of the texels' heights
// (heightdata/Hillshade.h, Horn's slopes in world units, so a true-
// proportioned map is shaded as by its metres and an exaggerated one as
// with that z factor): colour × (1 − strength + strength × grey / 255).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/Bitmap.h"
#include "formats/ColourRamp.h"
#include "heightdata/HeightFile.h"
#include "heightdata/Hillshade.h"

namespace app {

// Largest side of the generated texture, texels.
constexpr int cMaxColouredSide = 1024;

// Ground the map does not describe: its holes (samples without data) and,
// without --wrap, the ground around it. A neutral grey, RGB 0..255.
constexpr formats::TPaletteEntry cNoMapColour{150, 150, 150, 0};

// Altitudes of the absolute colouring, metres above sea level: where sand
// has become grass, grass forest, forest heath, heath rock; where snow
// begins on rock and where it is whole.
constexpr double cGrassMetres = 30, cForestMetres = 800, cHeathMetres = 1800, cRockMetres = 2600,
                 cSnowLineMetres = 3000, cSnowMetres = 3500;

// The fixed sun of the landscape colouring: azimuth and altitude, degrees.
constexpr double cFixedSunAzimuth = 315, cFixedSunAltitude = 40;

// Whether the map is coloured by absolute elevation (see above): its values
// are metres above sea level.
bool ColoursByElevation(const heightdata::THeightFile& file);

// The user's colouring of the generated texture: a ramp (none: the
// landscape rules) and relief shading by a sun.
struct TGroundColouring {
    std::optional<formats::TColourRamp> Ramp; // unresolved: percentages of the map's range
    heightdata::THillshadeLight Sun;          // azimuth and altitude, degrees; ZFactor unused
    float Shade = 0.8f;                       // strength of the shading, 0 (none) .. 1 (the grey itself)
    float SpacingY = 0;                       // world units between rows; 0: the same as along rows
};

// The heights a generated texture is coloured from, read once: one sample
// per texel, with a one-texel border repeated from the edge for the slopes,
// and what the colouring needs to know of the file. Kept by the live panel's
// re-colouring (GroundRecolourer.h), so that a new sun does not read the
// raster again. Immutable once made; any thread may colour it.
struct TColouringGrid {
    int TexWidth = 0, TexHeight = 0;  // the texture's texels
    int Width = 0, Height = 0;        // the grid's cells: TexWidth + 2, TexHeight + 2
    std::vector<float> Samples;       // a sample per cell, row by row (file samples, not values)
    std::vector<uint8_t> Holes;       // non-zero: the cell's sample has no data
    float Lowest = 0, Highest = 0;    // samples, over the cells with data
    bool Absolute = false;            // coloured by elevation above sea level (ColoursByElevation)
    double UnitMetres = 1;            // metres per unit of the file's values
    double Offset = 0, Step = 1;      // value = Offset + Step × sample, in the file's unit
    float StepX = 0, StepY = 0;       // world units per texel along x (east) and y (south)
    float VerticalScale = 0;          // world units per sample step
};

// Reads the grid for a texture of `file` (see ColourHeightMap for the
// sizes and the read). `spacingY`: world units between rows (0: `spacing`).
TColouringGrid ReadColouringGrid(const heightdata::THeightFile& file, float spacing, float verticalScale,
                                 float spacingY = 0);

// Threads ColourGrid colours on at most, and the fewest rows each takes.
constexpr int cMaxColourThreads = 8, cMinRowsPerThread = 64;

// The texture of `grid` with `colouring` (nullptr: the landscape rules and
// the fixed sun). The same texels as ColourHeightMap gives for the file,
// on any number of `threads` (bands of rows side by side: the program's
// start colours on several, the live panel's new sun on one, beside the
// frames).
formats::TBitmap ColourGrid(const TColouringGrid& grid, const TGroundColouring* colouring, int threads = 1);

// The relief shading multiplied into the imagery (--shade-imagery): a
// factor 0..255 (255: unshaded) per texel of the generated texture's grid,
// row 0 the map's north row.
struct TImageryShadeGrid {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Grey;
};

// The shading factors of `grid` under `colouring`'s sun and strength: the
// grid coloured white (holes unshaded) and shaded, its green kept.
TImageryShadeGrid ShadeFactors(const TColouringGrid& grid, TGroundColouring colouring);

// A pf24bit picture to be stretched over the whole map (texel row 0 along
// map row 0). Its sides are the powers of two nearest above the map's
// (at most cMaxColouredSide); each texel colours the map sample nearest its
// centre (one row of the map per texel row; a GDAL raster in one decimated
// read whose cost is bounded by the texture's size, TGdalRaster::ReadResampled).
// `spacing`: world units between samples; `verticalScale`: world units per
// sample step (both only set the steepness of slopes).
// `colouring`: the user's ramp and sun; nullptr: the fixed sun and the
// rules above, as always.
formats::TBitmap ColourHeightMap(const heightdata::THeightFile& file, float spacing, float verticalScale,
                                 const TGroundColouring* colouring = nullptr);

} // namespace app
