// Recorded and keyframed camera paths, and the reader of their files.
#include "navigation/CameraPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/ReadableFile.h"

namespace navigation {

namespace {

// Knots closer than this (world units) are taken this far apart, so that
// two views at one place make a still segment instead of a division by zero.
constexpr double cMinKnotStep = 1e-3;

// Longest line of a path file, characters: far more than a pose needs.
constexpr std::size_t cMaxLineLength = 4096;

// Blends two poses, f = 0 giving a and f = 1 giving b. Position and pitch mix linearly; the
// heading advances by a fraction of HeadingDifference and is then folded back into 0..360, so 370
// becomes 10 and -10 becomes 350.
TCameraPose Lerp(const TCameraPose& a, const TCameraPose& b, double f)
{
    auto mix = [f](float p, float q) { return float(double(p) + (double(q) - double(p)) * f); };
    TCameraPose r;
    r.X = mix(a.X, b.X);
    r.Y = mix(a.Y, b.Y);
    r.Z = mix(a.Z, b.Z);
    double h = double(a.Heading) + double(HeadingDifference(a.Heading, b.Heading)) * f;
    h = std::fmod(h, 360.0);
    if (h < 0)
        h += 360.0;
    // A double just below 360 can round up to 360 as a float, so the limit is tested after the
    // conversion to keep the heading below 360.
    r.Heading = float(h) >= 360.0f ? 0.0f : float(h);
    r.Pitch = mix(a.Pitch, b.Pitch);
    return r;
}

// Uniform Catmull-Rom through p1 (u = 0) and p2 (u = 1).
double CatmullRom(double p0, double p1, double p2, double p3, double u)
{
    // The slope at each inner point is half the difference of its neighbours. For 0, 10, 20, 30
    // both slopes are 10, and u = 0.5 gives 5 + 1.25 + 10 - 1.25 = 15.
    const double m1 = (p2 - p0) / 2, m2 = (p3 - p1) / 2;
    const double u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p1 + (u3 - 2 * u2 + u) * m1 + (-2 * u3 + 3 * u2) * p2 + (u3 - u2) * m2;
}

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // A character that is not blank exists here, so the backward search cannot fail. Removing '\r'
    // matters because path files are read in binary mode, where CRLF line ends keep it.
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The lines of a user's file, read front to back through pread in blocks.
// A line longer than cMaxLineLength is reported without reading the rest
// of it.
class TLineReader {
public:
    explicit TLineReader(const platform::TReadableFile& file) : file_(file) { file_.AdviseSequential(); }

    enum class TResult { Line, End, TooLong };
    // The next line without its '\n' into `line`.
    TResult Next(std::string& line)
    {
        line.clear();
        while (true) {
            if (next_ == filled_) {
                if (atEnd_)
                    return line.empty() ? TResult::End : TResult::Line;
                filled_ = file_.ReadAt(offset_, buffer_, sizeof buffer_);
                offset_ += filled_;
                next_ = 0;
                atEnd_ = filled_ < sizeof buffer_;
                continue;
            }
            const char* start = buffer_ + next_;
            const char* newline = static_cast<const char*>(std::memchr(start, '\n', filled_ - next_));
            const std::size_t length = newline ? std::size_t(newline - start) : filled_ - next_;
            if (line.size() + length > cMaxLineLength)
                return TResult::TooLong;
            line.append(start, length);
            next_ += length;
            if (newline) {
                ++next_;
                return TResult::Line;
            }
        }
    }

private:
    const platform::TReadableFile& file_;
    char buffer_[65536];
    std::size_t filled_ = 0, next_ = 0;
    std::uint64_t offset_ = 0;
    bool atEnd_ = false;
};

bool ParseDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value, std::chars_format::general);
    // The whole text must be a number: "1.5x" stops early and fails. from_chars also accepts "inf"
    // and "nan", which the last test rejects.
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

} // namespace

// --- the times a path is held against the ground ---

