// Parsing of terrain-fly's command line with getopt_long.
#include "app/CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace app {

namespace {

constexpr const char* cProgram = "terrain-fly";

// Codes of the long options that have no short form.
enum : int {
    optHelp = 256,
    optVersion,
    optWindowed,
    optPreset,
    optPanel,
    optHeightMap,
    optTexture,
    optSpacing,
    optVerticalScale,
    optRawSize,
    optRawEndian,
    optWrap,
    optNoWrap,
};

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
    {"raw-size", required_argument, nullptr, optRawSize},
    {"raw-endian", required_argument, nullptr, optRawEndian},
    {"wrap", no_argument, nullptr, optWrap},
    {"no-wrap", no_argument, nullptr, optNoWrap},
    {nullptr, 0, nullptr, 0},
};

// Largest side of a height map in samples, and of a window in pixels.
constexpr int cMaxMapSide = 65536;
constexpr int cMinWindowSide = 200;
constexpr int cMaxWindowSide = 16384;

} // namespace

bool ParseInteger(const char* text, int minimum, int maximum, int& value)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < minimum || v > maximum)
        return false;
    value = static_cast<int>(v);
    return true;
}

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
    if (text == nullptr || *text == '\0')
        return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || !(v > 0.0f))
        return false;
    value = v;
    return true;
}

std::string UsageLine()
{
    return std::string("usage: ") + cProgram +
           " [--help] [--version] [--windowed[=WIDTHxHEIGHT]] [--preset N] [--panel]"
           " [--heightmap FILE [--texture FILE] [--spacing UNITS] [--vertical-scale F]"
           " [--raw-size WIDTHxHEIGHT] [--raw-endian little|big] [--wrap|--no-wrap]]\n";
}

std::string HelpText()
{
    return UsageLine() +
           "\n"
           "A real-time 3D terrain fly-through. With no options: a borderless window\n"
           "over the whole screen, preset 1.\n"
           "\n"
           "  --help                   print this help and exit\n"
           "  --version                print the version and exit\n"
           "  --windowed[=WxH]         a normal window of W x H pixels (default 1024x768)\n"
           "  --preset N               start with preset N (1, 2 or 3; default 1)\n"
           "  --panel                  show the statistics and settings panel (F1) at start\n"
           "\n"
           "Your own terrain:\n"
           "  --heightmap FILE         height map: PNG (8- or 16-bit grey), BMP, JPEG,\n"
           "                           SRTM .hgt, or raw 16-bit samples (with --raw-size)\n"
           "  --texture FILE           picture stretched over the whole map (default:\n"
           "                           coloured from the heights and slopes)\n"
           "  --spacing UNITS          world units between samples (default 64)\n"
           "  --vertical-scale F       world units per height unit (default: true\n"
           "                           proportions for .hgt, 0.025 for other files)\n"
           "  --raw-size WxH           samples per row and rows of a raw file\n"
           "  --raw-endian little|big  byte order of a raw file (default little)\n"
           "  --wrap, --no-wrap        repeat the map for ever, or not\n"
           "\n"
           "Keys: arrows speed and turn, Space stop, Q/A rise/sink, Z/X/C speed factor,\n"
           "mouse button mouse look, 1-3 presets, F1 panel, F2 wireframe, F3 freeze\n"
           "detail, F12 screenshot, Escape quit.\n";
}

TCommandLine ParseCommandLine(int argc, char** argv)
{
    TCommandLine result;
    TProgramOptions& o = result.Options;
    auto fail = [&](const std::string& what) {
        result.Err = std::string(cProgram) + ": " + what + "\n" + UsageLine();
        result.ExitStatus = 2;
        return result;
    };

    opterr = 0; // messages are ours
    optind = 0; // restart the scan (GNU: also re-reads the environment)
    int code;
    while ((code = getopt_long(argc, argv, ":", cLongOptions, nullptr)) != -1) {
        const char* arg = optarg;
        switch (code) {
        case optHelp:
            result.Out = HelpText();
            result.ExitStatus = 0;
            return result;
        case optVersion:
            result.Out = std::string(cProgram) + " " + TF_VERSION + "\n";
            result.ExitStatus = 0;
            return result;
        case optWindowed:
            o.Windowed = true;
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
            if (*arg == '\0')
                return fail("empty height map file name");
            o.Terrain.HeightMap = arg;
            break;
        case optTexture:
            if (*arg == '\0')
                return fail("empty texture file name");
            o.Terrain.Texture = arg;
            break;
        case optSpacing:
            if (!ParsePositiveFloat(arg, o.Terrain.Spacing))
                return fail(std::string("bad spacing '") + arg + "' (a number above 0)");
            break;
        case optVerticalScale: {
            float scale = 0.0f;
            if (!ParsePositiveFloat(arg, scale))
                return fail(std::string("bad vertical scale '") + arg + "' (a number above 0)");
            o.Terrain.VerticalScale = scale;
            break;
        }
        case optRawSize:
            if (!ParseSize(arg, 1, cMaxMapSide, o.Terrain.RawWidth, o.Terrain.RawHeight))
                return fail(std::string("bad raw size '") + arg + "' (WIDTHxHEIGHT, each 1 to 65536)");
            break;
        case optRawEndian: {
            const std::string e = arg;
            if (e != "little" && e != "big")
                return fail("bad byte order '" + e + "' (little or big)");
            o.Terrain.RawBigEndian = e == "big";
            break;
        }
        case optWrap:
            o.Terrain.Wrap = true;
            break;
        case optNoWrap:
            o.Terrain.Wrap = false;
            break;
        case ':':
            return fail(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: // '?': unknown, ambiguous, or a value given to an option without one
            return fail(std::string("unrecognised option '") + argv[optind - 1] + "'");
        }
    }
    if (optind < argc)
        return fail(std::string("unexpected argument '") + argv[optind] + "'");
    if (o.Terrain.HeightMap.empty() &&
        (!o.Terrain.Texture.empty() || o.Terrain.VerticalScale || o.Terrain.RawWidth != 0 || o.Terrain.Wrap))
        return fail("--texture, --vertical-scale, --raw-size and --wrap need --heightmap");
    return result;
}

} // namespace app
