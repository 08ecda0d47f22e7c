// The generated colouring of an own map with the user's ramp and sun, made
// through LoadOwnTerrain from the options as the programs make it: a white
// ramp at full shading is the relief shader's grey picture (compared with
// `gdaldem hillshade` on the same file, within one grey level away from the
// edge), a ramp's colours land on their elevations, --sun-time puts the
// sun where it stands over the map's own latitude and longitude, and the
// texture coloured on its own thread while the window is made is the one
// coloured at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/OwnTerrain.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "platform/Exception.h"

namespace {

class GroundColouring : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/ground-colouring-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A 64 x 64 DEM in UTM zone 32 (30 m cells, near 46° N, 7.7° E), or of
    // `height` rows with -9999 marking no data.
    std::string WriteDem(const char* name, std::function<double(int, int)> value, bool georeferenced = true,
                         int height = 64)
    {
        gdaltest::TRasterRecipe dem;
        dem.Width = 64;
        dem.Height = height;
        dem.HasNoData = height != 64;
        dem.NoData = -9999;
        dem.Value = std::move(value);
        if (georeferenced) {
            dem.Epsg = 32632;
            const double t[6] = {400000.0, 30, 0, 5100000.0, 0, -30};
            std::copy(t, t + 6, dem.Transform);
        }
        const std::string path = folder_ + "/" + name;
        gdaltest::WriteRaster(path, dem);
        return path;
    }
    std::string WriteText(const char* name, const char* text)
    {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    static const formats::TBitmap& Texture(const app::TOwnTerrain& terrain)
    {
        const formats::TBitmap* b = terrain.Texture.Bitmap();
        EXPECT_NE(b, nullptr);
        EXPECT_EQ(b->Width(), 64);
        return *b;
    }

    std::string folder_;
};

double Hills(int x, int y)
{
    return 600 + 250 * std::sin(x * 0.21) * std::cos(y * 0.17) + 4.0 * x;
}

TEST_F(GroundColouring, AWhiteRampFullyShadedIsTheReliefShadersPicture)
{
    if (std::system("command -v gdaldem >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdaldem is not installed";
    app::TTerrainFileOptions options;
    options.HeightMap = WriteDem("hills.tif", Hills);
    options.ColourRamp = WriteText("white.txt", "0 white\n");
    options.Sun = std::make_pair(250.0f, 35.0f);
    options.Shade = 1.0f;
    const app::TOwnTerrain terrain = app::LoadOwnTerrain(options);

    const std::string shaded = folder_ + "/shade.tif";
    const std::string command = "gdaldem hillshade -q -az 250 -alt 35 '" + options.HeightMap + "' '" + shaded + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    GDALDatasetH ds = GDALOpen(shaded.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    std::vector<uint8_t> grey(64 * 64);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 64, 64, grey.data(), 64, 64, GDT_Byte, 0, 0), CE_None);
    GDALClose(ds);

    const formats::TBitmap& texture = Texture(terrain);
    int lowest = 255, highest = 0;
    for (int y = 1; y < 63; ++y)
        for (int x = 1; x < 63; ++x) {
            const formats::TPaletteEntry c = texture.PixelColor(x, y);
            const int expected = grey[std::size_t(y) * 64 + std::size_t(x)];
            ASSERT_NEAR(int(c.peRed), expected, 1) << "at column " << x << ", row " << y;
            ASSERT_EQ(c.peRed, c.peGreen);
            ASSERT_EQ(c.peRed, c.peBlue);
            lowest = std::min(lowest, expected), highest = std::max(highest, expected);
        }
    EXPECT_GT(highest - lowest, 80);
}

TEST_F(GroundColouring, ARampsColoursLandOnTheirElevations)
{
    // Columns rise 10 m each from 0 to 630 m; unshaded, a texel is the
    // ramp's colour at its column's elevation. 50 % of that range is 315 m,
    // so the entries in order are 0, 315 and 400 m.
    app::TTerrainFileOptions options;
    options.HeightMap = WriteDem("slope.tif", [](int x, int) { return 10.0 * x; });
    options.ColourRamp = WriteText("ramp.txt", "0 0 0 200\n400 200 100 0\n50% 250 250 250\n");
    options.Shade = 0.0f;
    const app::TOwnTerrain terrain = app::LoadOwnTerrain(options);
    const formats::TBitmap& texture = Texture(terrain);
    struct {
        int Column;
        int R, G, B;
    } const cases[] = {
        {0, 0, 0, 200},       // 0 m: the first entry
        {20, 159, 159, 232},  // 200 m: 0.635 of the way to 315 m
        {36, 224, 171, 118},  // 360 m: 0.529 of the way from 315 to 400 m
        {40, 200, 100, 0},    // 400 m: the last entry
        {63, 200, 100, 0},    // 630 m: above it, its colour holds
    };
    for (const auto& c : cases)
        for (int row : {0, 31, 63}) {
            const formats::TPaletteEntry got = texture.PixelColor(c.Column, row);
            EXPECT_NEAR(int(got.peRed), c.R, 1) << "column " << c.Column;
            EXPECT_NEAR(int(got.peGreen), c.G, 1) << "column " << c.Column;
            EXPECT_NEAR(int(got.peBlue), c.B, 1) << "column " << c.Column;
        }
}

TEST_F(GroundColouring, TheSunOfADateAndTimeOverTheMapsCentre)
{
    // Flat ground, a white ramp, full shading: a texel's grey is
    // 1 + 254 sin(the sun's elevation). The map's centre lies at 46.04° N,
    // 7.71° E: on 21 June local solar noon is 11:32 UT, the sun 90 − 46.04
    // + 23.44 = 67.4° high (grey 235.5); at 23:00 local time it is below
    // the horizon (grey 1).
    app::TTerrainFileOptions options;
    options.HeightMap = WriteDem("flat.tif", [](int, int) { return 500.0; });
    options.ColourRamp = WriteText("white.txt", "0 255 255 255\n");
    options.Shade = 1.0f;
    struct {
        const char* Time;
        double Grey;
    } const cases[] = {{"2026-06-21T13:32+02:00", 235.5}, {"2026-06-21T11:32Z", 235.5}, {"2026-06-21T23:00+02:00", 1}};
    for (const auto& c : cases) {
        heightdata::TSunMoment moment;
        std::string error;
        ASSERT_TRUE(heightdata::ParseSunTime(c.Time, moment, error)) << error;
        options.SunTime = moment;
        const app::TOwnTerrain terrain = app::LoadOwnTerrain(options);
        EXPECT_NEAR(int(Texture(terrain).PixelColor(32, 32).peRed), c.Grey, 1.5) << c.Time;
    }
    // A map that does not know where it lies has no sun of a time.
    options.HeightMap = WriteDem("plain.tif", [](int, int) { return 500.0; }, false);
    try {
        app::LoadOwnTerrain(options);
        ADD_FAILURE() << "accepted";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), options.HeightMap + ": --sun-time needs a map that knows where it lies (a georeference)");
    }
}

