// The chase camera along a track: its timing (the track's own times sped
// up, or a constant speed), the camera behind and above the subject and,
// through the lift, above the clearance over a ridge, and a heading that
// turns through a corner without a jump and stands still through a pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "navigation/FollowPath.h"
#include "navigation/PathClearance.h"

using navigation::TChase;
using navigation::TFollowPath;
using navigation::TFollowPoint;

namespace {

constexpr double cPi = 3.14159265358979323846;

// Along +X from 0 to `length` at height `y`, `seconds` on the track's clock
// starting at `start`, in `pieces` equal pieces.
std::vector<TFollowPoint> StraightTrack(double length, double seconds, double start = 0, int pieces = 10, double y = 0)
{
    std::vector<TFollowPoint> points;
    for (int i = 0; i <= pieces; ++i)
        points.push_back({length * i / pieces, y, 0, start + seconds * i / pieces});
    return points;
}

TEST(FollowPathTest, LastsTheTracksTimeOverTheSpeedupOrItsLengthAtTheSpeed)
{
    struct Case {
        const char* name;
        std::vector<TFollowPoint> points;
        bool timed;
        double speedup;
        double duration; // seconds of film
    };
    const Case cases[] = {
        // Three hours from 10:00 on 1 June 2024 (epoch seconds) at 60 times: three minutes.
        {"a 3-hour track at 60x", StraightTrack(9000, 3 * 3600, 1717236000), true, 60, 180},
        {"the same at its own pace", StraightTrack(9000, 3 * 3600, 1717236000), true, 1, 3 * 3600},
        // No times: 1000 units at 2 units a second, then 10 times faster.
        {"untimed at a speed", StraightTrack(1000, 0), false, 1, 500},
        {"untimed sped up", StraightTrack(1000, 0), false, 10, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TFollowPoint> points = c.points;
        if (!c.timed)
            navigation::TimesAtSpeed(points, 2.0);
        const TFollowPath path(points, c.speedup, {50, 20, 30});
        EXPECT_NEAR(path.Duration(), c.duration, 1e-9 * c.duration);
        // Halfway through the film the subject is halfway along the track,
        // at the middle of the track's clock; at the end, at its last point.
        const navigation::TFollowSubject half = path.SubjectAt(c.duration / 2);
        EXPECT_NEAR(half.X, points.back().X / 2, 1e-6 * points.back().X);
        EXPECT_NEAR(half.TrackTime, (points.front().Time + points.back().Time) / 2, 1e-3);
        EXPECT_NEAR(path.SubjectAt(c.duration).X, points.back().X, 1e-9);
        EXPECT_NEAR(path.SubjectAt(c.duration + 5).X, points.back().X, 1e-9);
    }
}

TEST(FollowPathTest, TheCameraStandsBehindAndAboveTheSubjectLookingAtIt)
{
    // Northwards (along -Z) at height 100, then eastwards (+X).
    const std::vector<TFollowPoint> points = {
        {0, 100, 0, 0}, {0, 100, -1000, 1000}, {1000, 100, -1000, 2000}};
    const TChase chase{60, 25, 20};
    const TFollowPath path(points, 1, chase);
    struct Case {
        double seconds;
        double heading;
    };
    for (const Case& c : {Case{500, 0}, Case{1500, 90}}) {
        SCOPED_TRACE(c.seconds);
        const navigation::TFollowSubject s = path.SubjectAt(c.seconds);
        const navigation::TCameraPose pose = path.PoseAt(c.seconds);
        EXPECT_NEAR(pose.Heading, c.heading, 1e-3);
        EXPECT_NEAR(pose.Y, s.Y + chase.Height, 1e-3);
        // Behind: the subject lies the chase distance ahead along the heading.
        const double h = c.heading * cPi / 180;
        EXPECT_NEAR(s.X - pose.X, chase.Distance * std::sin(h), 1e-3);
        EXPECT_NEAR(s.Z - pose.Z, -chase.Distance * std::cos(h), 1e-3);
        EXPECT_NEAR(pose.Pitch, -std::atan2(chase.Height, chase.Distance) * 180 / cPi, 1e-3);
        EXPECT_NEAR(s.Speed, 1.0, 1e-9);
    }
}

TEST(FollowPathTest, OverARidgeTheLiftedCameraStaysAboveTheClearanceAndBehind)
{
    // A track on the ground over a ridge 300 units high across x = 1000:
    // the subject walks up and over it (its height the ground's at each
    // point), so the camera behind it is in the slope before the crest.
    auto ridge = [](double x) { return 300.0 * std::max(0.0, 1.0 - std::fabs(x - 1000.0) / 200.0); };
    std::vector<TFollowPoint> points;
    for (int i = 0; i <= 200; ++i)
        points.push_back({10.0 * i, ridge(10.0 * i), 0, 5.0 * i});
    const TFollowPath path(points, 10, {80, 10, 30});
    navigation::TPathGround ground;
    ground.GroundHeightAt = [&](const scene::TVector4f& p) { return float(ridge(p.x)); };
    ground.HighestGroundNear = ground.GroundHeightAt;
    ground.Clearance = 5;
    const int frames = int(path.Duration() * 30);
    for (int i = 0; i <= frames; ++i) {
        const double t = i / 30.0;
        const navigation::TCameraPose pose = navigation::LiftedPoseAt(path, t, ground);
        const navigation::TFollowSubject s = path.SubjectAt(t);
        ASSERT_GE(pose.Y, ridge(pose.X) + ground.Clearance - 1e-3) << "at " << t << " s";
        ASSERT_NEAR(s.X - pose.X, 80, 1e-3) << "at " << t << " s";
    }
    // Coming down the far side (the subject at x = 1050) the plain chase
    // would be in the slope behind it: the lift worked.
    const navigation::TCameraPose plain = path.PoseAt(52.5);
    EXPECT_LT(plain.Y, ridge(plain.X) + ground.Clearance);
}

TEST(FollowPathTest, TheHeadingTurnsThroughACornerWithoutAJumpAndHoldsThroughAPause)
{
    // East 1000 units, a pause of 300 s at the corner, then south 1000.
    const std::vector<TFollowPoint> points = {
        {0, 0, 0, 0}, {1000, 0, 0, 1000}, {1000, 0, 0, 1300}, {1000, 0, 1000, 2300}};
    const TFollowPath path(points, 1, {50, 20, 40});
    double previous = path.PoseAt(0).Heading;
    EXPECT_NEAR(previous, 90, 1e-6);
    double largestStep = 0;
    for (int i = 1; i <= int(path.Duration() * 30); ++i) {
        const double heading = path.PoseAt(i / 30.0).Heading;
        largestStep = std::max(largestStep, double(std::fabs(navigation::HeadingDifference(float(previous), float(heading)))));
        previous = heading;
    }
    EXPECT_NEAR(previous, 180, 1e-6);
    // The 90-degree turn is spread over 80 units of track, 80 s at one unit
    // a second: at most about 1.4 degrees a second, 1/30 of it a frame.
    EXPECT_LT(largestStep, 0.2);
    // The pause: the subject and its heading stand still, halfway through the turn.
    EXPECT_NEAR(path.PoseAt(1050).Heading, 135, 1e-6);
    EXPECT_EQ(path.PoseAt(1050).Heading, path.PoseAt(1250).Heading);
    EXPECT_EQ(path.SubjectAt(1050).X, 1000);
}

} // namespace
