// End-to-end: views, paths and the cockpit on the real program. --fill
// makes the view fill a window of any size, also after a resize, or the
// whole screen with --fullscreen, and F4 hides the cockpit picture; F5 prints a --camera option that starts the
// program at the same picture; a flight recorded with F9 and flown again
// with --replay ends at the recorded pose, and --exit-at-end quits there;
// bad path files and bad --camera values answer with one line, no window;
// a view saved with F5 is kept in the map's views file and listed in the
// panel at the next start.
// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) would break it.
#include "ProgramFixture.h"
#include "WindowReader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace e2e;

namespace {

const Rgb cBlack{0, 0, 0};

// A screen wider than the 1280 x 720 window, so that all of it shows.
constexpr int cWideW = 1600, cWideH = 900;

// Share of the pixels of the rectangle (left, top, width, height) that are
// exactly black, leaving out the centred `holeW` x `holeH` box (where the
// cockpit picture, which has black parts of its own, lies).
double BlackShare(const XSession& x, const std::vector<Rgb>& shot, int left, int top, int width, int height,
                  int holeW = 0, int holeH = 0)
{
    const int holeLeft = left + width / 2 - holeW / 2, holeTop = top + height / 2 - holeH / 2;
    int black = 0, counted = 0;
    for (int y = top; y < top + height; ++y)
        for (int xx = left; xx < left + width; ++xx) {
            if (xx >= holeLeft && xx < holeLeft + holeW && y >= holeTop && y < holeTop + holeH)
                continue;
            ++counted;
            black += Near(x.At(shot, xx, y), cBlack, 0);
        }
    return counted ? double(black) / counted : 1.0;
}

// Share of the pixels of a rectangle that differ between two screenshots.
double ChangedIn(const XSession& x, const std::vector<Rgb>& a, const std::vector<Rgb>& b, int left, int top,
                 int width, int height)
{
    int changed = 0;
    for (int y = top; y < top + height; ++y)
        for (int xx = left; xx < left + width; ++xx)
            changed += !Near(x.At(a, xx, y), x.At(b, xx, y), 8);
    return double(changed) / (double(width) * height);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<double> Numbers(const std::string& csv)
{
    std::vector<double> values;
    std::istringstream in(csv);
    for (std::string field; std::getline(in, field, ',');)
        values.push_back(std::stod(field));
    return values;
}

class ViewsTest : public ProgramFixture {
protected:
    ViewsTest()
    {
        screenW_ = cWideW;
        screenH_ = cWideH;
    }

    // The view of the usual 740 x 480 layout, centred on the screen.
    int ViewLeft() const { return cWideW / 2 - cViewW / 2; }
    int ViewTop() const { return cWideH / 2 - cViewH / 2; }

    // Starts the program in the test's folder (where F9 writes) and waits
    // for its frames.
    void StartInFolder(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", tmp_.string(), TF_PROGRAM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        x_->Launch("/bin/sh", command, {"TMPDIR=" + tmp_.string()});
        ASSERT_TRUE(x_->WaitForWindowName("Form1|[0-9]+\\.[0-9][0-9] fps", 30).has_value()) << "no window";
        WaitForFrames();
    }

    // Waits until the program's standard output matches `pattern` (ECMAScript,
    // searched anywhere); returns the output then.
    std::string WaitForOutput(const std::string& pattern, double seconds = 60)
    {
        const std::regex re(pattern);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string out = x_->ProgramStdout();
        while (!std::regex_search(out, re) && std::chrono::steady_clock::now() < end && x_->Running()) {
            SleepSeconds(0.05);
            out = x_->ProgramStdout();
        }
        return x_->ProgramStdout();
    }

    // Takes screenshots until two in a row show the same view (the terrain
    // has settled); returns the last.
    std::vector<Rgb> SteadyView()
    {
        std::vector<Rgb> previous = x_->Screenshot();
        auto same = [&](const std::vector<Rgb>& shot) {
            const bool settled = ChangedIn(*x_, previous, shot, ViewLeft(), ViewTop(), cViewW, cViewH) < 0.001;
            previous = shot;
            return settled;
        };
        return ScreenshotWhen(*x_, same, 60);
    }
};

TEST_F(ViewsTest, FillCoversTheWindowBeforeAndAfterAResizeAndF4HidesTheCockpit)
{
    WindowReader reader(*x_);
    ASSERT_TRUE(reader.Ok());
    StartInFolder({"--windowed=1280x720", "--fill"});
    if (HasFatalFailure())
        return;
    const WindowFacts w = reader.Read(x_->Program()->Pid());
    ASSERT_TRUE(w.found);
    ASSERT_EQ(w.width, 1280);
    ASSERT_EQ(w.height, 720);

    // Terrain and sky up to every edge of the window: no black frame around
    // a 740 x 480 keyhole.
    auto filled = [&](int width, int height) {
        return [&, width, height](const std::vector<Rgb>& shot) {
            return BlackShare(*x_, shot, w.left, w.top, width, height, cViewW, cViewH) < 0.005;
        };
    };
    const auto shot = ScreenshotWhen(*x_, filled(1280, 720), 60);
    EXPECT_LT(BlackShare(*x_, shot, w.left, w.top, 1280, 720, cViewW, cViewH), 0.005) << "black border in the window";

    // F4: the cockpit picture in the middle goes, and comes back.
    const int cockpitLeft = w.left + 1280 / 2 - cViewW / 2, cockpitTop = w.top + 720 / 2 - cViewH / 2;
    x_->Tap("F4");
    auto differs = [&](const std::vector<Rgb>& now) {
        return ChangedIn(*x_, shot, now, cockpitLeft, cockpitTop, cViewW, cViewH) > 0.15;
    };
    const auto bare = ScreenshotWhen(*x_, differs, 60);
    EXPECT_TRUE(differs(bare)) << "F4 did not hide the cockpit";
    // Outside the cockpit's box nothing changes (the camera stands still).
    EXPECT_LT(ChangedIn(*x_, shot, bare, w.left, w.top, 1280, 100), 0.02);
    x_->Tap("F4");
    auto back = [&](const std::vector<Rgb>& now) {
        return ChangedIn(*x_, shot, now, cockpitLeft, cockpitTop, cViewW, cViewH) < 0.02;
    };
    EXPECT_TRUE(back(ScreenshotWhen(*x_, back, 60))) << "F4 again did not bring the cockpit back";

    // The user makes the window smaller and of another shape: still full.
    reader.Resize(w.window, 1000, 640);
    const auto resized = ScreenshotWhen(*x_, filled(1000, 640), 60);
    EXPECT_LT(BlackShare(*x_, resized, w.left, w.top, 1000, 640, cViewW, cViewH), 0.005) << "black border after the resize";
    QuitWithEscape();
}

TEST_F(ViewsTest, FullscreenFillCoversTheScreenWithMultisamplingAndAnisotropy)
{
    StartInFolder({"--fullscreen", "--fill", "--no-cockpit", "--msaa", "4", "--anisotropic"});
    if (HasFatalFailure())
        return;
    auto covered = [&](const std::vector<Rgb>& shot) {
        return BlackShare(*x_, shot, 0, 0, cWideW, cWideH) < 0.005;
    };
    const auto shot = ScreenshotWhen(*x_, covered, 60);
    EXPECT_LT(BlackShare(*x_, shot, 0, 0, cWideW, cWideH), 0.005) << "the view does not cover the screen";
    // Multisampling is there or, where the driver has none, one line says so.
    const std::string err = x_->ProgramStderr();
    EXPECT_TRUE(err.empty() || err == "terrain-fly: --msaa 4: the GL driver offers no multisampling here; drawing "
                                      "without it\n")
        << err;
    QuitWithEscape();
}

TEST_F(ViewsTest, F5PrintsACameraOptionThatStartsAtTheSamePicture)
{
    StartInFolder({"--no-cockpit"});
    if (HasFatalFailure())
        return;
    // Fly somewhere: forward, a turn, a climb, then stop.
    x_->KeyDown("Up");
    SleepSeconds(0.4);
    x_->KeyUp("Up");
    x_->KeyDown("Right");
    x_->KeyDown("q");
    SleepSeconds(0.5);
    x_->KeyUp("q");
    x_->KeyUp("Right");
    x_->Tap("space");
    // The picture and the pose of a camera that has come to rest: on a
    // loaded machine two screenshots can agree while the program is merely
    // slow to draw, so F5 is pressed until two saved poses in a row agree,
    // with the view taken between them.
    std::vector<Rgb> before;
    std::string pose;
    const std::regex camera("--camera ([-0-9.e,]+)\\n");
    for (int presses = 1; presses <= 20; ++presses) {
        const std::string last = pose;
        before = SteadyView();
        x_->Tap("F5");
        const std::string pattern = "(--camera [^\\n]+\\n[^]*){" + std::to_string(presses) + "}";
        const std::string out = WaitForOutput(pattern);
        std::string lastSaved;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), camera); it != std::sregex_iterator(); ++it)
            lastSaved = (*it)[1];
        ASSERT_FALSE(lastSaved.empty()) << out;
        pose = lastSaved;
        if (pose == last)
            break;
    }
    EXPECT_EQ(std::count(pose.begin(), pose.end(), ','), 4) << pose;
    QuitWithEscape();

    // Started with it, the program shows the same picture, also with the
    // ground refined on a second thread.
    StartInFolder({"--no-cockpit", "--camera", pose, "--refine-thread"});
    if (HasFatalFailure())
        return;
    auto same = [&](const std::vector<Rgb>& shot) {
        return ChangedIn(*x_, before, shot, ViewLeft(), ViewTop(), cViewW, cViewH) < 0.03;
    };
    const auto after = ScreenshotWhen(*x_, same, 60);
    EXPECT_LT(ChangedIn(*x_, before, after, ViewLeft(), ViewTop(), cViewW, cViewH), 0.03) << pose;
    QuitWithEscape();
}

