// terrain-fly's option table, and the value parsers the tables share.
#include "app/CommandLine.h"

#include "app/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace app {

namespace {

// True when `text` is a whole decimal number: digits with at most one point
// and at least one digit, then optionally e or E, an optional sign and
// digits. strtof alone would also take spaces, signs, hexadecimal, "inf"
// and "nan".
bool IsDecimalNumber(const char* text)
{
    // `digits` counts both sides of the point together, so "5." and ".5" pass while "." does not.
    const char* p = text;
    int digits = 0;
    while (*p >= '0' && *p <= '9')
        ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent mark needs a digit after it: "2e" and "2e+" fail here, where strtof would
        // read the 2 and stop at the e.
        if (*p < '0' || *p > '9')
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    return *p == '\0';
}

} // namespace

// The test of the first character keeps out an empty string and the spaces and signs that strtol
// would take. Both bounds are inclusive, and `value` is written only on success.
bool ParseInteger(const char* text, int minimum, int maximum, int& value)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise fail a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The range is tested while the number is still a long; both bounds are ints, so the cast
    // below cannot lose anything.
    if (errno != 0 || *end != '\0' || v < minimum || v > maximum)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Splits at the first x of either case: "1024x768" gives 1024 and 768, while "1x2x3" fails on its
// right side "2x3". The width is stored before the height is read, so it may have changed when the
// result is false.
bool ParseSize(const char* text, int minimum, int maximum, int& width, int& height)
{
    if (text == nullptr)
        return false;
    const std::string s = text;
    const auto x = s.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    return ParseInteger(s.substr(0, x).c_str(), minimum, maximum, width) &&
           ParseInteger(s.substr(x + 1).c_str(), minimum, maximum, height);
}

bool ParsePositiveFloat(const char* text, float& value)
{
    return ParsePositiveFloat(text, std::numeric_limits<float>::max(), value);
}

bool ParsePositiveFloat(const char* text, float maximum, float& value)
{
    if (text == nullptr || !IsDecimalNumber(text))
        return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // `!(v > 0.0f)` turns down zero, which IsDecimalNumber lets through. The test of `*end`
    // matters under a locale with a decimal comma: strtof then stops at the point of "1.5", and
    // the text fails rather than counting as 1.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || !(v > 0.0f) || v > maximum)
        return false;
    value = v;
    return true;
}

bool ParseFloat(const char* text, float& value)
{
    if (text == nullptr)
        return false;
    // Only the shape test skips the minus; strtof below gets the whole text, so the sign is kept.
    // "--1" and "+1" both fail.
    const char* digits = *text == '-' ? text + 1 : text;
    if (!IsDecimalNumber(digits))
        return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool ParseSeconds(const char* text, double& value)
{
    if (text == nullptr || !IsDecimalNumber(text))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || !(v > 0.0) || v > cMaxPathSeconds)
        return false;
    value = v;
    return true;
}

// Stores each value as it is parsed, so after a false result the earlier entries may already be
// overwritten. `values` must have room for `count` floats.
bool ParseFloatList(const char* text, float* values, int count)
{
    if (text == nullptr)
        return false;
    const std::string s = text;
    std::size_t start = 0;
    for (int i = 0; i < count; ++i) {
        // The last field runs to the end of the text, so a surplus value fails inside it: with
        // `count` 2, "1,2,3" splits into "1" and "2,3". Too few values fail on the missing comma.
        const std::size_t comma = i + 1 < count ? s.find(',', start) : s.size();
        if (comma == std::string::npos || !ParseFloat(s.substr(start, comma - start).c_str(), values[i]))
            return false;
        start = comma + 1;
    }
    return true;
}

bool ParsePixelError(const char* text, float& value, std::string& error)
{
    // A local, since 0.05 passes ParsePositiveFloat and must not reach `value` before the lower
    // bound is tested.
    float v = 0.0f;
    if (!ParsePositiveFloat(text, cMaxPixelError, v) || v < cMinPixelError) {
        error = std::string("bad pixel error '") + (text ? text : "") + "' (pixels, 0.1 to 1000)";
        return false;
    }
    value = v;
    return true;
}

bool ParseClearance(const char* text, float& value, std::string& error)
{
    float v = 0.0f;
    if (!ParsePositiveFloat(text, cMaxClearance, v)) {
        // The limit in this text restates cMaxClearance and has to change with it.
        error = BadValue("clearance", text ? text : "", "metres above 0, at most 100000");
        return false;
    }
    value = v;
    return true;
}

