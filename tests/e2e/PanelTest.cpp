// End-to-end: the live panel and the inspection keys on the real program.
// F1 shows the panel over the view's top-left corner and a click on one of
// its sliders changes the mesh the terrain draws and the triangle count the
// panel shows (and does not reach the view behind it); F2 lays the terrain's triangles over the ground as dark lines
// and takes them away again; F3 holds the level of detail, so the panel's
// triangle count stops changing while the camera flies on. Hidden again,
// the panel leaves nothing behind, also where it reached past the view
// into the black surround, whatever the window's size.
//
// The panel's layout is fixed (Dear ImGui's built-in 13-pixel font, the
// panel placed 8 pixels inside the view's corner), so its rows are found at
// fixed offsets from the view's corner.
// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) would break it.
#include "ProgramFixture.h"
#include "WindowReader.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// The panel's area and rows, screen pixels.
constexpr int cPanelLeft = cViewLeft + 8, cPanelTop = cViewTop + 8;
constexpr int cPanelRight = cPanelLeft + 290, cPanelBottom = cPanelTop + 460;
// The "triangles N" line of the statistics.
constexpr int cTrianglesTop = cViewTop + 104, cTrianglesBottom = cViewTop + 118;
constexpr int cTrianglesLeft = cViewLeft + 14, cTrianglesRight = cViewLeft + 150;
// The CLODPrecision slider, near its right end (the largest precision:
// the fewest triangles).
constexpr int cPrecisionSliderX = cViewLeft + 163, cPrecisionSliderY = cViewTop + 202;
// The part of the view right of the panel.
constexpr int cClearLeft = cPanelRight + 12;

struct Rect {
    int left, top, right, bottom; // right and bottom exclusive
};

double ChangedShareIn(const XSession& x, const std::vector<Rgb>& a, const std::vector<Rgb>& b, Rect r)
{
    int changed = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int xx = r.left; xx < r.right; ++xx)
            changed += !Near(x.At(a, xx, y), x.At(b, xx, y), 8);
    return double(changed) / ((r.right - r.left) * (r.bottom - r.top));
}

// Pixels of the wireframe's dark line colour in `r`.
int LinePixels(const XSession& x, const std::vector<Rgb>& shot, Rect r)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int xx = r.left; xx < r.right; ++xx) {
            const Rgb p = x.At(shot, xx, y);
            n += p.r < 40 && p.g < 40 && p.b < 45;
        }
    return n;
}

// Where the panel's white text lies in the triangle-count line: the panel
// is translucent, so only the text itself says what the line reads.
std::vector<bool> TriangleCountText(const XSession& x, const std::vector<Rgb>& shot)
{
    std::vector<bool> text;
    for (int y = cTrianglesTop; y < cTrianglesBottom; ++y)
        for (int xx = cTrianglesLeft; xx < cTrianglesRight; ++xx) {
            const Rgb p = x.At(shot, xx, y);
            text.push_back(p.r > 200 && p.g > 200 && p.b > 200);
        }
    return text;
}

constexpr Rect cPanelArea{cPanelLeft, cPanelTop, cPanelRight, cPanelBottom};
constexpr Rect cViewRightOfPanel{cClearLeft, cViewTop, cViewLeft + cViewW, cViewTop + cViewH};
constexpr Rect cWholeView{cViewLeft, cViewTop, cViewLeft + cViewW, cViewTop + cViewH};

class PanelTest : public ProgramFixture {};

