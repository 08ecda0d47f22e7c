// The live panel's sun over an own map coloured from its heights: the
// ground coloured again for a new sun or strength is the texture the same
// settings give at start; the colouring runs beside the frames, which go on
// drawing the texture they have until the new one is ready; requests made
// meanwhile are coloured once, as the latest; the time of day gives the
// sun of that hour at the map's centre; without a generated texture there
// are no sun controls.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/GroundRecolourer.h"
#include "app/MainForm.h"
#include "app/OwnTerrain.h"
#include "app/tests/FormTestAccess.h"
#include "formats/PngWriter.h"
#include "heightdata/tests/GdalRasterWriters.h"

namespace {

double Hills(int x, int y)
{
    return 600 + 250 * std::sin(x * 0.21) * std::cos(y * 0.17) + 4.0 * x + ((x * y) % 5);
}

// The settings of a colouring: the sun and the strength.
struct TSun {
    double Azimuth, Elevation;
    float Shade;
};

class SunPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/sun-panel-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        // A 96 x 64 DEM in UTM zone 32 (30 m cells, near 46° N, 7.7° E):
        // a texture of 128 x 64 texels.
        gdaltest::TRasterRecipe dem;
        dem.Width = 96;
        dem.Height = 64;
        dem.Value = Hills;
        dem.Epsg = 32632;
        const double t[6] = {400000.0, 30, 0, 5100000.0, 0, -30};
        std::copy(t, t + 6, dem.Transform);
        options_.HeightMap = folder_ + "/hills.tif";
        gdaltest::WriteRaster(options_.HeightMap, dem);
        options_.Spacing = 30.0f;
    }
    void TearDown() override
    {
        form_.reset();
        platform::Application().Reset();
        std::filesystem::remove_all(folder_);
    }

    app::TOwnTerrain Load(const TSun& sun)
    {
        app::TTerrainFileOptions options = options_;
        options.Sun = std::make_pair(float(sun.Azimuth), float(sun.Elevation));
        options.Shade = sun.Shade;
        return app::LoadOwnTerrain(options);
    }
    static heightdata::THillshadeLight Light(const TSun& sun)
    {
        heightdata::THillshadeLight light;
        light.Azimuth = sun.Azimuth;
        light.Altitude = sun.Elevation;
        return light;
    }
    static std::vector<std::uint8_t> Texels(const formats::TBitmap& b)
    {
        std::vector<std::uint8_t> texels;
        for (int y = 0; y < b.Height(); ++y)
            texels.insert(texels.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
        return texels;
    }
    // The form flying over `terrain`, its first frame drawn.
    void Fly(app::TOwnTerrain terrain)
    {
        app::TFormSettings settings;
        settings.OwnMap = std::move(terrain);
        form_ = std::make_unique<app::TForm1>(std::move(settings));
        Frame();
    }
    void Frame()
    {
        time_ += 0.02;
        form_->AdvanceClock(0.02, time_);
        form_->PaintView();
    }
    scene::TGLTexture& GroundTexture() { return app::Parts(*form_).terrainRenderer->Material().Texture(); }
    // The ground texture's level 0 as uploaded, RGBA.
    std::vector<std::uint8_t> UploadedTexels()
    {
        scene::TGLTexture& t = GroundTexture();
        std::vector<std::uint8_t> rgba(std::size_t(t.TexWidth()) * std::size_t(t.TexHeight()) * 4);
        glBindTexture(GL_TEXTURE_2D, t.Handle());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    std::string folder_;
    app::TTerrainFileOptions options_;
    std::unique_ptr<app::TForm1> form_;
    double time_ = 0;
};

// Each case starts from one colouring and asks for others in a row while the
// colouring is held: one colouring is made, of the last, and its texels are
// those the last settings give at start. With a ramp and without (the
// landscape colours under the user's sun).
TEST_F(SunPanelTest, AColouringForANewSunIsTheTextureThatSunGivesAtStart)
{
    struct {
        const char* Ramp;
        TSun Start;
        std::vector<TSun> Asked;
    } const cases[] = {
        {"", {315, 45, 0.8f}, {{120, 20, 0.5f}}},
        {"hypsometric", {315, 45, 0.8f}, {{200, 60, 1.0f}, {10, 5, 0.3f}, {90, 30, 0.6f}}},
        {"grey", {45, 10, 0.2f}, {{45, 10, 0.9f}}},
    };
    for (const auto& c : cases) {
        options_.ColourRamp = c.Ramp;
        app::TOwnTerrain start = Load(c.Start);
        ASSERT_TRUE(start.ColouringGrid) << c.Ramp;
        app::TGroundRecolourer recolourer(start.ColouringGrid, *start.Colouring);
        recolourer.Hold(true);
        for (const TSun& sun : c.Asked)
            recolourer.Request(Light(sun), sun.Shade);
        formats::TBitmap coloured;
        EXPECT_FALSE(recolourer.TakeColoured(coloured)) << c.Ramp;
        recolourer.Hold(false);
        recolourer.WaitFinished(1);
        ASSERT_TRUE(recolourer.TakeColoured(coloured)) << c.Ramp;
        EXPECT_EQ(recolourer.Finished(), 1) << c.Ramp;
        const app::TOwnTerrain expected = Load(c.Asked.back());
        EXPECT_EQ(Texels(coloured), Texels(*expected.Texture.Bitmap())) << c.Ramp;
        EXPECT_NE(Texels(coloured), Texels(*start.Texture.Bitmap())) << c.Ramp;
    }
}

// In flight: while the colouring is held the frames go on, drawing the
// texture they have; once it is coloured the next frames take it up, and
// the texture uploaded is the one the new sun gives at start.
TEST_F(SunPanelTest, FramesGoOnWhileTheGroundIsColouredAndThenShowIt)
{
    const TSun before{315, 45, 0.8f}, after{150, 25, 0.6f};
    // What a flight that starts with the new sun uploads.
    Fly(Load(after));
    const std::vector<std::uint8_t> expected = UploadedTexels();
    form_.reset();
    platform::Application().Reset();

    Fly(Load(before));
    app::TGroundRecolourer* recolourer = form_->GroundRecolourer();
    ASSERT_NE(recolourer, nullptr);
    ASSERT_NE(GroundTexture().Handle(), 0u);
    const std::vector<std::uint8_t> shown = UploadedTexels();
    const formats::TBitmap* picture = GroundTexture().Picture().Bitmap();

    recolourer->Hold(true);
    recolourer->Request(Light(after), after.Shade);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(GroundTexture().Picture().Bitmap(), picture);
    EXPECT_FALSE(GroundTexture().ImageChanged());
    EXPECT_EQ(UploadedTexels(), shown);

    recolourer->Hold(false);
    recolourer->WaitFinished(1);
    // The frames take the texture up, its pixels made on the preparation
    // thread meanwhile; the view keeps drawing the old one until they are.
    Frame();
    EXPECT_NE(GroundTexture().Picture().Bitmap(), picture);
    while (GroundTexture().ImageChanged())
        Frame();
    EXPECT_EQ(UploadedTexels(), expected);
    // A preset key keeps the new colouring.
    form_->LoadPreset(2);
    Frame();
    while (GroundTexture().ImageChanged())
        Frame();
    EXPECT_EQ(UploadedTexels(), expected);
}

// --sun-time: the panel's time of day runs on the moment's local clock and
// its sun is the one of that moment at the map's centre.
TEST_F(SunPanelTest, TheTimeOfDayGivesTheSunOfThatMomentAtTheMapsCentre)
{
    struct {
        const char* Moment;
        double Hours;      // the moment's local time of day
        const char* Later; // the same day, later
        double LaterHours;
    } const cases[] = {
        {"2026-06-21T09:00+02:00", 9.0, "2026-06-21T17:30+02:00", 17.5},
        {"2026-06-21T23:30-05:00", 23.5, "2026-06-21T06:15-05:00", 6.25}, // the next day in UT
        {"2026-12-21T00:10+14:00", 10.0 / 60, "2026-12-21T12:00+14:00", 12.0}, // the day before in UT
        {"2026-03-20T12:00Z", 12.0, "2026-03-20T18:45Z", 18.75},
    };
    for (const auto& c : cases) {
        heightdata::TSunMoment moment, later;
        std::string error;
        ASSERT_TRUE(heightdata::ParseSunTime(c.Moment, moment, error)) << error;
        ASSERT_TRUE(heightdata::ParseSunTime(c.Later, later, error)) << error;
        app::TTerrainFileOptions options = options_;
        options.SunTime = moment;
        const app::TOwnTerrain terrain = app::LoadOwnTerrain(options);
        ASSERT_TRUE(terrain.SunClock) << c.Moment;
        const app::TSunClock& clock = *terrain.SunClock;
        EXPECT_NEAR(clock.StartHours, c.Hours, 1e-6) << c.Moment;
        EXPECT_NEAR(clock.SunAt(clock.StartHours).Azimuth, terrain.Colouring->Sun.Azimuth, 1e-4) << c.Moment;
        EXPECT_NEAR(clock.SunAt(clock.StartHours).Altitude, terrain.Colouring->Sun.Altitude, 1e-4) << c.Moment;
        const heightdata::TSunPosition expected =
            heightdata::SunPositionAt(later.JulianDay, clock.Latitude, clock.Longitude);
        EXPECT_NEAR(clock.SunAt(c.LaterHours).Azimuth, expected.Azimuth, 1e-4) << c.Later;
        EXPECT_NEAR(clock.SunAt(c.LaterHours).Altitude, expected.Elevation, 1e-4) << c.Later;
        EXPECT_NEAR(clock.Latitude, 46.04, 0.01);
        EXPECT_NEAR(clock.Longitude, 7.73, 0.01);
    }
}

// The panel shows the sun only over an own map coloured from its heights:
// not over the built-in landscapes, not over a map with its own picture.
TEST_F(SunPanelTest, TheSunControlsAreThereOnlyOverAGeneratedTexture)
{
    const std::string picture = folder_ + "/picture.png";
    formats::WritePng(picture, 4, 4, std::vector<std::uint8_t>(4 * 4 * 3, 90));
    struct {
        const char* Name;
        bool OwnMap;
        bool Picture;
        bool Shown;
    } const cases[] = {
        {"built-in landscape", false, false, false},
        {"own map coloured from its heights", true, false, true},
        {"own map with its own picture", true, true, false},
    };
    for (const auto& c : cases) {
        app::TFormSettings settings;
        if (c.OwnMap) {
            app::TTerrainFileOptions options = options_;
            if (c.Picture)
                options.Texture = picture;
            settings.OwnMap = app::LoadOwnTerrain(options);
        }
        form_ = std::make_unique<app::TForm1>(std::move(settings));
        if (!c.OwnMap)
            form_->LoadPreset(1);
        form_->SetPanelVisible(true);
        ASSERT_TRUE(form_->PanelVisible()) << c.Name;
        Frame();
        Frame();
        EXPECT_EQ(app::Parts(*form_).panel->SunControlsShown(), c.Shown) << c.Name;
        EXPECT_EQ(form_->GroundRecolourer() != nullptr, c.Shown) << c.Name;
        form_.reset();
        platform::Application().Reset();
    }
}

} // namespace
