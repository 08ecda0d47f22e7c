// A height map of the user's in place of the built-in landscapes: the file
// opened and checked, its height source, its texture (the given picture, or
// one coloured from the heights), and how it lies in the world.
//
// World frame: with spacing d and vertical scale F (world units per height
// unit), map sample (x, y) with height s lies at world
// (d·(x − W/2), F·s, −d·(y − H/2)): the map's centre is under the start
// point, north (row 0) ahead of the camera's first view along −Z. The
// renderer keeps its 16-bit frame (local z = s / 128), so its Scale is
// (d, d, 128·F) and its Position shifts the centre onto the origin.
#pragma once

#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "heightdata/HeightFileHDS.h"
#include "formats/Picture.h"

namespace app {

// Default world units per height unit for files other than .hgt: the
// whole 16-bit range spans 819.2 units, as the built-in map's 256 grey
// levels do (3.2 units each), so a black-to-white map of any depth rises
// as high as the built-in landscapes.
constexpr float cDefaultVerticalScale = 0.0125f;

struct TOwnTerrain {
    std::unique_ptr<heightdata::THeightFileHDS> Source;
    formats::TPicture Texture;   // stretched once over the whole map
    float Spacing = 64.0f;        // world units between samples
    float VerticalScale = cDefaultVerticalScale; // world units per height unit
};

// World units per height unit when none is given: for an .hgt tile true
// proportions (spacing / metres between samples), else cDefaultVerticalScale.
float DefaultVerticalScale(const heightdata::THeightFile& file, float spacing);

// Opens the height map (and texture) of `options`, checks them, makes the
// source and the texture. Throws platform::Exception "FILE: what is wrong".
// Wrap defaults to off: a map from a file seldom repeats seamlessly.
TOwnTerrain LoadOwnTerrain(const TTerrainFileOptions& options);

} // namespace app
