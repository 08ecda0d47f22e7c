// End-to-end: the program's command line and the screenshot key, on the real
// program. --help, --version and bad options answer without any display (so
// they cannot have opened a window); --windowed gives a decorated, resizable
// window of the asked size with the view centred in it, also after the user
// resizes it; F12 writes the view's frame as a PNG into the current folder;
// F1, F2, F3 and F12 take nothing from the digits, Escape and the caption.
// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) would break it.
#include "ProgramFixture.h"
#include "WindowReader.h"
#include "tests/support/ReadPng.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// ---- the program without a display ----

struct OptionCase {
    std::vector<std::string> arguments;
    int status;
    const char* out;   // start of standard output ("" for none)
    const char* err;   // first line of standard error ("" for none)
};

TEST(CommandLineTest, HelpVersionAndBadOptionsAnswerWithoutAWindow)
{
    const std::string usage = "usage: terrain-fly [--help]";
    const OptionCase cases[] = {
        {{"--help"}, 0, "usage: terrain-fly [--help]", ""},
        {{"--version"}, 0, "terrain-fly 1.", ""},
        {{"--bogus"}, 2, "", "terrain-fly: unrecognised option '--bogus'"},
        {{"--windowed=900by700"}, 2, "", "terrain-fly: bad window size '900by700' (WIDTHxHEIGHT, each 200 to 16384)"},
        {{"--preset", "4"}, 2, "", "terrain-fly: bad preset '4' (1, 2 or 3)"},
        {{"--preset"}, 2, "", "terrain-fly: option '--preset' needs a value"},
        {{"--windowed", "800x600"}, 2, "",
         "terrain-fly: unexpected argument '800x600' (a window size goes after '=': --windowed=800x600)"},
        {{"--spacing", "16"}, 2, "", "terrain-fly: '--spacing' needs --heightmap"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        // No display at all: a program that tried to open a window would
        // fail with status 1 and say that it needs one.
        ChildProcess program(TF_PROGRAM, c.arguments, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        ASSERT_TRUE(program.Started());
        const auto status = program.WaitForExit(30);
        ASSERT_TRUE(status.has_value()) << "the program kept running";
        EXPECT_EQ(*status, c.status);
        const std::string out = program.Stdout(), err = program.Stderr();
        if (*c.out) {
            EXPECT_TRUE(out.starts_with(c.out)) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        if (*c.err) {
            // One line saying what is wrong, then the usage line.
            EXPECT_EQ(err.substr(0, err.find('\n')), c.err);
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
            EXPECT_NE(err.find("\n" + usage), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

const Rgb cBlack{0, 0, 0};

// Whether the 740 x 480 view sits with its top-left corner at screen pixel
// (left, top): black right outside its edges, drawn pixels right inside.
bool ViewAt(const XSession& x, const std::vector<Rgb>& shot, int left, int top)
{
    if (left < 1 || top < 1 || left + cViewW >= x.Width() || top + cViewH >= x.Height())
        return false;
    int outside = 0, drawnInside = 0, edge = 0;
    for (int i = 0; i < cViewH; ++i) {
        outside += !Near(x.At(shot, left - 1, top + i), cBlack, 0) + !Near(x.At(shot, left + cViewW, top + i), cBlack, 0);
        drawnInside += !Near(x.At(shot, left, top + i), cBlack, 0) + !Near(x.At(shot, left + cViewW - 1, top + i), cBlack, 0);
        edge += 2;
    }
    for (int i = 0; i < cViewW; ++i) {
        outside += !Near(x.At(shot, left + i, top - 1), cBlack, 0) + !Near(x.At(shot, left + i, top + cViewH), cBlack, 0);
        drawnInside += !Near(x.At(shot, left + i, top), cBlack, 0) + !Near(x.At(shot, left + i, top + cViewH - 1), cBlack, 0);
        edge += 2;
    }
    return outside == 0 && drawnInside > edge / 2;
}

// Share of screen pixels in the program's fog colour of preset 3.
double FogShare(const XSession& x, const std::vector<Rgb>& shot, int left, int top)
{
    const Rgb blueGrey{77, 122, 153};
    int hits = 0;
    for (int y = top; y < top + cViewH; ++y)
        for (int xx = left; xx < left + cViewW; ++xx)
            hits += Near(x.At(shot, xx, y), blueGrey, 3);
    return double(hits) / (cViewW * cViewH);
}

class CommandLineProgramTest : public ProgramFixture {
protected:
    // Starts the program with no options in the test's own folder (where a
    // screenshot goes) and waits for its frames.
    void StartInTestFolder()
    {
        x_->Launch("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\"", "sh", tmp_.string(), TF_PROGRAM},
                   {"TMPDIR=" + tmp_.string()});
        ASSERT_TRUE(x_->WaitForWindowName("Form1|[0-9]+\\.[0-9][0-9] fps", 30).has_value());
        WaitForFrames();
    }

    // Waits for the path of a screenshot on the program's standard output.
    std::string WaitForScreenshotPath()
    {
        std::string out;
        for (int i = 0; i < 300 && out.find(".png\n") == std::string::npos; ++i) {
            SleepSeconds(0.05);
            out = x_->ProgramStdout();
        }
        return out;
    }
};

TEST_F(CommandLineProgramTest, WindowedGivesADecoratedResizableWindowWithTheViewCentred)
{
    WindowReader reader(*x_);
    ASSERT_TRUE(reader.Ok());
    ASSERT_FALSE(Start({"--windowed=900x700", "--preset", "3"}).empty());
    WaitForFrames();
    // The frame rate goes to the title bar as ever.
    EXPECT_TRUE(x_->WaitForWindowName("[0-9]+\\.[0-9][0-9] fps", 60).has_value());

    const WindowFacts w = reader.Read(x_->Program()->Pid());
    ASSERT_TRUE(w.found);
    EXPECT_EQ(w.width, 900);
    EXPECT_EQ(w.height, 700);
    EXPECT_EQ(w.decorations, 1) << "no title bar or border asked for";
    EXPECT_FALSE(w.fixedSize) << "the window cannot be resized";
    // Centred on the 1024 x 768 screen.
    EXPECT_EQ(w.left, (cScreenW - 900) / 2);
    EXPECT_EQ(w.top, (cScreenH - 700) / 2);

    // The view in the middle of the window, preset 3's fog in it.
    auto centredIn = [&](int width, int height) {
        return [&, width, height](const std::vector<Rgb>& shot) {
            return ViewAt(*x_, shot, w.left + width / 2 - cViewW / 2, w.top + height / 2 - cViewH / 2);
        };
    };
    const auto shot = ScreenshotWhen(*x_, centredIn(900, 700), 60);
    EXPECT_TRUE(centredIn(900, 700)(shot)) << "view not centred in the 900 x 700 window";
    EXPECT_GT(FogShare(*x_, shot, w.left + 80, w.top + 110), 0.02) << "not preset 3";

    // The user makes the window smaller: the view follows to the new centre.
    reader.Resize(w.window, 800, 560);
    const auto resized = ScreenshotWhen(*x_, centredIn(800, 560), 60);
    EXPECT_TRUE(centredIn(800, 560)(resized)) << "view not centred after the resize";
    const WindowFacts after = reader.Read(x_->Program()->Pid());
    EXPECT_EQ(after.width, 800);
    EXPECT_EQ(after.height, 560);
    QuitWithEscape();
}

// Waits (up to `seconds`) for the program's caption to change: the frame
// rate reaches it once a second, so a change means frames went by.
void WaitForCaptionChange(XSession& x, double seconds)
{
    const std::vector<std::string> before = x.WindowNames();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (x.WindowNames() == before && std::chrono::steady_clock::now() < end)
        SleepSeconds(0.1);
}

// Share of the pixels of the rectangle at (left, top), width x height, that
// are alike in two screenshots.
double SameShare(const XSession& x, const std::vector<Rgb>& a, const std::vector<Rgb>& b, int left, int top,
                 int width, int height)
{
    int same = 0;
    for (int y = top; y < top + height; ++y)
        for (int xx = left; xx < left + width; ++xx)
            same += Near(x.At(a, xx, y), x.At(b, xx, y), 12);
    return double(same) / (width * height);
}

TEST_F(CommandLineProgramTest, ThePanelComesBackWholeIntoTheViewAfterTheWindowShrinksAndGrows)
{
    WindowReader reader(*x_);
    ASSERT_TRUE(reader.Ok());
    ASSERT_FALSE(Start({"--windowed=900x700", "--panel"}).empty());
    WaitForFrames();
    const WindowFacts w = reader.Read(x_->Program()->Pid());
    ASSERT_TRUE(w.found);
    const int viewLeft = w.left + 900 / 2 - cViewW / 2, viewTop = w.top + 700 / 2 - cViewH / 2;
    auto viewShown = [&](const std::vector<Rgb>& shot) { return ViewAt(*x_, shot, viewLeft, viewTop); };
    const auto before = ScreenshotWhen(*x_, viewShown, 60);
    ASSERT_TRUE(viewShown(before));
    // The panel's title bar and its left part (the labels' column is on the
    // right, the statistics' start on the left): 8 pixels inside the view's
    // corner, 160 wide and 200 high. The camera stands still, so only the
    // frame-rate figures change there.
    const int panelLeft = viewLeft + 8, panelTop = viewTop + 8, panelW = 160, panelH = 200;

    // Down to one pixel, and back.
    reader.Resize(w.window, 1, 1);
    WaitForCaptionChange(*x_, 10);
    WaitForCaptionChange(*x_, 10);
    reader.Resize(w.window, 900, 700);
    auto panelBack = [&](const std::vector<Rgb>& shot) {
        return viewShown(shot) && SameShare(*x_, before, shot, panelLeft, panelTop, panelW, panelH) > 0.9;
    };
    const auto after = ScreenshotWhen(*x_, panelBack, 60);
    ASSERT_TRUE(viewShown(after)) << "the view did not come back";
    EXPECT_GT(SameShare(*x_, before, after, panelLeft, panelTop, panelW, panelH), 0.9)
        << "the panel is not back in the view's corner";
    EXPECT_GT(SameShare(*x_, before, after, viewLeft, viewTop, cViewW, cViewH), 0.9)
        << "the view differs from before (the panel elsewhere?)";
    QuitWithEscape();
}

// Share of the view's pixels on the screen within 4 of the picture's.
double MatchingShare(const XSession& x, const std::vector<Rgb>& shot, const testpng::Picture& png)
{
    int same = 0;
    for (int y = 0; y < cViewH; ++y)
        for (int xx = 0; xx < cViewW; ++xx) {
            const unsigned char* p = &png.rgb[(std::size_t(y) * cViewW + xx) * 3];
            same += Near(x.At(shot, cViewLeft + xx, cViewTop + y), Rgb{p[0], p[1], p[2]}, 4);
        }
    return double(same) / (cViewW * cViewH);
}

TEST_F(CommandLineProgramTest, F12SavesTheViewAsAPngInTheCurrentFolder)
{
    WindowReader reader(*x_);
    ASSERT_TRUE(reader.Ok());
    // Started in the test's folder, with no options: the specified window.
    StartInTestFolder();
    if (HasFatalFailure())
        return;
    const WindowFacts w = reader.Read(x_->Program()->Pid());
    ASSERT_TRUE(w.found);
    EXPECT_EQ(w.decorations, 0) << "the specified window is borderless";

    x_->Tap("F12");
    // The path goes to standard output once the file is complete.
    const std::string out = WaitForScreenshotPath();
    std::vector<std::filesystem::path> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_))
        if (entry.path().extension() == ".png")
            pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u) << out;
    EXPECT_EQ(out, pictures[0].string() + "\n");
    const std::string name = pictures[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("terrain-fly-20[0-9]{2}(-[0-9]{2}){5}\\.png"))) << name;

    const testpng::Picture png = testpng::Read(pictures[0].string());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, cViewW);
    EXPECT_EQ(png.height, cViewH);
    ASSERT_EQ(png.rgb.size(), std::size_t(cViewW) * cViewH * 3);
    // The camera stands still: the screen's view shows the same frame.
    auto matches = [&](const std::vector<Rgb>& shot) { return MatchingShare(*x_, shot, png) > 0.995; };
    const auto shot = ScreenshotWhen(*x_, matches, 60);
    EXPECT_GT(MatchingShare(*x_, shot, png), 0.995);
    EXPECT_EQ(x_->ProgramStderr(), "");

    // The keys after it still work: Escape ends the program.
    QuitWithEscape();
}

TEST_F(CommandLineProgramTest, FunctionKeysLeaveTheSpecifiedKeysAlone)
{
    StartInTestFolder();
    if (HasFatalFailure())
        return;
    for (const char* key : {"F1", "F2", "F3", "F12"})
        x_->Tap(key);
    EXPECT_NE(WaitForScreenshotPath().find(".png\n"), std::string::npos) << "F12 saved nothing";

    // A digit still loads its preset: preset 3's fog fills the sky.
    x_->Tap("3");
    auto foggy = [&](const std::vector<Rgb>& shot) { return FogShare(*x_, shot, cViewLeft, cViewTop) > 0.02; };
    EXPECT_TRUE(foggy(ScreenshotWhen(*x_, foggy, 60))) << "key 3 did not load preset 3";

    // The caption still shows a fresh frame rate every second.
    const auto now = x_->WaitForWindowName("[0-9]+\\.[0-9][0-9] fps", 60);
    ASSERT_TRUE(now.has_value());
    const std::string differs = "(?!" + std::regex_replace(*now, std::regex("\\."), "\\.") + "$)[0-9]+\\.[0-9][0-9] fps";
    EXPECT_TRUE(x_->WaitForWindowName(differs, 60).has_value()) << "the caption stays at " << *now;

    // Escape still quits.
    QuitWithEscape();
}

} // namespace
