// The command line of terrain-fly. With no options the program runs as
// always: a borderless window maximised over the display, preset 1, no
// extra panel. Options (a table of rows, app/Options.h) add a normal
// window, another starting preset, the statistics panel, a height map of
// the user's own, views and paths. Parsing checks the syntax and the
// ranges of every value before any window opens; whether a named file can
// be read is checked by whoever loads it, also before the window opens.
// The value parsers here are shared by every program's rows.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FollowOptions.h"
#include "app/Options.h"
#include "heightdata/SunPosition.h"
#include "heightdata/TileService.h"
#include "navigation/CameraPath.h"
#include "navigation/CameraPose.h"
#include "navigation/GeoPose.h"

namespace app {

// A height map from a file instead of the built-in landscapes.
struct TTerrainFileOptions {
    std::string HeightMap;             // --heightmap FILE; empty: the built-in presets' map
    std::vector<std::string> MoreHeightMaps; // further --heightmap files or folders: one mosaic with the first
    std::string Texture;               // --texture FILE; empty: coloured from the heights
    std::vector<std::string> Imagery;  // --imagery FILE|FOLDER, each laid over the ones before
    int TextureBudgetMiB = 256;        // --texture-budget MIB: the imagery's texture memory, all layers
    float Spacing = 64.0f;             // --spacing: world units between samples
    std::optional<float> VerticalScale; // --vertical-scale: world units per height unit; unset: per file
    float VerticalExaggeration = 1.0f; // --vertical-exaggeration: multiplies the vertical scale
    int RawWidth = 0, RawHeight = 0;   // --raw-size WIDTHxHEIGHT (samples); 0: not given
    bool RawBigEndian = false;         // --raw-endian little|big
    heightdata::TTileArea TileArea;    // --area and --zoom: where an elevation tile service is read
    std::optional<bool> Wrap;          // --wrap / --no-wrap; unset: the format's default
    int CacheSizeMiB = 1024;           // --cache-size MIB: the disk cache's bound for remote ground
    bool Offline = false;              // --offline: remote ground from the disk cache only
    // The generated colouring (without --texture): a ramp and a sun.
    std::string ColourRamp;            // --colour-ramp FILE|NAME; empty: the landscape colouring
    std::optional<std::pair<float, float>> Sun; // --sun AZIMUTH,ELEVATION: degrees from north, above the horizon
    std::optional<heightdata::TSunMoment> SunTime; // --sun-time: the sun at this moment over the map's centre
    std::optional<float> Shade;        // --shade F: the relief shading's strength, 0..1
    bool ShadeImagery = false;         // --shade-imagery: the shading multiplied into draped imagery too
    bool PresetSky = false;            // --sky preset: the presets' panoramas; plain (default): a haze-to-zenith gradient
    // The first option given that needs --heightmap (every one but
    // --heightmap itself), with its dashes; empty when none was given.
    std::string FirstNeedingHeightMap;
};

// Upper limits of values (stated in --help and the README).
constexpr float cMaxVerticalExaggeration = 100.0f; // times the vertical scale
// World units between samples that --spacing takes: below the least, the
// ground the terrain pass's budget reaches would lie within a unit of the
// camera; above the most, a tile's bounds overflow a float.
constexpr float cMinSpacing = 0.01f;
constexpr float cMaxSpacing = 100000.0f;
constexpr float cMaxVerticalScale = 100.0f; // world units per height unit: 65535 steps rise 6.5 million units
// Pixels of screen-space error --pixel-error takes: below the least the
// ground is all but full resolution everywhere; above the most, hardly
// refined at all.
constexpr float cMinPixelError = 0.1f;
constexpr float cMaxPixelError = 1000.0f;
constexpr int cMaxMapSide = 65536;         // samples a side of a raw height map
constexpr int cMinWindowSide = 200;         // pixels
constexpr int cMaxWindowSide = 16384;

struct TProgramOptions {
    bool Windowed = false;   // --windowed[=WIDTHxHEIGHT]: a normal decorated window
    int WindowWidth = 1024;  // client size of that window, pixels
    int WindowHeight = 768;
    int Preset = 1;          // --preset N: the preset loaded at start (1..3)
    bool ShowPanel = false;  // --panel: the statistics and settings panel shown at start
    TTerrainFileOptions Terrain;

