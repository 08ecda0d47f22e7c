// Relief shading against the real relief shader: a small georeferenced DEM
// with slopes facing every way (non-square cells, so that the axes cannot
// be swapped unnoticed) is shaded by `gdaldem hillshade` and by Hillshade
// for several suns and exaggerations; every cell away from the edge (which
// gdaldem leaves without data) agrees to within one grey level. Then the
// edges and holes, which only we shade.
#include "heightdata/Hillshade.h"

#include "GdalRasterWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int cWidth = 48, cHeight = 40;
constexpr double cSpacingX = 25, cSpacingY = 30; // metres

double Ground(int x, int y)
{
    // A hill, a valley across it and ripples: every aspect, slopes from
    // flat to steep.
    const double dx = (x - 20) * cSpacingX, dy = (y - 18) * cSpacingY;
    return 400.0 * std::exp(-(dx * dx + dy * dy) / (2 * 300.0 * 300.0)) + 30.0 * std::sin(x * 0.45) * std::cos(y * 0.3) +
           0.8 * x * cSpacingX * 0.1;
}

struct TLightCase {
    const char* Name;
    heightdata::THillshadeLight Light;
};

class HillshadeAgainstTheReliefShader : public ::testing::TestWithParam<TLightCase> {
protected:
    void SetUp() override
    {
        if (std::system("command -v gdaldem >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "gdaldem is not installed";
        char folder[] = "/tmp/hillshade-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override
    {
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    std::string folder_;
};

TEST_P(HillshadeAgainstTheReliefShader, AgreesWithinOneGreyLevelAwayFromTheEdge)
{
    const heightdata::THillshadeLight& light = GetParam().Light;
    gdaltest::TRasterRecipe dem;
    dem.Width = cWidth, dem.Height = cHeight;
    dem.Value = Ground;
    dem.Epsg = 32632;
    const double transform[6] = {400000, cSpacingX, 0, 5100000, 0, -cSpacingY};
    std::copy(transform, transform + 6, dem.Transform);
    const std::string in = folder_ + "/dem.tif", out = folder_ + "/shade.tif";
    gdaltest::WriteRaster(in, dem);
    char command[512];
    std::snprintf(command, sizeof command, "gdaldem hillshade -q -az %.17g -alt %.17g -z %.17g '%s' '%s'",
                  light.Azimuth, light.Altitude, light.ZFactor, in.c_str(), out.c_str());
    ASSERT_EQ(std::system(command), 0) << command;

    GDALDatasetH shaded = GDALOpen(out.c_str(), GA_ReadOnly);
    ASSERT_NE(shaded, nullptr);
    std::vector<float> expected(std::size_t(cWidth) * cHeight);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(shaded, 1), GF_Read, 0, 0, cWidth, cHeight, expected.data(), cWidth,
                           cHeight, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(shaded);

    std::vector<float> heights(expected.size()), grey(expected.size());
    for (int y = 0; y < cHeight; ++y)
        for (int x = 0; x < cWidth; ++x)
            heights[std::size_t(y) * cWidth + std::size_t(x)] = float(Ground(x, y));
    heightdata::Hillshade(heights.data(), nullptr, cWidth, cHeight, cSpacingX, cSpacingY, light, grey.data());

    int compared = 0;
    float lowest = 255, highest = 0;
    for (int y = 1; y < cHeight - 1; ++y)
        for (int x = 1; x < cWidth - 1; ++x) {
            const std::size_t i = std::size_t(y) * cWidth + std::size_t(x);
            ASSERT_NEAR(grey[i], expected[i], 1.0) << "at column " << x << ", row " << y;
            lowest = std::min(lowest, expected[i]), highest = std::max(highest, expected[i]);
            ++compared;
        }
    EXPECT_EQ(compared, (cWidth - 2) * (cHeight - 2));
    // The ground is not flat in the light: the comparison covers a range
    // of greys, not one.
    EXPECT_GT(highest - lowest, 60.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Hillshade, HillshadeAgainstTheReliefShader,
    ::testing::Values(TLightCase{"north_west_45", {315, 45, 1}}, TLightCase{"east_low", {90, 20, 1}},
                      TLightCase{"south_south_west_high_exaggerated", {200, 70, 2.5}},
                      TLightCase{"north_grazing", {0, 5, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Hillshade, EdgesAndHoles)
{
    // A plane rising eastwards, 1 m per metre: lit by a sun in the west at
    // 45°, the normal (-1, 0, 1)/√2 meets the sun (-√½, 0, √½) head on.
    constexpr int w = 5, h = 4;
    std::vector<float> heights(w * h), grey(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            heights[std::size_t(y * w + x)] = float(x * 10);
    std::vector<uint8_t> holes(w * h, 0);
    holes[std::size_t(1 * w + 2)] = 1;
    heightdata::Hillshade(heights.data(), holes.data(), w, h, 10, 10, {270, 45, 1}, grey.data());
    EXPECT_EQ(grey[std::size_t(1 * w + 2)], 0.0f) << "a hole has no shade";
    EXPECT_NEAR(grey[std::size_t(2 * w + 2)], 255.0f, 1e-3) << "inside";
    // On the edge the slope is one-sided: half as steep across the edge.
    const double cosine = (std::sqrt(0.5) + std::sqrt(0.5) * 0.5) / std::sqrt(1.25);
    EXPECT_NEAR(grey[std::size_t(2 * w + 0)], 1 + 254 * cosine, 1e-3) << "west edge";
    // Next to the hole its height counts as the cell's own: a gentler
    // slope there, but a shade.
    EXPECT_GT(grey[std::size_t(1 * w + 1)], 1.0f);
    EXPECT_LT(grey[std::size_t(1 * w + 1)], 255.0f);
    // The sun behind the slope: the least grey, not 0.
    heightdata::Hillshade(heights.data(), nullptr, w, h, 10, 10, {90, 30, 1}, grey.data());
    EXPECT_EQ(grey[std::size_t(2 * w + 2)], 1.0f);
}

} // namespace
