// Imagery over an own map, drawn by the program's own form headless: a DEM
// in degrees draped with an RGB GeoTIFF in UTM whose red square marks a
// latitude and longitude. The mark's latitude and longitude, taken through
// the map's placement to the world, lie under a camera looking straight
// down there: the picture's centre must be red, the ground a few square
// sides away not, and without the imagery nothing there is red.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "app/OwnTerrain.h"
#include "app/tests/FormTestAccess.h"
#include "heightdata/MapPlacement.h"
#include "heightdata/tests/ImageryFixtures.h"
#include "navigation/CameraPose.h"
#include "tools/bench/HeadlessForm.h"

namespace {

namespace fs = std::filesystem;
using namespace imagerytest;

class ImageryDrapeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tf-imagery-drape-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        gdaltest::TRasterRecipe dem;
        dem.Width = dem.Height = kMapSide;
        dem.Epsg = 4326;
        const double t[6] = {kMapWest, kMapStep, 0, kMapNorth, 0, -kMapStep};
        std::copy(t, t + 6, dem.Transform);
        dem.Value = [](int x, int y) { return 500.0 + 3.0 * x + 2.0 * y; };
        map_ = (folder_ / "dem.tif").string();
        gdaltest::WriteRaster(map_, dem);
        picture_ = (folder_ / "ortho-utm.tif").string();
        gdaltest::WriteRaster(picture_, PictureRecipe());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Whether the view's pixels around the centre and a few square sides
    // away are red, looking down on the mark's place.
    struct TLook {
        bool CentreRed = false;
        int FarRed = 0;
        int FarGreen = 0; // green level of the view a few square sides east of the mark
    };
    TLook LookAtTheMark(bool withImagery, bool shadeImagery = false)
    {
        int w = 0, h = 0;
        const std::vector<std::uint8_t> colour = ViewOfTheMark(withImagery ? 1 : 0, shadeImagery, w, h);
        auto red = [&](int x, int y) {
            const std::uint8_t* c = &colour[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            return c[0] > 150 && c[1] < 90 && c[2] < 90;
        };
        TLook look;
        // The picture's green, a few square sides from the mark.
        const std::uint8_t* g = &colour[(std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2 + 90)) * 3];
        look.FarGreen = g[1];
        look.CentreRed = true;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                look.CentreRed = look.CentreRed && red(w / 2 + dx, h / 2 + dy);
        for (int d : {-90, 90}) {
            look.FarRed += red(w / 2 + d, h / 2) + red(w / 2, h / 2 + d);
        }
        return look;
    }

    // The view (RGB rows, w x h) looking down on the mark's place with the
    // picture given `copies` times (one alone is drawn in the ground's own
    // pass, more as draped layers).
    std::vector<std::uint8_t> ViewOfTheMark(int copies, bool shadeImagery, int& w, int& h)
    {
        return ViewDown(picture_, copies, shadeImagery, kMarkLat, kMarkLon, w, h);
    }
    // The same, `picture` given `copies` times, looking down on (lat, lon).
    // `sun`: the start's (azimuth, elevation); `inFlight`, when given, is
    // called once the view has settled, and the view settles again after.
    std::vector<std::uint8_t> ViewDown(const std::string& picture, int copies, bool shadeImagery, double lat,
                                       double lon, int& w, int& h, std::pair<float, float> sun = {135.0f, 20.0f},
                                       const std::function<void(app::TForm1&)>& inFlight = {})
    {
        app::TTerrainFileOptions options;
        options.HeightMap = map_;
        options.Imagery.assign(std::size_t(copies), picture);
        // A sun in the south-east: the map's slope, down towards the
        // north-west, faces away from it.
        options.Sun = sun;
        options.ShadeImagery = shadeImagery;
        app::TOwnTerrain terrain = app::LoadOwnTerrain(options);
        const auto mark = terrain.Placement.LatLonToWorld({lat, lon});
        EXPECT_TRUE(mark.has_value());

        tools::THeadlessForm headless;
        app::TForm1& form = headless.Form();
        form.UseOwnTerrain(std::move(terrain));
        form.LoadPreset(1);
        app::Parts(form).hudVisor->SetVisible(false);
        app::Parts(form).cylFundo->SetVisible(false);
        navigation::ApplyPose({float(mark->X), 2500.0f, float(mark->Z), 0.0f, -90.0f}, *app::Parts(form).camera);
        app::Parts(form).cadencer->Progress(0.0, 0.0);
        headless.RenderView();
        for (int frame = 0; frame < 2000 && !form.ImagerySettled(); ++frame)
            headless.RenderView();
        if (inFlight) {
            inFlight(form);
            headless.RenderView();
            for (int frame = 0; frame < 2000 && !form.ImagerySettled(); ++frame)
                headless.RenderView();
        }

        scene::TGLSceneViewer& view = *app::Parts(form).viewer;
        w = view.Width, h = view.Height;
        std::vector<std::uint8_t> colour;
        view.ReadViewPixels(colour);
        return colour;
    }

    fs::path folder_;
    std::string map_, picture_;
};

