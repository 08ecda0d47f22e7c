// End-to-end: flights over ground from a server. nginx on 127.0.0.1
// (LocalHttpServer.h) serves a generated COG DEM with an RGB COG drawn on
// it, a folder of XYZ imagery tiles and a folder of Terrarium elevation
// tiles; the real program flies over each under Xvfb: frames are drawn, the
// data shows (the imagery's colour, the relief where flat ground would be),
// Escape ends it with status 0 and nothing else is said. Faults: the server
// stopped mid-flight, and a server that accepts and then sends nothing (our
// own, StallingServer.h), are one line naming the URL while the frames go
// on, and Escape ends the program while a request hangs.
// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) would break it.
#include "ProgramFixture.h"

#include <gdal.h>
#include <gdal_utils.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "heightdata/tests/GdalRasterWriters.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/StallingServer.h"
#include "tests/support/WebMercatorTiles.h"

using namespace e2e;

namespace {

using webtiles::cHalfWorld;
using webtiles::PixelMetres;
using webtiles::TileLatitude;
using webtiles::TileLongitude;
using webtiles::WriteTile;
// The tiles flown over: columns cX .. cX + 1 of row cY at zoom cZoom.
constexpr int cZoom = 10, cX = 533, cY = 360;
const Rgb cMagenta{255, 0, 255};

// Rolling hills, metres: a few hundred metres over kilometres.
double Hills(double u, double v) { return 1200 + 500 * std::sin(u * 9) * std::cos(v * 7) + 150 * std::sin((u + v) * 31); }

// A GeoTIFF written through GDAL, then made a COG with 256-sample blocks.
void WriteCog(const std::string& path, const gdaltest::TRasterRecipe& recipe)
{
    const std::string plain = path + ".plain.tif";
    gdaltest::WriteRaster(plain, recipe);
    GDALDatasetH in = GDALOpen(plain.c_str(), GA_ReadOnly);
    ASSERT_NE(in, nullptr);
    char* args[] = {const_cast<char*>("-of"), const_cast<char*>("COG"), const_cast<char*>("-co"),
                    const_cast<char*>("BLOCKSIZE=256"), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
    GDALDatasetH out = GDALTranslate(path.c_str(), in, options, nullptr);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    GDALTranslateOptionsFree(options);
    GDALClose(in);
    std::filesystem::remove(plain);
}

// An Int16 DEM of side x side samples, 10 m apart in UTM.
gdaltest::TRasterRecipe UtmDem(int side)
{
    gdaltest::TRasterRecipe r;
    r.Width = r.Height = side;
    r.Type = GDT_Int16;
    r.Value = [side](int x, int y) { return Hills(double(x) / side, double(y) / side); };
    r.Epsg = 32633;
    const double t[6] = {500000, 10, 0, 5200000, 0, -10};
    std::copy(t, t + 6, r.Transform);
    return r;
}

// "--area" of the tiles flown over: north-west and south-east corners.
std::string TilesArea()
{
    return std::to_string(TileLatitude(cZoom, cY)) + "," + std::to_string(TileLongitude(cZoom, cX)) + "," +
           std::to_string(TileLatitude(cZoom, cY + 1)) + "," + std::to_string(TileLongitude(cZoom, cX + 2));
}

// A Float32 DEM in degrees over the tiles flown over, 64 x 32 samples (8
// tile pixels a sample at zoom cZoom).
std::string WriteDegreesDem(const std::filesystem::path& folder)
{
    gdaltest::TRasterRecipe r;
    r.Width = 64;
    r.Height = 32;
    r.Value = [](int x, int y) { return Hills(x / 64.0, y / 32.0); };
    r.Epsg = 4326;
    const double west = TileLongitude(cZoom, cX), east = TileLongitude(cZoom, cX + 2);
    const double north = TileLatitude(cZoom, cY), south = TileLatitude(cZoom, cY + 1);
    const double t[6] = {west, (east - west) / 64, 0, north, 0, (south - north) / 32};
    std::copy(t, t + 6, r.Transform);
    const std::string path = (folder / "hills.tif").string();
    gdaltest::WriteRaster(path, r);
    return path;
}

// A caption's pattern that any other frame rate matches, but not `caption`.
std::string AnotherCaption(const std::string& caption)
{
    return "(?!" + std::regex_replace(caption, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
           "$)[0-9]+\\.[0-9][0-9] fps";
}

int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RemoteFlightTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // The disk cache is the test's own, and starts empty.
        ::setenv("XDG_CACHE_HOME", (tmp_ / "cache").c_str(), 1);
    }

    // Waits until the caption shows another frame rate than now: frames go on.
    void ExpectFramesGoOn(const char* when)
    {
        const auto names = x_->WindowNames();
        ASSERT_FALSE(names.empty()) << when;
        EXPECT_TRUE(x_->WaitForWindowName(AnotherCaption(names.front()), 30).has_value())
            << "the frame rate did not change " << when;
    }

    // Escape ends the program with status 0 and it said nothing.
    void QuitSilently()
    {
        QuitWithEscape();
        EXPECT_EQ(x_->ProgramStderr(), "");
    }

    tests::TLocalHttpServer server_;
};

TEST_F(RemoteFlightTest, FliesOverARemoteCogWithRemoteImagery)
{
    WriteCog(server_.Www() + "/dem.tif", UtmDem(1024));
    gdaltest::TRasterRecipe picture = UtmDem(1024);
    picture.Type = GDT_Byte;
    picture.Bands = 3;
    picture.BandValue = [](int b, int, int) { return b == 2 ? 0 : 255; }; // magenta
    WriteCog(server_.Www() + "/picture.tif", picture);
    ASSERT_TRUE(server_.Start()) << server_.Error();

    Start({"--heightmap", server_.Url("/dem.tif"), "--imagery", server_.Url("/picture.tif")});
    WaitForFrames();
    const auto shot =
        ScreenshotWhen(*x_, [&](const std::vector<Rgb>& s) { return ShareOfColour(*x_, s, cMagenta, 40) > 0.05; }, 60);
    EXPECT_GT(ShareOfColour(*x_, shot, cMagenta, 40), 0.05) << "the remote imagery is not drawn";
    EXPECT_GT(server_.Requests("/dem.tif"), 0);
    ExpectFramesGoOn("over the remote map");
    QuitSilently();
}

TEST_F(RemoteFlightTest, FliesUnderAnXyzImageryService)
{
    const std::string dem = WriteDegreesDem(tmp_);
    const auto magenta = [](double, double, unsigned char* rgb) { rgb[0] = 255, rgb[1] = 0, rgb[2] = 255; };
    // The map's tiles and one round them (the pages reach a little past the
    // map), at every zoom level up to one finer than the map's samples.
    const auto first = [](int t, int z) { return z <= cZoom ? t >> (cZoom - z) : t << (z - cZoom); };
    const auto last = [](int t, int z) { return z <= cZoom ? t >> (cZoom - z) : ((t + 1) << (z - cZoom)) - 1; };
    for (int z = 0; z <= cZoom + 1; ++z)
        for (int x = first(cX - 1, z); x <= last(cX + 2, z); ++x)
            for (int y = first(cY - 1, z); y <= last(cY + 1, z); ++y)
                WriteTile(server_.Www(), "xyz", z, x, y, magenta);
    ASSERT_TRUE(server_.Start()) << server_.Error();

    Start({"--heightmap", dem, "--imagery", server_.Url("/xyz/{z}/{x}/{y}.png")});
    WaitForFrames();
    const auto shot =
        ScreenshotWhen(*x_, [&](const std::vector<Rgb>& s) { return ShareOfColour(*x_, s, cMagenta, 40) > 0.05; }, 60);
    EXPECT_GT(ShareOfColour(*x_, shot, cMagenta, 40), 0.05) << "the service's tiles are not drawn";
    ExpectFramesGoOn("under the service's imagery");
    QuitSilently();
}

// The relief arrives: the view differs from a flight over the same service
// with every tile at one height (what the flat stand-in draws).
TEST_F(RemoteFlightTest, FliesOverATerrariumElevationService)
{
    const double west = -cHalfWorld + cX * 256 * PixelMetres(cZoom), north = cHalfWorld - cY * 256 * PixelMetres(cZoom);
    const double across = 512 * PixelMetres(cZoom), down = 256 * PixelMetres(cZoom);
    // The area's tiles and one round them (the ground reads a margin past
    // the area).
    for (int x = cX - 1; x <= cX + 2; ++x)
        for (int y = cY - 1; y <= cY + 1; ++y) {
            WriteTile(server_.Www(), "hills", cZoom, x, y, [&](double mx, double my, unsigned char* rgb) {
                webtiles::TerrariumColour(Hills((mx - west) / across, (north - my) / down), rgb);
            });
            WriteTile(server_.Www(), "flat", cZoom, x, y,
                      [](double, double, unsigned char* rgb) { webtiles::TerrariumColour(1200, rgb); });
        }
    ASSERT_TRUE(server_.Start()) << server_.Error();

    const auto view = [&](const std::string& dir) {
        Start({"--heightmap", "terrarium:" + server_.Url("/" + dir + "/{z}/{x}/{y}.png"), "--area", TilesArea(),
               "--zoom", std::to_string(cZoom)});
        WaitForFrames();
        // Until both tiles were fetched, and a moment for them to be drawn.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server_.Requests("/" + dir + "/") < 2 && std::chrono::steady_clock::now() < end)
            SleepSeconds(0.1);
        ExpectFramesGoOn("over the elevation service");
        ExpectFramesGoOn("over the elevation service");
        const auto shot = x_->Screenshot();
        QuitSilently();
        return shot;
    };
    const auto flat = view("flat");
    x_ = std::make_unique<XSession>(cScreenW, cScreenH);
    ASSERT_TRUE(x_->Ok());
    const auto hills = view("hills");
    EXPECT_GT(ChangedShare(*x_, flat, hills), 0.1) << "the relief from the service is not drawn";
    EXPECT_EQ(server_.Requests(" 404 ") + server_.Requests(" 500 "), 0) << server_.AccessLog();
}

TEST_F(RemoteFlightTest, TheServerStoppedMidFlightIsOneLineAndTheFlightGoesOn)
{
    WriteCog(server_.Www() + "/dem.tif", UtmDem(2048));
    ASSERT_TRUE(server_.Start()) << server_.Error();
    Start({"--heightmap", server_.Url("/dem.tif")});
    server_.Stop();
    WaitForFrames();
    // Flying on and turning asks for tiles never fetched.
    x_->KeyDown("z");
    x_->KeyDown("Up");
    x_->KeyDown("Left");
    const std::string url = server_.Url("/dem.tif");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (x_->ProgramStderr().find(url) == std::string::npos && x_->Running() &&
           std::chrono::steady_clock::now() < end)
        SleepSeconds(0.1);
    x_->KeyUp("Left");
    x_->KeyUp("Up");
    x_->KeyUp("z");
    EXPECT_NE(x_->ProgramStderr().find(url), std::string::npos) << "the stopped server was not named";
    ExpectFramesGoOn("after the server stopped");
    EXPECT_EQ(Occurrences(x_->ProgramStderr(), "\n"), 1) << x_->ProgramStderr();
    QuitWithEscape();
}

// The imagery's server accepts and never answers: the flight goes on, the
// stalled fetches are one line naming the service once they give up, and
// Escape ends the program at once while a request hangs (well before the
// requests' own timeout of several seconds).
TEST_F(RemoteFlightTest, AStalledServerIsOneLineAndEscapeDoesNotWaitForIt)
{
    tests::TStallingServer stalling;
    ASSERT_GT(stalling.Port(), 0);
    const std::string dem = WriteDegreesDem(tmp_);
    Start({"--heightmap", dem, "--imagery", stalling.Url("/xyz/{z}/{x}/{y}.png")});
    WaitForFrames();
    const std::string host = "127.0.0.1:" + std::to_string(stalling.Port());
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (x_->ProgramStderr().find(host) == std::string::npos && x_->Running() &&
           std::chrono::steady_clock::now() < end)
        SleepSeconds(0.1);
    EXPECT_NE(x_->ProgramStderr().find(host), std::string::npos) << "the stalled server was not named";
    EXPECT_GT(stalling.Accepted(), 0);
    ExpectFramesGoOn("while the server stalls");
    // A retry hangs again: a connection accepted after the line.
    const int before = stalling.Accepted();
    end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stalling.Accepted() == before && std::chrono::steady_clock::now() < end)
        SleepSeconds(0.05);
    EXPECT_GT(stalling.Accepted(), before) << "the stalled tiles were not asked for again";
    EXPECT_EQ(Occurrences(x_->ProgramStderr(), "\n"), 1) << x_->ProgramStderr();
    x_->Tap("Escape");
    const auto status = x_->WaitForExit(4);
    ASSERT_TRUE(status.has_value()) << "Escape waited for the hanging request";
    EXPECT_EQ(*status, 0);
}

} // namespace
