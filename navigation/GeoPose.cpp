// Geographic camera poses: their text form.
#include "navigation/GeoPose.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace navigation {

bool ParseGeoPose(std::string_view text, TGeoPose& pose, std::string& error)
{
    double values[5];
    int count = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (true) {
        const char* comma = p;
        while (comma != end && *comma != ',')
            ++comma;
        if (count == 5) {
            error = "a geographic pose has 5 values (LAT,LON,ALTITUDE,HEADING,PITCH), not more";
            return false;
        }
        double v = 0;
        // Decimal numbers only: from_chars takes no sign '+', no hex, no spaces.
        const auto result = std::from_chars(p, comma, v, std::chars_format::general);
        if (p == comma || result.ec != std::errc() || result.ptr != comma || !std::isfinite(v)) {
            error = "bad geographic camera value '" + std::string(p, comma) + "' in '" + std::string(text) +
                    "' (LAT,LON,ALTITUDE,HEADING,PITCH: five numbers)";
            return false;
        }
        values[count++] = v;
        if (comma == end)
            break;
        p = comma + 1;
    }
    if (count != 5) {
        error = "a geographic pose has 5 values (LAT,LON,ALTITUDE,HEADING,PITCH), not " + std::to_string(count);
        return false;
    }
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
