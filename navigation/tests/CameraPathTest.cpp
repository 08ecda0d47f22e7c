// Camera poses, recorded and keyframed paths, their files and the recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "navigation/CameraPath.h"
#include "navigation/CameraPose.h"
#include "navigation/PathRecorder.h"
#include "platform/Exception.h"

using navigation::TCameraPose;

namespace {

// Heading goes through HeadingDifference and not a plain subtraction, so 359.9999 and 0 count as
// close. The one tolerance serves both the position units and the degrees.
void ExpectNearPose(const TCameraPose& a, const TCameraPose& b, double tolerance = 1e-3)
{
    EXPECT_NEAR(a.X, b.X, tolerance);
    EXPECT_NEAR(a.Y, b.Y, tolerance);
    EXPECT_NEAR(a.Z, b.Z, tolerance);
    EXPECT_NEAR(navigation::HeadingDifference(a.Heading, b.Heading), 0.0, tolerance);
    EXPECT_NEAR(a.Pitch, b.Pitch, tolerance);
}

// Casting the first operand makes each subtraction run in double, so the differences are not
// rounded to float before hypot squares them.
double Distance(const TCameraPose& a, const TCameraPose& b)
{
    return std::hypot(double(a.X) - b.X, double(a.Y) - b.Y, double(a.Z) - b.Z);
}

// A folder for one test's files, removed with the object. The process id and the running test's
// name keep simultaneous runs apart. It has to be created inside a test body, because
// current_test_info() is null while no test runs.
class TempFolder {
public:
    TempFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("tf-paths-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        // With an error_code, remove_all reports a failure there and does not throw. An exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the path is returned. Binary mode keeps "\r\n" and zero bytes as
        // given. An existing file of that name is overwritten.
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

// ---- poses ----

TEST(CameraPoseTest, HeadingAndPitchTurnTheCameraAsDocumented)
{
    struct Case {
        const char* name;
        TCameraPose pose;
        scene::TVector4f direction;
    };
    // Poses list X, Y, Z, heading, pitch. At pitch 90 the heading of 30 has no effect on the
    // direction; at pitch -45 the unit vector splits evenly into sin 45 = cos 45 = 0.7071 down and
    // ahead.
    const Case cases[] = {
        {"start direction", {0, 0, 0, 0, 0}, {0, 0, -1, 0}},
        {"heading 90 looks along +X", {0, 0, 0, 90, 0}, {1, 0, 0, 0}},
        {"heading 180 looks along +Z", {0, 0, 0, 180, 0}, {0, 0, 1, 0}},
        {"pitch 90 looks up", {0, 0, 0, 30, 90}, {0, 1, 0, 0}},
        {"pitch -45 looks down ahead", {0, 0, 0, 0, -45}, {0, -0.70710678f, -0.70710678f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::TVector4f d, u;
        navigation::PoseVectors(c.pose, d, u);
        EXPECT_NEAR(d.x, c.direction.x, 1e-6);
        EXPECT_NEAR(d.y, c.direction.y, 1e-6);
        EXPECT_NEAR(d.z, c.direction.z, 1e-6);
        // Up: unit length, square to the direction, and never upside down.
        EXPECT_NEAR(d.x * u.x + d.y * u.y + d.z * u.z, 0.0, 1e-6);
        EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z, 1.0, 1e-6);
        // At pitch 90 the up vector lies level, so its y is zero apart from rounding; the small
        // negative bound allows for that.
        EXPECT_GE(u.y, -1e-6);
    }
}

TEST(CameraPoseTest, PoseOfACameraComesBackFromApplyingIt)
{
    const TCameraPose poses[] = {
        {1000.5f, 812.25f, -3300.125f, 0.0f, 0.0f},
        {-5.0f, 1.5f, 7.0f, 359.5f, -12.0f},
        {0.0f, 0.0f, 0.0f, 123.456f, 89.0f},
        {3.0f, 4.0f, 5.0f, 271.0f, 90.0f},  // straight up: heading kept through the up vector
        {3.0f, 4.0f, 5.0f, 45.0f, -90.0f},  // straight down
    };
    for (const TCameraPose& pose : poses) {
        SCOPED_TRACE(navigation::FormatPose(pose));
        scene::TGLBaseSceneObject camera;
        navigation::ApplyPose(pose, camera);
        const TCameraPose back = navigation::PoseOfCamera(camera);
        ExpectNearPose(back, pose, 2e-3);
        // ExpectNearPose compares headings around the circle and would accept 360 for 0 or -0.5
        // for 359.5. These two checks pin the range to 0 up to, but not including, 360.
        EXPECT_GE(back.Heading, 0.0f);
        EXPECT_LT(back.Heading, 360.0f);
    }
}

TEST(CameraPoseTest, TextReadsBackToTheSameFloats)
{
    // Values that lose digits easily: 0.1 has no exact binary form, -1234567.9f is stored as
    // -1234567.875, and 359.99997f is the last float below 360. The comparison further down is
    // exact, since a tolerance would hide a missing digit.
    const TCameraPose pose{0.1f, -1234567.9f, 3.4e-5f, 359.99997f, -89.123456f};
    const std::string text = navigation::FormatPose(pose);
    TCameraPose back;
    std::string error;
    ASSERT_TRUE(navigation::ParsePose(text, back, error)) << error;
    EXPECT_EQ(back, pose) << text;
    EXPECT_EQ(navigation::FormatPose({1, 2, 3, 90, 0}), "1,2,3,90,0");
    // Negative zero equals zero, so comparing poses could not reveal a "-0" in the text; comparing
    // the strings does.
    EXPECT_EQ(navigation::FormatPose({-0.0f, 0, 0, 0, 0}), "0,0,0,0,0");
}

TEST(CameraPoseTest, BadTextIsRefusedWithAReason)
{
    struct Case {
        const char* text;
        const char* error; // start of the message
    };
    // Commas decide the number of values: the trailing one in "1,2,3,4,5," starts a sixth, while
    // an empty text is one bad value and not a wrong count. 1e39 is beyond the largest float,
    // about 3.4e38, and must be refused, not turned into infinity.
    const Case cases[] = {
        {"1,2,3,4", "a camera pose has 5 values (X,Y,Z,HEADING,PITCH), not 4"},
        {"1,2,3,4,5,6", "a camera pose has 5 values (X,Y,Z,HEADING,PITCH), not more"},
        {"", "bad camera value ''"},
        {"1,,3,4,5", "bad camera value ''"},
        {"1,2,3,4,5,", "a camera pose has 5 values (X,Y,Z,HEADING,PITCH), not more"},
        {" 1,2,3,4,5", "bad camera value ' 1'"},
        {"+1,2,3,4,5", "bad camera value '+1'"},
        {"0x10,2,3,4,5", "bad camera value '0x10'"},
        {"1,2,3,nan,5", "bad camera value 'nan'"},
        {"1,2,3,inf,5", "bad camera value 'inf'"},
        {"1e39,2,3,4,5", "bad camera value '1e39'"},
        {"1,2,3,4,90.5", "camera pitch out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled with 9s so that a partial result shows: "1,2,3,4" holds four good numbers before
        // the parse fails, and none of them may reach the pose.
        TCameraPose pose{9, 9, 9, 9, 9};
        std::string error;
        EXPECT_FALSE(navigation::ParsePose(c.text, pose, error));
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        EXPECT_EQ(pose, (TCameraPose{9, 9, 9, 9, 9})) << "changed on failure";
    }
}

// ---- recorded paths ----

TEST(RecordedPathTest, GivesTheRecordedPosesAtTheRecordedTimesAndLinearBetween)
{
    // Row times may repeat but not go back. The two rows at 0.5 form an interval of zero length,
    // where interpolating by a division would give NaN and fail the exact comparison below.
    const navigation::TRecordedPath path({
        {0.0, {0, 10, 0, 350, 0}},
        {0.5, {100, 10, 0, 10, 10}},
        {0.5, {100, 10, 0, 10, 10}}, // a frame of no time
        {1.25, {100, 30, -50, 20, -10}},
    });
    EXPECT_DOUBLE_EQ(path.Duration(), 1.25);
    for (const navigation::TPathSample& s : path.Samples())
        EXPECT_EQ(path.PoseAt(s.Time), s.Pose) << s.Time;
    // Half way between the first two rows: the heading went through north.
    const TCameraPose mid = path.PoseAt(0.25);
    // Position and pitch are plain means, (0 + 100) / 2 = 50 and (0 + 10) / 2 = 5. The heading
    // covers 20 degrees from 350 to 10, so half way is 0; averaging the two numbers would give
    // 180.
    ExpectNearPose(mid, {50, 10, 0, 0, 5});
    EXPECT_LT(mid.Heading < 180 ? mid.Heading : 360 - mid.Heading, 1e-3);
    // Before the start and after the end: the end poses.
    EXPECT_EQ(path.PoseAt(-1), path.Samples().front().Pose);
    EXPECT_EQ(path.PoseAt(99), path.Samples().back().Pose);
}

// ---- keyframed paths ----

TEST(KeyframedPathTest, PassesThroughTheViewsAtConstantSpeed)
{
    // Unevenly spaced views: a uniform spline would speed up and slow down.
    const std::vector<TCameraPose> views{
        {0, 100, 0, 0, 0}, {100, 120, -100, 45, -10}, {120, 120, -1000, 90, 0}, {-500, 200, -1200, 170, 5}};
    // The second argument is the duration of the whole path in seconds. The views lie about 143,
    // 900 and 656 units apart, so equal time for each leg would make the speed differ more than
    // sixfold.
    const navigation::TKeyframedPath path(views, 12.0);
    EXPECT_EQ(path.PoseAt(0), views.front());
    EXPECT_EQ(path.PoseAt(12.0), views.back());
    EXPECT_EQ(path.PoseAt(50.0), views.back());

    const int steps = 600;
    double shortest = 1e30, longest = 0, biggestTurn = 0;
    TCameraPose previous = path.PoseAt(0);
    // For each view, the smallest distance to a sampled position so far. The samples need not fall
    // exactly on the inner views, so a near pass is what can be tested.
    std::vector<double> closest(views.size(), 1e30);
    for (int i = 1; i <= steps; ++i) {
        // The time is worked out from i and not summed up, so rounding does not build up and the
        // last step lands on 12.0 exactly.
        const TCameraPose p = path.PoseAt(12.0 * i / steps);
        const double step = Distance(previous, p);
        shortest = std::min(shortest, step);
        longest = std::max(longest, step);
        // The first leg is about 143 of some 1700 units, roughly 50 of the 600 steps, so its 45
        // degrees come to nearly 1 degree a step. The limit of 3 below leaves room for that but
        // not for a jump at a view.
        biggestTurn = std::max(biggestTurn, double(std::abs(navigation::HeadingDifference(previous.Heading, p.Heading))));
        for (std::size_t v = 0; v < views.size(); ++v)
            closest[v] = std::min(closest[v], Distance(p, views[v]));
        previous = p;
    }
    // At constant speed the samples, equally spaced in time, are equally far apart, so the ratio
    // is close to 1. The 3 percent covers chords that cut the curve a little short.
    EXPECT_NEAR(shortest / longest, 1.0, 0.03) << shortest << " .. " << longest;
    // With nearly equal steps, one step times their number approximates the arc length, which ties
    // Length() to the distance really flown.
    EXPECT_NEAR(path.Length(), longest * steps, path.Length() * 0.03);
    // Every view is passed (within one step of the sampling).
    for (std::size_t v = 0; v < views.size(); ++v)
        EXPECT_LT(closest[v], longest) << "view " << v;
    // 170 degrees of heading over 600 steps: no step turns sharply.
    EXPECT_LT(biggestTurn, 3.0);
}

TEST(KeyframedPathTest, HeadingsTurnTheShortWayAndBunchedViewsMakeNoLoops)
{
    // The three middle views lie within 0.001 units of each other while the heading goes from 10
    // to 30, and the fourth steps back to where the second was. Spacing this small strains
    // divisions by the distance between views.
    const std::vector<TCameraPose> views{
        {0, 10, 0, 350, 0}, {1000, 10, 0, 10, 0}, {1000.001f, 10, 0, 30, 0}, {1000, 10, 0, 30, 0}, {2000, 10, 0, 40, 0}};
    const navigation::TKeyframedPath path(views, 10.0);
    double minX = 0, maxX = 0;
    TCameraPose previous = path.PoseAt(0);
    for (int i = 1; i <= 1000; ++i) {
        const TCameraPose p = path.PoseAt(10.0 * i / 1000);
        // ASSERT ends the test at the first value that is not finite; otherwise every later step
        // would report the same trouble.
        ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Heading)) << i;
        // Never through south: 350 to 10 goes by 0.
        EXPECT_TRUE(p.Heading > 300 || p.Heading < 60) << p.Heading;
        // A step covers about 2 units and the bunch only about 0.002, so a heading tied strictly
        // to the distance would turn the 20 degrees within one step. The limit of 5 requires the
        // turn to be spread out.
        EXPECT_LT(std::abs(navigation::HeadingDifference(previous.Heading, p.Heading)), 5.0) << i;
        minX = std::min<double>(minX, p.X);
        maxX = std::max<double>(maxX, p.X);
        previous = p;
    }
    // Along a straight line the centripetal spline does not overshoot.
    EXPECT_GT(minX, -1.0);
    EXPECT_LT(maxX, 2001.0);
}

// The path has no length here, so distance flown cannot set the pace and time has to: half of the
// 2 seconds gives half of the 90 degrees. A single view holds its pose at the time asked.
TEST(KeyframedPathTest, ViewsAllAtOnePlaceTurnEvenlyInTime)
{
    const navigation::TKeyframedPath path({{5, 5, 5, 0, 0}, {5, 5, 5, 90, 0}}, 2.0);
    EXPECT_EQ(path.PoseAt(0).Heading, 0.0f);
    EXPECT_NEAR(path.PoseAt(1.0).Heading, 45.0, 1e-3);
    EXPECT_EQ(path.PoseAt(2.0).Heading, 90.0f);
    const navigation::TKeyframedPath single({{1, 2, 3, 4, 5}}, 1.0);
    EXPECT_EQ(single.PoseAt(0.5), (TCameraPose{1, 2, 3, 4, 5}));
}

// Speed (world units per second) of `path` over [t, t + h].
double SpeedAt(const navigation::TCameraPath& path, double t, double h)
{
    return Distance(path.PoseAt(t), path.PoseAt(t + h)) / h;
}

TEST(KeyframedPathTest, EasedPathsStartAndStopAtRestAndKeepTheirMiddle)
{
    struct Case {
        const char* name;
        std::vector<TCameraPose> views;
        std::vector<navigation::TKeyframeTime> times;
        double middleFrom, middleTo; // seconds between the second view and the last but one
    };
    const Case cases[] = {
        // Views 100 units apart on a line: each segment takes a third.
        {"constant speed", {{0, 10, 0, 90, 0}, {100, 10, 0, 90, 0}, {200, 10, 0, 90, 0}, {300, 10, 0, 90, 0}}, {}, 7.0,
         13.0},
        // The first segment flown slowly, the second fast, on a curve: the
        // eased first segment meets the second's speed at the second view.
        {"own times",
         {{0, 100, 0, 0, 0}, {300, 120, -100, 45, -10}, {320, 120, -1000, 90, 0}, {-500, 200, -1200, 170, 5}},
         {{1, 8.0}, {2, 10.0}},
         8.0,
         10.0},
        {"one segment", {{0, 10, 0, 0, 0}, {100, 10, -50, 30, 0}}, {}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const navigation::TKeyframedPath plain(c.views, 20.0, false, c.times);
        const navigation::TKeyframedPath eased(c.views, 20.0, true, c.times);
        EXPECT_EQ(eased.PoseAt(0), c.views.front());
        EXPECT_EQ(eased.PoseAt(20.0), c.views.back());
        for (const navigation::TKeyframeTime& at : c.times)
            EXPECT_EQ(eased.PoseAt(at.Seconds), c.views[at.View]);
        const double h = 1e-4;
        const double cruise = SpeedAt(plain, 0, h);
        ASSERT_GT(cruise, 1.0);
        // From standing and to standing.
        EXPECT_LT(SpeedAt(eased, 0, h), cruise * 1e-3);
        EXPECT_LT(SpeedAt(eased, 20.0 - h, h), SpeedAt(plain, 20.0 - h, h) * 1e-3);
        // The speed changes smoothly: no jump from one moment to the next.
        std::vector<double> speeds;
        for (double t = 0; t < 19.99; t += 0.01)
            speeds.push_back(SpeedAt(eased, t, h));
        const double fastest = *std::max_element(speeds.begin(), speeds.end());
        EXPECT_GT(fastest, cruise * 0.99);
        for (std::size_t i = 1; i < speeds.size(); ++i)
            ASSERT_NEAR(speeds[i], speeds[i - 1], fastest * 0.03) << "at " << 0.01 * double(i) << " s";
        // In between, where the path is not eased, the same poses.
        for (double t = c.middleFrom; t <= c.middleTo; t += 0.25)
            EXPECT_EQ(eased.PoseAt(t), plain.PoseAt(t)) << t;
    }
}

TEST(KeyframedPathTest, AViewWithItsOwnTimeIsThereThen)
{
    TempFolder folder;
    // Straight along x: 10 units to the second view by 2 s, 10 more by
    // 10 s, then an untimed view 3 s later; the last view's own time would
    // end the path at once.
    const auto path = navigation::LoadCameraPath(
        folder.Write("timed.txt", "1,0,0,90,0\n--camera 11,0,0,90,0 @2\n21,0,0,90,0@10\n31,0,0,90,0\n"));
    EXPECT_DOUBLE_EQ(path->Duration(), 13.0);
    EXPECT_EQ(path->PoseAt(2.0), (TCameraPose{11, 0, 0, 90, 0}));
    EXPECT_EQ(path->PoseAt(10.0), (TCameraPose{21, 0, 0, 90, 0}));
    EXPECT_NEAR(path->PoseAt(1.0).X, 6.0, 0.05);
    EXPECT_NEAR(path->PoseAt(6.0).X, 16.0, 0.05);
    EXPECT_NEAR(path->PoseAt(11.5).X, 26.0, 0.05);
    // A first view with a time waits there until then; a last one with a
    // time waits there until --duration.
    const auto waits = navigation::LoadCameraPath(folder.Write("waits.txt", "1,0,0,90,0 @1\n11,0,0,90,0 @3\n"), 5.0);
    EXPECT_DOUBLE_EQ(waits->Duration(), 5.0);
    EXPECT_EQ(waits->PoseAt(0.5), (TCameraPose{1, 0, 0, 90, 0}));
    EXPECT_NEAR(waits->PoseAt(2.0).X, 6.0, 0.05);
    EXPECT_EQ(waits->PoseAt(4.0), (TCameraPose{11, 0, 0, 90, 0}));
    EXPECT_DOUBLE_EQ(navigation::LoadCameraPath(folder.Path() / "waits.txt")->Duration(), 3.0);
    // A view's time that leaves no room before --duration is refused.
    EXPECT_THROW(navigation::LoadCameraPath(folder.Path() / "timed.txt", 10.0), platform::Exception);
}

// ---- files ----

TEST(CameraPathFileTest, ReadsBothKindsOfFile)
{
    TempFolder folder;
    // Rows end in "\r\n" here, so a carriage return must not become part of the pitch.
    const auto recorded = navigation::LoadCameraPath(
        folder.Write("flight.csv", "time,x,y,z,heading,pitch\r\n0.000000,1,2,3,4,5\r\n0.5,6,7,8,9,10\r\n"));
    // The cast gives null for the other kind of path. The contents choose the kind: in the next
    // test one file name, without an extension, yields errors of both kinds.
    ASSERT_NE(dynamic_cast<navigation::TRecordedPath*>(recorded.get()), nullptr);
    EXPECT_DOUBLE_EQ(recorded->Duration(), 0.5);
    EXPECT_EQ(recorded->PoseAt(0.5), (TCameraPose{6, 7, 8, 9, 10}));

    // Views as F5 prints them, with comments and blank lines between.
    const auto views = navigation::LoadCameraPath(
        folder.Write("views.txt", "# a tour\n--camera 0,10,0,0,0\n\n--camera=100,10,0,90,0\n  200,10,0,180,0\n"));
    ASSERT_NE(dynamic_cast<navigation::TKeyframedPath*>(views.get()), nullptr);
    // Three views make two segments, and with no duration given each lasts cSecondsPerSegment. The
    // file mixes "--camera ", "--camera=" and a bare indented view; all three must count for this
    // to hold.
    EXPECT_DOUBLE_EQ(views->Duration(), 2 * navigation::TKeyframedPath::cSecondsPerSegment);
    EXPECT_EQ(views->PoseAt(99), (TCameraPose{200, 10, 0, 180, 0}));
    EXPECT_DOUBLE_EQ(navigation::LoadCameraPath(folder.Path() / "views.txt", 7.5)->Duration(), 7.5);
}

TEST(CameraPathFileTest, BadFilesAreOneLineNamingTheFileAndTheLine)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string text;
        const char* error; // after "<file>: "
    };
    const Case cases[] = {
        {"empty", "", "no views in the path file"},
        {"only a header", "time,x,y,z,heading,pitch\n", "a recorded path with no rows"},
        {"wrong header", "time,x,y,z\n0,1,2,3\n", "line 1: expected the header 'time,x,y,z,heading,pitch'"},
        {"short row", "time,x,y,z,heading,pitch\n0,1,2,3,4,5\n1,2,3\n", "line 3: a camera pose has 5 values"},
        {"time back", "time,x,y,z,heading,pitch\n1,1,2,3,4,5\n0.5,1,2,3,4,5\n", "line 3: time goes back"},
        // A film of it would have more frames than an int counts.
        {"time past a day", "time,x,y,z,heading,pitch\n0,1,2,3,4,5\n72000000,1,2,3,4,5\n",
         "line 3: time past 86400 seconds (a day)"},
        {"negative time", "time,x,y,z,heading,pitch\n-1,1,2,3,4,5\n", "line 2: expected a time of 0 or more"},
        {"bad view", "1,2,3,4,5\n1,2,3,4\n", "line 2: a camera pose has 5 values"},
        {"binary", std::string("1,2,3,4,5\n\0\x01\x02", 13), "line 2: not a text file"},
        {"endless line", std::string(5000, '1'), "line 1: line too long"},
        {"view time not a number", "1,2,3,4,5\n1,2,3,4,5 @soon\n", "line 2: expected a time of 0 or more seconds after '@'"},
        {"view time negative", "1,2,3,4,5 @-1\n", "line 1: expected a time of 0 or more seconds after '@'"},
        {"view time back", "1,2,3,4,5 @4\n6,2,3,4,5 @4\n", "line 2: a view's time must come after the view before's"},
        {"view time at the untimed start", "1,2,3,4,5\n6,2,3,4,5 @0\n", "line 2: a view's time must come after"},
        {"view time past a day", "1,2,3,4,5\n6,2,3,4,5 @90000\n", "line 2: time past 86400 seconds (a day)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.Write("bad", c.text);
        try {
            navigation::LoadCameraPath(file);
            ADD_FAILURE() << "read";
        } catch (const platform::Exception& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with(file.string() + ": " + c.error)) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

// The message LoadCameraPath gives for `file`, or "read".
std::string PathRefusal(const std::filesystem::path& file)
{
    try {
        navigation::LoadCameraPath(file);
        return "read";
    } catch (const platform::Exception& e) {
        return e.what();
    }
}

TEST(CameraPathFileTest, AFileThatCannotBeReadSaysWhyAndNothingBlocks)
{
    TempFolder folder;
    const std::filesystem::path fifo = folder.Path() / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = folder.Path().string();
    const struct {
        std::filesystem::path file;
        std::string says;
    } cases[] = {
        {folder.Path() / "missing.csv", dir + "/missing.csv: cannot open (No such file or directory)"},
        // Opened the plain way, a FIFO without a writer waits for one for ever.
        {fifo, dir + "/fifo.csv: not a regular file (a FIFO)"},
        {folder.Path(), dir + ": not a regular file (a folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(PathRefusal(c.file), c.says);
    }

    // A file this user may not read. Root reads anything, so a child
    // process of another user tries it then.
    const auto locked = folder.Write("locked.csv", "1,2,3,4,5\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const std::string message = PathRefusal(locked);
        const bool written = ::write(pipeEnds[1], message.data(), message.size()) == ssize_t(message.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeEnds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, std::size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(message, locked.string() + ": cannot open (Permission denied)");
}

TEST(CameraPathFileTest, RowsAndViewsPastTheMostAreRefusedWithTheCount)
{
    TempFolder folder;
    std::string views, rows = std::string(navigation::cRecordedPathHeader) + "\n";
    for (std::size_t i = 0; i <= navigation::cMaxPathRows; ++i) {
        views += "0,0,0,0,0\n";
        rows += "0,0,0,0,0,0\n";
    }
    const auto viewsFile = folder.Write("views.txt", views);
    const auto rowsFile = folder.Write("rows.csv", rows);
    const std::string most = std::to_string(navigation::cMaxPathRows);
    EXPECT_EQ(PathRefusal(viewsFile), viewsFile.string() + ": line " + std::to_string(navigation::cMaxPathRows + 1) +
                                          ": more than " + most + " views");
    EXPECT_EQ(PathRefusal(rowsFile), rowsFile.string() + ": line " + std::to_string(navigation::cMaxPathRows + 2) +
                                         ": more than " + most + " rows");
}

TEST(CameraPathFileTest, AViewCostsAFewDozenBytes)
{
    // Views along a line, each a little further: a file of views of a
    // hundred thousand lines.
    TempFolder folder;
    constexpr int cViews = 100000;
    std::string text;
    for (int i = 0; i < cViews; ++i)
        text += std::to_string(i * 10) + ",100," + std::to_string(-i * 5) + "," + std::to_string(i % 360) + ",0\n";
    const auto file = folder.Write("many.txt", text);
    text.clear();
    text.shrink_to_fit();
    // Heap bytes in use, large blocks (mapped on their own) included.
    auto inUse = [] {
        const struct mallinfo2 m = ::mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t before = inUse();
    const auto path = navigation::LoadCameraPath(file);
    const std::size_t held = inUse() - before;
    // A pose and its spline point, heading and distance: about 60 bytes.
    EXPECT_LT(double(held) / cViews, 128.0) << held << " bytes";
    EXPECT_EQ(path->PoseAt(path->Duration()).X, float((cViews - 1) * 10));
}

// ---- recording ----

TEST(PathRecorderTest, RecordsARowAFrameThatReadsBackAsTheSamePath)
{
    TempFolder folder;
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 126 and 11 stand for December 2026, as
    // in the file names below.
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 16;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    // A file of that name exists already: it is left alone.
    folder.Write("terrain-fly-path-2026-12-16-09-05-07.csv", "mine");
    navigation::TPathRecorder recorder;
    const std::filesystem::path file = recorder.Start(folder.Path(), when);
    EXPECT_EQ(file.filename(), "terrain-fly-path-2026-12-16-09-05-07-2.csv");
    EXPECT_TRUE(recorder.Recording());
    // Pairs of frame time and pose. The first 0.7 is dropped, so the rows lie at 0, 0.016 and
    // 0.016 + 0.033 = 0.049 seconds.
    const std::vector<std::pair<double, TCameraPose>> frames{
        {0.7, {1.5f, 2, 3, 4, 5}}, {0.016, {1.75f, 2, 3, 5, 5}}, {0.033, {0.1f, 200.3f, -7e6f, 359.9f, -89.5f}}};
    for (const auto& [delta, pose] : frames)
        recorder.Record(delta, pose);
    // Stop closes the file, which flushes the buffered rows; the file must not be read back before
    // this.
    EXPECT_EQ(recorder.Stop(), file);
    EXPECT_FALSE(recorder.Recording());

    std::ifstream mine(folder.Path() / "terrain-fly-path-2026-12-16-09-05-07.csv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
    const auto path = navigation::LoadCameraPath(file);
    const auto* recorded = dynamic_cast<navigation::TRecordedPath*>(path.get());
    ASSERT_NE(recorded, nullptr);
    // An ASSERT, because the lines below index the samples and must not run on a shorter list.
    ASSERT_EQ(recorded->Samples().size(), 3u);
    // The first row is at 0 whatever the frame before it lasted.
    EXPECT_EQ(recorded->Samples()[0].Time, 0.0);
    EXPECT_NEAR(recorded->Samples()[2].Time, 0.049, 1e-6);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(recorded->Samples()[i].Pose, frames[i].second) << i;
}

TEST(PathRecorderTest, AFullDiskLeavesTheRecordingWholeUpToItsLastWholeRow)
{
    // No file of this process may pass 1,000 bytes (its signal ignored, a
    // write past it fails as on a full disk): the rows go out in one
    // buffer of several kilobytes, so the disk takes a cut-off row.
    TempFolder folder;
    navigation::TPathRecorder recorder;
    const std::filesystem::path file = recorder.Start(folder.Path(), std::tm{});
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit small{1000, before.rlim_max};
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int rows = 0;
    for (; rows < 1000; ++rows)
        if (!recorder.Record(0.02, TCameraPose{float(rows), 2.5f, -3.25f, 4, 5}))
            break;
    std::string message;
    try {
        recorder.Stop();
    } catch (const platform::Exception& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_LT(rows, 1000) << "the recording went on after the disk was full";
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(message, "cannot write " + file.string() + ": File too large; the recording is kept up to its last whole row");

    // What is left reads back: whole rows, each the pose recorded.
    const auto path = navigation::LoadCameraPath(file);
    const auto* recorded = dynamic_cast<navigation::TRecordedPath*>(path.get());
    ASSERT_NE(recorded, nullptr);
    EXPECT_GT(recorded->Samples().size(), 5u);
    for (std::size_t i = 0; i < recorded->Samples().size(); ++i)
        EXPECT_EQ(recorded->Samples()[i].Pose, (TCameraPose{float(i), 2.5f, -3.25f, 4, 5})) << i;
}

TEST(PathRecorderTest, ARecordingStopsWhereAPathFileEndsSoThatItReplays)
{
    // Frames of a day each (a program left paused): the third row would
    // pass a day and could not be replayed.
    TempFolder folder;
    navigation::TPathRecorder recorder;
    const std::filesystem::path file = recorder.Start(folder.Path(), std::tm{});
    EXPECT_TRUE(recorder.Record(0, {1, 2, 3, 4, 5}));
    EXPECT_TRUE(recorder.Record(navigation::cMaxPathSeconds, {2, 2, 3, 4, 5}));
    EXPECT_FALSE(recorder.Record(0.5, {3, 2, 3, 4, 5}));
    EXPECT_FALSE(recorder.Record(0, {4, 2, 3, 4, 5}));
    std::string message;
    try {
        recorder.Stop();
    } catch (const platform::Exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, file.string() + ": the recording stopped at the most a path file holds (1000000 rows, "
                                       "86400 s); every row is kept");
    const auto path = navigation::LoadCameraPath(file);
    EXPECT_EQ(path->Duration(), navigation::cMaxPathSeconds);
    EXPECT_EQ(path->PoseAt(path->Duration()), (TCameraPose{2, 2, 3, 4, 5}));
}

TEST(PathRecorderTest, AFolderThatCannotBeWrittenIsOneLine)
{
    TempFolder folder;
    navigation::TPathRecorder recorder;
    try {
        // The parent folders do not exist and Start does not create them, so opening the file
        // fails.
        recorder.Start(folder.Path() / "no" / "such" / "folder", std::tm{});
        ADD_FAILURE() << "started";
    } catch (const platform::Exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("cannot create ")) << e.what();
    }
    // A failed Start must leave the file handle null, since that is what Recording() reports.
    EXPECT_FALSE(recorder.Recording());
}

} // namespace

// A short segment (two views at one place, turning) beside a very long one
// (2.2e26 units away): the spline's knots keep the short segment's length,
// so every pose along the path stays finite (a division by zero made NaNs).
TEST(KeyframedPathTest, AShortSegmentBesideAVeryLongOneStaysFinite)
{
    const navigation::TKeyframedPath path(
        {{0, 2.2e26f, 0, 90, 0}, {200, 10, 0, 180, 0}, {200, 10, 0, 270, 0}}, 9.0);
    for (int i = 0; i <= 90; ++i) {
        const navigation::TCameraPose p = path.PoseAt(i * 0.1);
        ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z) && std::isfinite(p.Heading) &&
                    std::isfinite(p.Pitch))
            << "at " << i * 0.1 << " s";
    }
}
