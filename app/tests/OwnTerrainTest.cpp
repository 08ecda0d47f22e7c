// Flying over a map of the user's: the form places it centred under the
// start with the chosen spacing and vertical scale (sample heights reach
// the ground exactly), keeps it and its texture across preset keys, and a
// map without a texture is coloured from its heights, not painted grey.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "app/HeightColouring.h"
#include "app/MainForm.h"
#include "app/OwnTerrain.h"

namespace {

constexpr int kW = 96, kH = 64;

int16_t Sample(int x, int y)
{
    return static_cast<int16_t>(x * 300 - y * 250 + ((x * y) % 7) * 11);
}

std::unique_ptr<heightdata::THeightFile> MapFile()
{
    std::vector<int16_t> s;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            s.push_back(Sample(x, y));
    return heightdata::THeightFile::FromSamples(kW, kH, std::move(s), false);
}

class OwnTerrainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = std::filesystem::temp_directory_path() / ("tf-own-" + std::to_string(getpid()));
        std::filesystem::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        form_ = std::make_unique<app::TForm1>();
    }
    void TearDown() override
    {
        form_.reset();
        platform::Application().Reset();
        std::filesystem::remove_all(tmp_);
    }
    std::filesystem::path tmp_;
    std::unique_ptr<app::TForm1> form_;
};

TEST_F(OwnTerrainTest, SamplesStandCentredAtSpacingAndVerticalScale)
{
    app::TOwnTerrain terrain;
    terrain.Source = std::make_unique<heightdata::THeightFileHDS>(MapFile(), false);
    terrain.Spacing = 10.0f;
    terrain.VerticalScale = 0.5f;
    terrain.Texture.SetGraphic(app::ColourHeightMap(terrain.Source->File(), 10.0f, 0.5f));
    form_->UseOwnTerrain(std::move(terrain));

    terrain::TGLTerrainRenderer& r = *form_->terrainRenderer;
    auto ground = [&](float worldX, float worldZ) { return r.GroundHeightAt({worldX, 0.0f, worldZ, 1.0f}); };
    // Sample (x, y) at world (10 (x - 48), 0.5 s, -10 (y - 32)).
    for (const auto& [x, y] : {std::pair{48, 32}, {0, 0}, {95, 63}, {17, 40}, {60, 5}})
        EXPECT_FLOAT_EQ(ground(10.0f * float(x - kW / 2), -10.0f * float(y - kH / 2)), 0.5f * float(Sample(x, y)))
            << x << ", " << y;
    // Without wrap: flat at the lowest height beyond the map.
    const float lowest = 0.5f * float(form_->fileHDS->Lowest());
    EXPECT_FLOAT_EQ(ground(-2000.0f, 0.0f), lowest);
    EXPECT_FLOAT_EQ(ground(0.0f, 9000.0f), lowest);

    // A preset key changes the scene around the map, not the map.
    const formats::TBitmap* texture = r.Material().Texture().Picture().Bitmap();
    form_->LoadPreset(3);
    EXPECT_EQ(r.HeightDataSource(), form_->fileHDS.get());
    EXPECT_EQ(r.Material().Texture().Picture().Bitmap(), texture);
    EXPECT_FLOAT_EQ(r.TilesPerTexture(), float(kW) / float(r.TileSize()));
    EXPECT_TRUE(form_->viewer->Buffer.FogEnable);
    EXPECT_FLOAT_EQ(ground(0.0f, 0.0f), 0.5f * float(Sample(48, 32)));
}

TEST(HeightColouringTest, ColoursFollowHeightAndAreNotGrey)
{
    // Low flat sea on the left, a smooth rise to a flat top on the right.
    const int w = 256, h = 64;
    std::vector<int16_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.push_back(static_cast<int16_t>(x < 64 ? -1000 : std::min(8000, -1000 + (x - 64) * 100)));
    const auto file = heightdata::THeightFile::FromSamples(w, h, std::move(s), false);
    const formats::TBitmap b = app::ColourHeightMap(*file, 64.0f, 0.0125f);
    EXPECT_EQ(b.Width(), 256);
    EXPECT_EQ(b.Height(), 64);
    const formats::TPaletteEntry sea = b.PixelColor(10, 30), lowland = b.PixelColor(80, 30),
                                  top = b.PixelColor(250, 30);
    EXPECT_GT(sea.peBlue, sea.peRed);        // water
    EXPECT_GT(lowland.peGreen, lowland.peBlue); // vegetation
    EXPECT_GT(int(top.peRed) + top.peGreen + top.peBlue, 3 * 200); // snow
}

} // namespace