TEST_F(ViewsTest, F9RecordsAFlightThatReplayFliesToTheSameEnd)
{
    StartInFolder({});
    if (HasFatalFailure())
        return;
    x_->Tap("F9");
    const std::string started = WaitForOutput("\\.csv\\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(started, m, std::regex("([^\\n]*terrain-fly-path-20[0-9]{2}(-[0-9]{2}){5}\\.csv)\\n")))
        << started;
    const std::string file = m[1];
    x_->KeyDown("Up");
    SleepSeconds(0.4);
    x_->KeyUp("Up");
    x_->KeyDown("Left");
    SleepSeconds(0.6);
    x_->KeyUp("Left");
    x_->Tap("F9");
    // The path is printed again when the recording stops.
    const std::string stopped = WaitForOutput("\\.csv\\n[^\\n]*\\.csv\\n");
    EXPECT_EQ(stopped, file + "\n" + file + "\n");
    QuitWithEscape();

    // A header, then one row a frame: time from 0 on, never back, and a pose.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> lines = Lines(text.str());
    ASSERT_GE(lines.size(), 6u) << text.str();
    EXPECT_EQ(lines[0], "time,x,y,z,heading,pitch");
    double previous = -1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<double> row = Numbers(lines[i]);
        ASSERT_EQ(row.size(), 6u) << lines[i];
        EXPECT_GE(row[0], previous) << lines[i];
        previous = row[0];
    }
    const std::vector<double> first = Numbers(lines[1]), last = Numbers(lines.back());
    EXPECT_EQ(first[0], 0.0);
    EXPECT_GT(std::abs(last[1] - first[1]) + std::abs(last[3] - first[3]), 1.0) << "the camera did not move";
    EXPECT_GT(std::abs(last[4] - first[4]), 1.0) << "the camera did not turn";

    // Flown again, the path ends at the recorded last pose, which F5 reads.
    StartInFolder({"--replay", file});
    if (HasFatalFailure())
        return;
    WaitForOutput("end of path");
    x_->Tap("F5");
    const std::string out = WaitForOutput("--camera [^\\n]+\\n");
    ASSERT_TRUE(std::regex_search(out, m, std::regex("--camera ([-0-9.e,]+)\\n"))) << out;
    const std::vector<double> end = Numbers(m[1]);
    ASSERT_EQ(end.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(end[i], last[i + 1], 0.01) << "position " << i << ": " << out;
    EXPECT_NEAR(std::remainder(end[3] - last[4], 360.0), 0.0, 0.01) << out;
    EXPECT_NEAR(end[4], last[5], 0.01) << out;
    QuitWithEscape();

    // --exit-at-end: the program quits by itself when the path ends.
    x_->Launch(TF_PROGRAM, {"--replay", file, "--exit-at-end"}, {"TMPDIR=" + tmp_.string()});
    const auto status = x_->WaitForExit(90);
    ASSERT_TRUE(status.has_value()) << "still running after the path's end";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(x_->ProgramStdout().find("end of path " + file), std::string::npos) << x_->ProgramStdout();
}

// Pixels of the screen outside the centred view that are not black.
int LitOutsideView(const XSession& x, const std::vector<Rgb>& shot, int viewLeft, int viewTop)
{
    int lit = 0;
    for (int y = 0; y < x.Height(); ++y)
        for (int xx = 0; xx < x.Width(); ++xx)
            if (xx < viewLeft || xx >= viewLeft + cViewW || y < viewTop || y >= viewTop + cViewH)
                lit += !Near(x.At(shot, xx, y), cBlack, 0);
    return lit;
}

TEST_F(ViewsTest, AViewSavedWithF5IsOfferedAtTheNextStart)
{
    const std::filesystem::path data = tmp_ / "data";
    const std::filesystem::path file = data / "terrain-fly" / "built-in.views";
    // A flight without F5 writes nothing into the data folder.
    StartInFolder({});
    if (HasFatalFailure())
        return;
    QuitWithEscape();
    EXPECT_FALSE(std::filesystem::exists(data)) << "written without F5";

    // The panel (F1) with no view saved stays inside the view.
    StartInFolder({});
    if (HasFatalFailure())
        return;
    const auto before = SteadyView();
    x_->Tap("F1");
    auto shown = [&](const std::vector<Rgb>& shot) {
        return ChangedIn(*x_, before, shot, ViewLeft() + 8, ViewTop() + 8, 160, 20) > 0.3;
    };
    const auto bare = ScreenshotWhen(*x_, shown, 60);
    ASSERT_TRUE(shown(bare)) << "F1 showed no panel";
    EXPECT_EQ(LitOutsideView(*x_, bare, ViewLeft(), ViewTop()), 0) << "the panel reaches past the view without views";
    // F5 keeps the view in the map's file.
    x_->KeyDown("Up");
    SleepSeconds(0.3);
    x_->KeyUp("Up");
    x_->Tap("space");
    x_->Tap("F5");
    std::smatch m;
    const std::string out = WaitForOutput("--camera [^\\n]+\\n");
    ASSERT_TRUE(std::regex_search(out, m, std::regex("(--camera [-0-9.e,]+)\\n"))) << out;
    const std::string saved = m[1];
    QuitWithEscape();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "# terrain-fly views of built-in map\n" + saved + "\n");

    // At the next start the panel lists it: it is a row longer, past the
    // view's bottom edge, before any F5.
    StartInFolder({"--panel"});
    if (HasFatalFailure())
        return;
    auto offered = [&](const std::vector<Rgb>& shot) { return LitOutsideView(*x_, shot, ViewLeft(), ViewTop()) > 100; };
    EXPECT_TRUE(offered(ScreenshotWhen(*x_, offered, 60))) << "the kept view is not listed";
    // A second F5 adds a line to the same file.
    x_->Tap("F5");
    WaitForOutput("--camera [^\\n]+\\n");
    QuitWithEscape();
    const std::vector<std::string> lines = Lines([&] {
        std::ifstream again(file);
        std::stringstream t;
        t << again.rdbuf();
        return t.str();
    }());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], saved);
    EXPECT_TRUE(lines[2].starts_with("--camera ")) << lines[2];
    EXPECT_EQ(x_->ProgramStderr(), "");
}

struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* err; // start of the first line of standard error
};

TEST_F(ViewsTest, BadCamerasAndPathFilesAnswerWithOneLineAndNoWindow)
{
    const std::string malformed = (tmp_ / "malformed.csv").string();
    std::ofstream(malformed) << "time,x,y,z,heading,pitch\n0,1,2,3,4,5\n0.5,1,2\n";
    const std::string empty = (tmp_ / "empty.txt").string();
    std::ofstream(empty) << "# no views\n";
    const std::string missing = (tmp_ / "missing.csv").string();
    const BadCase cases[] = {
        {"four values", {"--camera", "1,2,3,4"}, 2, "terrain-fly: a camera pose has 5 values"},
        {"six values", {"--camera", "1,2,3,4,5,6"}, 2, "terrain-fly: a camera pose has 5 values"},
        {"not a number", {"--camera", "1,2,x,4,5"}, 2, "terrain-fly: bad camera value 'x'"},
        {"pitch beyond straight up", {"--camera", "1,2,3,4,95"}, 2, "terrain-fly: camera pitch out of range"},
        {"loop without a path", {"--loop"}, 2, "terrain-fly: --loop, --exit-at-end, --duration and --ease need --replay"},
        {"missing path file", {"--replay", missing}, 1, "terrain-fly: "},
        {"short row", {"--replay", malformed}, 1, "terrain-fly: "},
        {"no views", {"--replay", empty}, 1, "terrain-fly: "},
        {"path file a folder", {"--replay", tmp_.string()}, 1, "terrain-fly: "},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No display at all: a program that tried to open a window would
        // fail with another message.
        ChildProcess program(TF_PROGRAM, c.arguments, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        ASSERT_TRUE(program.Started());
        const auto status = program.WaitForExit(30);
        ASSERT_TRUE(status.has_value()) << "the program kept running";
        EXPECT_EQ(*status, c.status);
        const std::string err = program.Stderr();
        EXPECT_TRUE(err.starts_with(c.err)) << err;
        // A bad option adds the usage line; a bad file is one line alone.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.status == 2 ? 2 : 1) << err;
        EXPECT_EQ(program.Stdout(), "");
    }
}

} // namespace