std::size_t TCameraPath::CheckTimes(double from, double to, double step, double* times, std::size_t capacity) const
{
    from = std::max(from, 0.0);
    to = std::min(to, Duration());
    if (!(step > 0) || !(from <= to))
        return 0;
    std::size_t n = 0;
    for (double k = std::ceil(from / step); n < capacity; ++k) {
        const double t = k * step;
        if (t > to)
            break;
        times[n++] = t;
    }
    return n;
}

// --- recorded ---

TRecordedPath::TRecordedPath(std::vector<TPathSample> samples) : samples_(std::move(samples))
{
    // Duration and PoseAt read the first and last rows without checking, so an empty path must
    // stop here.
    platform::Assert(!samples_.empty(), "a recorded path needs a pose");
}

double TRecordedPath::Duration() const
{
    return samples_.back().Time - samples_.front().Time;
}

TCameraPose TRecordedPath::PoseAt(double seconds) const
{
    // Callers count from the start of the path, while rows keep their own times: if the first row
    // is at 12 s, PoseAt(3) looks up 15 s.
    const double t = samples_.front().Time + seconds;
    if (!(t > samples_.front().Time))
        return samples_.front().Pose;
    if (t >= samples_.back().Time)
        return samples_.back().Pose;
    // First row after t; the one before it is at or before t.
    const auto next = std::upper_bound(samples_.begin(), samples_.end(), t,
                                       [](double v, const TPathSample& s) { return v < s.Time; });
    // The two early returns guarantee a row on either side of t. Where rows share a time, the last
    // of them is taken: with times 0, 2, 2, 5 and t = 2, the blend starts from the second row at
    // 2.
    const auto previous = next - 1;
    const double span = next->Time - previous->Time;
    if (!(span > 0))
        return previous->Pose;
    return Lerp(previous->Pose, next->Pose, (t - previous->Time) / span);
}

std::size_t TRecordedPath::CheckTimes(double from, double to, double step, double* times, std::size_t capacity) const
{
    from = std::max(from, 0.0);
    to = std::min(to, Duration());
    if (!(step > 0) || !(from <= to))
        return 0;
    const double start = samples_.front().Time;
    // The last row before `from` too: a gap that reaches into the window
    // begins there.
    auto row = std::lower_bound(samples_.begin(), samples_.end(), start + from,
                                [](const TPathSample& s, double v) { return s.Time < v; });
    if (row != samples_.begin())
        --row;
    std::size_t n = 0;
    for (; row != samples_.end() && n < capacity; ++row) {
        const double at = row->Time - start;
        if (at > to)
            break;
        const bool firstOfStep =
            row == samples_.begin() || std::floor(((row - 1)->Time - start) / step) != std::floor(at / step);
        if (at >= from && firstOfStep)
            times[n++] = at;
        // Between rows further apart than a step, the multiples of the step.
        const auto next = row + 1;
        const double nextAt = next == samples_.end() ? at : next->Time - start;
        if (nextAt - at > step) {
            for (double k = std::max(std::floor(at / step) + 1, std::ceil(from / step)); n < capacity; ++k) {
                const double t = k * step;
                if (t >= nextAt || t > to)
                    break;
                times[n++] = t;
            }
        }
    }
    return n;
}

// --- keyframed ---