TEST_F(GroundColouring, ATextureColouredBesideTheWindowIsTheOneColouredAtOnce)
{
    // 300 rows (a texture of 512, coloured in bands of rows side by side),
    // holes included; the landscape rules, and a ramp with a sun.
    const std::string dem = WriteDem(
        "tall.tif", [](int x, int y) { return (x + y) % 37 == 0 ? -9999.0 : Hills(x, y) + 3.0 * y; }, true, 300);
    app::TTerrainFileOptions landscape;
    landscape.HeightMap = dem;
    app::TTerrainFileOptions ramp = landscape;
    ramp.ColourRamp = "hypsometric";
    ramp.Sun = std::make_pair(120.0f, 25.0f);
    for (const app::TTerrainFileOptions& options : {landscape, ramp}) {
        SCOPED_TRACE(options.ColourRamp);
        const app::TOwnTerrain atOnce = app::LoadOwnTerrain(options);
        app::TOwnTerrain beside = app::LoadOwnTerrain(options, app::TTextureTiming::BesideTheWindow);
        ASSERT_NE(beside.PendingTexture, nullptr);
        EXPECT_EQ(beside.ColouringGrid, nullptr);
        app::FinishOwnTexture(beside);
        EXPECT_EQ(beside.PendingTexture, nullptr);
        const formats::TBitmap* a = atOnce.Texture.Bitmap();
        const formats::TBitmap* b = beside.Texture.Bitmap();
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->Width(), b->Width());
        ASSERT_EQ(a->Height(), 512);
        ASSERT_EQ(b->Height(), 512);
        for (int y = 0; y < a->Height(); ++y)
            ASSERT_EQ(std::memcmp(a->ScanLine(y), b->ScanLine(y), std::size_t(3 * a->Width())), 0) << "row " << y;
        ASSERT_NE(beside.ColouringGrid, nullptr);
        EXPECT_EQ(beside.ColouringGrid->Samples, atOnce.ColouringGrid->Samples);
        EXPECT_EQ(beside.ColouringGrid->Holes, atOnce.ColouringGrid->Holes);
    }
    // Dropped before it is taken: the colouring is waited for, the file
    // still open under it.
    { const app::TOwnTerrain dropped = app::LoadOwnTerrain(landscape, app::TTextureTiming::BesideTheWindow); }
}

TEST_F(GroundColouring, ABadRampFileIsRefusedBeforeTheMapIsRead)
{
    app::TTerrainFileOptions options;
    options.HeightMap = folder_ + "/missing.tif"; // never opened: the ramp fails first
    options.ColourRamp = WriteText("bad.txt", "0 0 0 0\n100 0 0\n");
    try {
        app::LoadOwnTerrain(options);
        ADD_FAILURE() << "accepted";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  options.ColourRamp + ", line 2: expected an elevation and red, green, blue (and alpha) or a colour name");
    }
}

} // namespace
