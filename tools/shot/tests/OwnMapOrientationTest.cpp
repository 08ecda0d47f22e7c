// An own map seen from above the right way round, drawn by the program's
// own form headless: a Float32 GeoTIFF in degrees with a raised block in its
// north-east and a texture red over the same samples (the picture's
// top-right quarter), looked at straight down with heading 0. North must be at the top
// of the picture and east on the right, for the ground (found by depth: the
// block's top is nearer the camera) and for the texture draped over it.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/OwnTerrain.h"
#include "app/tests/FormTestAccess.h"
#include "formats/PngWriter.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "navigation/CameraPose.h"
#include "tools/bench/HeadlessForm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 64;

// Where a set of the view's pixels lies: their mean column and row (row 0
// at the top of the picture) and how many there are.
struct TSpot {
    double X = 0, Y = 0;
    int Count = 0;
};

template <typename Pick>
TSpot SpotOf(int width, int height, Pick pick)
{
    TSpot s;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pick(x, y)) {
                s.X += x;
                s.Y += y;
                ++s.Count;
            }
    if (s.Count > 0) {
        s.X /= s.Count;
        s.Y /= s.Count;
    }
    return s;
}

class OwnMapOrientationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tf-orientation-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
};

TEST_F(OwnMapOrientationTest, SeenFromAboveAtHeadingZeroNorthIsUpAndEastRight)
{
    // 3 arc seconds a sample at 46 degrees north: 500 m, with a block 1000 m
    // higher over columns 36..49 and rows 20..29 (row 0 is the northern edge).
    gdaltest::TRasterRecipe raster;
    raster.Width = raster.Height = kSide;
    raster.Epsg = 4326;
    const double t[6] = {7.0, 1.0 / 1200, 0, 46.0 + kSide / 1200.0, 0, -1.0 / 1200};
    std::copy(t, t + 6, raster.Transform);
    raster.Value = [](int x, int y) { return x >= 36 && x < 50 && y >= 20 && y < 30 ? 1500.0 : 500.0; };
    const std::string map = (folder_ / "north-east-block.tif").string();
    gdaltest::WriteRaster(map, raster);
    // The texture: green, red over the block's samples (its top-right quarter).
    const int tw = 64, th = 64;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            const bool red = x >= 36 && x < 50 && y >= 20 && y < 30;
            rgb.insert(rgb.end(), {std::uint8_t(red ? 230 : 20), std::uint8_t(red ? 20 : 200), 20});
        }
    const std::string texture = (folder_ / "north-east-red.png").string();
    formats::WritePng(texture, tw, th, rgb);

    app::TTerrainFileOptions options;
    options.HeightMap = map;
    options.Texture = texture;
    app::TOwnTerrain terrain = app::LoadOwnTerrain(options);

    tools::THeadlessForm headless;
    app::TForm1& form = headless.Form();
    form.UseOwnTerrain(std::move(terrain));
    form.LoadPreset(1);
    // Only the ground: no cockpit over it, no panorama around it.
    app::Parts(form).hudVisor->SetVisible(false);
    app::Parts(form).cylFundo->SetVisible(false);
    // Over the map's centre, high enough to see the whole block, low enough
    // that the view stays over the map.
    navigation::ApplyPose({0.0f, 3800.0f, 0.0f, 0.0f, -90.0f}, *app::Parts(form).camera);
    app::Parts(form).cadencer->Progress(0.0, 0.0);
    headless.RenderView();

    scene::TGLSceneViewer& view = *app::Parts(form).viewer;
    const int w = view.Width, h = view.Height;
    std::vector<std::uint8_t> colour;
    view.ReadViewPixels(colour); // rows top first
    std::vector<float> depth(std::size_t(w) * std::size_t(h));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(headless.ViewGLX(), headless.ViewGLY(), w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    auto depthAt = [&](int x, int y) { return depth[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)]; };
    auto colourAt = [&](int x, int y) { return &colour[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3]; };

    // The ground under the centre is the plain; the block's top is nearer
    // (1 - depth falls as one over the distance: 1.33 times the plain's for
    // the block's top, 1000 m nearer than the plain's 3300).
    const float plain = depthAt(w / 2, h / 2);
    ASSERT_LT(plain, 1.0f) << "no ground under the camera";
    const TSpot block = SpotOf(w, h, [&](int x, int y) { return 1.0f - depthAt(x, y) > 1.15f * (1.0f - plain); });
    const TSpot red = SpotOf(w, h, [&](int x, int y) {
        const std::uint8_t* c = colourAt(x, y);
        return c[0] > 2 * c[1] && c[0] > 60;
    });
    ASSERT_GT(block.Count, 100) << "the block is not in view";
    ASSERT_GT(red.Count, 100) << "the texture's red corner is not in view";
    // North-east of the map's centre: right of the picture's centre, above it.
    EXPECT_GT(block.X, w / 2.0) << "the block lies west: east-west mirrored";
    EXPECT_LT(block.Y, h / 2.0) << "the block lies south: north-south mirrored";
    EXPECT_GT(red.X, w / 2.0) << "the texture's east lies west";
    EXPECT_LT(red.Y, h / 2.0) << "the texture's north lies south";
    // And the texture lies on the ground it was made for: its red square
    // covers the block's top (same columns and rows of the map).
    EXPECT_NEAR(red.X, block.X, w / 20.0);
    EXPECT_NEAR(red.Y, block.Y, h / 20.0);
}

} // namespace
