// The five numbers of a pose written as text, "A,B,C,D,E": a camera pose
// (X,Y,Z,HEADING,PITCH) and a geographic one (LAT,LON,ALTITUDE,HEADING,
// PITCH) share the grammar and the messages, each with its own names.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace navigation {

// How a kind of pose is named in messages.
struct TPoseWording {
    const char* Pose;  // "a camera pose"
    const char* Value; // "camera": "bad camera value ..."
    const char* Names; // "X,Y,Z,HEADING,PITCH"
};

// Five comma-separated decimal numbers (from_chars: no sign '+', no hex, no
// blanks), each finite, into `values` (float or double, read as that type).
// Else false and `error` one line naming the value and the text.
template <typename T>
bool ParsePoseNumbers(std::string_view text, T (&values)[5], const TPoseWording& wording, std::string& error)
{
    int count = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (true) {
        const char* comma = p;
        while (comma != end && *comma != ',')
            ++comma;
        if (count == 5) {
            error = std::string(wording.Pose) + " has 5 values (" + wording.Names + "), not more";
            return false;
        }
        T v = 0;
        const auto result = std::from_chars(p, comma, v, std::chars_format::general);
        if (p == comma || result.ec != std::errc() || result.ptr != comma || !std::isfinite(v)) {
            error = std::string("bad ") + wording.Value + " value '" + std::string(p, comma) + "' in '" +
                    std::string(text) + "' (" + wording.Names + ": five numbers)";
            return false;
        }
        values[count++] = v;
        if (comma == end)
            break;
        p = comma + 1;
    }
    if (count != 5) {
        error = std::string(wording.Pose) + " has 5 values (" + wording.Names + "), not " + std::to_string(count);
        return false;
    }
    return true;
}

} // namespace navigation