TKeyframedPath::TKeyframedPath(std::vector<TCameraPose> views, double duration, bool ease,
                               std::vector<TKeyframeTime> times)
    : views_(std::move(views)), duration_(duration), ease_(ease)
{
    platform::Assert(!views_.empty(), "a keyframed path needs a view");
    const std::size_t n = views_.size();
    points_.reserve(n + 2);
    points_.push_back({});
    for (const TCameraPose& v : views_)
        points_.push_back({v.X, v.Y, v.Z});
    // Made-up end points continue the first and last segments straight on.
    auto mirror = [](const TPoint& a, const TPoint& b) { return TPoint{2 * a.x - b.x, 2 * a.y - b.y, 2 * a.z - b.z}; };
    points_.front() = n > 1 ? mirror(points_[1], points_[2]) : points_[1];
    points_.push_back(n > 1 ? mirror(points_[n], points_[n - 1]) : points_[n]);

    headings_.reserve(n);
    headings_.push_back(views_[0].Heading);
    for (std::size_t i = 1; i < n; ++i)
        headings_.push_back(headings_.back() + HeadingDifference(views_[i - 1].Heading, views_[i].Heading));

    const std::size_t segments = n - 1;
    segmentStarts_.reserve(segments + 1);
    segmentStarts_.push_back(0.0);
    double lengths[cSamplesPerSegment + 1];
    for (std::size_t s = 0; s < segments; ++s) {
        SegmentLengths(s, lengths);
        segmentStarts_.push_back(lengths[cSamplesPerSegment]);
    }

    // The first view at 0 and the last at the end, unless they have times.
    anchors_.reserve(times.size() + 2);
    if (times.empty() || times.front().View != 0)
        anchors_.push_back({0, 0.0});
    anchors_.insert(anchors_.end(), times.begin(), times.end());
    if (n > 1 && anchors_.back().View != n - 1)
        anchors_.push_back({n - 1, duration_});

    if (ease_ && n > 1) {
        easeFirstStart_ = TimeAtView(0);
        easeFirstEnd_ = TimeAtView(1);
        easeLastStart_ = TimeAtView(n - 2);
        easeLastEnd_ = TimeAtView(n - 1);
        // One segment: from standing to standing. Else each end segment
        // meets its neighbour's pace.
        auto ratio = [](double neighbour, double own) {
            const double r = own > 0 && neighbour > 0 ? neighbour / own : 1.0;
            return std::isfinite(r) ? r : 1.0;
        };
        easeFirstRatio_ = n == 2 ? 0.0 : ratio(PaceOver(1, 2), PaceOver(0, 1));
        easeLastRatio_ = n == 2 ? 0.0 : ratio(PaceOver(n - 3, n - 2), PaceOver(n - 2, n - 1));
    }
}

double TKeyframedPath::PaceOver(std::size_t from, std::size_t to) const
{
    // The stretch between anchors that holds the segments from..to, and
    // its distance per second.
    std::size_t k = 0;
    while (k + 2 < anchors_.size() && anchors_[k + 1].View <= from)
        ++k;
    const TKeyframeTime& a = anchors_[k];
    const TKeyframeTime& b = anchors_[k + 1];
    if (b.View < to)
        return -1; // the segments lie in two stretches: no one pace
    const double seconds = b.Seconds - a.Seconds;
    const double distance = segmentStarts_[b.View] - segmentStarts_[a.View];
    return distance > cMinKnotStep && seconds > 0 ? distance / seconds : -1; // -1: no motion to match
}

double TKeyframedPath::TimeAtView(std::size_t view) const
{
    std::size_t k = 0;
    while (k + 2 < anchors_.size() && anchors_[k + 1].View <= view)
        ++k;
    const TKeyframeTime& a = anchors_[k];
    const TKeyframeTime& b = anchors_[k + 1];
    if (view <= a.View)
        return a.Seconds;
    if (view >= b.View)
        return b.Seconds;
    const double distance = segmentStarts_[b.View] - segmentStarts_[a.View];
    const double f = distance > cMinKnotStep ? (segmentStarts_[view] - segmentStarts_[a.View]) / distance
                                             : double(view - a.View) / double(b.View - a.View);
    return a.Seconds + f * (b.Seconds - a.Seconds);
}

double TKeyframedPath::Eased(double seconds) const
{
    // w(0) = 0, w'(0) = 0, w(1) = 1, w'(1) = r, rising all the way: the
    // cubic (3 - r) f^2 + (r - 2) f^3 up to r = 3, where it is f^3, and
    // f^r beyond (a segment far slower than its neighbour).
    auto warp = [](double f, double r) {
        return r <= 3.0 ? (3.0 - r) * f * f + (r - 2.0) * f * f * f : std::pow(f, r);
    };
    if (seconds > easeFirstStart_ && seconds < easeFirstEnd_) {
        const double span = easeFirstEnd_ - easeFirstStart_;
        return easeFirstStart_ + span * warp((seconds - easeFirstStart_) / span, easeFirstRatio_);
    }
    if (seconds > easeLastStart_ && seconds < easeLastEnd_) {
        const double span = easeLastEnd_ - easeLastStart_;
        return easeLastEnd_ - span * warp((easeLastEnd_ - seconds) / span, easeLastRatio_);
    }
    return seconds;
}

