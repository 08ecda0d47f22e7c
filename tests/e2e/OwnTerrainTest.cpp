// End-to-end: flying over the user's own terrain. Bad height maps (GDAL's
// rasters included) are refused with one line naming the file and the fault,
// before any window
// opens (no display at all is given); a generated 16-bit PNG, a generated
// .hgt tile, a Float32 GeoTIFF in degrees, a projected GeoTIFF in metres and
// a folder of GeoTIFF tiles are flown over: frames are drawn, the ground is not
// the built-in landscape, the view moves when the camera flies forward, and
// Escape ends the program cleanly.
// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) would break it.
#include "ProgramFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "heightdata/tests/GdalRasterWriters.h"
#include "heightdata/tests/HeightFileWriters.h"

using namespace e2e;

namespace {

std::string WriteIn(const std::filesystem::path& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = (folder / name).string();
    heightfiletest::WriteFile(path, bytes);
    return path;
}

// Rolling hills and a ridge over 16 bits, 256 x 256 samples.
std::vector<uint8_t> HillsPng()
{
    std::vector<uint16_t> s;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double h = 0.5 + 0.3 * std::sin(x * 0.07) * std::cos(y * 0.05) + 0.15 * std::sin((x + y) * 0.21);
            s.push_back(uint16_t(std::lround(std::clamp(h, 0.0, 1.0) * 65535)));
        }
    return heightfiletest::Png16(256, 256, s);
}

// A 1201 x 1201 tile: mountains up to 2700 m, a sea at 0 m in one corner
// and a patch without data.
std::vector<uint8_t> MountainsHgt()
{
    std::vector<int16_t> s;
    s.reserve(1201 * 1201);
    for (int y = 0; y < 1201; ++y)
        for (int x = 0; x < 1201; ++x) {
            int v = int(1500 + 1200 * std::sin(x / 90.0) * std::cos(y / 70.0) + 300 * std::sin(x / 13.0 + y / 17.0));
            if (x + y < 300)
                v = 0;
            if (x > 590 && x < 620 && y > 590 && y < 620)
                v = -32768;
            s.push_back(int16_t(v));
        }
    return heightfiletest::Hgt(s);
}

class OwnTerrainE2ETest : public ProgramFixture {
protected:
    // Starts the program with `arguments`, waits for frames and returns a
    // screenshot of the first view.
    std::vector<Rgb> FirstView(const std::vector<std::string>& arguments)
    {
        Start(arguments);
        WaitForFrames();
        return x_->Screenshot();
    }

    // Flies forward for a while and checks that the view changed, then quits.
    void FlyAndQuit(const std::vector<Rgb>& first)
    {
        x_->KeyDown("Up");
        const auto moved =
            ScreenshotWhen(*x_, [&](const std::vector<Rgb>& shot) { return ChangedShare(*x_, first, shot) > 0.05; }, 30);
        x_->KeyUp("Up");
        EXPECT_GT(ChangedShare(*x_, first, moved), 0.05) << "the view did not move while flying forward";
        QuitWithEscape();
        EXPECT_EQ(x_->ProgramStderr().find("terrain-fly:"), std::string::npos) << x_->ProgramStderr();
    }
};

TEST_F(OwnTerrainE2ETest, FliesOverASixteenBitPng)
{
    const std::vector<Rgb> builtIn = FirstView({});
    QuitWithEscape();
    x_ = std::make_unique<XSession>(cScreenW, cScreenH);
    ASSERT_TRUE(x_->Ok());

    const std::string png = WriteIn(tmp_, "hills.png", HillsPng());
    const std::vector<Rgb> own = FirstView({"--heightmap", png, "--vertical-scale", "0.02"});
    EXPECT_GT(ChangedShare(*x_, builtIn, own), 0.1) << "the view looks like the built-in landscape";
    FlyAndQuit(own);
}

// A spacing far finer than the view distance asks the terrain pass for no
// more tiles than its budget: the first frame comes at once, the flight
// goes on and Escape quits.
TEST_F(OwnTerrainE2ETest, FliesOverAFineSpacing)
{
    const std::string png = WriteIn(tmp_, "hills.png", HillsPng());
    // At 0.1 units a sample the map is 25.6 units across, left behind within
    // a few frames of flight; repeated, the flight stays over its ground
    // (around an unrepeated map the ground is one plain colour, and a view
    // of it does not change as the camera moves on).
    FlyAndQuit(FirstView({"--heightmap", png, "--spacing", "0.1", "--vertical-scale", "0.0001", "--wrap"}));
}

TEST_F(OwnTerrainE2ETest, FliesOverAnHgtTile)
{
    const std::string hgt = WriteIn(tmp_, "N45E006.hgt", MountainsHgt());
    const std::vector<Rgb> own = FirstView({"--heightmap", hgt, "--preset", "2"});
    FlyAndQuit(own);
}

