// The form's views and paths: F5's saved views and the views file that
// keeps them, flying to a view, F9's recording of the flight, a path played
// on the frame clock (held above the ground, ending, looping or quitting),
// and the followed track's chase path with its moving point, its profile
// and the heads-up display's readout. Poses in the world frame (+Y up);
// times in seconds; the readout in metres where the map knows them.
#include "app/MainForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/GeoCamera.h"
#include "platform/Exception.h"
#include "platform/FileName.h"

namespace app {

namespace {
// Another path seen through: what a replay plays of a path the form keeps.
class TPathView : public navigation::TCameraPath {
public:
    // Only a reference is kept, so the path seen must outlive the view. A replay may then own and
    // destroy the view while the form's path stays as it was.
    explicit TPathView(const navigation::TCameraPath& path) : path_(path) {}
    double Duration() const override { return path_.Duration(); }
    navigation::TCameraPose PoseAt(double seconds) const override { return path_.PoseAt(seconds); }
    std::size_t CheckTimes(double from, double to, double step, double* times, std::size_t capacity) const override
    {
        return path_.CheckTimes(from, to, step, times, capacity);
    }

private:
    const navigation::TCameraPath& path_;
};

constexpr double cDegrees = 180.0 / 3.14159265358979323846;
} // namespace

// The pose goes to the list in memory, to standard output as an argument to start from, and to the
// views file. A failed append is reported and nothing more: the view stays in savedViews_ for this
// run.
void TForm1::SaveView()
{
    const navigation::TCameraPose pose = navigation::PoseOfCamera(*camera);
    savedViews_.push_back(pose);
    std::printf("--camera %s\n", navigation::FormatPose(pose).c_str());
    // Over a map that knows where it lies, the same view on the Earth.
    if (const heightdata::TMapPlacement* placement = OwnPlacement())
        if (const std::optional<navigation::TGeoPose> geo = WorldToGeoPose(*placement, pose))
            std::printf("%s %s\n", navigation::cGeoPoseOption, navigation::FormatGeoPose(*geo).c_str());
    // Flushed at once, since output to a pipe or a file would otherwise wait in the buffer.
    std::fflush(stdout);
    if (const std::string problem = keptViews_.Append(pose); !problem.empty())
        std::fprintf(stderr, "terrain-fly: %s\n", problem.c_str());
}

void TForm1::KeepViews(const std::filesystem::path& file, const std::string& mapKey)
{
    // The frame is a local, so the address handed to Open is good for the length of that call.
    const TPlacementGeoFrame geoFrame(OwnPlacement());
    if (const std::string problem = keptViews_.Open(file, mapKey, savedViews_, &geoFrame); !problem.empty())
        std::fprintf(stderr, "terrain-fly: %s\n", problem.c_str());
}

// The path's first key is where the camera stands now, so the flight starts without a jump. The
// empty name keeps PathProgress from printing an end line, and a path already playing is replaced.
void TForm1::FlyTo(const navigation::TCameraPose& pose)
{
    std::vector<navigation::TCameraPose> views{navigation::PoseOfCamera(*camera), pose};
    PlayPath(std::make_unique<navigation::TKeyframedPath>(std::move(views), 1.0), {}, false, false);
}

void TForm1::ToggleRecording()
{
    try {
        // Stopping has its own handler, so that a failure there is reported as a recording that
        // stopped. The outer handler speaks of a flight not recorded, which fits a failed start.
        if (recorder_.Recording()) {
            try {
                std::printf("%s\n", recorder_.Stop().c_str());
            } catch (const platform::Exception& e) {
                std::fprintf(stderr, "terrain-fly: recording stopped: %s\n", e.what());
            }
        } else {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            // The error_code overload does not throw when the current folder cannot be had, for
            // example once it is deleted; "." stands in for it then.
            std::error_code ec;
            std::filesystem::path folder = std::filesystem::current_path(ec);
            if (ec)
                folder = ".";
            std::printf("%s\n", recorder_.Start(folder, local).c_str());
        }
        std::fflush(stdout);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "terrain-fly: flight not recorded: %s\n", e.what());
    }
}

void TForm1::PlayPath(std::unique_ptr<navigation::TCameraPath> path, const std::string& name, bool loop, bool exitAtEnd)
{
    // This pointer aims into the object path_ owns, so it is cleared before that object is
    // replaced. FollowTrack sets it again after this call.
    followPlaying_ = nullptr;
    path_ = std::move(path);
    pathName_ = name;
    pathTime_ = 0;
    pathStarted_ = false;
    pathLoop_ = loop;
    pathExitAtEnd_ = exitAtEnd;
    forwardSpeed = 0.0f;
}

