// End-to-end: the real program on a virtual X display, driven with real key
// and mouse events, read back through its caption, its screenshots and the
// preset table it writes.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ProgramFixture.h"

using namespace e2e;

namespace {

class ProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (HasFatalFailure())
            return;
        firstName_ = Start();
        ASSERT_FALSE(firstName_.empty());
    }

    std::string firstName_;
};

TEST_F(ProgramTest, OpensCentredViewShowsFrameRateAndQuitsOnEscape)
{
    EXPECT_EQ(firstName_, "Form1");
    // The first caption with a frame rate comes with the first timer tick
    // after frames are drawn; on a busy machine that can take a while.
    const auto fps = x_->WaitForWindowName("[0-9]+\\.[0-9][0-9] fps", 30);
    ASSERT_TRUE(fps.has_value()) << "no frame rate in the caption";
    EXPECT_GT(std::atof(fps->c_str()), 0.0);

    SleepSeconds(0.3);
    const auto shot = x_->Screenshot();
    // Black around the view, right up to its integer-centred edges.
    const Rgb black{0, 0, 0};
    for (int y : {cViewTop, cViewTop + cViewH / 2, cViewTop + cViewH - 1}) {
        EXPECT_TRUE(Near(x_->At(shot, cViewLeft - 1, y), black, 0)) << "left of the view, row " << y;
        EXPECT_TRUE(Near(x_->At(shot, cViewLeft + cViewW, y), black, 0)) << "right of the view, row " << y;
    }
    for (int x : {cViewLeft, cViewLeft + cViewW / 2, cViewLeft + cViewW - 1}) {
        EXPECT_TRUE(Near(x_->At(shot, x, cViewTop - 1), black, 0)) << "above the view, column " << x;
        EXPECT_TRUE(Near(x_->At(shot, x, cViewTop + cViewH), black, 0)) << "below the view, column " << x;
    }
    EXPECT_LT(ShareOfColour(*x_, shot, black, 0), 0.5) << "the view draws nothing";
    QuitWithEscape();
}

TEST_F(ProgramTest, DigitKeysSwitchPresetsAndRewriteTheTable)
{
    WaitForFrames();
    const auto table = tmp_ / "arqs.txt";
    ASSERT_TRUE(std::filesystem::exists(table));
    EXPECT_EQ(std::filesystem::file_size(table), 402u);

    // Preset 3: fog and background in (77, 122, 153), no panorama.
    const Rgb blueGrey{77, 122, 153};
    auto foggyView = [&](const std::vector<Rgb>& shot) { return ShareOfColour(*x_, shot, blueGrey, 3) > 0.02; };
    auto clearView = [&](const std::vector<Rgb>& shot) { return ShareOfColour(*x_, shot, blueGrey, 3) < 0.001; };
    x_->Tap("3");
    EXPECT_TRUE(foggyView(ScreenshotWhen(*x_, foggyView, 60)));

    // Key 0 rewrites the table and changes nothing visible.
    std::filesystem::remove(table);
    x_->Tap("0");
    for (int i = 0; i < 100 && !std::filesystem::exists(table); ++i)
        SleepSeconds(0.05);
    EXPECT_TRUE(std::filesystem::exists(table));
    SleepSeconds(0.3);
    EXPECT_TRUE(foggyView(x_->Screenshot()));

    // Back to preset 1: fog off, panorama back.
    x_->Tap("1");
    EXPECT_TRUE(clearView(ScreenshotWhen(*x_, clearView, 60)));
    EXPECT_EQ(std::filesystem::file_size(table), 402u);
    QuitWithEscape();
}

TEST_F(ProgramTest, ArrowKeysFlyAndMouseLookTurnsTheView)
{
    WaitForFrames();
    const auto before = x_->Screenshot();
    x_->KeyDown("Up");
    SleepSeconds(1.5);
    x_->KeyUp("Up");
    x_->Tap("space");
    SleepSeconds(0.3);
    const auto flown = x_->Screenshot();
    EXPECT_GT(ChangedShare(*x_, before, flown), 0.02) << "holding Up did not move the view";

    // A click on the view turns mouse look on: the cursor is parked at the
    // screen centre, and moving the mouse turns the view.
    x_->Click(1, cScreenW / 2, cScreenH / 2);
    SleepSeconds(0.3);
    const auto still = x_->Screenshot();
    x_->MoveMouse(cScreenW / 2 + 120, cScreenH / 2);
    int mx = 0, my = 0;
    for (int i = 0; i < 100; ++i) {
        SleepSeconds(0.05);
        x_->MousePosition(mx, my);
        if (mx == cScreenW / 2 && my == cScreenH / 2)
            break;
    }
    EXPECT_EQ(mx, cScreenW / 2);
    EXPECT_EQ(my, cScreenH / 2);
    auto turned = [&](const std::vector<Rgb>& shot) { return ChangedShare(*x_, still, shot) > 0.02; };
    EXPECT_TRUE(turned(ScreenshotWhen(*x_, turned, 60))) << "mouse motion did not turn the view";

    // Escape quits with mouse look on.
    QuitWithEscape();
}

} // namespace
