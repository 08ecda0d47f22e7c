// TCameraPose: where the camera is and where it looks, as one small value:
// a position (world units) and a heading and pitch (degrees). The saved
// views (--camera, F5), recorded and keyframed paths and the film tool all
// speak in poses.
//
// Heading 0 looks along world -Z (the camera's start direction), 90 along
// +X: it turns clockwise seen from above. Pitch 0 is level, +90 straight
// up, -90 straight down. The camera has no roll: its up vector lies in the
// vertical plane through its direction.
//
// Text form: "X,Y,Z,HEADING,PITCH", five decimal numbers, each written with
// the fewest digits that read back to the same float, so that a pose
// printed and read again is the same pose.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scene/BaseSceneObject.h"

namespace navigation {

struct TCameraPose {
    float X = 0, Y = 0, Z = 0; // world units
    float Heading = 0;         // degrees, clockwise from -Z seen from above
    float Pitch = 0;           // degrees, -90..90, positive looks up

    bool operator==(const TCameraPose&) const = default;
};

// Unit direction and up vectors (world, w = 0) of a pose's heading and pitch.
void PoseVectors(const TCameraPose& pose, scene::TVector4f& direction, scene::TVector4f& up);

// The pose of `camera` (its Position, Direction and Up taken as world
// vectors: the camera hangs under a node at the origin). Heading in
// [0, 360); straight up or down the heading comes from the up vector.
TCameraPose PoseOfCamera(const scene::TGLBaseSceneObject& camera);

// Puts `camera` at `pose`: position, then up and direction.
void ApplyPose(const TCameraPose& pose, scene::TGLBaseSceneObject& camera);

// "X,Y,Z,HEADING,PITCH" (see above).
std::string FormatPose(const TCameraPose& pose);
// The same into `buffer` without touching the heap (for per-frame use):
// the length written (no terminating zero), 0 when it does not fit.
inline constexpr std::size_t cPoseTextSize = 5 * 16; // always enough
std::size_t FormatPose(const TCameraPose& pose, char* buffer, std::size_t size);

// Reads the text form. False with `error` set (one line, no program name)
// when `text` is not exactly five finite numbers separated by commas, or
// the pitch lies outside -90..90.
bool ParsePose(std::string_view text, TCameraPose& pose, std::string& error);

// Heading difference b - a brought into [-180, 180): the short way round.
float HeadingDifference(float a, float b);

} // namespace navigation
