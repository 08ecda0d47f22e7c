// Parsing of terrain-fly's command line with getopt_long.
#include "app/CommandLine.h"

#include <getopt.h>

#include "platform/FileName.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace app {

namespace {

// Turns argv into either a set of options to run with or a text and an exit status to stop with.
// ParseCommandLine takes one option at a time from getopt_long, sends its value through the Parse
// functions or, for the own-terrain options, through ApplyTerrainOption, and stops at the first
// bad one. Rules that tie options to each other are checked after the scan, so they hold whatever
// order the options came in. The scan runs on getopt's global state (optind, optarg, opterr), so
// two calls must not overlap.
constexpr const char* cProgram = "terrain-fly";

// Codes of the long options that have no short form.
enum : int {
    // Starts above the range of a character, so no code can equal the ':' (58) or '?' (63) that
    // getopt_long returns for its own errors.
    optHelp = 256,
    optVersion,
    optWindowed,
    optPreset,
    optPanel,
    optHeightMap,
    optTexture,
    optSpacing,
    optVerticalScale,
    optVerticalExaggeration,
    optRawSize,
    optRawEndian,
    optWrap,
    optNoWrap,
    optFullscreen,
    optFill,
    optNoCockpit,
    optCamera,
    optReplay,
    optLoop,
    optExitAtEnd,
    optDuration,
    optMsaa,
    optAnisotropic,
    optPixelError,
    optRefineThread,
};

// With a null flag pointer getopt_long returns the last field, so entries are tied to the enum by
// code and not by position. The own-terrain names must match those compared in IsTerrainOption and
// ApplyTerrainOption, because ParseCommandLine rebuilds the dashed name from this table. The
// all-null entry ends the table for getopt_long and has to stay last.
const option cLongOptions[] = {
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {"windowed", optional_argument, nullptr, optWindowed},
    {"preset", required_argument, nullptr, optPreset},
    {"panel", no_argument, nullptr, optPanel},
    {"heightmap", required_argument, nullptr, optHeightMap},
    {"texture", required_argument, nullptr, optTexture},
    {"spacing", required_argument, nullptr, optSpacing},
    {"vertical-scale", required_argument, nullptr, optVerticalScale},
    {"vertical-exaggeration", required_argument, nullptr, optVerticalExaggeration},
    {"raw-size", required_argument, nullptr, optRawSize},
    {"raw-endian", required_argument, nullptr, optRawEndian},
    {"wrap", no_argument, nullptr, optWrap},
    {"no-wrap", no_argument, nullptr, optNoWrap},
    {"fullscreen", no_argument, nullptr, optFullscreen},
    {"fill", no_argument, nullptr, optFill},
    {"no-cockpit", no_argument, nullptr, optNoCockpit},
    {"camera", required_argument, nullptr, optCamera},
    {"replay", required_argument, nullptr, optReplay},
    {"loop", no_argument, nullptr, optLoop},
    {"exit-at-end", no_argument, nullptr, optExitAtEnd},
    {"duration", required_argument, nullptr, optDuration},
    {"msaa", required_argument, nullptr, optMsaa},
    {"anisotropic", no_argument, nullptr, optAnisotropic},
    {"pixel-error", required_argument, nullptr, optPixelError},
    {"refine-thread", no_argument, nullptr, optRefineThread},
    {nullptr, 0, nullptr, 0},
};

// Largest side of a height map in samples.
constexpr int cMaxMapSide = 65536;

// True when `text` is a whole decimal number: digits with at most one point
// and at least one digit, then optionally e or E, an optional sign and
// digits. strtof alone would also take spaces, signs, hexadecimal, "inf"
// and "nan".
bool IsDecimalNumber(const char* text)
{
    // A single pass over the text. ".5" and "5." pass, since digits on both sides of the point
    // share one count; "." fails with a count of 0.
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
    // An exponent mark commits to an exponent: "2e3" and "2e-3" pass, "2e" and "2e+" fail for want
    // of a digit.
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    // Whatever is left over, such as the second point of "1.2.3" or a trailing space, makes the
    // text invalid.
    return *p == '\0';
}

} // namespace

