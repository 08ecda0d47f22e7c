// Camera paths: poses as a function of time. A path is driven by time, not
// by frames: PoseAt(t) is the same pose whatever frame rate asks for it, so
// a replay in the program and a film of the same path agree.
//
// Two kinds, read from one kind of file each:
// - A recorded path (F9): a CSV file whose first line is the header
//   "time,x,y,z,heading,pitch" and each further line one frame: seconds
//   since the recording began (never decreasing), then the pose. Between two
//   rows the pose moves linearly (the heading the short way round), so the
//   recorded poses come back at the recorded times.
// - A keyframed path: a file of views, one pose "X,Y,Z,HEADING,PITCH" a
//   line, optionally written as the option F5 prints ("--camera X,Y,Z,H,P");
//   blank lines and lines starting with '#' are skipped. The positions are
//   joined by a centripetal Catmull-Rom spline (no cusps or loops where
//   views bunch up), flown at constant speed; heading and pitch follow a
//   smooth (Catmull-Rom) curve through the views' angles, the heading
//   turning the short way between neighbours. Where the camera mostly turns
//   on the spot, the turn sets the pace instead (cUnitsPerDegree), so views
//   taken at one place while turning make a steady turn, not a jump.
//   A view may also be written on the Earth, "--camera-geo
//   LAT,LON,ALTITUDE,HEADING,PITCH" (navigation/GeoPose.h), placed in the
//   world by the reader's geographic frame as the file is read.
//   A view may give its own time, "X,Y,Z,HEADING,PITCH @SECONDS" (seconds
//   from the path's start, increasing down the file): the camera is there
//   then. Between two views with times (the first view is at 0 and the last
//   at the path's end unless they say otherwise) the path is flown at
//   constant speed; before the first view's time and after the last's the
//   camera waits there.
//   Eased (--ease), the path starts from standing and comes to a stop: over
//   the first segment the time is mapped through a curve (a cubic, or a
//   power where the next segment is more than three times faster) that
//   starts with speed 0 and meets the next segment's speed at the second
//   view, and the
//   same mirrored over the last segment, so that every view keeps its time
//   and the speed changes without a jump; the segments in between are
//   flown as without easing.
//
// Times in seconds, positions in world units, angles in degrees.
//
// A path file is opened as a user's file (platform/ReadableFile.h: regular
// files only, never a blocking open), and what it may hold is bounded:
// times up to cMaxPathSeconds, at most cMaxPathRows rows or views.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navigation/CameraPose.h"
#include "navigation/GeoPose.h"

namespace navigation {

class TCameraPath {
public:
    virtual ~TCameraPath() = default;
    // Seconds from the first pose to the last.
    virtual double Duration() const = 0;
    // The pose at `seconds` after the start; before 0 the first pose,
    // after Duration() the last.
    virtual TCameraPose PoseAt(double seconds) const = 0;
    // The times (seconds from the start, increasing, within [from, to] and
    // the path) at which the path is held against the ground (see
    // PathClearance.h): the multiples of `step` seconds. The same times
    // whatever the window asked for, so that what is found at them does
    // not depend on who asks. At most `capacity` times go to `times`;
    // returns how many.
    virtual std::size_t CheckTimes(double from, double to, double step, double* times, std::size_t capacity) const;
};

// One row of a recorded path.
struct TPathSample {
    double Time = 0; // seconds since the recording began
    TCameraPose Pose;
};

class TRecordedPath : public TCameraPath {
public:
    // `samples` not empty, times never decreasing (checked by the reader).
    explicit TRecordedPath(std::vector<TPathSample> samples);
    double Duration() const override;
    TCameraPose PoseAt(double seconds) const override;
    // The recorded rows, the first of each `step` of time (the poses the
    // flight itself kept above the ground), and where rows lie more than
    // `step` apart the multiples of `step` between them.
    std::size_t CheckTimes(double from, double to, double step, double* times, std::size_t capacity) const override;
    const std::vector<TPathSample>& Samples() const { return samples_; }

private:
    std::vector<TPathSample> samples_;
};

// A view's own time in a keyframed path.
struct TKeyframeTime {
    std::size_t View = 0; // index into the views
    double Seconds = 0;   // from the path's start
};

class TKeyframedPath : public TCameraPath {
public:
    // `views` not empty; `duration` > 0 seconds for the whole path; `times`
    // the views' own times, views and seconds increasing, within
    // [0, duration] (checked by the reader); `ease`: start and stop at rest.
    TKeyframedPath(std::vector<TCameraPose> views, double duration, bool ease = false,
                   std::vector<TKeyframeTime> times = {});
    double Duration() const override { return duration_; }
    TCameraPose PoseAt(double seconds) const override;
    // Length of the path, world units.
    double Length() const { return segmentStarts_.back(); }