void TKeyframedPath::SegmentLengths(std::size_t segment, double* lengths) const
{
    lengths[0] = segmentStarts_[segment];
    const std::size_t first = segment * cSamplesPerSegment;
    TPoint previous = PositionAt(double(first) / cSamplesPerSegment);
    double previousHeading = 0, previousPitch = 0;
    AnglesAt(double(first) / cSamplesPerSegment, previousHeading, previousPitch);
    for (int k = 1; k <= cSamplesPerSegment; ++k) {
        const double u = double(first + std::size_t(k)) / cSamplesPerSegment;
        const TPoint p = PositionAt(u);
        double heading = 0, pitch = 0;
        AnglesAt(u, heading, pitch);
        const double moved = std::hypot(p.x - previous.x, p.y - previous.y, p.z - previous.z);
        const double turned = std::hypot(heading - previousHeading, pitch - previousPitch) * cUnitsPerDegree;
        // Where the camera moves, the speed is constant; where it mostly turns
        // on the spot, the turn takes the time.
        lengths[k] = lengths[k - 1] + std::max(moved, turned);
        previous = p;
        previousHeading = heading;
        previousPitch = pitch;
    }
}

void TKeyframedPath::AnglesAt(double u, double& heading, double& pitch) const
{
    const std::size_t n = views_.size();
    if (n == 1) {
        heading = views_[0].Heading;
        pitch = views_[0].Pitch;
        return;
    }
    // Negative parameters are raised to 0 before the cast, which is undefined for them. The last
    // view belongs to the end of the last segment: with 4 views, u = 3 gives s = 2 and local = 1.
    const std::size_t s = std::min(static_cast<std::size_t>(std::max(u, 0.0)), n - 2);
    const double local = std::clamp(u - double(s), 0.0, 1.0);
    // The angles' neighbours, repeated at the ends.
    const std::ptrdiff_t i = std::ptrdiff_t(s), last = std::ptrdiff_t(n) - 1;
    // The index is signed because i - 1 is -1 in the first segment; the clamp then repeats the
    // first view.
    auto h = [&](std::ptrdiff_t k) { return headings_[std::size_t(std::clamp<std::ptrdiff_t>(k, 0, last))]; };
    auto p = [&](std::ptrdiff_t k) { return double(views_[std::size_t(std::clamp<std::ptrdiff_t>(k, 0, last))].Pitch); };
    heading = CatmullRom(h(i - 1), h(i), h(i + 1), h(i + 2), local);
    // The spline can overshoot its views: pitches 0, 90, 90, 0 reach 101.25 halfway through the
    // middle segment, so the result is held within straight down and straight up.
    pitch = std::clamp(CatmullRom(p(i - 1), p(i), p(i + 1), p(i + 2), local), -90.0, 90.0);
}

TKeyframedPath::TPoint TKeyframedPath::PositionAt(double u) const
{
    const std::size_t segments = views_.size() - 1;
    if (segments == 0)
        return points_[1];
    std::size_t s = std::min(static_cast<std::size_t>(std::max(u, 0.0)), segments - 1);
    const double local = std::clamp(u - double(s), 0.0, 1.0);
    const TPoint& p0 = points_[s];
    const TPoint& p1 = points_[s + 1];
    const TPoint& p2 = points_[s + 2];
    const TPoint& p3 = points_[s + 3];
    // Centripetal parameterisation: knots spaced by the square root of the
    // distance between neighbours (Barry and Goldman's pyramid).
    auto step = [](const TPoint& a, const TPoint& b) {
        return std::max(std::sqrt(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z)), cMinKnotStep);
    };
    // Knots measured from the segment's own start, so that a short segment
    // beside a very long one keeps its length (t2 - t1) exactly instead of
    // vanishing in the long one's rounding (a division by zero below).
    const double t1 = 0, t0 = -step(p0, p1), t2 = step(p1, p2), t3 = t2 + step(p2, p3);
    const double t = t1 + (t2 - t1) * local;
    auto mix = [](const TPoint& a, const TPoint& b, double ta, double tb, double t) {
        const double f = (t - ta) / (tb - ta);
        return TPoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
    };
    const TPoint a1 = mix(p0, p1, t0, t1, t);
    const TPoint a2 = mix(p1, p2, t1, t2, t);
    const TPoint a3 = mix(p2, p3, t2, t3, t);
    const TPoint b1 = mix(a1, a2, t0, t2, t);
    const TPoint b2 = mix(a2, a3, t1, t3, t);
    return mix(b1, b2, t1, t2, t);
}

