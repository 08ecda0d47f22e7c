// A height map of the user's in place of the built-in landscapes: the file
// opened and checked, its height source, its texture (the given picture, or
// one coloured from the heights), and how it lies in the world.
//
// Where the map lies (its frames, spacing, vertical scale, exaggeration, and
// the renderer's placement) is the map's TMapPlacement (heightdata/
// MapPlacement.h), made here from the options and the file's answers: file
// sample (x, y) of value v at world (d·(x − W/2), F·v, e·(y − H/2)), north
// ahead at heading 0 and east on the right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/GroundRecolourer.h"
#include "app/HeightColouring.h"
#include "app/PendingTexture.h"
#include "heightdata/HeightFileHDS.h"
#include "heightdata/MapPlacement.h"
#include "heightdata/ImagerySource.h"
#include "formats/Picture.h"

namespace app {

struct TOwnTerrain {
    std::unique_ptr<heightdata::THeightFileHDS> Source;
    formats::TPicture Texture;           // stretched once over the whole map
    heightdata::TMapPlacement Placement; // where the map lies
    // The user's ramp and sun for the generated texture; unset: the
    // landscape colouring with its fixed sun (or a --texture picture).
    std::optional<TGroundColouring> Colouring;
    // --imagery's pictures in their order (each over the ones before), and
    // the texture memory they share, bytes.
    std::vector<std::shared_ptr<const heightdata::TImagerySource>> Imagery;
    std::size_t TextureBudgetBytes = std::size_t(256) << 20;
    // Without --texture: the heights the texture was coloured from, kept
    // for the live panel's re-colouring; with --sun-time, the day and place
    // its sun goes by.
    std::shared_ptr<const TColouringGrid> ColouringGrid;
    std::optional<TSunClock> SunClock;
    // --sky: the plain gradient (SkyGradient.h) or the presets' panoramas.
    bool PlainSky = true;
    // --shade-imagery with imagery: the shading's factors; unset: the
    // imagery is drawn unshaded.
    std::optional<TImageryShadeGrid> ImageryShade;
    // Set while the generated texture is being coloured on its own thread
    // (TTextureTiming::BesideTheWindow): Texture and ColouringGrid are
    // empty until FinishOwnTexture. Last, so that it goes first.
    std::shared_ptr<TPendingTexture> PendingTexture;
};

// When LoadOwnTerrain colours the texture made from the heights: before it
// returns, or on a thread of its own while the caller goes on to make the
// window (the form takes it before its first frame: FinishOwnTexture).
enum class TTextureTiming { AtOnce, BesideTheWindow };

// Waits for a texture being coloured and puts it (and the heights it was
// coloured from) into `terrain`; nothing when none is pending. Throws
// platform::Exception "PATH: not enough memory ..." as LoadOwnTerrain does.
void FinishOwnTexture(TOwnTerrain& terrain);

// Maps of at most this many samples whose reader does not know their range
// (raw files, .hgt tiles) are read once at start for it (an .hgt tile of
// 3601 x 3601 in a few tens of ms); larger ones are not, so that their
// first picture does not wait for a pass over the whole file.
constexpr double cRangePassSamples = 64.0 * 1024 * 1024;

// The map's lowest and highest sample: known by the reader, or found by the
// source's pass for a map of at most cRangePassSamples; false otherwise.
bool SampleRangeAtHand(heightdata::THeightFileHDS& source, int16_t& lowest, int16_t& highest);

// Takes `source` into `terrain` and places it as `layout` says, with the
// map's sample range when it is at hand (SampleRangeAtHand).
void PlaceOwnTerrain(TOwnTerrain& terrain, std::unique_ptr<heightdata::THeightFileHDS> source,
                     heightdata::TMapLayout layout);

// Throws platform::Exception "PATH: the heights cannot be placed ..." when
// the map's scales and offset do not make finite, positive world scales
// and a finite position in float (the renderer's types).
void CheckPlacement(const heightdata::TMapPlacement& placement, const std::string& path);

// Opens the height map (and texture) of `options`, checks them, makes the
// source and the texture. Throws platform::Exception "FILE: what is wrong".
// Wrap defaults to off: a map from a file seldom repeats seamlessly. The
// vertical scale is multiplied by the vertical exaggeration. With
// BesideTheWindow, a texture made from the heights is still being coloured
// when it returns (not with --shade-imagery over imagery, whose shading
// needs the heights at once).
TOwnTerrain LoadOwnTerrain(const TTerrainFileOptions& options, TTextureTiming timing = TTextureTiming::AtOnce);

// The sun at `moment` over the map's centre, as the relief shading's light
// (azimuth, apparent elevation); throws naming `path` when the map does not
// know where it lies.
heightdata::THillshadeLight SunOverMap(const heightdata::TMapPlacement& placement, const heightdata::TSunMoment& moment,
                                       const std::string& path);

} // namespace app
