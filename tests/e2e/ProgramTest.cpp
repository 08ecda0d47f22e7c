// End-to-end: the real program on a virtual X display, driven with real key
// and mouse events, read back through its caption, its screenshots and the
// preset table it writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "XSession.h"

using e2e::Rgb;
using e2e::XSession;

namespace {

constexpr int cScreenW = 1024, cScreenH = 768;
constexpr int cViewW = 740, cViewH = 480;
constexpr int cViewLeft = cScreenW / 2 - cViewW / 2; // 142
constexpr int cViewTop = cScreenH / 2 - cViewH / 2;  // 144

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Share of the view's pixels within `tolerance` of `colour`.
double ShareOfColour(XSession& x, const std::vector<Rgb>& shot, Rgb colour, int tolerance)
{
    int hits = 0;
    for (int y = cViewTop; y < cViewTop + cViewH; ++y)
        for (int xx = cViewLeft; xx < cViewLeft + cViewW; ++xx)
            hits += Near(x.At(shot, xx, y), colour, tolerance);
    return double(hits) / (cViewW * cViewH);
}

// Share of the view's pixels that differ between two screenshots.
double ChangedShare(XSession& x, const std::vector<Rgb>& a, const std::vector<Rgb>& b)
{
    int changed = 0;
    for (int y = cViewTop; y < cViewTop + cViewH; ++y)
        for (int xx = cViewLeft; xx < cViewLeft + cViewW; ++xx)
            changed += !Near(x.At(a, xx, y), x.At(b, xx, y), 8);
    return double(changed) / (cViewW * cViewH);
}

// Takes screenshots until `condition` holds for one of them or `seconds`
// pass (slow builds, such as the sanitizer ones, draw a preset's first frame
// later); returns the last screenshot.
template <typename Condition>
std::vector<Rgb> ScreenshotWhen(XSession& x, Condition condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<Rgb> shot = x.Screenshot();
    while (!condition(shot) && std::chrono::steady_clock::now() < end) {
        e2e::SleepSeconds(0.1);
        shot = x.Screenshot();
    }
    return shot;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = std::filesystem::temp_directory_path() / ("tf-e2e-" + std::to_string(getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(tmp_);
        x_ = std::make_unique<XSession>(cScreenW, cScreenH);
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
        x_->Launch(TF_PROGRAM, {"TMPDIR=" + tmp_.string()});
        const auto name = x_->WaitForWindowName("Form1|[0-9]+\\.[0-9][0-9] fps", 20);
        ASSERT_TRUE(name.has_value()) << "the program's window did not appear";
        firstName_ = *name;
    }

    void TearDown() override
    {
        x_.reset();
        std::error_code ec;
        std::filesystem::remove_all(tmp_, ec);
    }

    // Waits for a frame-rate caption above zero: frames are being drawn.
    void WaitForFrames()
    {
        ASSERT_TRUE(x_->WaitForWindowName("(?!0\\.00 )[0-9]+\\.[0-9][0-9] fps", 20).has_value());
        e2e::SleepSeconds(0.3);
    }

    void QuitWithEscape()
    {
        x_->Tap("Escape");
        const auto status = x_->WaitForExit(5);
        ASSERT_TRUE(status.has_value()) << "Escape did not end the program";
        EXPECT_EQ(*status, 0);
    }

    std::filesystem::path tmp_;
    std::unique_ptr<XSession> x_;
    std::string firstName_;
};

TEST_F(ProgramTest, OpensCentredViewShowsFrameRateAndQuitsOnEscape)
{
    EXPECT_EQ(firstName_, "Form1");
    const auto fps = x_->WaitForWindowName("[0-9]+\\.[0-9][0-9] fps", 2.5);
    ASSERT_TRUE(fps.has_value()) << "no frame rate in the caption";
    EXPECT_GT(std::atof(fps->c_str()), 0.0);

    e2e::SleepSeconds(0.3);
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
    EXPECT_TRUE(foggyView(ScreenshotWhen(*x_, foggyView, 10)));

    // Key 0 rewrites the table and changes nothing visible.
    std::filesystem::remove(table);
    x_->Tap("0");
    for (int i = 0; i < 100 && !std::filesystem::exists(table); ++i)
        e2e::SleepSeconds(0.05);
    EXPECT_TRUE(std::filesystem::exists(table));
    e2e::SleepSeconds(0.3);
    EXPECT_TRUE(foggyView(x_->Screenshot()));

    // Back to preset 1: fog off, panorama back.
    x_->Tap("1");
    EXPECT_TRUE(clearView(ScreenshotWhen(*x_, clearView, 10)));
    EXPECT_EQ(std::filesystem::file_size(table), 402u);
    QuitWithEscape();
}

TEST_F(ProgramTest, ArrowKeysFlyAndMouseLookTurnsTheView)
{
    WaitForFrames();
    const auto before = x_->Screenshot();
    x_->KeyDown("Up");
    e2e::SleepSeconds(1.5);
    x_->KeyUp("Up");
    x_->Tap("space");
    e2e::SleepSeconds(0.3);
    const auto flown = x_->Screenshot();
    EXPECT_GT(ChangedShare(*x_, before, flown), 0.02) << "holding Up did not move the view";

    // A click on the view turns mouse look on: the cursor is parked at the
    // screen centre, and moving the mouse turns the view.
    x_->Click(1, cScreenW / 2, cScreenH / 2);
    e2e::SleepSeconds(0.3);
    const auto still = x_->Screenshot();
    x_->MoveMouse(cScreenW / 2 + 120, cScreenH / 2);
    int mx = 0, my = 0;
    for (int i = 0; i < 100; ++i) {
        e2e::SleepSeconds(0.05);
        x_->MousePosition(mx, my);
        if (mx == cScreenW / 2 && my == cScreenH / 2)
            break;
    }
    EXPECT_EQ(mx, cScreenW / 2);
    EXPECT_EQ(my, cScreenH / 2);
    auto turned = [&](const std::vector<Rgb>& shot) { return ChangedShare(*x_, still, shot) > 0.02; };
    EXPECT_TRUE(turned(ScreenshotWhen(*x_, turned, 5))) << "mouse motion did not turn the view";

    // Escape quits with mouse look on.
    QuitWithEscape();
}

} // namespace
