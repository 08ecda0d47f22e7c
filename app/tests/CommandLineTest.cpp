// The command line: defaults with no options, each option's value, and the
// messages and exit statuses of --help, --version and bad command lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/CommandLine.h"

using namespace app;

namespace {

// Runs the parser over "terrain-fly" followed by `args`.
TCommandLine Parse(std::initializer_list<const char*> args)
{
    // The strings are mutable copies because argv is an array of char*, while the literals in args
    // are const. They are destroyed when this function returns, so the returned TCommandLine must
    // not point into them.
    std::vector<std::string> words{"terrain-fly"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete. An insert after this point could reallocate
    // the vector and leave the pointers in argv dangling.
    for (std::string& w : words)
        argv.push_back(w.data());
    // The language ends main's argv with a null pointer, and so does this one. The count passed is
    // words.size(), which leaves the null out: Parse({"--preset", "3"}) passes a count of 3 and
    // four pointers.
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

// The state main relies on to go on to the form: no exit status and nothing to print. A changed
// default shows up here first.
TEST(CommandLineTest, NoOptionsRunAsSpecified)
{
    const TCommandLine c = Parse({});
    // This asks whether a status is present, not whether it is zero. A status of 0, as --help
    // gives, would fail here, since main returns as soon as one is set.
    EXPECT_FALSE(c.ExitStatus);
    EXPECT_TRUE(c.Out.empty());
    EXPECT_TRUE(c.Err.empty());
    EXPECT_FALSE(c.Options.Windowed);
    EXPECT_EQ(c.Options.Preset, 1);
    EXPECT_FALSE(c.Options.ShowPanel);
    EXPECT_TRUE(c.Options.Terrain.HeightMap.empty());
    EXPECT_FALSE(c.Options.Fill);
    EXPECT_FALSE(c.Options.Fullscreen);
    EXPECT_TRUE(c.Options.Cockpit);
    // Unset rather than a pose of zeros, so a pose given as 0,0,0,0,0 can be told from no pose at
    // all. Clearance below is left unset in the same way.
    EXPECT_FALSE(c.Options.Camera);
    EXPECT_TRUE(c.Options.Replay.empty());
    EXPECT_EQ(c.Options.Msaa, 0);
    EXPECT_FALSE(c.Options.Anisotropic);
    // Zero lies outside the range --pixel-error accepts (0.1 to 1000), so it can only mean that
    // the option was not given.
    EXPECT_EQ(c.Options.PixelError, 0.0f);
    EXPECT_FALSE(c.Options.Clearance);
}

// Each Parse below starts from fresh defaults and replaces c as a whole, so no option carries over
// from one step to the next. The ASSERT lines print the parser's own message and end the test when
// a good command line is refused.
TEST(CommandLineTest, OptionValues)
{
    // Without '=' the flag takes the default size. It does not look at the next word for one,
    // which is why a size standing alone is refused in the table of bad command lines.
    TCommandLine c = Parse({"--windowed"});
    EXPECT_TRUE(c.Options.Windowed);
    EXPECT_EQ(c.Options.WindowWidth, 1024);
    EXPECT_EQ(c.Options.WindowHeight, 768);

    // Both spellings of a value in one line: attached with '=' and as the next word. An option
    // that must have a value, such as --preset, takes the next word; --windowed reads its size
    // only after '='.
    c = Parse({"--windowed=900x700", "--preset", "3", "--panel"});
    ASSERT_FALSE(c.ExitStatus) << c.Err;
    EXPECT_EQ(c.Options.WindowWidth, 900);
    EXPECT_EQ(c.Options.WindowHeight, 700);
    EXPECT_EQ(c.Options.Preset, 3);
    EXPECT_TRUE(c.Options.ShowPanel);

    c = Parse({"--heightmap", "map.raw", "--raw-size=4097x2049", "--raw-endian", "big", "--spacing", "30",
               "--vertical-scale=0.5", "--no-wrap", "--texture", "t.png"});
    ASSERT_FALSE(c.ExitStatus) << c.Err;
    // A reference into c, not a copy: after the next assignment to c it would show the values of
    // that later parse. The checks further down therefore go through c again.
    const TTerrainFileOptions& t = c.Options.Terrain;
    EXPECT_EQ(t.HeightMap, "map.raw");
    EXPECT_EQ(t.Texture, "t.png");
    // The two sides differ, so a parser that swapped width and height would be caught.
    EXPECT_EQ(t.RawWidth, 4097);
    EXPECT_EQ(t.RawHeight, 2049);
    EXPECT_TRUE(t.RawBigEndian);
    EXPECT_EQ(t.Spacing, 30.0f);
    EXPECT_EQ(t.VerticalScale, 0.5f);
    EXPECT_EQ(t.Wrap, false);

    // Several height maps make one mosaic; the exaggeration multiplies.
    c = Parse({"--heightmap", "tiles/", "--heightmap", "N46E007.tif", "--vertical-exaggeration=2.5"});
    ASSERT_FALSE(c.ExitStatus) << c.Err;
    // The first file stays in HeightMap and those after it go to MoreHeightMaps in a list of their
    // own, so code reading only HeightMap sees the same field for one map or many.
    EXPECT_EQ(c.Options.Terrain.HeightMap, "tiles/");
    EXPECT_EQ(c.Options.Terrain.MoreHeightMaps, std::vector<std::string>{"N46E007.tif"});
    EXPECT_EQ(c.Options.Terrain.VerticalExaggeration, 2.5f);

    // A FILE alone is --heightmap FILE (a file manager's "open with"),
    // with the own-terrain options before or after it.
    c = Parse({"--spacing", "16", "dem.tif"});
    // The word 16 is used up as the value of --spacing, which leaves dem.tif as the only free word
    // and so the height map.
    ASSERT_FALSE(c.ExitStatus) << c.Err;
    EXPECT_EQ(c.Options.Terrain.HeightMap, "dem.tif");
    EXPECT_EQ(c.Options.Terrain.Spacing, 16.0f);

    // Decimal forms, and the limits themselves.
    for (const char* spacing : {"0.5", "2e3", "1.", ".25", "1E-2", "100000"}) {
        c = Parse({"--heightmap", "m.png", "--spacing", spacing, "--vertical-scale", "100"});
        EXPECT_FALSE(c.ExitStatus) << spacing << ": " << c.Err;
        // Exact equality holds only if the parser rounds as strtof does. The row 1E-2 also guards
        // the lower limit: 0.01 as a float is slightly below 0.01 as a double, so a range check
        // mixing the two types would refuse the limit itself.
        EXPECT_EQ(c.Options.Terrain.Spacing, std::strtof(spacing, nullptr)) << spacing;
        EXPECT_EQ(c.Options.Terrain.VerticalScale, 100.0f);
    }
    // The widest window accepted; 16385 is refused in the table of bad command lines.
    c = Parse({"--windowed=16384x200"});
    ASSERT_FALSE(c.ExitStatus) << c.Err;
    EXPECT_EQ(c.Options.WindowWidth, 16384);

    // Options that exclude each other cannot share this line, so --loop (against --exit-at-end)
    // and --camera-geo (against --camera) are parsed on their own below.
    c = Parse({"--fullscreen", "--fill", "--no-cockpit", "--msaa", "4", "--anisotropic", "--camera", "1.5,-2,3e3,359.5,-90",
               "--replay=tour.txt", "--exit-at-end", "--duration", "12.5", "--refine-thread"});
    ASSERT_FALSE(c.ExitStatus) << c.Err;
    EXPECT_TRUE(c.Options.RefineThread);
    // The default of this option is checked here, as the test of no options does not cover it.
    EXPECT_FALSE(Parse({}).Options.RefineThread);
    EXPECT_TRUE(c.Options.Fullscreen);
    EXPECT_TRUE(c.Options.Fill);
    EXPECT_FALSE(c.Options.Cockpit);
    EXPECT_EQ(c.Options.Msaa, 4);
    EXPECT_TRUE(c.Options.Anisotropic);
    EXPECT_EQ(c.Options.Camera, (navigation::TCameraPose{1.5f, -2.0f, 3000.0f, 359.5f, -90.0f}));
    // The value begins with '-' and is still taken as the value, not as another option. The pitch
    // of -90 is accepted while -91 is refused for --camera, so straight down is within the range.
    EXPECT_EQ(Parse({"--camera-geo", "-46.5,170.25,1e3,359.5,-90"}).Options.CameraGeo,
              (navigation::TGeoPose{-46.5, 170.25, 1000.0, 359.5f, -90.0f}));
    EXPECT_EQ(c.Options.Replay, "tour.txt");
    EXPECT_TRUE(c.Options.ExitAtEnd);
    EXPECT_FALSE(c.Options.Loop);
    EXPECT_EQ(c.Options.Duration, 12.5);
    EXPECT_TRUE(Parse({"--replay", "f.csv", "--loop"}).Options.Loop);

    // The pixel error at both ends of its range and between.
    for (const char* px : {"0.1", "2", "2.5", "1e3"}) {
        c = Parse({"--pixel-error", px});
        ASSERT_FALSE(c.ExitStatus) << c.Err;
        EXPECT_EQ(c.Options.PixelError, std::strtof(px, nullptr)) << px;
    }
    EXPECT_EQ(Parse({"--pixel-error=4"}).Options.PixelError, 4.0f);

    // The clearance in metres, up to its limit, with or without a path.
    for (const char* metres : {"0.25", "2", "1e5"}) {
        // Unlike --loop, --duration and --ease, this option stands without --replay. The last
        // value, 1e5, is the upper limit: 100001 is refused.
        c = Parse({"--clearance", metres});
        ASSERT_FALSE(c.ExitStatus) << c.Err;
        EXPECT_EQ(c.Options.Clearance, std::strtof(metres, nullptr)) << metres;
    }
    EXPECT_EQ(Parse({"--replay=p.csv", "--clearance=3"}).Options.Clearance, 3.0f);

    // The track followed: --follow's file, or the first --track's with
    // --follow-track wherever it stands; the word after the flag is still
    // the map.
    const struct {
        std::vector<const char*> Args;
        // An empty string means that no track is followed, as in the last row, where --track alone
        // only names a file. An empty HeightMap likewise means that no word was taken as the map.
        const char* Follows;
        const char* HeightMap;
    } follows[] = {
        {{"--follow", "hike.gpx"}, "hike.gpx", ""},
        {{"--follow=hike.gpx", "--track", "huts.kml"}, "hike.gpx", ""},
        {{"--track", "hike.gpx", "--track", "huts.kml", "--follow-track"}, "hike.gpx", ""},
        {{"--follow-track", "--track", "hike.gpx", "--speedup", "60"}, "hike.gpx", ""},
        {{"--track", "hike.gpx", "--follow-track", "dem.tif"}, "hike.gpx", "dem.tif"},
        {{"--track", "hike.gpx"}, "", ""},
    };
    // The words are built here and not by Parse, because a vector cannot be passed as the
    // initializer_list Parse takes.
    for (const auto& f : follows) {
        std::vector<std::string> words{"terrain-fly"};
        words.insert(words.end(), f.Args.begin(), f.Args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        c = ParseCommandLine(static_cast<int>(words.size()), argv.data());
        SCOPED_TRACE(f.Follows);
        ASSERT_FALSE(c.ExitStatus) << c.Err;
        // In the row with --follow-track ahead of --track, no file is known yet when the flag is
        // read, so the first track can be chosen only after the later words have been seen.
        EXPECT_EQ(c.Options.Follow.File, f.Follows);
        EXPECT_EQ(c.Options.Terrain.HeightMap, f.HeightMap);
    }
}

TEST(CommandLineTest, HelpAndVersionExitZeroOnStandardOutput)
{
    const TCommandLine help = Parse({"--preset", "2", "--help"});
    // A status that is present and zero: main prints the text and returns before it reads any map
    // or opens a window.
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_NE(help.Out.find("usage: terrain-fly"), std::string::npos);
    EXPECT_NE(help.Out.find("--windowed"), std::string::npos);
    EXPECT_NE(help.Out.find("--clearance METRES"), std::string::npos);
    EXPECT_TRUE(help.Err.empty());

    const TCommandLine version = Parse({"--version"});
    EXPECT_EQ(version.ExitStatus, 0);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(version.Out.rfind("terrain-fly ", 0), 0u);
    EXPECT_TRUE(version.Err.empty());
}

// Status 2 sets a bad command line apart from the 1 main returns when a map, path or display
// fails.
TEST(CommandLineTest, BadCommandLinesExitTwoWithOneLineAndTheUsage)
{
    const struct {
        std::vector<const char*> Args;
        // A part of the message, found anywhere in it, so a row can leave out the wording that
        // follows, such as the accepted range.
        const char* Says;
    } cases[] = {
        {{"--fly"}, "unrecognised option '--fly'"},
        {{"-x"}, "unrecognised option '-x'"},
        {{"--panel=yes"}, "unrecognised option '--panel=yes'"},
        {{"--preset"}, "option '--preset' needs a value"},
        {{"--preset", "4"}, "bad preset '4'"},
        {{"--preset", "0"}, "bad preset '0'"},
        {{"--preset", "1x"}, "bad preset '1x'"},
        {{"--preset", "-1"}, "bad preset '-1'"},
        {{"--windowed=900"}, "bad window size '900'"},
        {{"--windowed=900x0"}, "bad window size '900x0'"},
        {{"--windowed=99999x700"}, "bad window size '99999x700'"},
        {{"--heightmap", "m.raw", "--raw-size", "0x10"}, "bad raw size '0x10'"},
        {{"--heightmap", "m.raw", "--raw-size", "65537x10"}, "bad raw size '65537x10'"},
        {{"--heightmap", "m.raw", "--raw-endian", "middle"}, "bad byte order 'middle'"},
        {{"--heightmap", "m.png", "--spacing", "0"}, "bad spacing '0'"},
        {{"--heightmap", "m.png", "--spacing", "nan"}, "bad spacing 'nan'"},
        // Spacings the terrain pass cannot draw: too fine for its budget, or
        // so coarse that a tile's bounds overflow.
        {{"--heightmap", "m.png", "--spacing", "0.009"}, "bad spacing '0.009' (a number from 0.01 to 100000)"},
        {{"--heightmap", "m.png", "--spacing", "100001"}, "bad spacing '100001'"},
        {{"--heightmap", "m.png", "--spacing", "1e20"}, "bad spacing '1e20'"},
        {{"--heightmap", "m.png", "--vertical-scale", "-2"}, "bad vertical scale '-2'"},
        {{"--heightmap", ""}, "empty height map file name"},
        // Numbers are decimal, whole, unsigned, finite.
        {{"--heightmap", "m.png", "--spacing", "0x10"}, "bad spacing '0x10'"},
        {{"--heightmap", "m.png", "--spacing", " 5"}, "bad spacing ' 5'"},
        {{"--heightmap", "m.png", "--spacing", "5 "}, "bad spacing '5 '"},
        {{"--heightmap", "m.png", "--spacing", "+5"}, "bad spacing '+5'"},
        {{"--heightmap", "m.png", "--spacing", "inf"}, "bad spacing 'inf'"},
        {{"--heightmap", "m.png", "--spacing", "1e"}, "bad spacing '1e'"},
        {{"--heightmap", "m.png", "--spacing", "."}, "bad spacing '.'"},
        {{"--heightmap", "m.png", "--vertical-scale", "0x1p3"}, "bad vertical scale '0x1p3'"},
        {{"--heightmap", "m.png", "--vertical-scale", "100.5"}, "bad vertical scale '100.5'"},
        {{"--preset", " 2"}, "bad preset ' 2'"},
        // An optional value goes after '='; a stray size says so.
        {{"--windowed", "800x600"},
         "unexpected argument '800x600' (a window size goes after '=': --windowed=800x600)"},
        {{"--windowed=16385x700"}, "bad window size '16385x700'"},
        // Every own-terrain option needs --heightmap, each said the same way.
        {{"--texture", "t.png"}, "'--texture' needs --heightmap"},
        {{"--spacing", "32"}, "'--spacing' needs --heightmap"},
        {{"--raw-endian", "big"}, "'--raw-endian' needs --heightmap"},
        {{"--raw-size", "4x4"}, "'--raw-size' needs --heightmap"},
        {{"--vertical-scale", "2"}, "'--vertical-scale' needs --heightmap"},
        {{"--vertical-exaggeration", "2"}, "'--vertical-exaggeration' needs --heightmap"},
        {{"--heightmap", "m.png", "--vertical-exaggeration", "0"}, "bad vertical exaggeration '0'"},
        {{"--heightmap", "m.png", "--vertical-exaggeration", "101"}, "bad vertical exaggeration '101'"},
        {{"--heightmap", "a.raw", "--heightmap", "b.raw", "--raw-size", "4x4"}, "--raw-size reads one file"},
        {{"--no-wrap"}, "'--no-wrap' needs --heightmap"},
        {{"--wrap", "--spacing", "32"}, "'--wrap' needs --heightmap"},
        // One FILE is a height map; a second is one too many.
        {{"map.tif", "stray"}, "unexpected argument 'stray'"},
        {{""}, "empty height map file name"},
        {{"--heightmap", "m.png", "--spacing", "1\n2"}, "bad spacing '1\\n2'"},
        {{"--camera", "1,2,3,4"}, "a camera pose has 5 values (X,Y,Z,HEADING,PITCH), not 4"},
        {{"--camera", "1,2,3,4,5,6"}, "a camera pose has 5 values"},
        {{"--camera", "1,2,3,4,-91"}, "camera pitch out of range"},
        {{"--camera"}, "option '--camera' needs a value"},
        {{"--camera-geo", "46,7,1000,0"}, "a geographic pose has 5 values (LAT,LON,ALTITUDE,HEADING,PITCH), not 4"},
        {{"--camera-geo", "91,7,1000,0,0"}, "latitude out of range"},
        {{"--camera-geo", "46,-181,1000,0,0"}, "longitude out of range"},
        {{"--camera-geo", "46,7,1000,0,90.5"}, "camera pitch out of range"},
        {{"--camera-geo", "46,7,nan,0,0"}, "bad geographic camera value 'nan'"},
        {{"--camera-geo", "46,7,1,0,0", "--camera", "1,2,3,4,5"}, "--camera and --camera-geo exclude each other"},
        {{"--replay", ""}, "empty path file name"},
        {{"--loop"}, "need --replay"},
        {{"--duration", "5"}, "need --replay"},
        {{"--ease"}, "need --replay"},
        {{"--replay", "p", "--duration", "0"}, "bad duration '0'"},
        {{"--replay", "p", "--duration", "0x10"}, "bad duration '0x10'"},
        {{"--replay", "p", "--duration", "1e9"}, "bad duration '1e9'"},
        {{"--replay", "p", "--loop", "--exit-at-end"}, "exclude each other"},
        {{"--fullscreen", "--windowed"}, "exclude each other"},
        {{"--msaa", "1"}, "bad sample count '1'"},
        {{"--msaa", "32"}, "bad sample count '32'"},
        {{"--fill=yes"}, "unrecognised option '--fill=yes'"},
        {{"--pixel-error", "0"}, "bad pixel error '0'"},
        {{"--pixel-error", "0.09"}, "bad pixel error '0.09'"},
        {{"--pixel-error", "1001"}, "bad pixel error '1001'"},
        {{"--pixel-error", "-2"}, "bad pixel error '-2'"},
        {{"--pixel-error", "2px"}, "bad pixel error '2px'"},
        {{"--pixel-error", "nan"}, "bad pixel error 'nan'"},
        {{"--pixel-error"}, "option '--pixel-error' needs a value"},
        {{"--clearance", "0"}, "bad clearance '0'"},
        {{"--clearance", "-1"}, "bad clearance '-1'"},
        {{"--clearance", "100001"}, "bad clearance '100001'"},
        {{"--clearance", "2m"}, "bad clearance '2m'"},
        {{"--clearance"}, "option '--clearance' needs a value"},
        {{"--follow-track"}, "'--follow-track' needs --track"},
        {{"--follow-track=hike.gpx", "--track", "hike.gpx"}, "unrecognised option '--follow-track=hike.gpx'"},
        {{"--track", "a.gpx", "--follow", "b.gpx", "--follow-track"}, "--follow and --follow-track exclude each other"},
        {{"--speedup", "60", "--track", "a.gpx"}, "'--speedup' needs --follow"},
        {{"--track", "a.gpx", "--follow-track", "--replay", "p.csv"}, "--replay and --follow exclude each other"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"terrain-fly"};
        words.insert(words.end(), c.Args.begin(), c.Args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const TCommandLine r = ParseCommandLine(static_cast<int>(words.size()), argv.data());
        SCOPED_TRACE(c.Says);
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_TRUE(r.Out.empty());
        EXPECT_EQ(r.Err.rfind("terrain-fly: ", 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        // All text after the first newline must be the usage, so the message has to fit on one
        // line. That is why the value 1, newline, 2 is expected with its newline written as a
        // backslash and an n: printed raw, it would end the message early. With no newline at all,
        // npos + 1 wraps to 0 and the whole text is compared.
        EXPECT_EQ(r.Err.substr(r.Err.find('\n') + 1), UsageLine()) << r.Err;
    }
}

} // namespace

// The signed number parsers the tools use for positions and directions.
TEST(CommandLineTest, SignedNumbersAndLists)
{
    const struct {
        const char* name;
        const char* text;
        bool ok;
        // Read only when ok is true; the zeros in the refused rows are fillers.
        float first;
    } rows[] = {
        {"plain", "12.5", true, 12.5f},
        {"negative", "-3", true, -3.0f},
        {"exponent", "-1e8", true, -1e8f},
        {"fraction only", ".5", true, 0.5f},
        {"plus sign", "+3", false, 0},
        {"double minus", "--3", false, 0},
        {"hexadecimal", "0x10", false, 0},
        {"leading space", " 5", false, 0},
        {"trailing text", "5x", false, 0},
        {"infinity", "inf", false, 0},
        {"overflow", "1e999", false, 0},
        {"empty", "", false, 0},
    };
    for (const auto& row : rows) {
        float v = 0;
        EXPECT_EQ(app::ParseFloat(row.text, v), row.ok) << row.name;
        // What v holds after a refusal is left open, so callers should use it only when ParseFloat
        // returns true.
        if (row.ok) {
            EXPECT_EQ(v, row.first) << row.name;
        }
    }

    // The 3 passed below is both the number of values the text must hold and the room there is in
    // xyz, so the two must be changed together.
    float xyz[3] = {};
    EXPECT_TRUE(app::ParseFloatList("0,300,-1e8", xyz, 3));
    // 1e8 is exactly representable as a float, so comparing for equality is sound.
    EXPECT_EQ(xyz[2], -1e8f);
    EXPECT_FALSE(app::ParseFloatList("1,2", xyz, 3)) << "too few";
    EXPECT_FALSE(app::ParseFloatList("1,2,3,4", xyz, 3)) << "too many";
    EXPECT_FALSE(app::ParseFloatList("1,,3", xyz, 3)) << "empty value";
    EXPECT_FALSE(app::ParseFloatList("1, 2,3", xyz, 3)) << "space";
}

// The manual page made from the rows: every option of the table under its
// own entry, and help text that roff would read as a request or an escape
// kept as text.
TEST(CommandLineTest, ManualPageHasEveryRowAndEscapesRoff)
{
    TProgramOptions options;
    // The table is made from options, which is declared first and so outlives it. No command line
    // is parsed here.
    const TOptionTable fly = FlyOptionTable(options);
    const std::string page = ManPage(fly);
    EXPECT_EQ(page.rfind(".TH TERRAIN\\-FLY 1 ", 0), 0u) << page.substr(0, 80);
    for (const TOptionGroup& group : fly.Groups)
        for (const TOption& row : group.Rows) {
            std::string name;
            // roff needs a minus written as a backslash and '-', so raw-size is looked for as
            // raw\-size. Row names carry no leading dashes; the search adds them, and its newline
            // ties the match to a .B request at the start of a line.
            for (char c : row.Name)
                name += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find("\n.B \\-\\-" + name), std::string::npos) << row.Name;
        }

    bool flag = false;
    TOptionTable odd;
    odd.Program = "odd";
    odd.Groups.push_back({"", {Flag("x", ".br starts a line\n'quoted' and a \\n", flag)}, ""});
    // Three changes are expected. The leading dot gets \& before it, as roff would otherwise run
    // .br as a request. The newline becomes a space, so the quote, which also marks a request at
    // the start of a line, ends up inside one. The backslash becomes \e, so roff prints a
    // backslash and the n after it stays plain text.
    EXPECT_NE(ManPage(odd).find("\n\\&.br starts a line 'quoted' and a \\en\n"), std::string::npos) << ManPage(odd);
}