// Needs a path in path_. Each call moves the path's clock, shows the pose for it and, at the end,
// drops the path.
void TForm1::PathProgress(double deltaTime)
{
    // Written as a negated test so that NaN becomes 0 as a negative step does. The upper limit
    // keeps a long stall from skipping a stretch of the path.
    if (!(deltaTime >= 0.0))
        deltaTime = 0.0;
    else if (deltaTime > cMaxFrameSeconds)
        deltaTime = cMaxFrameSeconds;
    // The first call adds nothing: its step is time from before the path began, and the path is to
    // be seen from time 0.
    if (pathStarted_)
        pathTime_ += deltaTime;
    pathStarted_ = true;
    const double duration = path_->Duration();
    bool ended = false;
    // The remainder carries the overshoot into the next round: with a duration of 10 s, a clock at
    // 10.25 goes on at 0.25. A path of no length ends even when looping, as fmod by 0 gives NaN.
    if (pathTime_ >= duration) {
        if (pathLoop_ && duration > 0)
            pathTime_ = std::fmod(pathTime_, duration);
        else
            ended = true;
    }
    // An ended path is shown at its exact duration, so the last pose is reached whatever the
    // frame's step was.
    ShowPathPoseInFlight(*path_, ended ? duration : pathTime_);
    window_->Invalidate();
    if (ended) {
        if (!pathName_.empty()) {
            std::printf("end of path %s\n", platform::EscapedFileName(pathName_).c_str());
            std::fflush(stdout);
        }
        // Released after its last pose was shown; followPlaying_ goes with it, since it may point
        // to the object just destroyed.
        path_.reset();
        followPlaying_ = nullptr;
        if (pathExitAtEnd_)
            platform::Application().Terminate();
    }
}

navigation::TCameraPose TForm1::PathPoseAt(const navigation::TCameraPath& path, double seconds)
{
    return PathPoseOver(path, seconds, pathGround_);
}

navigation::TCameraPose TForm1::PathPoseOver(const navigation::TCameraPath& path, double seconds,
                                             const navigation::TPathGround& ground)
{
    navigation::TCameraPose pose = navigation::LiftedPoseAt(path, seconds, ground);
    if (const navigation::TFollowPath* follow = FollowOf(path)) {
        // Where the lift raised the chase camera, it looks down the more to
        // keep the moving point in the middle of the view.
        const navigation::TFollowSubject s = follow->SubjectAt(seconds);
        // The pitch is worked out anew from the lifted camera to the subject: 40 units across and
        // 30 above give atan2(30, 40), so a pitch of about -36.9 degrees. With the camera on the
        // point or straight below it, the path's own pitch stays.
        const double across = std::hypot(double(pose.X) - s.X, double(pose.Z) - s.Z);
        const double down = double(pose.Y) - s.Y;
        if (across > 0 || down > 0)
            pose.Pitch = static_cast<float>(-std::atan2(down, across) * cDegrees);
    }
    return pose;
}

void TForm1::ShowPathPose(const navigation::TCameraPath& path, double seconds)
{
    ShowPathPoseOver(path, seconds, pathGround_);
}

void TForm1::ShowPathPoseInFlight(const navigation::TCameraPath& path, double seconds)
{
    ShowPathPoseOver(path, seconds, flightPathGround_);
}

void TForm1::ShowPathPoseOver(const navigation::TCameraPath& path, double seconds,
                              const navigation::TPathGround& ground)
{
    // The camera is moved and the subject updated before UpdateHud, which reads both.
    ApplyPose(PathPoseOver(path, seconds, ground));
    if (const navigation::TFollowPath* follow = FollowOf(path)) {
        followSubject_ = follow->SubjectAt(seconds);
        followMarker_ = {true, followSubject_.X, followSubject_.Z};
    }
    UpdateHud();
}

const navigation::TFollowPath* TForm1::FollowOf(const navigation::TCameraPath& path) const
{
    // A path is known by its address: the followed path itself, or the view of it being played. A
    // stale followPlaying_ could match a later path allocated at the same address, hence the
    // clearing wherever path_ changes.
    if (followPath_ && (&path == followPath_.get() || (followPlaying_ && &path == followPlaying_)))
        return followPath_.get();
    return nullptr;
}