TCameraPose TKeyframedPath::PoseAtParameter(double u) const
{
    const std::size_t n = views_.size();
    if (n == 1)
        return views_[0];
    const std::size_t s = std::min(static_cast<std::size_t>(std::max(u, 0.0)), n - 2);
    const double local = std::clamp(u - double(s), 0.0, 1.0);
    // The views themselves come back exactly at their own places.
    if (local == 0.0)
        return views_[s];
    if (local == 1.0)
        return views_[s + 1];
    const TPoint p = PositionAt(u);
    double heading = 0, pitch = 0;
    AnglesAt(u, heading, pitch);
    // Brings the summed heading back into range, for example 750 to 30 and -30 to 330.
    heading = std::fmod(heading, 360.0);
    if (heading < 0)
        heading += 360.0;
    TCameraPose pose{float(p.x), float(p.y), float(p.z), float(heading), float(pitch)};
    if (pose.Heading >= 360.0f)
        pose.Heading = 0.0f;
    return pose;
}

TCameraPose TKeyframedPath::PoseAt(double seconds) const
{
    if (views_.size() == 1)
        return views_.front();
    double t = std::clamp(seconds, 0.0, duration_);
    if (ease_)
        t = Eased(t);
    if (!(t > anchors_.front().Seconds))
        return views_[anchors_.front().View];
    if (t > anchors_.back().Seconds)
        return views_[anchors_.back().View];
    // The stretch between the anchors around t, flown at constant speed.
    std::size_t k = std::size_t(std::upper_bound(anchors_.begin(), anchors_.end(), t,
                                                 [](double v, const TKeyframeTime& a) { return v < a.Seconds; }) -
                                anchors_.begin());
    k = std::min(k, anchors_.size() - 1);
    const TKeyframeTime& a = anchors_[k - 1];
    const TKeyframeTime& b = anchors_[k];
    return PoseBetween(a.View, b.View, (t - a.Seconds) / (b.Seconds - a.Seconds));
}

TCameraPose TKeyframedPath::PoseBetween(std::size_t from, std::size_t to, double f) const
{
    const double start = segmentStarts_[from];
    const double length = segmentStarts_[to] - start;
    if (!(length > cMinKnotStep)) // every view at one place: turn evenly in time
        return PoseAtParameter(double(from) + f * double(to - from));
    return PoseAtDistance(start + f * length);
}

TCameraPose TKeyframedPath::PoseAtDistance(double distance) const
{
    // Constant speed: the table sample just past the distance, then linear
    // between table samples. The first segment that ends at or past the
    // distance holds that sample.
    const auto end = std::lower_bound(segmentStarts_.begin() + 1, segmentStarts_.end(), distance);
    if (end == segmentStarts_.end())
        return views_.back();
    const std::size_t segment = std::size_t(end - segmentStarts_.begin()) - 1;
    double lengths[cSamplesPerSegment + 1];
    SegmentLengths(segment, lengths);
    const std::size_t k = std::size_t(std::lower_bound(lengths + 1, lengths + cSamplesPerSegment + 1, distance) - lengths);
    const std::size_t i = segment * cSamplesPerSegment + k;
    const double span = lengths[k] - lengths[k - 1];
    const double within = span > 0 ? (distance - lengths[k - 1]) / span : 1.0;
    return PoseAtParameter((double(i - 1) + within) / cSamplesPerSegment);
}

