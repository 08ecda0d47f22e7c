// Reading and checking the files of tracks against the map.
#include "app/TrackFiles.h"

#include <cstdio>

#include "platform/Exception.h"
#include "platform/FileName.h"

namespace app {

namespace {

// Whether a latitude and longitude falls on the map's samples.
bool OnMap(const heightdata::TMapPlacement& placement, double latitude, double longitude)
{
    // A position that the placement cannot convert counts as off the map.
    const auto world = placement.LatLonToWorld(heightdata::TLatLon{latitude, longitude});
    if (!world)
        return false;
    const heightdata::TSamplePoint s = placement.WorldToSample(*world);
    // Half a sample is allowed beyond the outermost sample centres: a map 100 wide takes columns
    // from -0.5 to 99.5. A NaN fails the comparisons and so is off the map.
    return s.Column >= -0.5 && s.Row >= -0.5 && s.Column <= placement.Width() - 0.5 &&
           s.Row <= placement.Height() - 0.5;
}

} // namespace

std::vector<heightdata::TTrackFile> LoadTrackFiles(const std::vector<std::string>& paths,
                                                   const heightdata::TMapPlacement* placement, const char* program)
{
    std::vector<heightdata::TTrackFile> files;
    for (const std::string& path : paths) {
        const std::string name = platform::EscapedFileName(path);
        // Checked inside the loop, so an empty list of paths passes on any map, and before the
        // file is read.
        if (!placement || !placement->Georeference().Present)
            throw platform::Exception(name + ": a track is placed by latitude and longitude, and the map has none "
                                             "(fly over a georeferenced map with --heightmap)");
        heightdata::TTrackFile file = heightdata::ReadTrackFile(path);
        // Track points and waypoints share these two counts, so one waypoint on the map is enough
        // to keep a file whose lines all lie outside.
        std::size_t points = 0, outside = 0;
        for (const heightdata::TTrackLine& line : file.Lines)
            for (const heightdata::TTrackPoint& p : line.Points) {
                ++points;
                outside += OnMap(*placement, p.Latitude, p.Longitude) ? 0 : 1;
            }
        for (const heightdata::TWaypoint& w : file.Points) {
            ++points;
            outside += OnMap(*placement, w.Latitude, w.Longitude) ? 0 : 1;
        }
        // Also true for a file with no points, as 0 equals 0. The throw ends the whole load, and
        // files already read are discarded with the local vector.
        if (outside == points)
            throw platform::Exception(name + ": lies wholly outside the map");
        // The points outside stay in the file; only a note tells of them.
        if (outside > 0)
            file.Notes.push_back(name + ": " + std::to_string(outside) + " of its " + std::to_string(points) +
                                 " points lie outside the map");
        // Printed after the note above is added, so it appears along with any the reader left.
        for (const std::string& note : file.Notes)
            std::fprintf(stderr, "%s: %s\n", program, note.c_str());
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace app