// Writes `value` only on success, so a caller may pass a field that holds a default. Both limits
// are inclusive.
bool ParseInteger(const char* text, int minimum, int maximum, int& value)
{
    // strtol would skip leading spaces and take a sign; asking for a digit first shuts both out,
    // and the empty string too. Base 10 keeps a leading zero harmless: "010" is 10.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // strtol reports overflow only through errno and never clears it, so an older error would
    // otherwise be taken for this call's.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The range is compared as long, before the cast, so a number too big for int is refused and
    // not cut down.
    if (errno != 0 || *end != '\0' || v < minimum || v > maximum)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Splits at the first x or X and leaves both halves to ParseInteger: "800x600" gives "800" and
// "600", while "x600", "800x" and "800x600x2" fail because one half is not a whole number. `width`
// may already be changed when the height is refused, so after false neither output should be used.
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
    // The largest float as the limit leaves finiteness and sign as the only bounds.
    return ParsePositiveFloat(text, std::numeric_limits<float>::max(), value);
}

// Leaves `value` alone on failure. `maximum` itself is accepted; callers with a lower limit above
// zero test it afterwards, as ParsePixelError does.
bool ParsePositiveFloat(const char* text, float maximum, float& value)
{
    if (text == nullptr || !IsDecimalNumber(text))
        return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // A text of the right shape can still be out of range: "1e39" overflows a float and comes back
    // as infinity with errno set. "0" is a well-formed number too and is turned away by the test
    // for above zero.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || !(v > 0.0f) || v > maximum)
        return false;
    value = v;
    return true;
}