// Judges combinations, which a single row cannot see. The first conflict found is the one
// reported; an empty string means there is none.
std::string CheckTerrainOptions(const TTerrainFileOptions& o)
{
    if (o.HeightMap.empty() && !o.FirstNeedingHeightMap.empty())
        return "'" + o.FirstNeedingHeightMap + "' needs --heightmap";
    if (!o.MoreHeightMaps.empty() && o.RawWidth != 0)
        return "--raw-size reads one file: give --heightmap once";
    if (o.Sun && o.SunTime)
        return "--sun and --sun-time both place the sun: give one of them";
    // Several colouring options may be given, but only the first in this order is named. Sun,
    // SunTime and Shade are tested for presence, so a shade of 0 still counts as given.
    if (!o.Texture.empty()) {
        const char* colouring = !o.ColourRamp.empty() ? "--colour-ramp"
                                : o.Sun               ? "--sun"
                                : o.SunTime           ? "--sun-time"
                                : o.Shade             ? "--shade"
                                                      : nullptr;
        if (colouring)
            return std::string("'") + colouring + "' is for the texture made from the heights, not with --texture";
    }
    return {};
}

// The rows and both handlers keep references to `o`, so it must outlive the table. Some rows and
// groups are found by position further down; inserting one ahead of them means adjusting those
// indices.
TOptionTable FlyOptionTable(TProgramOptions& o)
{
    TOptionTable t;
    t.Program = "terrain-fly";
    t.Summary = "a real-time 3D terrain fly-through";
    t.Operands = "[FILE]";
    t.Description = "A real-time 3D terrain fly-through. With no options: a borderless window\n"
                    "over the whole screen, preset 1. A FILE given alone is a height map of your\n"
                    "own, as with --heightmap FILE.\n";

    TOptionGroup window;
    window.Rows = {
        {"windowed", TArgument::Optional, "WIDTHxHEIGHT",
         "a normal window of that size (default 1024x768;\n"
         "each side 200 to 16384; the size goes after '=')",
         [&o](const char* v) {
             o.Windowed = true;
             if (v != nullptr && !ParseSize(v, cMinWindowSide, cMaxWindowSide, o.WindowWidth, o.WindowHeight))
                 return BadValue("window size", v, "WIDTHxHEIGHT, each 200 to 16384");
             return std::string();
         }},
        Flag("fullscreen", "full screen at the display's own resolution", o.Fullscreen),
        Flag("fill",
             "the view fills the whole window at any size\n"
             "(default: 740 x 480 in the middle)",
             o.Fill),
        PresetOption(o.Preset, "start with preset N (1, 2 or 3; default 1)"),
        Flag("panel", "show the statistics and settings panel (F1) at start", o.ShowPanel),
        Flag("no-cockpit", "start with the cockpit picture hidden (F4)", o.Cockpit, false),
    };

    TOptionGroup rendering;
    rendering.Title = "Rendering";
    rendering.Rows = {
        Integer("msaa", "N",
                "N samples per pixel (2 to 16) where the GL\n"
                "driver offers multisampling",
                o.Msaa, 2, 16, "sample count", "2 to 16"),
        Flag("anisotropic",
             "anisotropic filtering of the ground's texture\n"
             "where the GL driver offers it",
             o.Anisotropic),
    };
    // These follow the two rows above, so the first of them gets index 2, whose help text is
    // extended after the loop.
    for (TOption& row : RenderingRows(o.PixelError, o.RefineThread))
        rendering.Rows.push_back(std::move(row));
    rendering.Rows[2].Help += "; the panel (F1) changes it";

    TOptionGroup views;
    views.Title = "Views and paths";
    views.Rows = {
        {"camera", TArgument::Required, "X,Y,Z,HEADING,PITCH",
         "start at X,Y,Z (world units) looking along\n"
         "heading HEADING (degrees clockwise from -Z) and\n"
         "pitch PITCH (degrees, -90 to 90); F5 prints the\n"
         "current one",
         [&o](const char* v) {
             // Parsed into a local so that o.Camera, whose presence means a start pose was asked
             // for, is set only by a good value.
             navigation::TCameraPose pose;
             std::string error;
             if (!navigation::ParsePose(v, pose, error))
                 return error;
             o.Camera = pose;
             return std::string();
         }},
        GeoCameraOption(o.CameraGeo),
        Text("replay", "FILE",
             "fly a path: a recording made with F9, or a file\n"
             "of views (one --camera value a line)",
             o.Replay, "path file"),
        Flag("loop", "start the path over at its end", o.Loop),
        Flag("exit-at-end", "quit when the path ends", o.ExitAtEnd),
        DurationOption(o.Duration,
                       "time to fly a file of views (default 3 s from\n"
                       "one view to the next)"),
        EaseOption(o.Ease),
    };
    for (std::size_t i = 2; i < views.Rows.size(); ++i)
        views.Rows[i].Needs = "replay";
    // Added after the loop, which therefore does not mark this row and the two after it as needing
    // "replay".
    views.Rows.push_back(Text("views", "FILE",
                              "keep the views F5 saves in FILE, and offer\n"
                              "those it holds for this map in the panel (F1)\n"
                              "(default: one file per map in\n"
                              "$XDG_DATA_HOME/terrain-fly/)",
                              o.Views, "views file"));
    views.Rows.push_back(ClearanceOption(o.Clearance,
                                         "the height above the ground that the flight, a\n"
                                         "replay and a view flown to never go below\n"
                                         "(above 0, at most 100000; default 1.5 world\n"
                                         "units); a metre is a world unit on the built-in\n"
                                         "map and on a map without a georeference, else\n"
                                         "the map's spacing per metre between samples"));
    views.Rows.push_back(TrackOption(o.Tracks));

    // TerrainGroup has to stay second, since TakeOperands below takes the first row of Groups[1]
    // as the height map option.
    t.Groups = {std::move(window), TerrainGroup(o.Terrain), std::move(rendering), std::move(views),
                FollowGroup(o.Follow, "fly behind a track's moving point: a GPX, KML,\n"
                                      "GeoJSON ... file's first track or route, laid on\n"
                                      "a georeferenced --heightmap (not with --replay)")};
    t.Epilogue = "Keys: arrows speed and turn, Space stop, Q/A rise/sink, Z/X/C speed factor,\n"
                 "mouse button mouse look, 1-3 presets, F1 panel, F2 wireframe, F3 freeze\n"
                 "detail, F4 cockpit, F5 save the view, F6 heads-up display, F9 record the\n"
                 "flight, F12 screenshot, M ruler (or two clicks with the panel open), Escape\n"
                 "quit. A gamepad flies too.\n";

    // A FILE alone is a height map (so that a file manager opens a map with
    // the program); a window size after --windowed belongs after '='.
    t.TakeOperands = [&o, heightMap = t.Groups[1].Rows[0].Apply](const std::vector<std::string>& operands) {
        // The bounds are far wider than a window's own, so that a size the window would refuse,
        // such as 100x100, still gets the hint about '='.
        for (const std::string& operand : operands)
            if (int w = 0, h = 0; o.Windowed && ParseSize(operand.c_str(), 1, 1 << 30, w, h))
                return "unexpected argument '" + operand + "' (a window size goes after '=': --windowed=" + operand +
                       ")";
        if (operands.size() > 1)
            return "unexpected argument '" + operands[1] + "'";
        // Runs the same function as the height map row, so both spellings are handled alike. The
        // lambda holds its own copy, since `t` is local.
        return operands.empty() ? std::string() : heightMap(operands[0].c_str());
    };
    t.Check = [&o] {
        if (std::string error = CheckTerrainOptions(o.Terrain); !error.empty())
            return error;
        // Has to come before the tests of Follow.File: with --follow-track this call fills it from
        // the first --track file, so the rules below cover both spellings.
        if (std::string error = CheckFollowOptions(o.Follow, o.Tracks); !error.empty())
            return error;
        if (!o.Replay.empty() && !o.Follow.File.empty())
            return std::string("--replay and --follow exclude each other (each is a path to fly)");
        // --follow is a path too: it loops and ends as a replay does.
        if (o.Replay.empty() && (o.Duration || o.Ease || (o.Follow.File.empty() && (o.Loop || o.ExitAtEnd))))
            return std::string("--loop, --exit-at-end, --duration and --ease need --replay");
        if (o.Loop && o.ExitAtEnd)
            return std::string("--loop and --exit-at-end exclude each other (a looping path never ends)");
        if (o.Camera && o.CameraGeo)
            return std::string("--camera and --camera-geo exclude each other (each is a start pose)");
        if (o.Fullscreen && o.Windowed)
            return std::string("--fullscreen and --windowed exclude each other");
        return std::string();
    };
    return t;
}

TCommandLine ParseCommandLine(int argc, char** argv)
{
    TCommandLine result;
    // The rows write straight into result.Options during parsing, so only the exit status and the
    // two texts are taken from `parsed`.
    const TOptionTable table = FlyOptionTable(result.Options);
    TParsedCommandLine parsed = ParseOptions(table, argc, argv);
    result.ExitStatus = parsed.ExitStatus;
    result.Out = std::move(parsed.Out);
    result.Err = std::move(parsed.Err);
    return result;
}

// The table's rows need options to refer to, so a throwaway object serves while the text is made.
std::string UsageLine()
{
    TProgramOptions unused;
    return UsageLine(FlyOptionTable(unused));
}

std::string HelpText()
{
    TProgramOptions unused;
    return HelpText(FlyOptionTable(unused));
}

} // namespace app