    // Default duration per view-to-view segment when none is given, seconds.
    static constexpr double cSecondsPerSegment = 3.0;
    // Spline samples per segment of the table that maps distance along the
    // path to the spline parameter. Only each segment's start is kept; a
    // segment's own samples are made again when a pose in it is asked for
    // (on the stack, the same sums in the same order), so a view costs a
    // few dozen bytes instead of the table's 2 KB.
    static constexpr int cSamplesPerSegment = 256;
    // Where the camera turns more degrees than it moves world units (times
    // this), the turn sets the pace: views taken at one place while turning
    // are flown as a turn that takes time rather than a jump.
    static constexpr double cUnitsPerDegree = 1.0;

private:
    struct TPoint {
        double x, y, z;
    };
    // The spline at global parameter u in [0, segments]: the position; the
    // heading (unwrapped) and pitch, degrees.
    TPoint PositionAt(double u) const;
    void AnglesAt(double u, double& heading, double& pitch) const;
    TCameraPose PoseAtParameter(double u) const;
    // The pose a share `f` (0 to 1) of the way from view `from` to view
    // `to` at constant speed, and the pose at `distance` along the path.
    TCameraPose PoseBetween(std::size_t from, std::size_t to, double f) const;
    TCameraPose PoseAtDistance(double distance) const;
    // The seconds (before easing) at which the path is at view `view`, and
    // the pace (distance, or parameter where the stretch does not move, per
    // second) of the stretch of anchors that holds [from, to].
    double TimeAtView(std::size_t view) const;
    double PaceOver(std::size_t from, std::size_t to) const;
    // Path time with the ends eased (see above).
    double Eased(double seconds) const;
    // Distance along the path at table sample `i` (0 to
    // cSamplesPerSegment) of segment `segment`, starting from the
    // segment's start, into `lengths`.
    void SegmentLengths(std::size_t segment, double* lengths) const;

    std::vector<TCameraPose> views_;
    std::vector<TPoint> points_;     // the views' positions with one made-up point at each end
    std::vector<double> headings_;   // the views' headings, unwrapped (neighbours within 180 degrees)
    std::vector<double> segmentStarts_; // distance along the path at each view, world units
    double duration_;
    // The views whose times are known (the first, those with their own, the
    // last), in order: two for a file without times, so a view still costs
    // what it did.
    std::vector<TKeyframeTime> anchors_;
    // Easing: the first and last segments' times (seconds) and the ratio
    // of the neighbouring segment's pace to theirs, which the eased
    // segment meets at its inner end.
    bool ease_ = false;
    double easeFirstStart_ = 0, easeFirstEnd_ = 0, easeFirstRatio_ = 0;
    double easeLastStart_ = 0, easeLastEnd_ = 0, easeLastRatio_ = 0;
};

// Largest time in a recorded path, and the longest film of a path, seconds
// (a day, as --duration takes).
inline constexpr double cMaxPathSeconds = 86400.0;
// Most rows of a recorded path file, and most views of a file of views:
// a million rows are 4.6 hours recorded at 60 frames a second.
inline constexpr std::size_t cMaxPathRows = 1000000;

// Reads a recorded or keyframed path file (the kind from its first line).
// `duration` (seconds) sets a keyframed path's length in time (ignored for
// a recorded one); unset: the last view's own time, or cSecondsPerSegment
// per segment after the last view with a time. `ease` eases a keyframed
// path's ends (a recording plays as recorded). Throws
// platform::Exception with one line naming the file, the line and the
// problem when the file cannot be read (with the system's reason) or is
// not a path, or holds more than the bounds above. `geoFrame` places the
// --camera-geo views (null: such a view is refused, naming its line).
std::unique_ptr<TCameraPath> LoadCameraPath(const std::filesystem::path& file,
                                            std::optional<double> duration = std::nullopt, bool ease = false,
                                            const TGeoFrame* geoFrame = nullptr);

// The header line of a recorded path file (without the line end).
inline constexpr const char* cRecordedPathHeader = "time,x,y,z,heading,pitch";

} // namespace navigation