// --- files ---

namespace {

// What the lines of a path file have given so far: the rows of a recorded
// path or the views of a keyframed one, whichever its first line chose.
struct TPathFileContents {
    std::string Name; // the file, for messages
    bool Recorded = false;
    std::vector<TPathSample> Samples; // a recorded path's rows
    std::vector<TCameraPose> Views;   // a keyframed path's views
    std::vector<TKeyframeTime> Times; // the views that give their own time
    double LastTime = 0;              // seconds: the last view's with a time, or the first's (0)
    int LastTimeLine = 0;

    [[noreturn]] void Fail(int line, const std::string& what) const
    {
        throw platform::Exception(Name + ": line " + std::to_string(line) + ": " + what);
    }
};

std::string TimePastTheLimit()
{
    return "time past " + std::to_string(int(cMaxPathSeconds)) + " seconds (a day)";
}

// Whether the first line that is not blank or a comment is a recorded
// path's header; a line starting with "time" that is not the header is
// refused.
bool IsRecordedHeader(const std::string& line, int lineNumber, const TPathFileContents& path)
{
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.rfind("time", 0) != 0)
        return false;
    if (lower != cRecordedPathHeader)
        path.Fail(lineNumber, std::string("expected the header '") + cRecordedPathHeader + "'");
    return true;
}

// A recorded path's row: a time (seconds, never decreasing), then the five
// values of a pose.
void ReadRecordedRow(const std::string& line, int lineNumber, TPathFileContents& path)
{
    const auto comma = line.find(',');
    double time = 0;
    if (comma == std::string::npos || !ParseDouble(Trim(line.substr(0, comma)), time) || time < 0)
        path.Fail(lineNumber, "expected a time of 0 or more seconds, then X,Y,Z,HEADING,PITCH");
    if (time > cMaxPathSeconds)
        path.Fail(lineNumber, TimePastTheLimit());
    if (path.Samples.size() == cMaxPathRows)
        path.Fail(lineNumber, "more than " + std::to_string(cMaxPathRows) + " rows");
    TCameraPose pose;
    std::string error;
    if (!ParsePose(line.substr(comma + 1), pose, error))
        path.Fail(lineNumber, error);
    if (!path.Samples.empty() && time < path.Samples.back().Time)
        path.Fail(lineNumber, "time goes back");
    path.Samples.push_back({time, pose});
}

// `text` after its first `length` characters (an option's name) and an
// optional '=', without the blanks around them.
std::string AfterOptionName(const std::string& text, std::size_t length)
{
    std::string rest = Trim(text.substr(length));
    if (!rest.empty() && rest[0] == '=')
        rest = Trim(rest.substr(1));
    return rest;
}

// A keyframed path's view: a pose, perhaps written as "--camera POSE", or a
// pose on the Earth "--camera-geo GEOPOSE" placed through `geoFrame`;
// perhaps followed by its own time "@SECONDS" (after the view before's).
void ReadKeyframedView(const std::string& line, int lineNumber, const TGeoFrame* geoFrame, TPathFileContents& path)
{
    std::string text = line;
    const bool geographic = text.rfind(cGeoPoseOption, 0) == 0;
    if (geographic)
        text = AfterOptionName(text, std::strlen(cGeoPoseOption));
    else if (text.rfind("--camera", 0) == 0)
        text = AfterOptionName(text, 8);
    std::optional<double> at;
    if (const auto sign = text.find('@'); sign != std::string::npos) {
        double seconds = 0;
        if (!ParseDouble(Trim(text.substr(sign + 1)), seconds) || seconds < 0)
            path.Fail(lineNumber, "expected a time of 0 or more seconds after '@'");
        if (seconds > cMaxPathSeconds)
            path.Fail(lineNumber, TimePastTheLimit());
        if (!path.Views.empty() && !(seconds > path.LastTime))
            path.Fail(lineNumber, "a view's time must come after the view before's");
        at = seconds;
        text = Trim(text.substr(0, sign));
    }
    TCameraPose pose;
    std::string error;
    if (geographic) {
        // Placed in the world as it is read: a view costs what a --camera
        // view does.
        TGeoPose geo;
        if (!ParseGeoPose(text, geo, error))
            path.Fail(lineNumber, error);
        if (!geoFrame)
            path.Fail(lineNumber, "a --camera-geo view needs a map with a georeference");
        if (!geoFrame->ToWorld(geo, pose, error))
            path.Fail(lineNumber, error);
    } else if (!ParsePose(text, pose, error)) {
        path.Fail(lineNumber, error);
    }
    if (path.Views.size() == cMaxPathRows)
        path.Fail(lineNumber, "more than " + std::to_string(cMaxPathRows) + " views");
    if (at) {
        path.Times.push_back({path.Views.size(), *at});
        path.LastTime = *at;
        path.LastTimeLine = lineNumber;
    }
    path.Views.push_back(pose);
}

