// Relief shading of a grid of heights, Horn's method: the slope and its
// direction from the eight neighbours of each cell (the rows and columns
// either side weighted 1, 2, 1), lit by a sun at an azimuth and altitude.
// A cell's grey is 1 + 254 × the cosine of the angle between the ground's
// normal and the sun (1 for ground facing away from it), the scale of the
// relief shaders' grey pictures, whose 0 is kept for "no data".
//
// Conventions: row 0 is the north edge and columns run east; the sun's
// azimuth is degrees clockwise from north (315: north-west), its altitude
// degrees above the horizon. Heights and spacings share one unit (metres
// for a map that knows its metres); `zFactor` multiplies the heights (an
// exaggeration).
//
// Edges: a neighbour beyond the grid is the edge cell's own height
// repeated, so the outermost cells get a shade too (one-sided there, the
// relief shaders leave them without data). A neighbour without data counts
// as the cell's own height; a cell without data gets grey 0.
#pragma once

#include <cstdint>

namespace heightdata {

struct THillshadeLight {
    double Azimuth = 315;  // degrees clockwise from north
    double Altitude = 45;  // degrees above the horizon
    double ZFactor = 1;    // heights multiplied by this
};

// The grey (0 or 1..255, fractional) of each cell of a `width` × `height`
// grid of `heights`, row by row, into `grey` (as many cells). `holes`
// (nullptr: none) marks cells without data with a non-zero byte.
// `spacingX`: distance between columns; `spacingY`: between rows.
void Hillshade(const float* heights, const uint8_t* holes, int width, int height, double spacingX, double spacingY,
               const THillshadeLight& light, float* grey);

} // namespace heightdata
