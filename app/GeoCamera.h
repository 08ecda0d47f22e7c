// Geographic camera poses over the map flown over: a --camera-geo pose
// (latitude, longitude, metres above sea level, a compass heading from true
// north) turned into the world pose the camera takes, and back for F5.
//
// The position goes through the map's placement (latitude and longitude to
// the map's coordinates, its sample and the world's x, z); the altitude
// through its vertical scale and exaggeration (world y = F · metres / the
// metres of a unit of the values). The heading is turned by the direction
// true north takes in the world at the point: on a map in degrees that is
// straight ahead (-Z), on a projected map it differs from the grid's north
// away from the projection's meridian, so it is found by converting a small
// step north in latitude and longitude to the world.
// Also the live panel's motion readout: the camera's height and speed in
// metres and km/h over a map that knows its metres.
#pragma once

#include <optional>
#include <string>

#include "heightdata/MapPlacement.h"
#include "navigation/GeoPose.h"

namespace app {

// The world heading (degrees, clockwise from -Z) of true north at
// latitude and longitude `at`; nullopt where the map cannot place it.
std::optional<double> TrueNorthHeading(const heightdata::TMapPlacement& placement, heightdata::TLatLon at);

// The world pose of `geo` over `placement`; false with `error` set (one
// line) when the map has no georeference or cannot place the point.
bool GeoToWorldPose(const heightdata::TMapPlacement& placement, const navigation::TGeoPose& geo,
                    navigation::TCameraPose& pose, std::string& error);

// The geographic pose of a world pose (heading in [0, 360)); nullopt
// without a georeference.
std::optional<navigation::TGeoPose> WorldToGeoPose(const heightdata::TMapPlacement& placement,
                                                   const navigation::TCameraPose& pose);

// The camera's height above the ground and speed, in metres and km/h over
// a map whose placement knows its metres (world units per metre along the
// ground; heights through the vertical scale, so the exaggeration does not
// change them), else as given: world units and world units per second.
struct TMotionReadout {
    double Height = 0; // metres, or world units
    double Speed = 0;  // km/h, or world units per second
    bool Metres = false;
};
TMotionReadout MotionReadout(const heightdata::TMapPlacement* placement, double heightAboveGround,
                             double speed);

// A map's placement as the frame the readers of files of views convert
// their --camera-geo lines in; null: a map without a placement (the
// built-in one), where every such line is refused.
class TPlacementGeoFrame : public navigation::TGeoFrame {
public:
    explicit TPlacementGeoFrame(const heightdata::TMapPlacement* placement) : placement_(placement) {}
    bool ToWorld(const navigation::TGeoPose& geo, navigation::TCameraPose& pose, std::string& error) const override;

private:
    const heightdata::TMapPlacement* placement_;
};

} // namespace app
