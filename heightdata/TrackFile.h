// A file of tracks, routes and places (GPX, KML, KMZ, GeoJSON and every
// other vector format GDAL's vector side opens), read into plain lines and
// points in latitude and longitude on WGS 84, whatever the file's own
// coordinate system. No GL; GDAL inside the .cpp.
//
// What becomes what:
//   - GPX: each track segment is a line of its own (a track of three
//     segments gives three lines named after the track: the gaps between
//     segments are not bridged), each route a line, each waypoint a point;
//     points keep the file's elevation (<ele>) and time (<time>).
//   - Any other format: each line string (each part of a multi-line, each
//     ring of a polygon) is a line, each point (each part of a multi-point)
//     a point; a feature's name is its "name" or "Name" field; the
//     geometry's third coordinate, where it has one, is the elevation in
//     metres. Times come only from GPX.
//   - Times: a line's times are kept only when every point has one and
//     they never go backwards; otherwise the line keeps no time at all and a
//     note says why (a line without times is followed at a constant speed).
//   - Points whose coordinates cannot be transformed, or that are not
//     finite, are left out, with a note giving their count.
//
// Limits: at most cMaxTrackPoints points a file (lines and points
// together): reading stops as soon as a file goes past it and the file is
// refused, so memory stays bounded (about 48 bytes a point).
//
// Errors: a file that cannot be used at all (missing, not a regular file,
// not a vector file GDAL opens, no line or point in it, a coordinate system
// that cannot be transformed to latitude and longitude, too many points)
// throws platform::Exception "FILE: what is wrong", one line. Whether a
// track lies on the map is for whoever knows where the map lies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace heightdata {

struct TTrackPoint {                    // WGS 84
    double Latitude = 0, Longitude = 0; // degrees, north and east positive
    std::optional<double> Elevation;    // metres above sea level, as the file gives it
    std::optional<double> Time;         // seconds since 1970-01-01T00:00Z, as the file gives it
};
// A track segment, a route, a line string; its points in the file's order.
struct TTrackLine {
    std::string Name;
    std::vector<TTrackPoint> Points;
};
struct TWaypoint {
    std::string Name;
    double Latitude = 0, Longitude = 0; // degrees, WGS 84
    std::optional<double> Elevation;    // metres above sea level
};
struct TTrackFile {
    std::string Path; // as given
    std::vector<TTrackLine> Lines;
    std::vector<TWaypoint> Points;
    // What was set aside while reading, one line each ("FILE: what"), for
    // the program to print; empty for a clean file.
    std::vector<std::string> Notes;
};

// The most points a file may hold (lines and points together).
constexpr std::size_t cMaxTrackPoints = 2'000'000;

// Reads any vector file OGR opens, in any coordinate system, transformed
// to WGS 84 (latitude and longitude, not the system's axis order). Throws
// platform::Exception "FILE: what is wrong" (one line) for a file that
// cannot be used at all. `maxPoints` is the limit (cMaxTrackPoints unless a
// test says otherwise).
TTrackFile ReadTrackFile(const std::string& path, std::size_t maxPoints = cMaxTrackPoints);

} // namespace heightdata