TEST_F(PanelTest, F1ShowsThePanelAndASliderReachesTheRenderer)
{
    Start();
    WaitForFrames();
    const auto before = x_->Screenshot();

    x_->Tap("F1");
    auto shownOver = [&](const std::vector<Rgb>& shot) { return ChangedShareIn(*x_, before, shot, cPanelArea) > 0.3; };
    const auto shown = ScreenshotWhen(*x_, shownOver, 60);
    ASSERT_TRUE(shownOver(shown)) << "F1 showed no panel";
    EXPECT_LT(ChangedShareIn(*x_, before, shown, cViewRightOfPanel), 0.01) << "the panel spilled over the view";

    // Wireframe on, so that a change of the mesh shows in the view.
    const int plainLines = LinePixels(*x_, shown, cViewRightOfPanel);
    x_->Tap("F2");
    auto lined = [&](const std::vector<Rgb>& shot) {
        return LinePixels(*x_, shot, cViewRightOfPanel) > plainLines + 2000;
    };
    ASSERT_TRUE(lined(ScreenshotWhen(*x_, lined, 60))) << "F2 drew no lines";
    SleepSeconds(0.5);
    const auto dense = x_->Screenshot();
    const std::vector<bool> denseCount = TriangleCountText(*x_, dense);

    // The largest CLODPrecision: the renderer draws another mesh, and the
    // panel's triangle count says so.
    x_->Click(1, cPrecisionSliderX, cPrecisionSliderY);
    auto coarser = [&](const std::vector<Rgb>& shot) {
        return TriangleCountText(*x_, shot) != denseCount &&
               ChangedShareIn(*x_, dense, shot, cViewRightOfPanel) > 0.002;
    };
    EXPECT_TRUE(coarser(ScreenshotWhen(*x_, coarser, 60))) << "the slider did not reach the renderer";

    // The click was the panel's: mouse look stayed off, so the cursor was
    // not parked at the screen centre.
    SleepSeconds(0.5);
    int mx = 0, my = 0;
    x_->MousePosition(mx, my);
    EXPECT_EQ(mx, cPrecisionSliderX);
    EXPECT_EQ(my, cPrecisionSliderY);

    // F1 again hides it.
    const auto last = x_->Screenshot();
    x_->Tap("F1");
    auto hidden = [&](const std::vector<Rgb>& shot) { return ChangedShareIn(*x_, last, shot, cPanelArea) > 0.3; };
    EXPECT_TRUE(hidden(ScreenshotWhen(*x_, hidden, 60))) << "F1 did not hide the panel";
    QuitWithEscape();
}

TEST_F(PanelTest, F2LaysTheTrianglesOverTheGroundAndTakesThemAway)
{
    Start();
    WaitForFrames();
    const auto plain = x_->Screenshot();
    const int plainLines = LinePixels(*x_, plain, cWholeView);

    x_->Tap("F2");
    auto lined = [&](const std::vector<Rgb>& shot) {
        return LinePixels(*x_, shot, cWholeView) > plainLines + cViewW * cViewH / 100;
    };
    EXPECT_TRUE(lined(ScreenshotWhen(*x_, lined, 60))) << "F2 drew no lines";

    x_->Tap("F2");
    auto gone = [&](const std::vector<Rgb>& shot) { return ChangedShare(*x_, plain, shot) < 0.002; };
    EXPECT_TRUE(gone(ScreenshotWhen(*x_, gone, 60))) << "the lines stayed after F2 again";
    QuitWithEscape();
}

TEST_F(PanelTest, F3KeepsTheTriangleCountWhileTheCameraFlies)
{
    Start({"--panel"});
    WaitForFrames();
    auto countShown = [&](const std::vector<Rgb>& shot) {
        const std::vector<bool> text = TriangleCountText(*x_, shot);
        return std::count(text.begin(), text.end(), true) > 40;
    };
    ASSERT_TRUE(countShown(ScreenshotWhen(*x_, countShown, 60))) << "--panel showed no triangle count";

    // Flying: the count follows the camera.
    x_->KeyDown("Up");
    const std::vector<bool> first = TriangleCountText(*x_, x_->Screenshot());
    auto countChanged = [&](const std::vector<Rgb>& shot) { return TriangleCountText(*x_, shot) != first; };
    EXPECT_TRUE(countChanged(ScreenshotWhen(*x_, countChanged, 60))) << "the count did not change in flight";

    // Frozen: the view still moves, the count does not.
    // Frozen once the count holds still for a second of flight (on a busy
    // machine the key can take longer than that to arrive).
    x_->Tap("F3");
    std::vector<bool> held = TriangleCountText(*x_, x_->Screenshot());
    int stillFor = 0;
    auto holdsStill = [&](const std::vector<Rgb>& shot) {
        SleepSeconds(0.15);
        const std::vector<bool> now = TriangleCountText(*x_, shot);
        stillFor = now == held ? stillFor + 1 : 0;
        held = now;
        return stillFor >= 4;
    };
    const auto frozenStart = ScreenshotWhen(*x_, holdsStill, 60);
    ASSERT_GE(stillFor, 4) << "the count did not hold still after F3";
    const std::vector<bool> frozen = TriangleCountText(*x_, frozenStart);
    auto moved = [&](const std::vector<Rgb>& shot) {
        EXPECT_EQ(TriangleCountText(*x_, shot), frozen) << "the count changed while frozen";
        return ChangedShareIn(*x_, frozenStart, shot, cViewRightOfPanel) > 0.05;
    };
    EXPECT_TRUE(moved(ScreenshotWhen(*x_, moved, 60))) << "the camera did not fly on";
    for (int i = 0; i < 5; ++i) {
        SleepSeconds(0.2);
        EXPECT_EQ(TriangleCountText(*x_, x_->Screenshot()), frozen) << "the count changed while frozen";
    }
    x_->KeyUp("Up");
    x_->Tap("space");
    QuitWithEscape();
}

