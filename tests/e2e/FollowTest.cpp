// End-to-end: the heads-up display and a followed track on the real
// program. F6 shows the display over the view and hides it again; a
// generated hike over a generated UTM map, followed with --exit-at-end at
// a high speed-up, plays to its end and exits with status 0, its moving
// point's marker near the view's centre on the way.
// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) would break it.
#include "ProgramFixture.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/film/tests/HikeFixture.h"

using namespace e2e;

namespace {

// Share of the pixels of the rectangle (left, top, width, height) that
// differ between two screenshots.
double ChangedIn(const XSession& x, const std::vector<Rgb>& a, const std::vector<Rgb>& b, int left, int top,
                 int width, int height)
{
    int changed = 0;
    for (int y = top; y < top + height; ++y)
        for (int xx = left; xx < left + width; ++xx)
            changed += !Near(x.At(a, xx, y), x.At(b, xx, y), 8);
    return double(changed) / (double(width) * height);
}

// The centre of the view's marker-coloured pixels, and how many.
struct MarkerSpot {
    int pixels = 0;
    double x = 0, y = 0;
};

MarkerSpot FindMarker(const XSession& x, const std::vector<Rgb>& shot)
{
    MarkerSpot spot;
    for (int y = cViewTop; y < cViewTop + cViewH; ++y)
        for (int xx = cViewLeft; xx < cViewLeft + cViewW; ++xx) {
            const Rgb c = x.At(shot, xx, y);
            // The marker's fill (1, 0.35, 0): strong red, some green, no blue.
            if (c.r > 220 && c.g > 50 && c.g < 130 && c.b < 40) {
                ++spot.pixels;
                spot.x += xx;
                spot.y += y;
            }
        }
    if (spot.pixels) {
        spot.x /= spot.pixels;
        spot.y /= spot.pixels;
    }
    return spot;
}

class FollowTest : public ProgramFixture {
protected:
    // Takes screenshots until two in a row show the same view (the ground
    // has settled); returns the last.
    std::vector<Rgb> SteadyView()
    {
        std::vector<Rgb> previous = x_->Screenshot();
        auto same = [&](const std::vector<Rgb>& shot) {
            const bool settled = ChangedShare(*x_, previous, shot) < 0.001;
            previous = shot;
            return settled;
        };
        return ScreenshotWhen(*x_, same, 60);
    }
};

TEST_F(FollowTest, F6ShowsTheHeadUpDisplayAndHidesItAgain)
{
    Start({"--no-cockpit"});
    if (HasFatalFailure())
        return;
    WaitForFrames();
    const std::vector<Rgb> before = SteadyView();
    // The display's lines of text stand at the view's top left.
    const int left = cViewLeft, top = cViewTop, width = 260, height = 110;
    auto shown = [&](const std::vector<Rgb>& now) { return ChangedIn(*x_, before, now, left, top, width, height) > 0.05; };
    auto gone = [&](const std::vector<Rgb>& now) { return ChangedIn(*x_, before, now, left, top, width, height) < 0.005; };
    ASSERT_TRUE(gone(before));

    x_->Tap("F6");
    const std::vector<Rgb> with = ScreenshotWhen(*x_, shown, 60);
    EXPECT_TRUE(shown(with)) << "F6 did not show the heads-up display";
    // The rest of the view's middle is the same ground.
    EXPECT_LT(ChangedIn(*x_, before, with, cViewLeft + 300, cViewTop + 150, 140, 180), 0.01);

    x_->Tap("F6");
    EXPECT_TRUE(gone(ScreenshotWhen(*x_, gone, 60))) << "F6 again did not hide the heads-up display";
    QuitWithEscape();
}

TEST_F(FollowTest, AFollowedHikePlaysToItsEndWithItsMarkerInTheMiddle)
{
    const std::string dem = (tmp_ / "dem.tif").string(), gpx = (tmp_ / "track.gpx").string();
    hike::WriteDem(dem);
    hike::WriteGpx(gpx, true);
    // Three hours at 1200 times: 9 s.
    Start({"--heightmap", dem, "--follow", gpx, "--speedup", "1200", "--exit-at-end", "--no-cockpit"});
    if (HasFatalFailure())
        return;
    // The marker at the start, then again mid-way, once the camera has
    // moved on over other ground.
    auto marked = [&](const std::vector<Rgb>& shot) { return FindMarker(*x_, shot).pixels > 10; };
    const std::vector<Rgb> first = ScreenshotWhen(*x_, marked, 60);
    auto movedOn = [&](const std::vector<Rgb>& shot) { return marked(shot) && ChangedShare(*x_, first, shot) > 0.3; };
    const std::vector<Rgb> later = ScreenshotWhen(*x_, movedOn, 60);
    EXPECT_TRUE(movedOn(later)) << "the camera did not move on along the track";
    for (const std::vector<Rgb>* shot : {&first, &later}) {
        const MarkerSpot spot = FindMarker(*x_, *shot);
        ASSERT_GT(spot.pixels, 10) << "no marker in the view";
        EXPECT_NEAR(spot.x, cViewLeft + cViewW / 2.0, cViewW * 0.05);
        EXPECT_NEAR(spot.y, cViewTop + cViewH / 2.0, cViewH * 0.05);
    }
    EXPECT_TRUE(x_->Running()) << "ended before the hike's end";

    const auto status = x_->WaitForExit(120);
    ASSERT_TRUE(status.has_value()) << "the program did not end at the hike's end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(x_->ProgramStderr(), "");
}

} // namespace
