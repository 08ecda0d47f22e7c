// The imagery source: a picture in UTM warped onto a map in degrees lands
// where its georeference says (the red square around the mark comes out
// at the mark's grid position), and a picture that cannot be used is one
// message naming the file and what is wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "heightdata/ImagerySource.h"
#include "heightdata/tests/ImageryFixtures.h"
#include "platform/Exception.h"

namespace {

using heightdata::TImagerySource;
using namespace imagerytest;
namespace fs = std::filesystem;

// Warps small generated pictures onto a map in degrees through TImagerySource and checks where
// their pixels land and which inputs are refused. PictureRecipe describes a UTM picture, a test
// may alter the recipe, and WriteRaster stores it under a path from Path. Open then takes that
// file with the map's georeference and size in samples, and ReadPage fills a square RGBA buffer
// for a part of the map's grid. Each test works in a folder named after the process, which
// TearDown removes.
class ImagerySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tf-imagery-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure without throwing, so leftovers in the
        // folder do not fail a test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::string Path(const std::string& leaf) const { return (folder_ / leaf).string(); }
    fs::path folder_;
};

TEST_F(ImagerySourceTest, AMarkedPixelLandsWhereItsGeoreferenceSays)
{
    const std::string path = Path("ortho.tif");
    gdaltest::WriteRaster(path, PictureRecipe());
    const auto source = TImagerySource::Open(path, MapGeoreference(), kMapSide, kMapSide);
    EXPECT_GE(source->Density(), 5.0); // 10 m pixels on samples of 77 x 111 m
    EXPECT_FALSE(source->HasAlpha());

    // The whole map, 4 texels a sample; the mark's grid point is (30, 30).
    const int n = 400;
    std::vector<std::uint8_t> rgba(std::size_t(n) * n * 4);
    std::string error;
    ASSERT_TRUE(source->ReadPage(0, 0, kMapSide, kMapSide, n, rgba.data(), error)) << error;
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::uint8_t* t = &rgba[(std::size_t(y) * n + x) * 4];
            EXPECT_EQ(t[3], 255) << "the picture covers the whole map, at texel " << x << ", " << y;
            // The thresholds lie between the picture's red (230, 20, 20) and green (30, 150, 50).
            // A texel blended at the square's rim counts once it is more than about 60 percent
            // red, which keeps the centre of gravity even on all sides.
            if (t[0] > 150 && t[1] < 80)
                sx += x, sy += y, ++count;
            // Stops at the first uncovered texel, as 160000 of them could each report a failure.
            if (t[3] != 255)
                return;
        }
    // Must be fatal, since the count is the divisor below. The square is 120 m wide, about 6 by 4
    // texels, so a few hits must be there.
    ASSERT_GT(count, 4);
    // The half moves from a texel's index to its centre, and 4 texels make a sample: a mean index
    // of 119.5 gives (119.5 + 0.5) / 4 = 30. The tolerance of 0.25 is one texel.
    const double gridX = (sx / count + 0.5) / 4, gridY = (sy / count + 0.5) / 4;
    EXPECT_NEAR(gridX, (kMarkLon - kMapWest) / kMapStep, 0.25);
    EXPECT_NEAR(gridY, (kMapNorth - kMarkLat) / kMapStep, 0.25);
}

TEST_F(ImagerySourceTest, WhereThePictureDoesNotReachTheTexelsAreTransparent)
{
    // Moved 8 km east: the map's western part has no picture.
    const std::string path = Path("east.tif");
    gdaltest::WriteRaster(path, PictureRecipe(3, 8000, 0));
    const auto source = TImagerySource::Open(path, MapGeoreference(), kMapSide, kMapSide);
    // The picture is 14 km wide and the map 7.7 km, so centred it would begin 3.15 km west of the
    // map. Moved by 8 km it begins about 4.85 km inside, near sample 63.
    EXPECT_GT(source->CoverX0(), 10.0);
    const int n = 64;
    // Filled with 7, which is neither 0 nor 255, so alpha that was never written fails both checks
    // below.
    std::vector<std::uint8_t> rgba(std::size_t(n) * n * 4, 7);
    std::string error;
    ASSERT_TRUE(source->ReadPage(0, 0, kMapSide, kMapSide, n, rgba.data(), error)) << error;
    EXPECT_EQ(rgba[(std::size_t(n / 2) * n + 0) * 4 + 3], 0) << "west edge";
    EXPECT_EQ(rgba[(std::size_t(n / 2) * n + n - 1) * 4 + 3], 255) << "east edge";
    // A page beyond the map's grid is transparent, not an error.
    ASSERT_TRUE(source->ReadPage(-50, -50, -10, -10, n, rgba.data(), error)) << error;
    EXPECT_EQ(rgba[3], 0);
}

