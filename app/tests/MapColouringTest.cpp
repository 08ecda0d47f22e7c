// What an own map looks like where it says nothing and where it says
// heights in metres: drawn headless through the main form and read back,
// the ground around an unwrapped map is one plain colour (a wrapped one
// repeats), and a hole of no-data samples shows the neutral colour, neither
// water nor anything of the texture; the generated colouring of a map in
// metres (georeferenced GeoTIFF, .hgt tile) goes by elevation above sea
// level, of any other map by its relative height.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/HeightColouring.h"
#include "app/MainForm.h"
#include "app/tests/FormTestAccess.h"
#include "app/OwnTerrain.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "heightdata/tests/HeightFileWriters.h"
#include "platform/Input.h"

namespace {

constexpr int cWidth = 740, cHeight = 480; // view pixels

// Varied ground: ridges of 0 .. about 6000 samples.
int16_t Relief(int x, int y)
{
    return static_cast<int16_t>((x * 37 + y * 91) % 211 * 29 + (x * y) % 13 * 17);
}

class MapColouring : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("TMPDIR");
        previousTmpDir_ = previous ? previous : "";
        tmp_ = std::filesystem::temp_directory_path() / ("tf-colouring-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        platform::SetInputBackend(&input_);
        form_ = std::make_unique<app::TForm1>();
        ASSERT_TRUE(form_->Window().HasGLContext());
        form_->FormResize();
    }
    void TearDown() override
    {
        form_.reset();
        platform::SetInputBackend(nullptr);
        platform::Application().Reset();
        std::error_code ec;
        std::filesystem::remove_all(tmp_, ec);
        if (previousTmpDir_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previousTmpDir_.c_str(), 1);
    }

    // A map of samples in memory, its texture coloured from its heights,
    // flown over by the form: 10 world units between samples, 0.05 per
    // sample step; only the ground drawn, no fog.
    void Fly(int w, int h, const std::function<int16_t(int, int)>& sample, bool hasNoData, bool wrap)
    {
        std::vector<int16_t> s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.push_back(sample(x, y));
        app::TOwnTerrain terrain;
        heightdata::TMapLayout layout;
        layout.Spacing = 10.0f;
        layout.VerticalScale = 0.05f;
        app::PlaceOwnTerrain(terrain,
                             std::make_unique<heightdata::THeightFileHDS>(
                                 heightdata::THeightFile::FromSamples(w, h, std::move(s), hasNoData), wrap),
                             layout);
        terrain.Texture.SetGraphic(app::ColourHeightMap(terrain.Source->File(), 10.0f, 0.05f));
        form_->UseOwnTerrain(std::move(terrain));
        app::Parts(*form_).cylFundo->SetVisible(false);
        app::Parts(*form_).hudVisor->SetVisible(false);
        app::Parts(*form_).viewer->Buffer.FogEnable = false;
        app::Parts(*form_).viewer->Buffer.BackgroundColor = 0xFF00FF;
    }

    // One frame looking straight down from `above` world units over the
    // ground at world (x, z); pixels bottom row first, RGB.
    void LookDown(float x, float z, float above)
    {
        const float ground = app::Parts(*form_).terrainRenderer->GroundHeightAt({x, 0.0f, z, 1.0f});
        app::Parts(*form_).camera->Up().SetVector(0, 0, -1);
        app::Parts(*form_).camera->Position().SetPoint(x, ground + above, z);
        app::Parts(*form_).camera->Direction().SetVector(0, -1, 0);
        form_->Window().MakeCurrent();
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, cWidth, cHeight);
        app::Parts(*form_).viewer->RenderScene();
        glFinish();
        pixels_.resize(std::size_t(cWidth) * cHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, cWidth, cHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
    }

    // Pixels that are not the neutral colour (within one level).
    int NotNeutral() const
    {
        int n = 0;
        for (std::size_t i = 0; i < pixels_.size(); i += 3)
            n += std::abs(pixels_[i] - app::cNoMapColour.peRed) > 1 ||
                 std::abs(pixels_[i + 1] - app::cNoMapColour.peGreen) > 1 ||
                 std::abs(pixels_[i + 2] - app::cNoMapColour.peBlue) > 1;
        return n;
    }

    platform::FakeInputBackend input_;
    std::string previousTmpDir_;
    std::filesystem::path tmp_;
    std::unique_ptr<app::TForm1> form_;
    std::vector<std::uint8_t> pixels_;
};

