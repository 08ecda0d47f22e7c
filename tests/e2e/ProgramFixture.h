// The shared fixture of the end-to-end tests: a fresh Xvfb screen of
// 1024 x 768 and a temporary folder (the program's TMPDIR, and its user
// data folder XDG_DATA_HOME under it) for each test,
// the program started on it with any arguments, and the pixel helpers the
// tests compare screenshots with. A failing test prints what the program
// wrote to its standard streams.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "XSession.h"

namespace e2e {

constexpr int cScreenW = 1024, cScreenH = 768;
// The program's view: 740 x 480 pixels, centred on the screen.
constexpr int cViewW = 740, cViewH = 480;
constexpr int cViewLeft = cScreenW / 2 - cViewW / 2; // 142
constexpr int cViewTop = cScreenH / 2 - cViewH / 2;  // 144

inline bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Share of the view's pixels within `tolerance` of `colour`.
inline double ShareOfColour(const XSession& x, const std::vector<Rgb>& shot, Rgb colour, int tolerance)
{
    int hits = 0;
    for (int y = cViewTop; y < cViewTop + cViewH; ++y)
        for (int xx = cViewLeft; xx < cViewLeft + cViewW; ++xx)
            hits += Near(x.At(shot, xx, y), colour, tolerance);
    return double(hits) / (cViewW * cViewH);
}

// Share of the view's pixels that differ between two screenshots.
inline double ChangedShare(const XSession& x, const std::vector<Rgb>& a, const std::vector<Rgb>& b)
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
        SleepSeconds(0.1);
        shot = x.Screenshot();
    }
    return shot;
}

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = std::filesystem::temp_directory_path() /
               ("tf-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(tmp_);
        // The user's data folder (where F5 keeps views) is the test's own:
        // a test never writes into the real home. Every program a test
        // starts inherits it.
        ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
        x_ = std::make_unique<XSession>(screenW_, screenH_);
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        if (HasFailure() && x_ && x_->Program()) {
            std::cerr << "program stdout:\n" << x_->ProgramStdout() << "program stderr:\n" << x_->ProgramStderr();
            if (const auto status = x_->WaitForExit(0))
                std::cerr << "program ended with status " << *status << "\n";
        }
        x_.reset();
        std::error_code ec;
        std::filesystem::remove_all(tmp_, ec);
    }

    // Starts the program (TMPDIR is the test's folder) and waits for its first
    // window; returns that window's name, empty when none appeared.
    std::string Start(const std::vector<std::string>& arguments = {},
                      const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> env{"TMPDIR=" + tmp_.string()};
        env.insert(env.end(), environment.begin(), environment.end());
        x_->Launch(TF_PROGRAM, arguments, env);
        const auto name = x_->WaitForWindowName("Form1|[0-9]+\\.[0-9][0-9] fps", 30);
        EXPECT_TRUE(name.has_value()) << "the program's window did not appear";
        return name.value_or("");
    }

    // Waits for a frame-rate caption above zero: frames are being drawn.
    void WaitForFrames()
    {
        ASSERT_TRUE(x_->WaitForWindowName("(?!0\\.00 )[0-9]+\\.[0-9][0-9] fps", 30).has_value())
            << "no frames drawn";
        SleepSeconds(0.3);
    }

    void QuitWithEscape()
    {
        x_->Tap("Escape");
        const auto status = x_->WaitForExit(60);
        ASSERT_TRUE(status.has_value()) << "Escape did not end the program";
        EXPECT_EQ(*status, 0);
    }

    std::filesystem::path tmp_;
    std::unique_ptr<XSession> x_;
    // The virtual screen's size; a fixture may set another in its constructor.
    int screenW_ = cScreenW, screenH_ = cScreenH;
};

} // namespace e2e
