// terrain-film --follow end to end: a generated hike over a generated UTM
// map becomes a film as long as the track's time over the speed-up (or
// its length at --speed), an MP4 that plays, whose frames keep the moving
// point's marker in the middle of the view; a track that cannot be
// followed is one line and a status before any frame.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ReadPng.h"
#include "tools/film/tests/HikeFixture.h"

namespace {

namespace fs = std::filesystem;

class FollowFilmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tf-follow-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        dem_ = (folder_ / "dem.tif").string();
        hike::WriteDem(dem_);
        hike::WriteGpx((folder_ / "hike.gpx").string(), true);
        hike::WriteGpx((folder_ / "untimed.gpx").string(), false);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Runs terrain-film with `arguments`: its exit status; its standard
    // output and error in `out`.
    int Film(const std::vector<std::string>& arguments, std::string& out)
    {
        std::string command = std::string("'") + TF_FILM + "'";
        for (const std::string& a : arguments)
            command += " '" + a + "'";
        command += " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        out.clear();
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Frames an MP4 holds, as ffprobe counts them; -1 when it cannot.
    static int Mp4Frames(const fs::path& film)
    {
        const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                    "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 '" +
                                    film.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        pclose(pipe);
        return read ? std::atoi(line) : -1;
    }

    fs::path folder_;
    std::string dem_;
};

// The centre of the marker's fill-coloured pixels in a frame, and how many.
struct TMarkerSpot {
    int pixels = 0;
    double x = 0, y = 0;
};

TMarkerSpot FindMarker(const testpng::Picture& p)
{
    TMarkerSpot spot;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = &p.rgb[(std::size_t(y) * p.width + x) * 3];
            // The fill (1, 0.35, 0): strong red, some green, no blue.
            if (c[0] > 220 && c[1] > 50 && c[1] < 130 && c[2] < 40) {
                ++spot.pixels;
                spot.x += x;
                spot.y += y;
            }
        }
    if (spot.pixels) {
        spot.x /= spot.pixels;
        spot.y /= spot.pixels;
    }
    return spot;
}

TEST_F(FollowFilmTest, AThreeHourHikeAt600TimesIsAnEighteenSecondFilmWithItsMarkerInTheMiddle)
{
    const fs::path frames = folder_ / "frames";
    const fs::path film = folder_ / "hike.mp4";
    std::string out;
    ASSERT_EQ(Film({"--follow", (folder_ / "hike.gpx").string(), "--heightmap", dem_, "--speedup", "600", "--fps",
                    "4", "--size", "256x192", "--frames-to", frames.string(), "--out", film.string()},
                   out),
              0)
        << out;
    // 10800 s / 600 = 18 s, at 4 frames a second.
    EXPECT_NE(out.find("72 frames, 256 x 192, 4 fps, 18.000 s"), std::string::npos) << out;
    EXPECT_EQ(Mp4Frames(film), 72);
    for (int i : {1, 12, 30, 37, 50, 72}) {
        SCOPED_TRACE(i);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", i);
        const testpng::Picture p = testpng::Read((frames / name).string());
        ASSERT_TRUE(p.ok);
        const TMarkerSpot spot = FindMarker(p);
        ASSERT_GT(spot.pixels, 10);
        EXPECT_NEAR(spot.x, p.width / 2.0, p.width * 0.05);
        EXPECT_NEAR(spot.y, p.height / 2.0, p.height * 0.05);
    }
}

TEST_F(FollowFilmTest, AHikeWithoutTimesIsWalkedAtTheSpeed)
{
    // Its length in metres, from the points as they were made (the map is
    // in the same UTM metres).
    double length = 0;
    for (int i = 1; i < hike::cPoints; ++i) {
        double x0, y0, x1, y1;
        hike::PointAt(i - 1, x0, y0);
        hike::PointAt(i, x1, y1);
        length += std::hypot(x1 - x0, y1 - y0);
    }
    // 36 km/h is 10 m/s; 10 times faster, 100 m of hike a second of film.
    std::string out;
    ASSERT_EQ(Film({"--follow", (folder_ / "untimed.gpx").string(), "--heightmap", dem_, "--speed", "36", "--speedup",
                    "10", "--fps", "2", "--size", "128x96", "--frames-to", (folder_ / "frames").string()},
                   out),
              0)
        << out;
    const int frames = int(std::lround(length / 100.0 * 2));
    EXPECT_NE(out.find(std::to_string(frames) + " frames, 128 x 96, 2 fps"), std::string::npos)
        << out << " (expected " << frames << " frames)";
}

TEST_F(FollowFilmTest, ATrackThatCannotBeFollowedIsOneLineAndAStatus)
{
    const std::string gpx = (folder_ / "hike.gpx").string();
    // A track 150 km north-east of the 4.8 km map (near 45.2 N, 9.0 E).
    std::ofstream(folder_ / "away.gpx")
        << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
           "<trk><trkseg><trkpt lat=\"46.5\" lon=\"11.5\"/><trkpt lat=\"46.6\" lon=\"11.6\"/></trkseg></trk></gpx>\n";
    std::ofstream(folder_ / "places.gpx")
        << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
           "<wpt lat=\"45.1\" lon=\"9.0\"><name>hut</name></wpt></gpx>\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const std::string at = folder_.string() + "/";
    const Case cases[] = {
        {"the built-in map", {"--follow", gpx, "--out", "x.mp4"}, 1,
         "terrain-film: " + gpx + ": the map flown over does not say where it lies"},
        {"wholly outside the map", {"--follow", at + "away.gpx", "--heightmap", dem_, "--out", "x.mp4"}, 1,
         "terrain-film: " + at + "away.gpx: the track lies wholly outside the map"},
        {"only places", {"--follow", at + "places.gpx", "--heightmap", dem_, "--out", "x.mp4"}, 1,
         "terrain-film: " + at + "places.gpx: no track or route"},
        {"a path and a track", {at + "views.txt", "--follow", gpx, "--out", "x.mp4"}, 2,
         "terrain-film: a path file and --follow exclude each other"},
        {"a speed-up without a track", {at + "views.txt", "--speedup", "60", "--out", "x.mp4"}, 2,
         "terrain-film: '--speedup' needs --follow"},
        {"a chase of one number", {"--follow", gpx, "--chase", "60", "--out", "x.mp4"}, 2,
         "terrain-film: bad chase '60'"},
        {"no speed-up", {"--follow", gpx, "--speedup", "0", "--out", "x.mp4"}, 2, "terrain-film: bad speed-up '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(Film(c.arguments, out), c.status);
        EXPECT_TRUE(out.starts_with(c.says)) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.status == 2 ? 2 : 1) << out;
        EXPECT_FALSE(fs::exists("x.mp4"));
    }
}

} // namespace
