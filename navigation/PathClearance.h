// A path's camera kept above the ground, as the flight keeps it: the pose
// that a replay (--replay, a view flown to) and a film show at a time of a
// path. One function makes it for every program, so that the same path,
// time, ground and clearance give the same pose wherever it is asked for.
//
// The path's own height is kept where it already stands at least the
// clearance above the ground. Where it would dip below, it is lifted, and
// the lift is a continuous function of time that begins before the dip and
// ends after it, never a jump from one frame to the next:
//
//   deficit(s) = max(0, ground(s) + clearance - y(s))   at the path's
//                check times s (TCameraPath::CheckTimes: multiples of
//                cLiftSampleSeconds; a recording's own rows)
//   lift(t)    = max over the check times s within cLiftEaseSeconds of t
//                of deficit(s) * ease(|t - s|),
//
// where ease is 1 within one sample step of the check time and falls
// smoothly (smoothstep) to 0 at cLiftEaseSeconds. The lift therefore rises
// ahead of a ridge and settles after it at a bounded rate: a deficit of D
// world units changes the height by at most 1.5·D / (cLiftEaseSeconds −
// cLiftSampleSeconds) world units per second. Between check times the
// deficit at t itself over the plain ground (GroundHeightAt) is made up as
// well, so that no pose is ever below the plain ground plus the clearance.
//
// A recording made with F9 holds poses that the flight kept above the
// ground; its rows are check times, so where they stand at least the
// clearance above the ground the replay shows them unchanged.
//
// Units: world units, seconds. No heap work: a fixed number of ground
// queries per pose (at most 2·cLiftEaseSeconds / cLiftSampleSeconds + 2).
#pragma once

#include <functional>

#include "navigation/CameraPath.h"
#include "navigation/CameraPose.h"
#include "scene/VectorGeometry.h"

namespace navigation {

// The ground a path is held above.
struct TPathGround {
    // The height (world units) the camera must stay clear of around a world
    // point: the highest ground its near plane can reach there; -infinity
    // where it is not known yet (a replay in flight does not wait for the
    // ground ahead to be read): that point lifts nothing.
    std::function<float(const scene::TVector4f&)> HighestGroundNear;
    // The ground's height (world units) right under a world point, a
    // continuous function of the point's x and z.
    std::function<float(const scene::TVector4f&)> GroundHeightAt;
    // World units the camera stays above the ground.
    float Clearance = 1.5f;
};

// Seconds over which a lift rises and settles on each side of a dip.
inline constexpr double cLiftEaseSeconds = 1.0;
// Seconds between the times at which a path is held against the ground.
inline constexpr double cLiftSampleSeconds = 1.0 / 30.0;

// The pose of `path` at `seconds`, lifted above `ground` as said above.
// Without ground queries (either unset) the path's own pose.
TCameraPose LiftedPoseAt(const TCameraPath& path, double seconds, const TPathGround& ground);

} // namespace navigation
