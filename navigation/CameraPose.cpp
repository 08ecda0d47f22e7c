// Camera poses: conversion to and from the camera's vectors and text.
#include "navigation/CameraPose.h"

#include <cmath>
#include <numbers>

#include "navigation/PoseNumbers.h"

namespace navigation {

namespace {

constexpr double cRadians = std::numbers::pi / 180.0;
constexpr double cDegrees = 180.0 / std::numbers::pi;

// Below this horizontal length of the direction the camera looks straight
// up or down, and the heading is read from the up vector instead.
constexpr double cVertical = 1e-6;

} // namespace

void PoseVectors(const TCameraPose& pose, scene::TVector4f& direction, scene::TVector4f& up)
{
    const double h = double(pose.Heading) * cRadians;
    const double p = double(pose.Pitch) * cRadians;
    const double sh = std::sin(h), ch = std::cos(h), sp = std::sin(p), cp = std::cos(p);
    // Up is the derivative of direction with respect to pitch, so the two are unit length and at
    // right angles at every pitch. Straight up, direction loses its heading, but up becomes (-sh,
    // 0, ch) and still carries it, which PoseOfCamera relies on.
    direction = {float(sh * cp), float(sp), float(-ch * cp), 0.0f};
    up = {float(-sh * sp), float(cp), float(ch * sp), 0.0f};
}

TCameraPose PoseOfCamera(const scene::TGLBaseSceneObject& camera)
{
    const scene::TVector4f& p = camera.Position().AsVector();
    const scene::TVector4f& d = camera.Direction().AsVector();
    const scene::TVector4f& u = camera.Up().AsVector();
    const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    TCameraPose pose{p.x, p.y, p.z, 0.0f, 0.0f};
    // Written as a negated test so that a NaN length also returns here, with the position kept and
    // both angles 0.
    if (!(length > 0))
        return pose;
    const double dx = d.x / length, dy = d.y / length, dz = d.z / length;
    const double horizontal = std::sqrt(dx * dx + dz * dz);
    double heading = 0;
    // Near the vertical dx and dz are too small to give a steady angle. At pitch 90 and heading
    // 90, up is (-1, 0, 0), so atan2(1, 0) gives back 90.
    if (horizontal > cVertical)
        heading = std::atan2(dx, -dz) * cDegrees;
    else // looking straight up (up leans back, -direction) or down (up leans forward)
        heading = std::atan2(dy > 0 ? -u.x : u.x, dy > 0 ? u.z : -u.z) * cDegrees;
    if (heading < 0)
        heading += 360.0;
    // Adding 360 to a tiny negative angle can round to exactly 360.
    if (heading >= 360.0)
        heading -= 360.0;
    pose.Heading = float(heading);
    // The narrowing to float can round up as well: 359.999999 becomes 360, which would break the
    // range [0, 360).
    if (pose.Heading >= 360.0f)
        pose.Heading = 0.0f;
    // The horizontal length is never negative, so the result stays within -90 to 90.
    pose.Pitch = float(std::atan2(dy, horizontal) * cDegrees);
    return pose;
}

void ApplyPose(const TCameraPose& pose, scene::TGLBaseSceneObject& camera)
{
    scene::TVector4f direction, up;
    PoseVectors(pose, direction, up);
    camera.Position().SetPoint(pose.X, pose.Y, pose.Z);
    camera.Up().SetAsVector(up);
    camera.Direction().SetAsVector(direction);
}

std::size_t FormatPose(const TCameraPose& pose, char* buffer, std::size_t size)
{
    const float values[] = {pose.X, pose.Y, pose.Z, pose.Heading, pose.Pitch};
    char* out = buffer;
    char* const end = buffer + size;
    for (float v : values) {
        if (out != buffer) {
            if (out == end)
                return 0;
            *out++ = ',';
        }
        // Shortest text that reads back to the same float; "-0" written as "0".
        const auto result = std::to_chars(out, end, v == 0.0f ? 0.0f : v);
        // On failure the buffer may already hold the earlier numbers, so only the returned 0 tells
        // the caller to ignore it.
        if (result.ec != std::errc())
            return 0;
        out = result.ptr;
    }
    return static_cast<std::size_t>(out - buffer);
}

std::string FormatPose(const TCameraPose& pose)
{
    char buffer[cPoseTextSize];
    return std::string(buffer, FormatPose(pose, buffer, sizeof buffer));
}

bool ParsePose(std::string_view text, TCameraPose& pose, std::string& error)
{
    float values[5];
    if (!ParsePoseNumbers(text, values, {"a camera pose", "camera", "X,Y,Z,HEADING,PITCH"}, error))
        return false;
    // The heading has no such limit: 725 is kept as written. On either failure `pose` is left
    // untouched.
    if (values[4] < -90.0f || values[4] > 90.0f) {
        error = "camera pitch out of range in '" + std::string(text) + "' (-90 to 90 degrees)";
        return false;
    }
    pose = {values[0], values[1], values[2], values[3], values[4]};
    return true;
}

float HeadingDifference(float a, float b)
{
    // fmod leaves d strictly between -360 and 360, so one turn added or taken away is enough. From
    // 350 to 10, d is -340 and becomes 20; a difference of exactly 180 becomes -180.
    double d = std::fmod(double(b) - double(a), 360.0);
    if (d >= 180.0)
        d -= 360.0;
    else if (d < -180.0)
        d += 360.0;
    return float(d);
}

} // namespace navigation
