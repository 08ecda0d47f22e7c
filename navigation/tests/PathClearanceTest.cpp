// The lift that keeps a path's camera above the ground: no pose below the
// clearance over a steep-sided plateau, a bounded change of height between
// close times (where a per-frame maximum would jump up the plateau's side),
// the path's own poses wherever it already stands clear, and a recording
// that the flight kept at the clearance replayed as recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "navigation/CameraPath.h"
#include "navigation/PathClearance.h"

using navigation::TCameraPose;

namespace {

constexpr float cClearance = 1.5f;

// A plateau 100 units high between x = 480 and 521 with 1-unit sides.
float Plateau(const scene::TVector4f& p)
{
    const double up = std::clamp((double(p.x) - 480.0) / 1.0, 0.0, 1.0);
    const double down = std::clamp((521.0 - double(p.x)) / 1.0, 0.0, 1.0);
    return static_cast<float>(100.0 * std::min(up, down));
}

navigation::TPathGround PlateauGround()
{
    navigation::TPathGround ground;
    ground.HighestGroundNear = Plateau;
    ground.GroundHeightAt = Plateau;
    ground.Clearance = cClearance;
    return ground;
}

// Along +X from x = 0 to 1000 at height 20 in 10 seconds (100 units per
// second): over the plateau from 4.8 s to 5.21 s.
std::unique_ptr<navigation::TCameraPath> LevelPath(const std::string& kind)
{
    if (kind == "keyframed")
        return std::make_unique<navigation::TKeyframedPath>(
            std::vector<TCameraPose>{{0, 20, 0, 90, 0}, {1000, 20, 0, 90, 0}}, 10.0);
    // Rows every `step` seconds on the same line.
    const double step = kind == "sparse recording" ? 0.5 : 1.0 / 60.0;
    std::vector<navigation::TPathSample> rows;
    for (int i = 0; i * step <= 10.0 + 1e-9; ++i)
        rows.push_back({i * step, {float(i * step * 100.0), 20, 0, 90, 0}});
    return std::make_unique<navigation::TRecordedPath>(std::move(rows));
}

TEST(PathClearanceTest, APathThroughAPlateauIsLiftedOverItSmoothlyAndKeptWhereItIsClear)
{
    const navigation::TPathGround ground = PlateauGround();
    // The deepest dip below the clearance, and the fastest the lift may
    // change the height with it (world units per second).
    const double deepest = 100.0 + cClearance - 20.0;
    const double fastest = 1.5 * deepest / (navigation::cLiftEaseSeconds - navigation::cLiftSampleSeconds);
    for (const std::string kind : {"keyframed", "sparse recording", "dense recording"}) {
        SCOPED_TRACE(kind);
        const auto path = LevelPath(kind);
        // A quarter of the lift's own check step: fine enough to see a jump,
        // coarse enough that the sanitizer build runs it in seconds.
        constexpr double cStep = 0.008; // seconds
        TCameraPose previous = navigation::LiftedPoseAt(*path, 0.0, ground);
        double highest = 0;
        for (int i = 0; i <= 1250; ++i) {
            const double t = i * cStep;
            const TCameraPose own = path->PoseAt(t);
            const TCameraPose lifted = navigation::LiftedPoseAt(*path, t, ground);
            // Never below the clearance.
            ASSERT_GE(lifted.Y, Plateau({lifted.X, 0, 0, 1}) + cClearance - 1e-3f) << "at " << t << " s";
            // Only the height changes.
            ASSERT_EQ(lifted.X, own.X);
            ASSERT_EQ(lifted.Heading, own.Heading);
            // No jump: up the plateau's side (100 units in 10 ms) the height
            // changes no faster than the lift's ease allows.
            ASSERT_LE(std::fabs(double(lifted.Y) - previous.Y), fastest * cStep * 1.001 + 1e-3) << "at " << t << " s";
            // More than the ease away from the plateau, the path's own pose.
            if (t < 4.8 - navigation::cLiftEaseSeconds - 0.02 || t > 5.21 + navigation::cLiftEaseSeconds + 0.02) {
                ASSERT_EQ(lifted, own) << "at " << t << " s";
            }
            highest = std::max(highest, double(lifted.Y));
            previous = lifted;
        }
        // The lift rises no higher than the clearance above the plateau.
        EXPECT_NEAR(highest, 100.0 + cClearance, 1e-3);
    }
}

TEST(PathClearanceTest, APathThatStaysClearIsItsOwnPoseAtEveryTime)
{
    navigation::TPathGround ground = PlateauGround();
    const navigation::TKeyframedPath path({{0, 150, 0, 90, -10}, {600, 102, 40, 120, 0}, {1000, 130, 0, 90, 5}}, 10.0);
    for (int i = 0; i <= 1000; ++i)
        ASSERT_EQ(navigation::LiftedPoseAt(path, i * 0.01, ground), path.PoseAt(i * 0.01)) << i;
    // Without a ground: the path's pose.
    ground.HighestGroundNear = nullptr;
    const navigation::TKeyframedPath low({{0, 0, 0, 90, 0}, {1000, 0, 0, 90, 0}}, 10.0);
    EXPECT_EQ(navigation::LiftedPoseAt(low, 5.0, ground), low.PoseAt(5.0));
}

// A flight recorded at 47 rows a second (rows off the lift's own steps) over
// rolling hills, each row at the ground plus the clearance rounded to a
// float as the flight stores it: every row comes back unchanged, although
// over the hilltops the straight line between two rows dips a little below
// the clearance, and no time between is below the ground.
TEST(PathClearanceTest, ARecordingKeptAtTheClearanceReplaysAsRecorded)
{
    auto hills = [](const scene::TVector4f& p) {
        return static_cast<float>(300.0 * std::sin(double(p.x) / 170.0) + 40.0 * std::sin(double(p.z) / 37.0));
    };
    navigation::TPathGround ground;
    ground.HighestGroundNear = hills;
    ground.GroundHeightAt = hills;
    ground.Clearance = cClearance;
    std::vector<navigation::TPathSample> rows;
    for (int i = 0; i <= 470; ++i) {
        const double t = i / 47.0;
        const float x = float(t * 450.0), z = float(-t * 120.0);
        const float y = static_cast<float>(double(hills({x, 0, z, 1})) + cClearance);
        rows.push_back({t, {x, y, z, 105, -8}});
    }
    const navigation::TRecordedPath path(rows);
    for (const navigation::TPathSample& row : rows)
        ASSERT_EQ(navigation::LiftedPoseAt(path, row.Time, ground), row.Pose) << "at " << row.Time << " s";
    for (int i = 0; i <= 2500; ++i) {
        const TCameraPose pose = navigation::LiftedPoseAt(path, i * 0.004, ground);
        ASSERT_GE(pose.Y, hills({pose.X, 0, pose.Z, 1}) + cClearance - 1e-3f) << "at " << i * 0.004 << " s";
    }
}

// The times a path is held against the ground: a step's multiples inside
// the window; a recording's rows (the first of each step) with the
// multiples only in its gaps; never a time outside the path.
TEST(PathClearanceTest, CheckTimesAreTheStepsMultiplesOrARecordingsRows)
{
    double times[64];
    const navigation::TKeyframedPath keyframed({{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}}, 1.0);
    ASSERT_EQ(keyframed.CheckTimes(-0.3, 0.45, 0.1, times, 64), 5u); // 0 .. 0.4
    EXPECT_DOUBLE_EQ(times[0], 0.0);
    EXPECT_DOUBLE_EQ(times[4], 0.4);
    EXPECT_EQ(keyframed.CheckTimes(0.95, 3.0, 0.1, times, 64), 1u); // 1.0, the end
    EXPECT_EQ(keyframed.CheckTimes(0.0, 1.0, 0.1, times, 3), 3u);   // no more than asked for

    // Rows at 0, 0.05 (the same step), 0.17, then a gap to 0.5, then 0.52
    // (the same step again).
    const navigation::TRecordedPath recorded(
        {{2.0, {}}, {2.05, {}}, {2.17, {}}, {2.5, {}}, {2.52, {}}});
    const std::size_t n = recorded.CheckTimes(0.0, 0.6, 0.1, times, 64);
    const std::vector<double> got(times, times + n);
    const std::vector<double> expected{0.0, 0.1, 0.17, 0.2, 0.3, 0.4, 0.5};
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
    // A window inside the gap: its multiples only.
    ASSERT_EQ(recorded.CheckTimes(0.25, 0.35, 0.1, times, 64), 1u) << times[0] << " " << times[1];
    EXPECT_NEAR(times[0], 0.3, 1e-12);
}

} // namespace