TEST_F(ImageryDrapeTest, TheMarkedPixelLandsWhereItsGeoreferenceSays)
{
    const TLook draped = LookAtTheMark(true);
    EXPECT_TRUE(draped.CentreRed) << "the mark is not under its latitude and longitude";
    EXPECT_EQ(draped.FarRed, 0) << "red far from the mark: the square is misplaced or smeared";
    const TLook plain = LookAtTheMark(false);
    EXPECT_FALSE(plain.CentreRed) << "red without the imagery";
}

TEST_F(ImageryDrapeTest, ThePictureInTheGroundsOwnPassIsTheDrapedLayersPicture)
{
    // One picture goes in the ground's own draw (shaded: its opaque pages
    // there, the shading on a second unit); the same picture twice is two
    // draped layers, the second over the first, which shows the same where
    // the picture is opaque (its edge blends twice).
    for (const bool shaded : {false, true}) {
        int w = 0, h = 0, w2 = 0, h2 = 0;
        const std::vector<std::uint8_t> onePass = ViewOfTheMark(1, shaded, w, h);
        const std::vector<std::uint8_t> layers = ViewOfTheMark(2, shaded, w2, h2);
        ASSERT_EQ(onePass.size(), layers.size());
        int differing = 0;
        for (std::size_t i = 0; i < onePass.size(); ++i)
            differing += std::abs(int(onePass[i]) - int(layers[i])) > 12;
        EXPECT_LT(differing, int(onePass.size() / 5000)) << (shaded ? "shaded: " : "") << differing << " of "
                                                         << onePass.size() << " colour values differ by more than 12 levels";
    }
}

TEST_F(ImageryDrapeTest, WhereThePictureDoesNotReachTheGroundKeepsItsColouringInTheFrameThatUploadsAPage)
{
    // The picture 5 km east of the map's centre leaves the map's western
    // 1.8 km bare; the view down on them is read from the frame that
    // uploaded the last page (the loop ends when nothing is left to
    // upload). Pages are made on the texture unit the ground's colouring
    // is bound to: that binding must come back.
    const std::string east = (folder_ / "ortho-east.tif").string();
    gdaltest::WriteRaster(east, PictureRecipe(3, 5000.0, 0.0));
    const double lat = kMapNorth - kMapSide * kMapStep / 2, lon = kMapWest + 8 * kMapStep;
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint8_t> draped = ViewDown(east, 1, false, lat, lon, w, h);
    const std::vector<std::uint8_t> bare = ViewDown(east, 0, false, lat, lon, w2, h2);
    ASSERT_EQ(draped.size(), bare.size());
    // The view's western half: bare ground only.
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c);
                differing += std::abs(int(draped[i]) - int(bare[i])) > 2;
            }
    EXPECT_EQ(differing, 0) << differing << " colour values of the bare ground differ from the ground without imagery";
}

TEST_F(ImageryDrapeTest, ShadingMultipliedIntoTheImageryDarkensASlopeFacingAwayFromTheSun)
{
    const TLook plain = LookAtTheMark(true, false);
    const TLook shaded = LookAtTheMark(true, true);
    EXPECT_GT(plain.FarGreen, 100) << "the picture's green is not drawn";
    EXPECT_LT(shaded.FarGreen, plain.FarGreen * 0.8) << "the slope away from the sun is not darker in the imagery: "
                                                   << shaded.FarGreen << " against " << plain.FarGreen;
    EXPECT_GT(shaded.FarGreen, plain.FarGreen * 0.1) << "the shading blacked the imagery out";
}

TEST_F(ImageryDrapeTest, TheShadingInTheImageryFollowsANewSunAskedForInFlight)
{
    // The green a few square sides east of the mark, looking down on it.
    const auto farGreen = [](const std::vector<std::uint8_t>& colour, int w, int h) {
        return int(colour[(std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2 + 90)) * 3 + 1]);
    };
    int w = 0, h = 0;
    const int awaySun = farGreen(ViewDown(picture_, 1, true, kMarkLat, kMarkLon, w, h), w, h);
    const int facingSun =
        farGreen(ViewDown(picture_, 1, true, kMarkLat, kMarkLon, w, h, {315.0f, 20.0f}), w, h);
    ASSERT_GT(facingSun, awaySun + 4) << "the two suns shade the slope alike";
    // Started with the sun in the south-east, then the panel's sun in the
    // north-west: the imagery's shading is made again for it.
    const auto turnTheSun = [](app::TForm1& form) {
        app::TGroundRecolourer* recolourer = form.GroundRecolourer();
        ASSERT_NE(recolourer, nullptr);
        heightdata::THillshadeLight light;
        light.Azimuth = 315, light.Altitude = 20;
        recolourer->Request(light, recolourer->Shade());
        recolourer->WaitFinished(1);
        form.AdvanceClock(0.0, 0.0); // the tick that takes the colouring up
    };
    const int turned =
        farGreen(ViewDown(picture_, 1, true, kMarkLat, kMarkLon, w, h, {135.0f, 20.0f}, turnTheSun), w, h);
    EXPECT_NEAR(turned, facingSun, 2) << "the imagery keeps the shading of the sun it started with (" << awaySun
                                      << " then, " << facingSun << " for the new sun)";
}

} // namespace