    // Views, paths and films.
    bool Fullscreen = false; // --fullscreen: full screen at the display's own resolution
    bool Fill = false;       // --fill: the 3D view fills the whole window and follows resizes
    bool Cockpit = true;     // --no-cockpit: the cockpit picture hidden at start (F4 toggles)
    std::optional<navigation::TCameraPose> Camera; // --camera X,Y,Z,HEADING,PITCH: the start pose
    std::optional<navigation::TGeoPose> CameraGeo; // --camera-geo LAT,LON,ALTITUDE,HEADING,PITCH: the same on the Earth
    std::string Replay;      // --replay FILE: a recorded or keyframed path flown at start
    bool Loop = false;       // --loop: the replay starts over at its end
    bool ExitAtEnd = false;  // --exit-at-end: the program quits when the replay ends
    std::optional<double> Duration; // --duration SECONDS: a keyframed path's length in time
    bool Ease = false;       // --ease: a keyframed path starts and stops at rest
    int Msaa = 0;            // --msaa N: samples per pixel asked of the GL driver (0: none)
    bool Anisotropic = false; // --anisotropic: anisotropic filtering of the ground's texture
    // --pixel-error PX: the terrain refined for at most PX pixels of
    // screen-space error instead of by the presets' CLODPrecision; 0: unset.
    float PixelError = 0.0f;
    // --refine-thread: the ground refined on a second thread while the frame
    // thread draws (the same picture).
    bool RefineThread = false;
    // --clearance METRES: the height above the ground that the flight and
    // the paths flown never go below; unset: the flight's 1.5 world units.
    // A metre is a world unit on the built-in map and on a map without a
    // georeference; on a map whose sample spacing in metres is known, the
    // map's world units per metre along the ground (spacing / metres
    // between samples, whatever the vertical exaggeration).
    std::optional<float> Clearance;
    // --views FILE: where F5's views are kept and read from at start;
    // empty: the map's file in the user's data folder (app/KeptViewsFile.h).
    std::string Views;
    // --track FILE, repeatable: files of tracks and places drawn on the ground.
    std::vector<std::string> Tracks;
    // --follow FILE and its options, --hud.
    TFollowOptions Follow;
};

// What the command line asks for: run with the options, or exit at once
// with `ExitStatus` after writing `Out` to standard output and `Err` to
// standard error (--help and --version exit 0, a bad command line 2).
struct TCommandLine {
    TProgramOptions Options;
    std::optional<int> ExitStatus;
    std::string Out, Err;
};

TCommandLine ParseCommandLine(int argc, char** argv);

// The one-line usage and the full help text.
std::string UsageLine();
std::string HelpText();

// Value parsers shared with the tools' command lines. Each returns false
// for text that is not entirely a value in range. Numbers are decimal only:
// digits, for a fraction a point and an exponent ("1.5", "2e3"); no sign,
// no leading or trailing space, no hexadecimal, no "inf" or "nan".
bool ParseSize(const char* text, int minimum, int maximum, int& width, int& height); // "WIDTHxHEIGHT"
bool ParseInteger(const char* text, int minimum, int maximum, int& value);
bool ParsePositiveFloat(const char* text, float& value); // finite and > 0
bool ParsePositiveFloat(const char* text, float maximum, float& value); // and <= maximum
// Any finite decimal number; a leading minus sign is allowed here.
bool ParseFloat(const char* text, float& value);
// Exactly `count` ParseFloat values separated by commas ("0,300,-1e8").
bool ParseFloatList(const char* text, float* values, int count);
bool ParseSeconds(const char* text, double& value);       // finite, > 0 and at most a day
// --pixel-error's value, shared with the tools: pixels from cMinPixelError
// to cMaxPixelError. On a bad value returns false with `error` set (one
// line, naming the option).
bool ParsePixelError(const char* text, float& value, std::string& error);

// --clearance's value, shared with the tools: metres above 0, at most
// cMaxClearance. On a bad value returns false with `error` set (one line,
// naming the option).
inline constexpr float cMaxClearance = 100000.0f;
bool ParseClearance(const char* text, float& value, std::string& error);

// The path-playing options shared with the film tool: --duration.
// Largest --duration, seconds (a day).
inline constexpr double cMaxPathSeconds = navigation::cMaxPathSeconds;

// Empty, or the error when an own-terrain option that needs --heightmap
// comes without it: "'--spacing' needs --heightmap", the same for each of
// them; shared with the tools' tables.
std::string CheckTerrainOptions(const TTerrainFileOptions& options);

// terrain-fly's option table, its rows filling `options`.
TOptionTable FlyOptionTable(TProgramOptions& options);

} // namespace app
