// A height map of the user's in place of the built-in landscapes: the file
// opened and checked, its height source, its texture (the given picture, or
// one coloured from the heights), and how it lies in the world.
//
// World frame: with spacing d along rows and e down columns and vertical
// scale F (world units per unit of the file's values), the file's sample
// (x, y) (column x, row y; row 0 is the file's first, northern, row) with
// value v lies at world (d·(x − W/2), F·v, e·(y − H/2)): the map's centre
// is under the start point, north ahead of the camera's first view along
// −Z (heading 0) and east on its right, so that seen from above at heading
// 0 north is up and east right, as on the ground; a value stands at its own
// height, nothing shifted. Every reader's rows run north to south (GDAL
// rasters and mosaics, .hgt, raw, pictures), the texture's top lies on the
// file's first row. The renderer keeps its 16-bit frame (local z = s / 128,
// local (x, y) to world (d·x, ·, −e·y) plus Position) and the source serves
// the file's rows in turn from the south (local row H − 1 − y), so the
// renderer's winding is unchanged; the file maps its values onto samples
// (v = o + k·s), so the renderer's Scale is (d, e, 128·k·F) and its Position
// (−d·W/2, o·F, e·(H/2 − 1)).
#pragma once

#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "heightdata/HeightFileHDS.h"
#include "formats/Picture.h"

namespace app {

// World units that a map without a georeference rises from its lowest to
// its highest sample by default: as high as the built-in map's 256 grey
// levels (3.2 units each).
constexpr float cFittedRelief = 819.2f;

struct TOwnTerrain {
    std::unique_ptr<heightdata::THeightFileHDS> Source;
    formats::TPicture Texture;   // stretched once over the whole map
    float Spacing = 64.0f;        // world units between samples along a row
    float SpacingY = 0.0f;        // world units between rows; 0: Spacing
    float VerticalScale = 1.0f;   // world units per unit of the file's values
    double HeightOffset = 0.0;    // value of sample 0, file units
    double HeightStep = 1.0;      // value per sample step, file units
    float Exaggeration = 1.0f;    // the factor of VerticalScale that is exaggeration
};

// How the user's map lies in the world while it is flown over: what the
// form needs to place it again (the exaggeration changed live) and to tell
// where the camera is over it.
struct TOwnMapPlacement {
    float Spacing = 64.0f, SpacingY = 64.0f; // world units between columns, between rows
    float BaseVerticalScale = 1.0f;         // world units per file unit, without exaggeration
    float Exaggeration = 1.0f;
    double HeightOffset = 0.0, HeightStep = 1.0; // value = offset + step * sample, file units
    int Width = 0, Height = 0;              // samples
    const heightdata::THeightFile* File = nullptr; // not owned: the form's fileHDS's

    float VerticalScale() const { return BaseVerticalScale * Exaggeration; }
    // The file's sample coordinates (column, row; fractional, sample (i, j)
    // at (i, j)) under world x, z.
    double SampleX(float worldX) const { return double(worldX) / Spacing + Width * 0.5; }
    double SampleY(float worldZ) const { return double(worldZ) / SpacingY + Height * 0.5; }
    // Latitude and longitude (degrees) under world x, z; false when the map
    // does not say where it lies.
    bool LatLonAt(float worldX, float worldZ, double& latitude, double& longitude) const
    {
        return File && File->SampleToLatLon(SampleX(worldX), SampleY(worldZ), latitude, longitude);
    }
};

// Maps of at most this many samples whose reader does not know their range
// (raw files, .hgt tiles) are read once at start for it (an .hgt tile of
// 3601 x 3601 in a few tens of ms); larger ones are not, so that their
// first picture does not wait for a pass over the whole file.
constexpr double cRangePassSamples = 64.0 * 1024 * 1024;

// The map's lowest and highest sample: known by the reader, or found by the
// source's pass for a map of at most cRangePassSamples; false otherwise.
bool SampleRangeAtHand(heightdata::THeightFileHDS& source, int16_t& lowest, int16_t& highest);

// World units per unit of the file's values when none is given: true
// proportions for a map whose sample spacing in metres is known (a
// georeferenced raster, or an .hgt tile): spacing / metres between samples
// × metres per value unit; otherwise the map's range fitted to rise
// cFittedRelief units (1 for a flat map), the whole 16-bit range when the
// range is not at hand (a raw file beyond cRangePassSamples).
float DefaultVerticalScale(heightdata::THeightFileHDS& source, float spacing);

// World units per metre along the ground of a map laid `spacing` world
// units between samples: spacing / metres between samples where the map
// says how many metres lie between its samples (a georeferenced raster, an
// .hgt tile); 0 where it does not.
double WorldUnitsPerMetre(const heightdata::THeightFile& file, float spacing);

// Throws platform::Exception "PATH: the heights cannot be placed ..." when
// the map's scales and offset do not make finite, positive world scales
// and a finite position in float (the renderer's types).
void CheckPlacement(const TOwnTerrain& terrain, const std::string& path);

// Opens the height map (and texture) of `options`, checks them, makes the
// source and the texture. Throws platform::Exception "FILE: what is wrong".
// Wrap defaults to off: a map from a file seldom repeats seamlessly. The
// vertical scale is multiplied by the vertical exaggeration.
TOwnTerrain LoadOwnTerrain(const TTerrainFileOptions& options);

} // namespace app
