// A track to follow (--follow FILE): its options, the file read and laid
// over the map flown over, ready to become the chase camera's path
// (navigation/FollowPath.h) once the form knows the ground.
//
// The first line of the file (a GPX track segment or route, a KML or
// GeoJSON line string ...) with at least two points is followed. Its points
// are placed on the map through the map's placement (latitude and
// longitude to world x and z); the moving point stands on the ground (the
// file's own elevations are not used: a GPS height is seldom within metres
// of the map's). With the file's times, the track's clock is theirs; a line
// without times (or with broken ones, which the reader sets aside) is
// walked at a constant --speed. The film's clock runs --speedup times the
// track's.
//
// Units: the options in metres, km/h and a factor; what is laid, world
// units and seconds. A metre is the map's world units per metre along the
// ground (the map must say where it lies on the Earth to lay a track).
#pragma once

#include <string>
#include <vector>

#include "app/FollowOptions.h"
#include "heightdata/MapPlacement.h"
#include "navigation/FollowPath.h"

namespace app {

// The line of a file laid over the map.
struct TFollowTrack {
    std::string Path; // the file, as given
    std::string Name; // the line's name (may be empty)
    // World x and z of each point, its time in seconds (the file's own, or
    // from the start at the constant speed); Y is set by the form to the
    // ground under the point.
    std::vector<navigation::TFollowPoint> Points;
    bool Timed = false;             // the times are the file's
    double Speedup = 1.0;
    navigation::TChase Chase;       // world units
    double WorldUnitsPerMetre = 1.0; // along the ground
    // Notes of the reader ("FILE: what was set aside"), to be printed.
    std::vector<std::string> Notes;
};

// Reads `options.File` and lays its first line over the map `placement`
// describes. Throws platform::Exception "FILE: what is wrong" (one line)
// when the file cannot be read, holds no line of two points, the map does
// not say where it lies, or no point of the line lies on the map.
TFollowTrack LoadFollowTrack(const TFollowOptions& options, const heightdata::TMapPlacement& placement);

} // namespace app