TEST_F(ImagerySourceTest, APictureThatCannotBeUsedIsOneLineNamingIt)
{
    struct TCase {
        const char* Name;
        // Spoils one property of an otherwise usable recipe, so the message can only be about that
        // property.
        std::function<void(gdaltest::TRasterRecipe&)> Change;
        const char* Expected;
    };
    const std::vector<TCase> cases = {
        {"one-band.tif", [](auto& r) { r.Bands = 1; }, "needs 3 bands"},
        {"five-bands.tif", [](auto& r) { r.Bands = 5; }, "it has 5"},
        {"no-georeference.tif", [](auto& r) { r.Epsg = 0; }, "no georeference"},
        {"far-away.tif", [](auto& r) { r.Transform[0] += 300000; }, "does not overlap"},
        {"local-system.tif", [](auto& r) { r.Wkt = R"(LOCAL_CS["a plant's own grid",UNIT["metre",1]])"; },
         "cannot be transformed"},
    };
    for (const TCase& c : cases) {
        // 64 pixels of 10 m make a picture of 640 m in the middle of the map: quick to write, and
        // still overlapping it until a case moves it away.
        gdaltest::TRasterRecipe recipe = PictureRecipe(3, 0, 0, 64);
        c.Change(recipe);
        const std::string path = Path(c.Name);
        gdaltest::WriteRaster(path, recipe);
        try {
            TImagerySource::Open(path, MapGeoreference(), kMapSide, kMapSide);
            ADD_FAILURE() << c.Name << " was taken";
        } catch (const platform::Exception& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST_F(ImagerySourceTest, ADeclaredSizePastTheLimitsAndAMapWithoutGeoreferenceAreRefused)
{
    // A VRT that declares 5 million pixels a side over a small real picture.
    const std::string small = Path("small.tif");
    gdaltest::WriteRaster(small, PictureRecipe(3, 0, 0, 64));
    const std::string vrt = Path("huge.vrt");
    {
        // The block closes the stream, so the whole text is on disk before the file is opened.
        std::ofstream out(vrt);
        // 5000000 pixels of 0.001 m make a square of 5 km starting at easting 500000, which is
        // longitude 9 in this zone and the map's western edge. It therefore overlaps the map, and
        // its pixel count is what must be refused.
        out << "<VRTDataset rasterXSize=\"5000000\" rasterYSize=\"5000000\">"
               "<SRS>EPSG:32632</SRS><GeoTransform>500000, 0.001, 0, 5100000, 0, -0.001</GeoTransform>";
        for (int b = 1; b <= 3; ++b)
            out << "<VRTRasterBand dataType=\"Byte\" band=\"" << b << "\"><SimpleSource><SourceFilename>" << small
                << "</SourceFilename><SourceBand>" << b << "</SourceBand></SimpleSource></VRTRasterBand>";
        out << "</VRTDataset>";
    }
    EXPECT_THROW(
        {
            try {
                TImagerySource::Open(vrt, MapGeoreference(), kMapSide, kMapSide);
            } catch (const platform::Exception& e) {
                EXPECT_NE(std::string(e.what()).find("past the limits"), std::string::npos) << e.what();
                // Thrown again after the text is checked, so that EXPECT_THROW sees the exception
                // and checks its type too.
                throw;
            }
        },
        platform::Exception);
    // Left at its defaults, unlike MapGeoreference, while the picture is a good one: the refusal
    // must come from the map's side.
    heightdata::TGeoreference plain;
    EXPECT_THROW(
        {
            try {
                TImagerySource::Open(small, plain, kMapSide, kMapSide);
            } catch (const platform::Exception& e) {
                EXPECT_NE(std::string(e.what()).find("no georeference to lay imagery by"), std::string::npos);
                throw;
            }
        },
        platform::Exception);
}

} // namespace
