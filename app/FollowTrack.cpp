// The track to follow: its option rows, and the file laid over the map.
#include "app/FollowTrack.h"

#include <algorithm>
#include <cmath>

#include "heightdata/TrackFile.h"
#include "platform/Exception.h"
#include "platform/FileName.h"

namespace app {

TFollowTrack LoadFollowTrack(const TFollowOptions& options, const heightdata::TMapPlacement& placement)
{
    const std::string name = platform::EscapedFileName(options.File);
    heightdata::TTrackFile file = heightdata::ReadTrackFile(options.File);
    TFollowTrack track;
    track.Path = options.File;
    track.Notes = std::move(file.Notes);
    const auto line = std::find_if(file.Lines.begin(), file.Lines.end(),
                                   [](const heightdata::TTrackLine& l) { return l.Points.size() >= 2; });
    if (line == file.Lines.end())
        throw platform::Exception(name + ": no track or route of two points or more to follow");
    if (!placement.LatLonToWorld({line->Points[0].Latitude, line->Points[0].Longitude}))
        throw platform::Exception(name + ": the map flown over does not say where it lies on the Earth, so a track "
                                         "cannot be laid on it (a georeferenced --heightmap does)");
    track.Name = line->Name;
    const double perMetre = placement.WorldUnitsPerMetre() > 0 ? placement.WorldUnitsPerMetre() : 1.0;
    track.WorldUnitsPerMetre = perMetre;
    track.Speedup = options.Speedup;
    track.Chase.Distance = options.ChaseDistance * perMetre;
    track.Chase.Height = options.ChaseHeight * perMetre;
    // The heading follows the track's direction over the chase distance
    // each side of the moving point, at least 10 m.
    track.Chase.HeadingWindow = std::max(options.ChaseDistance, 10.0) * perMetre;

    // The file's times when every point has one and they span some time
    // (the reader has set aside times that go backwards).
    const bool timed = std::all_of(line->Points.begin(), line->Points.end(),
                                   [](const heightdata::TTrackPoint& p) { return p.Time.has_value(); }) &&
                       *line->Points.back().Time > *line->Points.front().Time;
    track.Timed = timed;
    track.Points.reserve(line->Points.size());
    // The map's extent in world x and z, to tell whether the track is on it.
    const heightdata::TGroundPoint corner0 = placement.SampleToWorld({0, 0});
    const heightdata::TGroundPoint corner1 =
        placement.SampleToWorld({double(placement.Width() - 1), double(placement.Height() - 1)});
    bool onMap = false;
    for (const heightdata::TTrackPoint& p : line->Points) {
        const std::optional<heightdata::TGroundPoint> w = placement.LatLonToWorld({p.Latitude, p.Longitude});
        if (!w || !std::isfinite(w->X) || !std::isfinite(w->Z))
            continue;
        onMap = onMap || (w->X >= std::min(corner0.X, corner1.X) && w->X <= std::max(corner0.X, corner1.X) &&
                          w->Z >= std::min(corner0.Z, corner1.Z) && w->Z <= std::max(corner0.Z, corner1.Z));
        track.Points.push_back({w->X, 0.0, w->Z, timed ? *p.Time : 0.0});
    }
    if (track.Points.size() < 2)
        throw platform::Exception(name + ": the track's points cannot be placed on the map");
    if (!onMap)
        throw platform::Exception(name + ": the track lies wholly outside the map");
    if (!timed)
        navigation::TimesAtSpeed(track.Points, options.SpeedKmh / 3.6 * perMetre);
    return track;
}

} // namespace app
