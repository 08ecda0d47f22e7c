// The lift that keeps a path's camera above the ground.
#include "navigation/PathClearance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace navigation {

namespace {

// Check times within the ease on either side of a time, and one to spare
// for a recording's row beside a step's multiple.
constexpr std::size_t cMaxCheckTimes = 2 * (std::size_t(2 * cLiftEaseSeconds / cLiftSampleSeconds) + 4);

// World units that `pose` lies below `floor` (the lowest height allowed),
// 0 when none. A height that rounds to the float the camera holds counts as
// reached: the flight stores ground + clearance rounded to a float.
double Deficit(const TCameraPose& pose, double floor)
{
    if (!std::isfinite(floor) || static_cast<float>(floor) <= pose.Y)
        return 0.0;
    return floor - double(pose.Y);
}

scene::TVector4f Point(const TCameraPose& pose)
{
    return {pose.X, pose.Y, pose.Z, 1.0f};
}

// 1 within one sample step, then smoothly down to 0 at the ease's end.
double Ease(double seconds)
{
    const double u = (seconds - cLiftSampleSeconds) / (cLiftEaseSeconds - cLiftSampleSeconds);
    if (u <= 0.0)
        return 1.0;
    if (u >= 1.0)
        return 0.0;
    return 1.0 - u * u * (3.0 - 2.0 * u);
}

} // namespace

TCameraPose LiftedPoseAt(const TCameraPath& path, double seconds, const TPathGround& ground)
{
    TCameraPose pose = path.PoseAt(seconds);
    if (!ground.HighestGroundNear || !ground.GroundHeightAt)
        return pose;
    const double clearance = ground.Clearance;
    // The same clock as PoseAt: before the start the first pose, after the
    // end the last.
    const double t = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, std::max(path.Duration(), 0.0));

    double lift = Deficit(pose, double(ground.GroundHeightAt(Point(pose))) + clearance);
    double times[cMaxCheckTimes];
    const std::size_t count =
        path.CheckTimes(t - cLiftEaseSeconds, t + cLiftEaseSeconds, cLiftSampleSeconds, times, cMaxCheckTimes);
    for (std::size_t i = 0; i < count; ++i) {
        const double weight = Ease(std::fabs(times[i] - t));
        if (weight <= 0.0)
            continue;
        const TCameraPose at = path.PoseAt(times[i]);
        const double deficit = Deficit(at, double(ground.HighestGroundNear(Point(at))) + clearance);
        lift = std::max(lift, deficit * weight);
    }
    if (lift > 0.0) {
        const float y = static_cast<float>(double(pose.Y) + lift);
        if (std::isfinite(y))
            pose.Y = y;
    }
    return pose;
}

} // namespace navigation