TEST_F(OwnTerrainE2ETest, FliesOnWhenTheHgtFileIsCutShortDuringTheFlight)
{
    const std::string hgt = WriteIn(tmp_, "N45E006.hgt", MountainsHgt());
    // Repeated for ever, so that flying on and turning keeps asking for
    // tiles never read before.
    Start({"--heightmap", hgt, "--wrap"});
    // Another program empties the file while the program flies over it:
    // the tiles read from now on find nothing.
    ASSERT_EQ(::truncate(hgt.c_str(), 0), 0);
    WaitForFrames();
    x_->KeyDown("z");
    x_->KeyDown("Up");
    x_->KeyDown("Left");
    const std::string said = hgt + ": the file changed while it was read";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (x_->ProgramStderr().find(said) == std::string::npos && x_->Running() &&
           std::chrono::steady_clock::now() < end)
        SleepSeconds(0.1);
    x_->KeyUp("Left");
    x_->KeyUp("Up");
    x_->KeyUp("z");
    ASSERT_TRUE(x_->Running()) << "the program ended";
    const std::string err = x_->ProgramStderr();
    EXPECT_EQ(err.rfind("terrain-fly: " + said, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Frames go on (the frame rate reaches the caption again), and Escape
    // still ends the program cleanly.
    const std::vector<std::string> caption = x_->WindowNames();
    const auto captionEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (x_->WindowNames() == caption && std::chrono::steady_clock::now() < captionEnd)
        SleepSeconds(0.1);
    EXPECT_NE(x_->WindowNames(), caption) << "no frames after the file changed";
    QuitWithEscape();
}

// Hills of an elevation model in metres (about 300 to 2100 m) at map
// sample (x, y).
double HillsMetres(int x, int y)
{
    return 1200 + 700 * std::sin(x * 0.04) * std::cos(y * 0.03) + 200 * std::sin((x + y) * 0.11);
}

TEST_F(OwnTerrainE2ETest, FliesOverAFloatGeoTiffInDegrees)
{
    // One arc second a sample at 46 degrees north, a patch without data.
    gdaltest::TRasterRecipe raster;
    raster.Width = raster.Height = 512;
    raster.Type = GDT_Float32;
    raster.Epsg = 4326;
    const double t[6] = {7.0, 1.0 / 3600, 0, 46.0, 0, -1.0 / 3600};
    std::copy(t, t + 6, raster.Transform);
    raster.HasNoData = true;
    raster.NoData = -9999;
    raster.Options = {"TILED=YES", "COMPRESS=DEFLATE"};
    raster.Value = [](int x, int y) { return x > 200 && x < 230 && y > 250 && y < 270 ? -9999.0 : HillsMetres(x, y); };
    const std::string path = (tmp_ / "dem-degrees.tif").string();
    gdaltest::WriteRaster(path, raster);
    FlyAndQuit(FirstView({"--heightmap", path, "--preset", "2"}));
}

TEST_F(OwnTerrainE2ETest, FliesOverAProjectedGeoTiffInMetresExaggerated)
{
    gdaltest::TRasterRecipe raster;
    raster.Width = raster.Height = 400;
    raster.Type = GDT_Int16;
    raster.Epsg = 32632; // UTM zone 32 north, 25 m samples
    const double t[6] = {400000.0, 25, 0, 5100000.0, 0, -25};
    std::copy(t, t + 6, raster.Transform);
    raster.Value = HillsMetres;
    const std::string path = (tmp_ / "dem-utm.tif").string();
    gdaltest::WriteRaster(path, raster);
    FlyAndQuit(FirstView({"--heightmap", path, "--vertical-exaggeration", "2"}));
}

TEST_F(OwnTerrainE2ETest, FliesOverAFolderOfTiles)
{
    // Four 300 x 300 tiles of one arc second that make one 600 x 600 area.
    const auto folder = tmp_ / "tiles";
    std::filesystem::create_directories(folder);
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 2; ++tx) {
            gdaltest::TRasterRecipe tile;
            tile.Width = tile.Height = 300;
            tile.Epsg = 4326;
            const double t[6] = {7.0 + tx * 300.0 / 3600, 1.0 / 3600, 0, 46.0 - ty * 300.0 / 3600, 0, -1.0 / 3600};
            std::copy(t, t + 6, tile.Transform);
            tile.Value = [tx, ty](int x, int y) { return HillsMetres(x + 300 * tx, y + 300 * ty); };
            gdaltest::WriteRaster((folder / ("tile" + std::to_string(tx) + std::to_string(ty) + ".tif")).string(), tile);
        }
    FlyAndQuit(FirstView({"--heightmap", folder.string()}));
}

TEST(OwnTerrainBadInputTest, BadHeightMapsAreRefusedBeforeAnyWindow)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tf-e2e-bad-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> rgb(4 * 4 * 3, 90);
    const std::string missing = (folder / "missing.png").string();
    const std::string cut = WriteIn(folder, "cut.hgt", std::vector<uint8_t>(1000, 0));
    const std::string colour = WriteIn(folder, "colour.png", heightfiletest::EncodePng(4, 4, PNG_FORMAT_RGB, rgb.data()));
    const std::string raw = WriteIn(folder, "map.raw", std::vector<uint8_t>(100, 0));
    const std::string text = WriteIn(folder, "map.txt", {'m', 'a', 'p'});
    // Through GDAL: a GeoTIFF of three colour bands, and a folder without a
    // raster in it.
    gdaltest::TRasterRecipe colourSpec;
    colourSpec.Bands = 3;
    colourSpec.Type = GDT_Byte;
    const std::string colourTiff = (folder / "colour.tif").string();
    gdaltest::WriteRaster(colourTiff, colourSpec);
    const auto empty = folder / "no-tiles";
    std::filesystem::create_directories(empty);
    // A FIFO nobody writes to: opening it for reading would wait for ever.
    const std::string fifo = (folder / "f.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A name with a newline and an escape character: the message stays one line.
    const std::string oddName = WriteIn(folder, "two\nlines\x1b.txt", {'m', 'a', 'p'});
    const std::string oddShown = (folder / "two\\nlines\\x1b.txt").string();
    const std::string good = WriteIn(folder, "good.hgt", std::vector<uint8_t>(3 * 3 * 2, 0));
    // A VRT whose source is that FIFO, a map in degrees north of the pole,
    // and a folder of two tiles, the second cut short.
    const std::string vrtText = "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Int16\" "
                                "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"1\">f.png</SourceFilename>"
                                "</SimpleSource></VRTRasterBand></VRTDataset>";
    const std::string fifoVrt = WriteIn(folder, "fifo.vrt", std::vector<uint8_t>(vrtText.begin(), vrtText.end()));
    gdaltest::TRasterRecipe polar;
    polar.Epsg = 4326;
    const double polarTransform[6] = {0, 1, 0, 95, 0, -1};
    std::copy(polarTransform, polarTransform + 6, polar.Transform);
    const std::string pastThePole = (folder / "polar.tif").string();
    gdaltest::WriteRaster(pastThePole, polar);
    const auto tiles = folder / "tiles";
    std::filesystem::create_directories(tiles);
    for (const int column : {0, 1}) {
        gdaltest::TRasterRecipe tile;
        tile.Width = tile.Height = 300;
        tile.Epsg = 4326;
        const double t[6] = {10.0 + 0.3 * column, 0.001, 0, 50.0, 0, -0.001};
        std::copy(t, t + 6, tile.Transform);
        gdaltest::WriteRaster((tiles / ("t" + std::to_string(column) + ".tif")).string(), tile);
    }
    const std::string cutTile = (tiles / "t1.tif").string();
    std::filesystem::resize_file(cutTile, std::filesystem::file_size(cutTile) / 2);
    struct {
        std::vector<std::string> arguments;
        std::string line;
    } const cases[] = {
        {{"--heightmap", missing}, missing + ": cannot open (No such file or directory)"},
        {{"--heightmap", cut}, cut + ": truncated or not an SRTM tile"},
        {{"--heightmap", colour}, colour + ": PNG is not greyscale (RGB colour)"},
        {{"--heightmap", raw, "--raw-size", "8x8"}, raw + ": raw size 8 x 8 needs 128 bytes"},
        {{"--heightmap", text}, text + ": unknown height map format"},
        {{"--heightmap", colourTiff}, colourTiff + ": the raster has 3 bands"},
        {{"--heightmap", empty.string()}, empty.string() + ": the folder holds no raster that GDAL can read"},
        {{"--heightmap", fifo}, fifo + ": not a regular file (a FIFO)"},
        {{"--heightmap", good, "--texture", fifo}, fifo + ": not a regular file (a FIFO)"},
        {{"--heightmap", "/dev/zero"}, "/dev/zero: not a regular file (a device)"},
        {{"--heightmap", oddName}, oddShown + ": unknown height map format"},
        {{"--heightmap", fifoVrt}, fifoVrt + ": " + fifo + ": not a regular file (a FIFO)"},
        {{"--heightmap", pastThePole}, pastThePole + ": its latitudes run from 92 to 95 degrees, past the poles"},
        {{"--heightmap", tiles.string()}, cutTile + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        ChildProcess program(TF_PROGRAM, c.arguments, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        ASSERT_TRUE(program.Started());
        const auto status = program.WaitForExit(30);
        ASSERT_TRUE(status.has_value()) << "the program kept running";
        EXPECT_EQ(*status, 1);
        const std::string err = program.Stderr();
        EXPECT_TRUE(err.starts_with("terrain-fly: " + c.line)) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(program.Stdout(), "");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
