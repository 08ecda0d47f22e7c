// Geographic camera poses: their text form.
#include "navigation/GeoPose.h"

#include <cmath>
#include <cstdio>

#include "navigation/PoseNumbers.h"

namespace navigation {

// Converts a geographic pose between its comma-separated text and its fields. Parsing collects
// five numbers in a local array and assigns the pose only after the range checks pass, so a
// refused text leaves the caller's pose as it was. Formatting fills a caller's buffer, and the
// string version wraps that with a stack buffer.
bool ParseGeoPose(std::string_view text, TGeoPose& pose, std::string& error)
{
    double values[5];
    if (!ParsePoseNumbers(text, values, {"a geographic pose", "geographic camera", "LAT,LON,ALTITUDE,HEADING,PITCH"}, error))
        return false;
    auto outside = [&](const char* what, const char* range) {
        error = std::string(what) + " out of range in '" + std::string(text) + "' (" + range + ")";
        return false;
    };
    if (values[0] < -90.0 || values[0] > 90.0)
        return outside("latitude", "-90 to 90 degrees");
    if (values[1] < -180.0 || values[1] > 180.0)
        return outside("longitude", "-180 to 180 degrees");
    if (std::fabs(values[2]) > 1e7 || std::fabs(values[3]) > 1e7)
        return outside("altitude or heading", "at most 10000000");
    if (values[4] < -90.0 || values[4] > 90.0)
        return outside("camera pitch", "-90 to 90 degrees");
    pose = {values[0], values[1], values[2], float(values[3]), float(values[4])};
    return true;
}

std::size_t FormatGeoPose(const TGeoPose& pose, char* buffer, std::size_t size)
{
    // Nine decimals of a degree are about a tenth of a millimetre.
    const int n = std::snprintf(buffer, size, "%.9f,%.9f,", pose.Latitude, pose.Longitude);
    // snprintf returns the length it wanted, so a result equal to the size already means a cut
    // text: 30 characters need a buffer of 31.
    if (n < 0 || std::size_t(n) >= size)
        return 0;
    char* out = buffer + n;
    char* const end = buffer + size;
    const float rest[] = {float(pose.Altitude), pose.Heading, pose.Pitch};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (out == end)
                return 0;
            *out++ = ',';
        }
        const float v = rest[i] == 0.0f ? 0.0f : rest[i]; // "-0" written as "0"
        const auto result = std::to_chars(out, end, v);
        // to_chars stays within the end it is given and adds no terminating zero, so callers must
        // use the returned length.
        if (result.ec != std::errc())
            return 0;
        out = result.ptr;
    }
    return static_cast<std::size_t>(out - buffer);
}

std::string FormatGeoPose(const TGeoPose& pose)
{
    char buffer[cGeoPoseTextSize];
    return std::string(buffer, FormatGeoPose(pose, buffer, sizeof buffer));
}

} // namespace navigation