// Needs settings_.Follow set and the ground's heights available, for they are sampled here once
// and kept in the points.
void TForm1::FollowTrack()
{
    TFollowTrack& track = *settings_.Follow;
    // The moving point stands on the ground: each point at the height of
    // the ground under it.
    for (navigation::TFollowPoint& p : track.Points)
        p.Y = terrainRenderer->GroundHeightAt({float(p.X), 0.0f, float(p.Z), 1.0f});
    followPath_ = std::make_unique<navigation::TFollowPath>(std::move(track.Points), track.Speedup, track.Chase);
    followTimed_ = track.Timed;
    // The profile: the ground's elevation at even distances along the track.
    {
        const std::vector<navigation::TFollowPoint>& points = followPath_->Points();
        // Both the samples and the points run forward along the track, so i is not reset between
        // samples and one pass over the points serves the whole profile.
        std::size_t i = 0;
        for (std::size_t k = 0; k < cProfileSamples; ++k) {
            const double along = followPath_->Length() * double(k) / double(cProfileSamples - 1);
            while (i + 2 < points.size() && followPath_->DistanceAt(i + 1) < along)
                ++i;
            // With points at distances 0, 100 and 300, a sample at 200 has i = 1, j = 2 and f =
            // 0.5, halfway between their heights. A lone point gives j = i, and points at the same
            // distance a span of 0; f is then 0.
            const std::size_t j = std::min(i + 1, points.size() - 1);
            const double span = followPath_->DistanceAt(j) - followPath_->DistanceAt(i);
            const double f = span > 0 ? std::clamp((along - followPath_->DistanceAt(i)) / span, 0.0, 1.0) : 0.0;
            followProfile_[k] = float(MetresOfHeight(points[i].Y + f * (points[j].Y - points[i].Y)));
        }
    }
    terrainRenderer->AddDrapedLayer(&followMarkerLayer_);
    auto view = std::make_unique<TPathView>(*followPath_);
    // The address is taken before the view is moved away and stored after PlayPath, which clears
    // followPlaying_. In another order the replay would not be known as the followed track.
    const navigation::TCameraPath* playing = view.get();
    PlayPath(std::move(view), settings_.PathName, settings_.Loop, settings_.ExitAtEnd);
    followPlaying_ = playing;
    ShowPathPose(*followPath_, 0.0);
}

void TForm1::UpdateHud()
{
    hud::THudReadout& r = headUpDisplay->Readout();
    const scene::TVector4f at = camera->AbsolutePosition();
    const double groundY = terrainRenderer->GroundHeightAt(at);
    const double perMetre = WorldUnitsPerMetreHere();
    r.ElevationMetres = MetresOfHeight(groundY);
    // Both heights go through the map's conversion before they are subtracted, so the difference
    // is in metres too.
    r.HeightMetres = MetresOfHeight(double(at.y)) - r.ElevationMetres;
    const navigation::TCameraPose pose = navigation::PoseOfCamera(*camera);
    r.HeadingDegrees = pose.Heading;
    // Metres a pixel spans at the view's centre: at the followed point, or
    // where the view's centre meets level ground below a camera looking down.
    double reach = 0;
    // A camera 100 units above the ground at a pitch of -30 degrees reaches 100 / sin 30 = 200
    // units. Pitches of -5 and above are left out, as the sine nears 0 and the reach grows without
    // bound.
    if (followMarker_.Shown)
        reach = std::hypot(double(at.x) - followSubject_.X, double(at.y) - followSubject_.Y,
                           double(at.z) - followSubject_.Z);
    else if (pose.Pitch < -5.0f)
        reach = (double(at.y) - groundY) / std::sin(-double(pose.Pitch) / cDegrees);
    const double pixelsPerUnit = reach > 0 ? double(camera->FocalLength()) * (192.0 / 25.4) / reach : 0.0;
    // At 4 pixels a unit and 0.5 units a metre, a metre spans 2 pixels and the result is 0.5. A
    // reach of 0 or less, as under the ground, gives 0.
    r.MetresPerPixel = pixelsPerUnit > 0 ? 1.0 / (pixelsPerUnit * perMetre) : 0.0;
    if (followMarker_.Shown && followPath_) {
        // Units a second become metres a second, then km/h: 5 units at 0.5 units a metre are 10
        // m/s, or 36 km/h.
        r.SpeedKmh = followSubject_.Speed / perMetre * 3.6;
        r.DistanceMetres = followSubject_.Distance / perMetre;
        r.HasClock = followTimed_;
        r.ClockSeconds = followSubject_.TrackTime;
        r.Profile = followProfile_;
        r.ProfileCount = cProfileSamples;
        r.ProfileAt = followPath_->Length() > 0 ? followSubject_.Distance / followPath_->Length() : 0.0;
    } else {
        // In free flight the distance is summed from the horizontal steps between calls; the first
        // call has no earlier place to measure from.
        if (hudPlaced_)
            flownDistance_ += std::hypot(double(at.x) - lastHudX_, double(at.z) - lastHudZ_);
        r.SpeedKmh = std::fabs(double(forwardSpeed)) / perMetre * 3.6;
        r.DistanceMetres = flownDistance_ / perMetre;
        r.HasClock = false;
        r.Profile = nullptr;
        r.ProfileCount = 0;
    }
    // Kept in both branches, so that the way covered while following a track is not added in one
    // step when free flight resumes.
    lastHudX_ = at.x;
    lastHudZ_ = at.z;
    hudPlaced_ = true;
}

} // namespace app
