// TGeoPose: a camera pose on the Earth rather than in the world: latitude
// and longitude (degrees, north and east positive), an altitude (metres
// above sea level), a heading (degrees, a compass bearing clockwise from
// true north) and a pitch (degrees, -90..90, positive looks up). It is the
// form of --camera-geo and of the "--camera-geo ..." lines of files of
// views. Which world pose it stands for depends on the map flown over:
// a TGeoFrame turns it into one (the app's placement of the map does),
// and the files' readers take one, so that a view costs the same as a
// --camera view once read.
//
// Text form: "LAT,LON,ALTITUDE,HEADING,PITCH", five decimal numbers;
// latitudes and longitudes written with nine decimals (a millimetre or
// so), the rest with the fewest digits that read back to the same float.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "navigation/CameraPose.h"

namespace navigation {

struct TGeoPose {
    double Latitude = 0, Longitude = 0; // degrees, -90..90 and -180..180
    double Altitude = 0;                // metres above sea level
    float Heading = 0;                  // degrees clockwise from true north
    float Pitch = 0;                    // degrees, -90..90, positive looks up

    bool operator==(const TGeoPose&) const = default;
};

// The option of a geographic view, and of its lines in a file of views.
inline constexpr const char* cGeoPoseOption = "--camera-geo";

// Reads the text form. False with `error` set (one line, no program name)
// when `text` is not exactly five finite numbers separated by commas, or
// the latitude, longitude or pitch lies outside its range.
bool ParseGeoPose(std::string_view text, TGeoPose& pose, std::string& error);

// "LAT,LON,ALTITUDE,HEADING,PITCH" (see above), and the same into `buffer`
// without the heap: the length written, 0 when it does not fit.
inline constexpr std::size_t cGeoPoseTextSize = 5 * 24; // always enough
std::string FormatGeoPose(const TGeoPose& pose);
std::size_t FormatGeoPose(const TGeoPose& pose, char* buffer, std::size_t size);

// Where geographic poses lie in the world of the map flown over.
class TGeoFrame {
public:
    virtual ~TGeoFrame() = default;
    // The world pose of `geo`; false with `error` set (one line) when the
    // map cannot place it (no georeference, a point PROJ cannot convert).
    virtual bool ToWorld(const TGeoPose& geo, TCameraPose& pose, std::string& error) const = 0;
};

} // namespace navigation
