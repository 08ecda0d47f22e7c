// The chase camera along a track: the subject's place at a time, the
// smoothed heading, the pose behind and above it.
#include "navigation/FollowPath.h"

#include <algorithm>
#include <cmath>

#include "platform/Exception.h"

namespace navigation {

namespace {

constexpr double cDegrees = 180.0 / 3.14159265358979323846;

// Index i of the piece [values[i], values[i + 1]] that holds `v` (the last
// piece past the end, the first before the start) and the fraction along
// it, 0..1; values never decreasing, at least two.
std::size_t Piece(const std::vector<double>& values, double v, double& fraction)
{
    const auto above = std::upper_bound(values.begin(), values.end(), v);
    std::size_t i = above == values.begin() ? 0 : std::size_t(above - values.begin()) - 1;
    i = std::min(i, values.size() - 2);
    const double span = values[i + 1] - values[i];
    fraction = span > 0 ? std::clamp((v - values[i]) / span, 0.0, 1.0) : 1.0;
    return i;
}

double Heading(double dx, double dz)
{
    double h = std::atan2(dx, -dz) * cDegrees;
    if (h < 0)
        h += 360.0;
    return h >= 360.0 ? 0.0 : h;
}

} // namespace

TFollowPath::TFollowPath(std::vector<TFollowPoint> points, double speedup, const TChase& chase)
    : points_(std::move(points)), speedup_(speedup), chase_(chase)
{
    platform::Assert(!points_.empty(), "a track to follow needs a point");
    platform::Assert(speedup_ > 0, "a track is followed at a speed-up above 0");
    lengths_.resize(points_.size());
    lengths_[0] = 0;
    for (std::size_t i = 1; i < points_.size(); ++i)
        lengths_[i] = lengths_[i - 1] + std::hypot(points_[i].X - points_[i - 1].X, points_[i].Z - points_[i - 1].Z);
    if (!(chase_.HeadingWindow > 0))
        chase_.HeadingWindow = 1.0;
}

double TFollowPath::Duration() const
{
    return (points_.back().Time - points_.front().Time) / speedup_;
}

TFollowSubject TFollowPath::SubjectAt(double seconds) const
{
    TFollowSubject s;
    const double t = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, std::max(Duration(), 0.0));
    s.TrackTime = points_.front().Time + t * speedup_;
    if (points_.size() == 1) {
        s.X = points_[0].X, s.Y = points_[0].Y, s.Z = points_[0].Z;
        s.Heading = 0;
        return s;
    }
    // The piece of track whose times hold the track's time: times are the
    // points' own (a binary search over them, not a copy).
    const auto above = std::upper_bound(points_.begin(), points_.end(), s.TrackTime,
                                        [](double v, const TFollowPoint& p) { return v < p.Time; });
    std::size_t i = above == points_.begin() ? 0 : std::size_t(above - points_.begin()) - 1;
    i = std::min(i, points_.size() - 2);
    const TFollowPoint& a = points_[i];
    const TFollowPoint& b = points_[i + 1];
    const double span = b.Time - a.Time;
    const double f = span > 0 ? std::clamp((s.TrackTime - a.Time) / span, 0.0, 1.0) : 1.0;
    s.X = a.X + f * (b.X - a.X);
    s.Y = a.Y + f * (b.Y - a.Y);
    s.Z = a.Z + f * (b.Z - a.Z);
    s.Distance = lengths_[i] + f * (lengths_[i + 1] - lengths_[i]);
    s.Speed = span > 0 ? (lengths_[i + 1] - lengths_[i]) / span : 0.0;
    s.Heading = SmoothedHeading(s.Distance);
    return s;
}

void TFollowPath::PointAtDistance(double distance, double& x, double& z) const
{
    double f = 0;
    const std::size_t i = Piece(lengths_, std::clamp(distance, 0.0, Length()), f);
    x = points_[i].X + f * (points_[i + 1].X - points_[i].X);
    z = points_[i].Z + f * (points_[i + 1].Z - points_[i].Z);
}

double TFollowPath::SmoothedHeading(double distance) const
{
    // The mean unit direction over the stretch is its chord over its length;
    // only the chord's direction matters.
    double x0, z0, x1, z1;
    PointAtDistance(distance - chase_.HeadingWindow, x0, z0);
    PointAtDistance(distance + chase_.HeadingWindow, x1, z1);
    double dx = x1 - x0, dz = z1 - z0;
    if (std::hypot(dx, dz) <= 1e-9 * std::max(chase_.HeadingWindow, 1.0)) {
        // A stretch that comes back where it began (or a track without
        // length): the track's own way from start to end.
        dx = points_.back().X - points_.front().X;
        dz = points_.back().Z - points_.front().Z;
        if (std::hypot(dx, dz) <= 0)
            return 0.0;
    }
    return Heading(dx, dz);
}

TCameraPose TFollowPath::PoseAt(double seconds) const
{
    const TFollowSubject s = SubjectAt(seconds);
    const double h = s.Heading / cDegrees;
    // Heading h looks along (sin h, 0, -cos h); the camera stands back
    // from the subject against it.
    TCameraPose pose;
    pose.X = static_cast<float>(s.X - chase_.Distance * std::sin(h));
    pose.Z = static_cast<float>(s.Z + chase_.Distance * std::cos(h));
    pose.Y = static_cast<float>(s.Y + chase_.Height);
    pose.Heading = static_cast<float>(s.Heading);
    pose.Pitch = chase_.Distance > 0 || chase_.Height > 0
                     ? static_cast<float>(-std::atan2(chase_.Height, chase_.Distance) * cDegrees)
                     : 0.0f;
    return pose;
}

void TimesAtSpeed(std::vector<TFollowPoint>& points, double unitsPerSecond)
{
    double along = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            along += std::hypot(points[i].X - points[i - 1].X, points[i].Z - points[i - 1].Z);
        points[i].Time = along / unitsPerSecond;
    }
}

} // namespace navigation