// Every line of the file, read into the path's rows or views.
void ReadPathLines(const platform::TReadableFile& in, const TGeoFrame* geoFrame, TPathFileContents& path)
{
    std::string raw;
    raw.reserve(cMaxLineLength);
    TLineReader lines(in);
    int lineNumber = 0;
    bool kindKnown = false;
    for (TLineReader::TResult got; (got = lines.Next(raw)) != TLineReader::TResult::End;) {
        ++lineNumber;
        if (got == TLineReader::TResult::TooLong)
            path.Fail(lineNumber, "line too long");
        if (raw.find('\0') != std::string::npos)
            path.Fail(lineNumber, "not a text file");
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (!kindKnown) {
            kindKnown = true;
            if (IsRecordedHeader(line, lineNumber, path)) {
                path.Recorded = true;
                continue;
            }
        }
        if (path.Recorded)
            ReadRecordedRow(line, lineNumber, path);
        else
            ReadKeyframedView(line, lineNumber, geoFrame, path);
    }
}

// The keyframed path through the views read. It ends at --duration, or at
// the last view's own time, or cSecondsPerSegment a segment after the last
// view with a time.
std::unique_ptr<TCameraPath> MakeKeyframedPath(TPathFileContents& path, std::optional<double> duration, bool ease)
{
    const std::vector<TCameraPose>& views = path.Views;
    const std::vector<TKeyframeTime>& times = path.Times;
    const double lastTime = path.LastTime;
    const bool lastTimed = !times.empty() && times.back().View == views.size() - 1;
    const std::size_t after = views.size() - 1 - (times.empty() ? 0 : times.back().View);
    double seconds = duration.value_or(lastTimed ? lastTime
                                                 : lastTime + TKeyframedPath::cSecondsPerSegment *
                                                                  double(std::max<std::size_t>(after, 1)));
    if (duration && (lastTimed ? lastTime > *duration : !(lastTime < *duration)))
        path.Fail(path.LastTimeLine, "the view's time is not before the end of --duration");
    if (!(seconds > 0)) // one view at 0
        seconds = TKeyframedPath::cSecondsPerSegment;
    return std::make_unique<TKeyframedPath>(std::move(path.Views), seconds, ease, std::move(path.Times));
}

} // namespace

std::unique_ptr<TCameraPath> LoadCameraPath(const std::filesystem::path& file, std::optional<double> duration,
                                            bool ease, const TGeoFrame* geoFrame)
{
    // Missing, unreadable or not a regular file (a FIFO would block): one
    // line with the reason.
    const platform::TReadableFile in(file.string());
    TPathFileContents path;
    path.Name = in.Name();
    ReadPathLines(in, geoFrame, path);
    if (path.Recorded) {
        if (path.Samples.empty())
            throw platform::Exception(path.Name + ": a recorded path with no rows");
        return std::make_unique<TRecordedPath>(std::move(path.Samples));
    }
    if (path.Views.empty())
        throw platform::Exception(path.Name + ": no views in the path file");
    return MakeKeyframedPath(path, duration, ease);
}

} // namespace navigation