// The map is 960 x 640 world units about the origin; (2000, 0) is 1520
// units east of its edge, (0, 0) its middle.
TEST_F(MapColouring, OutsideAnUnwrappedMapTheGroundIsOnePlainColour)
{
    struct TCase {
        const char* name;
        bool wrap;
        float x;
        bool plain;
    } const cases[] = {
        {"beside the map", false, 2000.0f, true},
        {"over the map", false, 0.0f, false},
        {"beside a wrapped map, which repeats", true, 2000.0f, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fly(96, 64, Relief, false, c.wrap);
        LookDown(c.x, 0.0f, 150.0f);
        if (c.plain)
            EXPECT_EQ(NotNeutral(), 0);
        else
            EXPECT_GT(NotNeutral(), cWidth * cHeight * 9 / 10);
    }
}

TEST_F(MapColouring, NoDataIsAHoleInTheNeutralColour)
{
    // 256 x 256 samples with a hole of 128 x 128 in the middle; the ground
    // around it is varied, and its lowest parts flat (water by the relative
    // colouring, which the hole used to be painted as).
    auto sample = [](int x, int y) -> int16_t {
        if (x >= 64 && x < 192 && y >= 64 && y < 192)
            return heightdata::THeightFile::cNoData;
        return x < 16 ? int16_t(0) : int16_t(1000 + Relief(x, y));
    };
    Fly(256, 256, sample, true, false);
    LookDown(0.0f, 0.0f, 150.0f);
    EXPECT_EQ(NotNeutral(), 0);
    // Beside the hole the map keeps its colours.
    LookDown(-900.0f, 0.0f, 150.0f);
    EXPECT_GT(NotNeutral(), cWidth * cHeight * 9 / 10);
}

// Colouring by elevation for maps in metres, by relative height otherwise:
// a map whose left quarter is flat at `low` and whose right quarter is flat
// at `high`, a slope between.
TEST(HeightColouringTest, MapsInMetresAreColouredByElevationAboveSeaLevel)
{
    const std::filesystem::path tmp =
        std::filesystem::temp_directory_path() / ("tf-elevation-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    enum class TKind { Georeferenced, Plain, Hgt };
    struct TCase {
        const char* name;
        TKind kind;
        double low, high; // metres
        bool water, snow; // on the low and the high flat part
    } const cases[] = {
        {"UTM GeoTIFF at sea level up to 4000 m", TKind::Georeferenced, 0, 4000, true, true},
        {"UTM GeoTIFF from 200 m to 1000 m", TKind::Georeferenced, 200, 1000, false, false},
        {"UTM GeoTIFF below sea level", TKind::Georeferenced, -20, 500, true, false},
        {"no georeference, 200 to 1000", TKind::Plain, 200, 1000, true, true},
        {".hgt tile from 200 m to 1000 m", TKind::Hgt, 200, 1000, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int side = c.kind == TKind::Hgt ? 1201 : 256;
        auto value = [&](int x) {
            const double t = std::clamp((x - side / 4.0) / (side / 2.0), 0.0, 1.0);
            return c.low + (c.high - c.low) * t;
        };
        std::string path;
        if (c.kind == TKind::Hgt) {
            std::vector<int16_t> s;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    s.push_back(int16_t(value(x)));
            path = (tmp / "N46E007.hgt").string();
            heightfiletest::WriteFile(path, heightfiletest::Hgt(s));
        } else {
            gdaltest::TRasterRecipe raster;
            raster.Width = raster.Height = side;
            raster.Value = [&](int x, int) { return value(x); };
            if (c.kind == TKind::Georeferenced) {
                raster.Epsg = 32632;
                const double t[6] = {400000.0, 30, 0, 5100000.0, 0, -30};
                std::copy(t, t + 6, raster.Transform);
            }
            path = (tmp / "map.tif").string();
            gdaltest::WriteRaster(path, raster);
        }
        const auto file = heightdata::THeightFile::Open({path});
        EXPECT_EQ(app::ColoursByElevation(*file), c.kind != TKind::Plain);
        const formats::TBitmap b = app::ColourHeightMap(*file, 30.0f, float(file->HeightStep()));
        const int w = b.Width();
        const formats::TPaletteEntry low = b.PixelColor(w / 8, w / 2), high = b.PixelColor(w - w / 8, w / 2);
        EXPECT_EQ(low.peBlue > low.peRed + 30, c.water) << int(low.peRed) << " " << int(low.peGreen) << " "
                                                        << int(low.peBlue);
        EXPECT_EQ(std::min({high.peRed, high.peGreen, high.peBlue}) > 200, c.snow)
            << int(high.peRed) << " " << int(high.peGreen) << " " << int(high.peBlue);
        if (!c.water) { // land: vegetation or sand, not water
            EXPECT_GT(low.peGreen, low.peBlue);
        }
    }
    std::filesystem::remove_all(tmp);
}

} // namespace
