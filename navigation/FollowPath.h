// TFollowPath: a chase camera behind a point that moves along a track, as a
// camera path (CameraPath.h), so that a replay and a film take its poses
// through the same lift above the ground (PathClearance.h) as any path.
//
// The moving point (the subject) goes through the track's points at their
// own times, linearly between them; the film's clock runs `speedup` times
// faster than the track's, so a track of T seconds lasts T / speedup
// seconds. A track without times is given them by TimesAtSpeed: a constant
// speed over its length.
//
// The camera looks along the track's smoothed direction: the mean of the
// track's unit direction over the stretch of track from HeadingWindow world
// units behind the subject to HeadingWindow ahead (along the track, clamped
// at its ends), which is the chord between those two points divided by the
// stretch's length. The subject's distance along the track is a continuous
// function of time, and so is the chord, so the heading never jumps: it
// turns through a bend over about 2·HeadingWindow of track, and stands
// still while the subject stands still (a pause in a hike). The camera
// stands ChaseDistance behind the subject along that heading and
// ChaseHeight above it, pitched down to look at the subject.
//
// Units: world units (x, y, z as the scene's: y up, heading 0 along -Z),
// seconds. PoseAt makes no heap allocation (binary searches over the
// points).
#pragma once

#include <cstddef>
#include <vector>

#include "navigation/CameraPath.h"
#include "navigation/CameraPose.h"

namespace navigation {

// One point of a track laid in the world.
struct TFollowPoint {
    double X = 0, Y = 0, Z = 0; // world units; Y the height the subject stands at
    double Time = 0;            // seconds on the track's clock, never decreasing along the track
};

struct TChase {
    double Distance = 0;      // world units behind the subject, horizontally, >= 0
    double Height = 0;        // world units above it, >= 0
    double HeadingWindow = 0; // world units of track each side of the subject its heading averages, > 0
};

// Where the subject is at a moment of the film.
struct TFollowSubject {
    double X = 0, Y = 0, Z = 0; // world units
    double TrackTime = 0;       // seconds on the track's clock
    double Distance = 0;        // world units along the track from its first point
    double Speed = 0;           // world units per second of the track's clock, along the track
    double Heading = 0;         // the smoothed heading, degrees in [0, 360)
};

class TFollowPath : public TCameraPath {
public:
    // `points` not empty, times never decreasing; `speedup` > 0.
    TFollowPath(std::vector<TFollowPoint> points, double speedup, const TChase& chase);

    double Duration() const override;
    TCameraPose PoseAt(double seconds) const override;
    // The subject at `seconds` of the film (clamped to the path as PoseAt is).
    TFollowSubject SubjectAt(double seconds) const;

    const std::vector<TFollowPoint>& Points() const { return points_; }
    // World units along the track from its first point to point `i`.
    double DistanceAt(std::size_t i) const { return lengths_[i]; }
    double Length() const { return lengths_.back(); }
    double Speedup() const { return speedup_; }
    const TChase& Chase() const { return chase_; }

private:
    // The point `distance` world units along the track (clamped to it).
    void PointAtDistance(double distance, double& x, double& z) const;
    double SmoothedHeading(double distance) const;

    std::vector<TFollowPoint> points_;
    std::vector<double> lengths_; // along the track (horizontal), world units, at each point
    double speedup_;
    TChase chase_;
};

// Gives `points` times (seconds, the first 0) at a constant `unitsPerSecond`
// (> 0) along the track's horizontal length.
void TimesAtSpeed(std::vector<TFollowPoint>& points, double unitsPerSecond);

} // namespace navigation