// A way of opening the window: the program's options, and whether the view
// fills the window (else it is centred, with the black surround).
struct WindowCase {
    const char* name;
    std::vector<std::string> arguments;
    bool fill;
};

// The case's name in the test's name and messages.
void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class PanelSurroundTest : public ProgramFixture, public ::testing::WithParamInterface<WindowCase> {};

// Pixels of the window (client area `w`) outside the rectangle `view` that
// are not black.
int LitOutside(const XSession& x, const std::vector<Rgb>& shot, const WindowFacts& w, Rect view)
{
    int lit = 0;
    for (int y = w.top; y < w.top + w.height; ++y)
        for (int xx = w.left; xx < w.left + w.width; ++xx)
            if (xx < view.left || xx >= view.right || y < view.top || y >= view.bottom)
                lit += !Near(x.At(shot, xx, y), Rgb{0, 0, 0}, 0);
    return lit;
}

// F1 shows the panel, F5 gives it one more row (a saved view), so that it
// reaches past the view's bottom edge into the surround; F1 hides it: the
// window is again what it was before, the surround black.
TEST_P(PanelSurroundTest, HidingThePanelLeavesNothingBehind)
{
    WindowReader reader(*x_);
    ASSERT_TRUE(reader.Ok());
    ASSERT_FALSE(Start(GetParam().arguments).empty());
    WaitForFrames();
    const WindowFacts w = reader.Read(x_->Program()->Pid());
    ASSERT_TRUE(w.found);
    const Rect view = GetParam().fill ? Rect{w.left, w.top, w.left + w.width, w.top + w.height}
                                      : Rect{w.left + w.width / 2 - cViewW / 2, w.top + w.height / 2 - cViewH / 2,
                                             w.left + w.width / 2 - cViewW / 2 + cViewW,
                                             w.top + w.height / 2 - cViewH / 2 + cViewH};
    // The camera stands still: once the ground has settled the view holds.
    std::vector<Rgb> before = x_->Screenshot();
    auto settled = [&](const std::vector<Rgb>& shot) {
        const bool same = ChangedShareIn(*x_, before, shot, view) < 0.001;
        before = shot;
        return same;
    };
    before = ScreenshotWhen(*x_, settled, 60);
    ASSERT_EQ(LitOutside(*x_, before, w, view), 0) << "the surround is not black to begin with";

    x_->Tap("F1");
    const Rect title{view.left + 8, view.top + 8, view.left + 168, view.top + 28};
    auto shown = [&](const std::vector<Rgb>& shot) { return ChangedShareIn(*x_, before, shot, title) > 0.3; };
    ASSERT_TRUE(shown(ScreenshotWhen(*x_, shown, 60))) << "F1 showed no panel";
    x_->Tap("F5");
    if (!GetParam().fill) {
        auto spilled = [&](const std::vector<Rgb>& shot) { return LitOutside(*x_, shot, w, view) > 100; };
        ASSERT_TRUE(spilled(ScreenshotWhen(*x_, spilled, 60))) << "the panel did not reach past the view";
    } else {
        // The view fills the window: the panel has nowhere else to go, and
        // F5's line on standard output says the view was saved.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (x_->ProgramStdout().find("--camera") == std::string::npos && std::chrono::steady_clock::now() < end)
            SleepSeconds(0.05);
        ASSERT_NE(x_->ProgramStdout().find("--camera"), std::string::npos) << "F5 saved no view";
    }

    x_->Tap("F1");
    auto restored = [&](const std::vector<Rgb>& shot) {
        return LitOutside(*x_, shot, w, view) == 0 && ChangedShareIn(*x_, before, shot, view) < 0.01;
    };
    const auto after = ScreenshotWhen(*x_, restored, 20);
    EXPECT_EQ(LitOutside(*x_, after, w, view), 0) << "pixels outside the view are not black after F1 hid the panel";
    EXPECT_LT(ChangedShareIn(*x_, before, after, view), 0.01) << "the view is not back to its picture";
    QuitWithEscape();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PanelSurroundTest,
    ::testing::Values(WindowCase{"Maximised", {}, false}, WindowCase{"Windowed", {"--windowed=900x700"}, false},
                      WindowCase{"Fullscreen", {"--fullscreen"}, false},
                      WindowCase{"Filled", {"--windowed=900x700", "--fill"}, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

} // namespace
