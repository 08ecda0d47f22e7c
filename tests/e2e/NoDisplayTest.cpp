// End-to-end: the real program started where no graphical display can be
// opened says so in one line on standard error and exits at once with a
// non-zero status, instead of running unseen; on a display without OpenGL it
// runs without drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramFixture.h"

namespace {

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> environment;
    const char* reason; // part of the message that says what failed
};

TEST(NoDisplayTest, ExitsAtOnceWithOneLineOnStandardError)
{
    // No display variable at all, and one that names a display nobody serves.
    const NoDisplayCase cases[] = {
        {"no DISPLAY", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, "DISPLAY is not set"},
        {"DISPLAY of no server", {"DISPLAY=:4999", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, "\":4999\""},
    };
    for (const NoDisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::ChildProcess program(TF_PROGRAM, {}, c.environment);
        ASSERT_TRUE(program.Started());
        // Start-up is quick even in the sanitizer build; the bound only keeps
        // a program that runs on from hanging the test.
        const auto status = program.WaitForExit(30);
        ASSERT_TRUE(status.has_value()) << "the program kept running without a display";
        EXPECT_NE(*status, 0);
        EXPECT_LT(*status, 128) << "ended by a signal";
        const std::string err = program.Stderr();
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n') << err;
        EXPECT_NE(err.find("terrain-fly: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("needs a graphical display"), std::string::npos) << err;
        EXPECT_EQ(program.Stdout(), "");
    }
}

} // namespace

// A display that opens but offers no OpenGL: the program runs as usual,
// draws nothing into its view, and still quits on Escape.
TEST(NoOpenGLTest, RunsWithoutDrawingAndQuitsOnEscape)
{
    e2e::XSession x(e2e::cScreenW, e2e::cScreenH, {"-extension", "GLX"});
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    x.Launch(TF_PROGRAM);
    ASSERT_TRUE(x.WaitForWindowName("Form1|[0-9]+\\.[0-9][0-9] fps", 30).has_value())
        << "no window without OpenGL\n" << x.ProgramStderr();
    // The frame rate in the caption: the message loop has run a second, so
    // the window is mapped and takes keys (a key sent to a window still
    // being mapped can be lost on a busy machine).
    ASSERT_TRUE(x.WaitForWindowName("[0-9]+\\.[0-9][0-9] fps", 60).has_value())
        << "no frame rate in the caption without OpenGL\n" << x.ProgramStderr();
    const auto shot = x.Screenshot();
    EXPECT_GT(e2e::ShareOfColour(x, shot, {0, 0, 0}, 0), 0.99) << "something was drawn without OpenGL";
    EXPECT_TRUE(x.Running());
    x.Tap("Escape");
    const auto status = x.WaitForExit(30);
    ASSERT_TRUE(status.has_value()) << "Escape did not end the program";
    EXPECT_EQ(*status, 0) << x.ProgramStderr();
}