bool ParseFloat(const char* text, float& value)
{
    if (text == nullptr)
        return false;
    // The sign is stepped over for the shape check only; strtof below reads from `text`, so it is
    // kept in the value. Just one is skipped: "--5" and a lone "-" fail.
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

// Works like ParsePositiveFloat but in double, with cMaxPathSeconds as the inclusive limit:
// "86400" passes, "86401" does not.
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

// `values` must have room for `count` floats. They are written as they are read, so after false
// the leading ones may already be changed.
bool ParseFloatList(const char* text, float* values, int count)
{
    if (text == nullptr)
        return false;
    const std::string s = text;
    std::size_t start = 0;
    for (int i = 0; i < count; ++i) {
        // The last value takes the rest of the text, so a surplus comma ends up inside it and
        // ParseFloat refuses it. With count 3, "0,300,-1e8" is cut at 1, 5 and its end, 10. Too
        // few values show up as a comma that is not found: "1,2" fails at the second.
        const std::size_t comma = i + 1 < count ? s.find(',', start) : s.size();
        if (comma == std::string::npos || !ParseFloat(s.substr(start, comma - start).c_str(), values[i]))
            return false;
        start = comma + 1;
    }
    return true;
}

bool ParsePixelError(const char* text, float& value, std::string& error)
{
    // Parsed into a local because a number below the minimum passes ParsePositiveFloat; writing
    // straight to `value` would leave a refused number there. "0.1" itself passes, as it rounds to
    // the same float as cMinPixelError.
    float v = 0.0f;
    if (!ParsePositiveFloat(text, cMaxPixelError, v) || v < cMinPixelError) {
        error = std::string("bad pixel error '") + (text ? text : "") + "' (pixels, 0.1 to 1000)";
        return false;
    }
    value = v;
    return true;
}

// Ends with a newline; HelpText and the error messages append it as it is.
std::string UsageLine()
{
    return std::string("usage: ") + cProgram +
           " [--help] [--version] [--windowed[=WIDTHxHEIGHT]] [--preset N] [--panel]"
           " [--heightmap FILE [--texture FILE] [--spacing UNITS] [--vertical-scale F]"
           " [--raw-size WIDTHxHEIGHT] [--raw-endian little|big] [--wrap|--no-wrap]]"
           " [--fullscreen] [--fill] [--no-cockpit] [--msaa N] [--anisotropic] [--pixel-error PX] [--refine-thread] [--camera X,Y,Z,HEADING,PITCH]"
           " [--replay FILE [--loop|--exit-at-end] [--duration SECONDS]]\n";
}

std::string HelpText()
{
    // The limits and defaults in this text are typed out, not built from the constants, and so are
    // those in the error messages. A changed limit such as cMaxWindowSide has to be changed in
    // each of these places.
    return UsageLine() +
           "\n"
           "A real-time 3D terrain fly-through. With no options: a borderless window\n"
           "over the whole screen, preset 1.\n"
           "\n"
           "  --help                   print this help and exit\n"
           "  --version                print the version and exit\n"
           "  --windowed[=WxH]         a normal window of W x H pixels (default 1024x768;\n"
           "                           each side 200 to 16384; the size goes after '=')\n"
           "  --preset N               start with preset N (1, 2 or 3; default 1)\n"
           "  --panel                  show the statistics and settings panel (F1) at start\n"
           "\n"
           "Your own terrain:\n" +
           TerrainOptionsHelp() +
           "\n"
           "Views, paths and pictures:\n"
           "  --fullscreen             full screen at the display's own resolution\n"
           "  --fill                   the view fills the whole window at any size\n"
           "                           (default: 740 x 480 in the middle)\n"
           "  --no-cockpit             start with the cockpit picture hidden (F4)\n"
           "  --msaa N                 N samples per pixel (2 to 16) where the GL\n"
           "                           driver offers multisampling\n"
           "  --anisotropic            anisotropic filtering of the ground's texture\n"
           "                           where the GL driver offers it\n"
           "  --pixel-error PX         refine the ground so that it differs from the\n"
           "                           full-resolution surface by at most PX pixels\n"
           "                           on screen (0.1 to 1000), instead of by the\n"
           "                           presets' precision; the panel (F1) changes it\n"
           "  --refine-thread          refine the ground on a second thread while the\n"
           "                           frame is drawn (the same picture, less time on\n"
           "                           the thread that draws)\n"
           "  --camera X,Y,Z,H,P       start at X,Y,Z (world units) looking along\n"
           "                           heading H (degrees clockwise from -Z) and pitch\n"
           "                           P (degrees, -90 to 90); F5 prints the current one\n"
           "  --replay FILE            fly a path: a recording made with F9, or a file\n"
           "                           of views (one --camera value a line)\n"
           "  --loop                   start the path over at its end\n"
           "  --exit-at-end            quit when the path ends\n"
           "  --duration SECONDS       time to fly a file of views (default 3 s from\n"
           "                           one view to the next)\n"
           "\n"
           "Values: numbers are decimal (\"32\", \"0.5\", \"2e3\"), with no sign or spaces;\n"
           "an optional value follows '=' (--windowed=800x600), a required one may also\n"
           "come as the next argument (--preset 2).\n"
           "\n"
           "Keys: arrows speed and turn, Space stop, Q/A rise/sink, Z/X/C speed factor,\n"
           "mouse button mouse look, 1-3 presets, F1 panel, F2 wireframe, F3 freeze\n"
           "detail, F4 cockpit, F5 save the view, F9 record the flight, F12 screenshot,\n"
           "Escape quit. A gamepad flies too.\n";
}

// `takesValue` is set on each path, and is false for an unknown name as well, so it means
// something only when the result is true.
bool IsTerrainOption(std::string_view name, bool& takesValue)
{
    static constexpr std::string_view cWithValue[] = {"--heightmap", "--texture", "--spacing", "--vertical-scale",
                                                      "--vertical-exaggeration", "--raw-size", "--raw-endian"};
    for (std::string_view n : cWithValue)
        if (name == n)
            return takesValue = true;
    takesValue = false;
    return name == "--wrap" || name == "--no-wrap";
}

// Applies one option on top of what `o` already holds. A repeated option replaces its earlier
// value, so the last of --wrap and --no-wrap wins, but a repeated --heightmap adds a file. `value`
// may be null for options that take none. Whether the options fit together is left to
// CheckTerrainOptions, which needs the complete set.
bool ApplyTerrainOption(std::string_view name, const char* value, TTerrainFileOptions& o, std::string& error)
{
    const std::string arg = value ? value : "";
    // Every own-terrain option but --heightmap itself needs --heightmap.
    if (bool takesValue = false;
        name != "--heightmap" && o.FirstNeedingHeightMap.empty() && IsTerrainOption(name, takesValue))
        o.FirstNeedingHeightMap = name;
    auto bad = [&](const std::string& what) {
        error = what;
        return false;
    };
    if (name == "--heightmap") {
        if (arg.empty())
            return bad("empty height map file name");
        // The first name goes to HeightMap and later ones to MoreHeightMaps in the order given, so
        // a non-empty MoreHeightMaps implies a non-empty HeightMap.
        if (o.HeightMap.empty())
            o.HeightMap = arg;
        else
            o.MoreHeightMaps.push_back(arg);
    } else if (name == "--texture") {
        if (arg.empty())
            return bad("empty texture file name");
        o.Texture = arg;
    } else if (name == "--spacing") {
        // VerticalScale and Spacing go through a local: the one is an optional, which cannot be
        // bound to the parser's float reference, the other has a lower limit still to be tested
        // after parsing.
        float spacing = 0.0f;
        if (!ParsePositiveFloat(value, cMaxSpacing, spacing) || spacing < cMinSpacing)
            return bad("bad spacing '" + arg + "' (a number from 0.01 to 100000)");
        o.Spacing = spacing;
    } else if (name == "--vertical-scale") {
        float scale = 0.0f;
        if (!ParsePositiveFloat(value, cMaxVerticalScale, scale))
            return bad("bad vertical scale '" + arg + "' (a number above 0, at most 100)");
        o.VerticalScale = scale;
    } else if (name == "--vertical-exaggeration") {
        if (!ParsePositiveFloat(value, cMaxVerticalExaggeration, o.VerticalExaggeration))
            return bad("bad vertical exaggeration '" + arg + "' (a number above 0, at most 100)");
    } else if (name == "--raw-size") {
        // The minimum of 1 keeps 0 free to mean that no raw size was given, which
        // CheckTerrainOptions relies on.
        if (!ParseSize(value, 1, cMaxMapSide, o.RawWidth, o.RawHeight))
            return bad("bad raw size '" + arg + "' (WIDTHxHEIGHT, each 1 to 65536)");
    } else if (name == "--raw-endian") {
        if (arg != "little" && arg != "big")
            return bad("bad byte order '" + arg + "' (little or big)");
        o.RawBigEndian = arg == "big";
    } else if (name == "--wrap") {
        o.Wrap = true;
    } else if (name == "--no-wrap") {
        o.Wrap = false;
    } else {
        return bad("unrecognised option '" + std::string(name) + "'");
    }
    return true;
}

// Call it once all options have been applied: "--spacing 32 --heightmap a.png" is valid, though
// after the first option alone it would look like an error.
std::string CheckTerrainOptions(const TTerrainFileOptions& o)
{
    if (o.HeightMap.empty() && !o.FirstNeedingHeightMap.empty())
        return "'" + o.FirstNeedingHeightMap + "' needs --heightmap";
    if (!o.MoreHeightMaps.empty() && o.RawWidth != 0)
        return "--raw-size reads one file: give --heightmap once";
    return {};
}

std::string TerrainOptionsHelp()
{
    return "  --heightmap FILE|FOLDER  height map: any single-band raster GDAL reads\n"
           "                           (GeoTIFF of any sample type, VRT, ASCII grid, DTED,\n"
           "                           SRTM .hgt, ENVI, PNG, ...), or raw 16-bit samples\n"
           "                           (with --raw-size); a folder of tiles, or the option\n"
           "                           given several times, makes one mosaic placed by\n"
           "                           the tiles' georeference\n"
           "  --texture FILE           picture stretched over the whole map: PNG, BMP or\n"
           "                           JPEG (default: coloured from the heights and slopes)\n"
           "  --spacing UNITS          world units between samples, 0.01 to 100000\n"
           "                           (default 64; a georeferenced map keeps its rows'\n"
           "                           spacing in proportion)\n"
           "  --vertical-scale F       world units per height unit of the file, at most\n"
           "                           100 (default: true proportions for a georeferenced\n"
           "                           map or .hgt tile, from the metres between its\n"
           "                           samples; otherwise fitted so that the map's lowest\n"
           "                           to highest value rises 819.2 units, as high as the\n"
           "                           built-in landscapes)\n"
           "  --vertical-exaggeration F  multiplies the vertical scale, at most 100\n"
           "                           (default 1)\n"
           "  --raw-size WxH           samples per row and rows of a raw file\n"
           "                           (unsigned 16-bit)\n"
           "  --raw-endian little|big  byte order of a raw file (default little)\n"
           "  --wrap, --no-wrap        repeat the map for ever, or not (default: not;\n"
           "                           around it the ground is flat at its lowest height)\n"
           "  Files must be regular files (not FIFOs, sockets or devices). Limits: a\n"
           "  picture height map at most 268435456 samples (16384 x 16384), a texture at\n"
           "  most 16777216 pixels (4096 x 4096), a JPEG at most 33554432 pixels, a\n"
           "  picture file at most 1 GiB; .hgt and raw maps are read in place, any size.\n";
}

// When ExitStatus is unset in the result, the program should run with Options. Otherwise Out or
// Err holds the text to print, and Options may be only partly filled in.
TCommandLine ParseCommandLine(int argc, char** argv)
{
    TCommandLine result;
    TProgramOptions& o = result.Options;
    auto fail = [&](const std::string& what) {
        // Values from the command line may hold control characters: shown
        // escaped, the message stays one line.
        result.Err = std::string(cProgram) + ": " + platform::EscapedFileName(what) + "\n" + UsageLine();
        result.ExitStatus = 2;
        return result;
    };

    opterr = 0; // messages are ours
    optind = 0; // restart the scan (GNU: also re-reads the environment)
    int code;
    int longIndex = 0;
    // The option string names no short options. Its leading colon makes getopt_long return ':' for
    // a missing value, which would otherwise come back as '?' like an unknown option.
    while ((code = getopt_long(argc, argv, ":", cLongOptions, &longIndex)) != -1) {
        const char* arg = optarg;
        switch (code) {
        case optHelp:
            // Help and version end the scan at once, so what follows them is not checked, but an
            // error before them wins: "--preset 9 --help" fails with status 2.
            result.Out = HelpText();
            result.ExitStatus = 0;
            return result;
        case optVersion:
            result.Out = std::string(cProgram) + " " + TF_VERSION + "\n";
            result.ExitStatus = 0;
            return result;
        case optWindowed:
            o.Windowed = true;
            // The value is optional and is taken only after '='. Without one the size stays as it
            // is: the default, or that of an earlier --windowed=WxH.
            if (arg != nullptr &&
                !ParseSize(arg, cMinWindowSide, cMaxWindowSide, o.WindowWidth, o.WindowHeight))
                return fail(std::string("bad window size '") + arg + "' (WIDTHxHEIGHT, each 200 to 16384)");
            break;
        case optPreset:
            if (!ParseInteger(arg, 1, 3, o.Preset))
                return fail(std::string("bad preset '") + arg + "' (1, 2 or 3)");
            break;
        case optPanel:
            o.ShowPanel = true;
            break;
        case optHeightMap:
        case optTexture:
        case optSpacing:
        case optVerticalScale:
        case optVerticalExaggeration:
        case optRawSize:
        case optRawEndian:
        case optWrap:
        case optNoWrap: {
            std::string error;
            // getopt_long accepts unambiguous abbreviations, so the name is taken from the table
            // and not from argv: "--spac 32" arrives as "--spacing". `arg` is null for --wrap and
            // --no-wrap.
            if (!ApplyTerrainOption(std::string("--") + cLongOptions[longIndex].name, arg, o.Terrain, error))
                return fail(error);
            break;
        }
        case optFullscreen:
            o.Fullscreen = true;
            break;
        case optFill:
            o.Fill = true;
            break;
        case optNoCockpit:
            o.Cockpit = false;
            break;
        case optCamera: {
            navigation::TCameraPose pose;
            std::string error;
            if (!navigation::ParsePose(arg, pose, error))
                return fail(error);
            o.Camera = pose;
            break;
        }
        case optReplay:
            // A required value is never null here, but "--replay=" gives an empty one, which would
            // later read as no replay at all.
            if (*arg == '\0')
                return fail("empty path file name");
            o.Replay = arg;
            break;
        case optLoop:
            o.Loop = true;
            break;
        case optExitAtEnd:
            o.ExitAtEnd = true;
            break;
        case optDuration: {
            double seconds = 0;
            if (!ParseSeconds(arg, seconds))
                return fail(std::string("bad duration '") + arg + "' (seconds above 0, at most 86400)");
            o.Duration = seconds;
            break;
        }
        case optAnisotropic:
            o.Anisotropic = true;
            break;
        case optRefineThread:
            o.RefineThread = true;
            break;
        case optMsaa:
            if (!ParseInteger(arg, 2, 16, o.Msaa))
                return fail(std::string("bad sample count '") + arg + "' (2 to 16)");
            break;
        case optPixelError: {
            std::string error;
            if (!ParsePixelError(arg, o.PixelError, error))
                return fail(error);
            break;
        }
        case ':':
            return fail(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: // '?': unknown, ambiguous, or a value given to an option without one
            return fail(std::string("unrecognised option '") + argv[optind - 1] + "'");
        }
    }
    if (optind < argc) {
        // getopt moved the arguments that are not options to the end, in
        // order; say where one that looks like a window size belongs.
        std::string hint;
        // The limits are far wider than those of a real window, because the question is only
        // whether the text has the form of a size: after "--windowed 100x100" the hint is still
        // useful. The parsed numbers are dropped.
        if (int w = 0, h = 0; o.Windowed && ParseSize(argv[optind], 1, 1 << 30, w, h))
            hint = std::string(" (a window size goes after '=': --windowed=") + argv[optind] + ")";
        return fail(std::string("unexpected argument '") + argv[optind] + "'" + hint);
    }
    if (const std::string error = CheckTerrainOptions(o.Terrain); !error.empty())
        return fail(error);
    // Duration is an optional, so this asks whether it was given, not whether it is non-zero.
    if (o.Replay.empty() && (o.Loop || o.ExitAtEnd || o.Duration))
        return fail("--loop, --exit-at-end and --duration need --replay");
    if (o.Loop && o.ExitAtEnd)
        return fail("--loop and --exit-at-end exclude each other (a looping path never ends)");
    if (o.Fullscreen && o.Windowed)
        return fail("--fullscreen and --windowed exclude each other");
    return result;
}

} // namespace app
