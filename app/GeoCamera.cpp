// Geographic camera poses turned into world poses and back.
#include "app/GeoCamera.h"

#include <cmath>

namespace app {

namespace {

constexpr double cPi = 3.14159265358979323846;
// The step north that finds true north's direction: about 11 m.
constexpr double cNorthStepDegrees = 1e-4;

// Metres of a unit of the map's values (a metre where the map does not say).
double ValueMetres(const heightdata::TMapPlacement& placement)
{
    // The result is a divisor in GeoToWorldPose, so zero or a negative number must not get
    // through.
    return placement.ValueMetres() > 0 ? placement.ValueMetres() : 1.0;
}

// Brings an angle into [0, 360): fmod keeps the sign, so -30 stays -30 and then becomes 330.
double Wrapped(double degrees)
{
    double d = std::fmod(degrees, 360.0);
    if (d < 0)
        d += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which has to come out as 0.
    return d >= 360.0 ? 0.0 : d;
}

} // namespace

// Places the point and a second one a small latitude step away, and takes the direction between
// them in the world. At latitude 90 a northward step would leave the valid range, so the step is
// -0.0001 there.
std::optional<double> TrueNorthHeading(const heightdata::TMapPlacement& placement, heightdata::TLatLon at)
{
    // A step north, or south from the pole's neighbourhood (then reversed).
    const double step = at.Latitude + cNorthStepDegrees <= 90.0 ? cNorthStepDegrees : -cNorthStepDegrees;
    const std::optional<heightdata::TGroundPoint> here = placement.LatLonToWorld(at);
    const std::optional<heightdata::TGroundPoint> north =
        placement.LatLonToWorld({at.Latitude + step, at.Longitude});
    if (!here || !north)
        return std::nullopt;
    // A southward step points the wrong way, so its difference is negated to give north again.
    // With dx = 1 and dz = -1 the heading below is atan2(1, 1), or 45 degrees.
    const double dx = (north->X - here->X) * (step > 0 ? 1 : -1);
    const double dz = (north->Z - here->Z) * (step > 0 ? 1 : -1);
    // Two points that land on the same spot give no direction, and atan2 would still return an
    // angle for them.
    if (!(dx != 0 || dz != 0))
        return std::nullopt;
    // Heading 0 along -Z, 90 along +X.
    return Wrapped(std::atan2(dx, -dz) * 180.0 / cPi);
}

// Writes `pose` only after every check has passed, so on false the caller's pose is unchanged and
// only `error` is set.
bool GeoToWorldPose(const heightdata::TMapPlacement& placement, const navigation::TGeoPose& geo,
                    navigation::TCameraPose& pose, std::string& error)
{
    if (!placement.Georeference().Present) {
        error = "--camera-geo needs a map with a georeference (a --heightmap that says where it lies on the Earth)";
        return false;
    }
    const heightdata::TLatLon at{geo.Latitude, geo.Longitude};
    const std::optional<heightdata::TGroundPoint> ground = placement.LatLonToWorld(at);
    const std::optional<double> north = TrueNorthHeading(placement, at);
    if (!ground || !north) {
        error = "latitude " + std::to_string(geo.Latitude) + ", longitude " + std::to_string(geo.Longitude) +
                " cannot be placed on the map's coordinate system";
        return false;
    }
    // Metres become the map's own units before the vertical scale is applied: with values of
    // 0.3048 m, an altitude of 304.8 m is the value 1000.
    const double y = placement.WorldHeight(geo.Altitude / ValueMetres(placement));
    // The pose holds floats, which end near 3.4e38, so far larger doubles must be turned away
    // before the casts.
    if (!std::isfinite(y) || std::fabs(ground->X) > 1e30 || std::fabs(ground->Z) > 1e30 || std::fabs(y) > 1e30) {
        error = "latitude " + std::to_string(geo.Latitude) + ", longitude " + std::to_string(geo.Longitude) +
                " lies too far from the map";
        return false;
    }
    pose.X = float(ground->X);
    pose.Y = float(y);
    pose.Z = float(ground->Z);
    // A compass heading counts from true north, so north's own world heading is added: 350 with
    // north at 20 gives 370, wrapped to 10.
    pose.Heading = float(Wrapped(double(geo.Heading) + *north));
    pose.Pitch = geo.Pitch;
    return true;
}

// The inverse of GeoToWorldPose: position, height and heading each go back through the same
// placement.
std::optional<navigation::TGeoPose> WorldToGeoPose(const heightdata::TMapPlacement& placement,
                                                   const navigation::TCameraPose& pose)
{
    const std::optional<heightdata::TLatLon> at = placement.WorldToLatLon({pose.X, pose.Z});
    // Stays empty when the position could not be converted, so the single test below also guards
    // the uses of `at`.
    const std::optional<double> north = at ? TrueNorthHeading(placement, *at) : std::nullopt;
    if (!north)
        return std::nullopt;
    navigation::TGeoPose geo;
    geo.Latitude = at->Latitude;
    geo.Longitude = at->Longitude;
    geo.Altitude = placement.ValueAtWorldHeight(pose.Y) * ValueMetres(placement);
    // Undoes the addition in GeoToWorldPose: world heading 10 with north at 20 gives -10, wrapped
    // to 350.
    geo.Heading = float(Wrapped(double(pose.Heading) - *north));
    geo.Pitch = pose.Pitch;
    return geo;
}

TMotionReadout MotionReadout(const heightdata::TMapPlacement* placement, double heightAboveGround, double speed)
{
    const double perMetre = placement ? placement->WorldUnitsPerMetre() : 0.0;
    // Without a placement or a positive scale the inputs are returned as they came, with Metres
    // false to tell the caller which units they are in. This also keeps the division below from a
    // zero.
    if (!(perMetre > 0))
        return {heightAboveGround, speed, false};
    // At 0.1 world units per metre, a speed of 5 units per second is 50 m/s, shown as 180 km/h.
    return {placement->ValueAtWorldHeight(heightAboveGround) * ValueMetres(*placement), speed / perMetre * 3.6, true};
}

bool TPlacementGeoFrame::ToWorld(const navigation::TGeoPose& geo, navigation::TCameraPose& pose,
                                 std::string& error) const
{
    // GeoToWorldPose takes a reference, so a null placement has to be refused before the call.
    if (!placement_) {
        error = "--camera-geo needs a map with a georeference (the built-in map has none)";
        return false;
    }
    return GeoToWorldPose(*placement_, geo, pose, error);
}

} // namespace app
