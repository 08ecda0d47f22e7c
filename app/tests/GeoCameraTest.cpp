// Geographic camera poses over a georeferenced map: a --camera-geo pose
// lands where the placement puts its latitude and longitude, at its metres
// above sea level through the vertical scale and exaggeration, looking
// along true north's direction turned by its heading (on a projected map
// true north is not the grid's); the world pose reads back as the same
// geographic pose; a map without a georeference refuses it in one line.
// Files of views and the kept views file take --camera-geo lines beside
// --camera lines, placed as they are read; F5 prints both forms. The
// panel's height and speed and the ruler's distances are in metres where
// the map knows them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/FormSettings.h"
#include "app/GeoCamera.h"
#include "app/MainForm.h"
#include "app/Ruler.h"
#include "app/OwnTerrain.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "navigation/CameraPath.h"
#include "navigation/KeptViews.h"
#include "platform/Input.h"

namespace {

class GeoCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = std::filesystem::temp_directory_path() / ("tf-geo-" + std::to_string(getpid()));
        std::filesystem::create_directories(tmp_);
        // 3 arc seconds a sample from 7 E, 46 N; 25 m samples in UTM zone 32
        // about 230 km west of its meridian (9 E), where grid north is some
        // two degrees off true north.
        gdaltest::TRasterRecipe degrees;
        degrees.Width = degrees.Height = 64;
        degrees.Epsg = 4326;
        const double d[6] = {7.0, 1.0 / 1200, 0, 46.0 + 64.0 / 1200, 0, -1.0 / 1200};
        std::copy(d, d + 6, degrees.Transform);
        degrees.Value = [](int x, int y) { return 800.0 + 3.0 * x + 2.0 * y; };
        degreesMap_ = (tmp_ / "degrees.tif").string();
        gdaltest::WriteRaster(degreesMap_, degrees);
        gdaltest::TRasterRecipe utm = degrees;
        utm.Epsg = 32632;
        const double u[6] = {270000.0, 25, 0, 5100000.0, 0, -25};
        std::copy(u, u + 6, utm.Transform);
        utmMap_ = (tmp_ / "utm.tif").string();
        gdaltest::WriteRaster(utmMap_, utm);
    }
    void TearDown() override { std::filesystem::remove_all(tmp_); }

    static heightdata::TMapPlacement Placement(const std::string& path, float exaggeration)
    {
        app::TTerrainFileOptions options;
        options.HeightMap = path;
        options.Spacing = 50.0f;
        options.VerticalExaggeration = exaggeration;
        return app::LoadOwnTerrain(options).Placement;
    }

    std::filesystem::path tmp_;
    std::string degreesMap_, utmMap_;
};

TEST_F(GeoCameraTest, GeoPosesLandAtTheirPlaceHeightAndTrueHeadingAndReadBack)
{
    struct TCase {
        const char* name;
        bool utm;
        float exaggeration;
        navigation::TGeoPose geo;
        // Where a step ahead goes: latitude and longitude up (1), down (-1), same (0).
        int north, east;
    };
    const TCase cases[] = {
        {"degrees, north", false, 1.0f, {46.02, 7.02, 1500.0, 0.0f, -10.0f}, 1, 0},
        {"degrees, east, exaggerated", false, 2.5f, {46.03, 7.01, 950.5, 90.0f, 5.0f}, 0, 1},
        {"degrees, south-west", false, 1.0f, {46.01, 7.03, 2000.0, 225.0f, 0.0f}, -1, -1},
        {"UTM, north", true, 1.0f, {46.0204, 6.0, 1200.0, 0.0f, -20.0f}, 1, 0},
        {"UTM, west, exaggerated", true, 3.0f, {46.0204, 6.0, 3000.0, 270.0f, 30.0f}, 0, -1},
        {"UTM, south", true, 1.0f, {46.01, 6.01, 800.0, 180.0f, 0.0f}, -1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const heightdata::TMapPlacement placement = Placement(c.utm ? utmMap_ : degreesMap_, c.exaggeration);
        navigation::TCameraPose pose;
        std::string error;
        ASSERT_TRUE(app::GeoToWorldPose(placement, c.geo, pose, error)) << error;

        // The place: the camera's ground point is the pose's latitude and longitude.
        const heightdata::TLatLon at = *placement.WorldToLatLon({pose.X, pose.Z});
        EXPECT_NEAR(at.Latitude, c.geo.Latitude, 1e-6);
        EXPECT_NEAR(at.Longitude, c.geo.Longitude, 1e-6);
        // The altitude: metres above sea level at the map's vertical scale
        // (50 world units per 25 m of ground, or per 3 arc seconds of
        // longitude), times the exaggeration.
        const double perMetre = placement.WorldUnitsPerMetre();
        EXPECT_NEAR(pose.Y, c.geo.Altitude * perMetre * c.exaggeration, 1e-3 * pose.Y);
        EXPECT_FLOAT_EQ(pose.Pitch, c.geo.Pitch);

        // The heading: 100 m ahead along the pose's heading, true north's
        // and east's degrees change as the compass bearing says.
        const double h = double(pose.Heading) * 3.14159265358979323846 / 180.0;
        const double step = 100.0 * perMetre;
        const heightdata::TLatLon ahead =
            *placement.WorldToLatLon({pose.X + step * std::sin(h), pose.Z - step * std::cos(h)});
        const double dLat = ahead.Latitude - at.Latitude, dLon = ahead.Longitude - at.Longitude;
        // 100 m is about 9e-4 degrees of latitude and 1.3e-3 of longitude;
        // "unchanged" within 1e-7 degrees, a centimetre.
        auto moves = [](double delta, int sign) {
            return sign == 0 ? std::fabs(delta) < 1e-7 : delta * sign > 4e-4;
        };
        EXPECT_TRUE(moves(dLat, c.north)) << dLat;
        EXPECT_TRUE(moves(dLon, c.east)) << dLon;

        // Back: the world pose is the same geographic pose.
        const std::optional<navigation::TGeoPose> back = app::WorldToGeoPose(placement, pose);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->Latitude, c.geo.Latitude, 1e-6);
        EXPECT_NEAR(back->Longitude, c.geo.Longitude, 1e-6);
        EXPECT_NEAR(back->Altitude, c.geo.Altitude, 1e-3 * c.geo.Altitude);
        EXPECT_NEAR(navigation::HeadingDifference(back->Heading, c.geo.Heading), 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(back->Pitch, c.geo.Pitch);
    }
}

TEST_F(GeoCameraTest, TheGridsNorthIsNotTrueNorthOnAProjectedMap)
{
    // West of the zone's meridian true north leans east of the grid's (the
    // meridians meet at the pole, above the zone's meridian): heading 0 on
    // the compass is about 2 degrees clockwise of heading 0 in the world.
    const heightdata::TMapPlacement placement = Placement(utmMap_, 1.0f);
    const std::optional<double> north = app::TrueNorthHeading(placement, {46.02, 6.0});
    ASSERT_TRUE(north);
    EXPECT_GT(*north, 1.5);
    EXPECT_LT(*north, 3.0);
}

TEST_F(GeoCameraTest, AMapWithoutGeoreferenceRefusesGeoPosesInOneLine)
{
    // The built-in map (no placement), and a map placed without a georeference.
    navigation::TCameraPose pose;
    std::string error;
    EXPECT_FALSE(app::TPlacementGeoFrame(nullptr).ToWorld({46, 7, 1000, 0, 0}, pose, error));
    EXPECT_NE(error.find("--camera-geo needs a map with a georeference"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    const heightdata::TMapPlacement builtIn = heightdata::TMapPlacement::BuiltIn(256, 256);
    error.clear();
    EXPECT_FALSE(app::GeoToWorldPose(builtIn, {46, 7, 1000, 0, 0}, pose, error));
    EXPECT_NE(error.find("georeference"), std::string::npos) << error;
    EXPECT_FALSE(app::WorldToGeoPose(builtIn, pose));

    // terrain-fly's settings: refused before any window, placed over a map that has one.
    app::TProgramOptions options;
    options.CameraGeo = navigation::TGeoPose{46.02, 7.02, 1500.0, 0.0f, 0.0f};
    EXPECT_THROW(app::FormSettingsFrom(options), std::exception);
    options.Terrain.HeightMap = degreesMap_;
    const app::TFormSettings settings = app::FormSettingsFrom(options);
    ASSERT_TRUE(settings.Camera);
    EXPECT_NEAR(settings.OwnMap->Placement.WorldToLatLon({settings.Camera->X, settings.Camera->Z})->Latitude, 46.02,
                1e-6);
}

TEST_F(GeoCameraTest, FilesOfViewsTakeGeoLinesBesideCameraLines)
{
    const heightdata::TMapPlacement placement = Placement(utmMap_, 2.0f);
    const app::TPlacementGeoFrame frame(&placement);
    const navigation::TGeoPose geo{46.0204, 6.0, 1200.0, 30.0f, -10.0f};
    navigation::TCameraPose expected;
    std::string error;
    ASSERT_TRUE(app::GeoToWorldPose(placement, geo, expected, error)) << error;
    const navigation::TCameraPose first{100, 900, -200, 10, -5}, last{-300, 1100, 400, 200, 0};

    // A keyframed path: a --camera line, a --camera-geo line with its own
    // time, and bare numbers.
    const std::filesystem::path views = tmp_ / "views.txt";
    std::ofstream(views) << "# a tour\n--camera " << navigation::FormatPose(first) << "\n--camera-geo "
                         << navigation::FormatGeoPose(geo) << " @4\n"
                         << navigation::FormatPose(last) << "\n";
    const std::unique_ptr<navigation::TCameraPath> path = navigation::LoadCameraPath(views, 10.0, false, &frame);
    EXPECT_EQ(path->PoseAt(0), first);
    const navigation::TCameraPose at = path->PoseAt(4);
    EXPECT_NEAR(at.X, expected.X, 1e-2);
    EXPECT_NEAR(at.Y, expected.Y, 1e-2);
    EXPECT_NEAR(at.Z, expected.Z, 1e-2);
    EXPECT_NEAR(at.Heading, expected.Heading, 1e-3);
    EXPECT_EQ(path->PoseAt(10), last);

    // The kept views file: both kinds, in the file's order.
    const std::string mapKey = "utm.tif 64x64";
    const std::string kept = navigation::KeptViewsHeader(mapKey) + "\n--camera " + navigation::FormatPose(first) +
                             "\n--camera-geo " + navigation::FormatGeoPose(geo) + "\n";
    std::vector<navigation::TCameraPose> read;
    ASSERT_EQ(navigation::ParseKeptViews(kept, mapKey, read, &frame), "");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], first);
    EXPECT_EQ(read[1], expected);

    // Over a map without a georeference (the built-in map): the file and
    // the line at fault, in one line; the kept views file is left alone.
    const app::TPlacementGeoFrame none(nullptr);
    try {
        navigation::LoadCameraPath(views, 10.0, false, &none);
        ADD_FAILURE() << "a --camera-geo view read over the built-in map";
    } catch (const std::exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("views.txt: line 3: "), std::string::npos) << message;
        EXPECT_NE(message.find("georeference"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    const std::filesystem::path keptFile = tmp_ / "kept.txt";
    std::ofstream(keptFile) << kept;
    navigation::TKeptViews keptViews;
    read.clear();
    const std::string refused = keptViews.Open(keptFile, mapKey, read, &none);
    EXPECT_NE(refused.find("kept.txt: line 3: "), std::string::npos) << refused;
    EXPECT_FALSE(keptViews.Writable());
    EXPECT_TRUE(read.empty());
    // A bad geographic value names its line too.
    EXPECT_NE(navigation::ParseKeptViews(navigation::KeptViewsHeader(mapKey) + "\n--camera-geo 95,7,1,0,0\n", mapKey,
                                         read, &frame)
                  .find("line 2: latitude out of range"),
              std::string::npos);
}

TEST_F(GeoCameraTest, F5PrintsTheViewInBothFormsOverAGeoreferencedMap)
{
    app::TProgramOptions options;
    options.Terrain.HeightMap = degreesMap_;
    options.Terrain.Spacing = 50.0f;
    options.CameraGeo = navigation::TGeoPose{46.02, 7.02, 1500.0, 45.0f, -10.0f};
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own map" : "built-in map");
        if (!own) {
            options.Terrain.HeightMap.clear();
            options.CameraGeo.reset();
        }
        std::string out;
        {
            app::TForm1 form(app::FormSettingsFrom(options));
            ::testing::internal::CaptureStdout();
            form.FormKeyDown(platform::VK_F5);
            out = ::testing::internal::GetCapturedStdout();
        }
        platform::Application().Reset();
        ASSERT_EQ(out.rfind("--camera ", 0), 0u) << out;
        const std::size_t geoLine = out.find("\n--camera-geo ");
        if (!own) {
            EXPECT_EQ(geoLine, std::string::npos) << out;
            continue;
        }
        ASSERT_NE(geoLine, std::string::npos) << out;
        navigation::TGeoPose printed;
        std::string error;
        const std::size_t start = geoLine + 14, end = out.find('\n', start);
        ASSERT_TRUE(navigation::ParseGeoPose(out.substr(start, end - start), printed, error)) << error;
        EXPECT_NEAR(printed.Latitude, 46.02, 1e-6);
        EXPECT_NEAR(printed.Longitude, 7.02, 1e-6);
        EXPECT_NEAR(printed.Altitude, 1500.0, 0.01);
        EXPECT_NEAR(printed.Heading, 45.0f, 1e-3f);
        EXPECT_NEAR(printed.Pitch, -10.0f, 1e-3f);
    }
}

TEST_F(GeoCameraTest, ThePanelShowsHeightAndSpeedInMetresAndKmhWhereTheMapKnowsMetres)
{
    // 25 m samples laid 50 world units apart: 2 world units a metre along
    // the ground, 2 x 3 world units a metre of height at exaggeration 3.
    const heightdata::TMapPlacement utm = Placement(utmMap_, 3.0f);
    const app::TMotionReadout m = app::MotionReadout(&utm, 60.0, 100.0);
    EXPECT_TRUE(m.Metres);
    EXPECT_NEAR(m.Height, 10.0, 1e-4);
    EXPECT_NEAR(m.Speed, 180.0, 1e-6); // 50 m/s
    EXPECT_NEAR(app::MotionReadout(&utm, 0.0, -20.0).Speed, -36.0, 1e-6); // backwards
    // The built-in map and a map without metres: world units as they are.
    const heightdata::TMapPlacement builtIn = heightdata::TMapPlacement::BuiltIn(256, 256);
    for (const heightdata::TMapPlacement* placement : {static_cast<const heightdata::TMapPlacement*>(nullptr), &builtIn}) {
        const app::TMotionReadout w = app::MotionReadout(placement, 60.0, 100.0);
        EXPECT_FALSE(w.Metres);
        EXPECT_EQ(w.Height, 60.0);
        EXPECT_EQ(w.Speed, 100.0);
    }
}

TEST_F(GeoCameraTest, TheRulerMeasuresOverTheGroundAndStraightOnAKnownSurface)
{
    // 2 world units a metre along the ground and of height (UTM map, 25 m
    // samples 50 world units apart); the built-in map in world units.
    const heightdata::TMapPlacement utm = Placement(utmMap_, 1.0f);
    auto tilted = [](double x, double) { return 0.25 * x; };
    auto ridge = [](double x, double) { return 100.0 - 0.5 * std::fabs(x - 200.0); };
    struct TCase {
        const char* name;
        const heightdata::TMapPlacement* placement;
        std::function<double(double, double)> ground;
        scene::TVector4f a, b;
        double groundDistance, straight, rise;
    };
    const TCase cases[] = {
        // A tilted plane: over the ground is the straight line, 200 m across and 50 m up.
        {"tilted plane, metres", &utm, tilted, {0, 0, 0, 1}, {400, 100, 0, 1}, std::hypot(200.0, 50.0),
         std::hypot(200.0, 50.0), 50.0},
        {"tilted plane, world units", nullptr, tilted, {0, 0, 0, 1}, {400, 100, 0, 1}, std::hypot(400.0, 100.0),
         std::hypot(400.0, 100.0), 100.0},
        // Over a ridge 50 m high halfway: up and down again, straight across at the same height.
        {"ridge, metres", &utm, ridge, {0, 0, 0, 1}, {400, 0, 0, 1}, 2.0 * std::hypot(100.0, 50.0), 200.0, 0.0},
        {"tilted along z, downhill", &utm, [](double, double z) { return 0.5 * (z + 200.0); }, {0, 100, 0, 1},
         {0, 0, -200, 1}, std::hypot(100.0, 50.0), std::hypot(100.0, 50.0), -50.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        app::TRuler ruler;
        ruler.Mark(c.a, c.ground, c.placement);
        EXPECT_EQ(ruler.Points(), 1);
        ruler.Mark(c.b, c.ground, c.placement);
        ASSERT_EQ(ruler.Points(), 2);
        const app::TRulerMeasure& m = ruler.Measure();
        EXPECT_EQ(m.Metres, c.placement != nullptr);
        EXPECT_NEAR(m.Ground, c.groundDistance, 1e-6 * c.groundDistance);
        EXPECT_NEAR(m.Straight, c.straight, 1e-6 * c.straight);
        EXPECT_NEAR(m.Rise, c.rise, 1e-9 + 1e-6 * std::fabs(c.rise));
        // The profile runs from the first point's ground to the second's.
        const double perUnit = c.placement ? 0.5 : 1.0;
        EXPECT_NEAR(m.Profile.front(), c.ground(c.a.x, c.a.z) * perUnit, 1e-3);
        EXPECT_NEAR(m.Profile.back(), c.ground(c.b.x, c.b.z) * perUnit, 1e-3);
        // A third point starts over.
        ruler.Mark(c.b, c.ground, c.placement);
        EXPECT_EQ(ruler.Points(), 1);
    }
}

TEST_F(GeoCameraTest, MMarksTheGroundUnderTheViewsCentre)
{
    // Looking straight down from 1500 m: both points on the ground below.
    app::TProgramOptions options;
    options.Terrain.HeightMap = utmMap_;
    options.Terrain.Spacing = 50.0f;
    app::TForm1 form(app::FormSettingsFrom(options));
    form.ApplyPose({0, 3000, 0, 0, -90});
    ::testing::internal::CaptureStdout();
    form.FormKeyDown('M');
    EXPECT_EQ(form.Ruler().Points(), 1);
    form.ApplyPose({1000, 3000, 0, 0, -90}); // 500 m east
    form.FormKeyDown('M');
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(form.Ruler().Points(), 2);
    const scene::TVector4f& a = form.Ruler().Point(0);
    EXPECT_NEAR(a.x, 0, 1.0);
    EXPECT_NEAR(a.z, 0, 1.0);
    EXPECT_NEAR(a.y, form.GroundHeightAt(a), 1.0);
    const app::TRulerMeasure& m = form.Ruler().Measure();
    EXPECT_TRUE(m.Metres);
    EXPECT_NEAR(std::sqrt(m.Straight * m.Straight - m.Rise * m.Rise), 500.0, 1.0);
    EXPECT_GE(m.Ground, m.Straight - 1e-6);
    EXPECT_NE(out.find("ruler: over the ground "), std::string::npos) << out;
}

} // namespace

// The heads-up display's elevation is in metres whatever unit the map's
// values are in: the band's unit says how many metres one value is.
TEST_F(GeoCameraTest, TheDisplaysElevationIsInMetresWhateverTheMapsUnit)
{
    struct TCase {
        const char* unit;
        double metres; // in one unit
    };
    const TCase cases[] = {{"m", 1.0}, {"ft", 0.3048}, {"foot", 0.3048}, {"US survey foot", 1200.0 / 3937.0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.unit);
        gdaltest::TRasterRecipe utm;
        utm.Width = utm.Height = 64;
        utm.Epsg = 32632;
        const double u[6] = {270000.0, 25, 0, 5100000.0, 0, -25};
        std::copy(u, u + 6, utm.Transform);
        utm.Value = [](int, int) { return 2000.0; }; // level ground, 2000 of the unit
        const std::string map = (tmp_ / "units.tif").string();
        gdaltest::WriteRaster(map, utm);
        GDALDatasetH ds = GDALOpen(map.c_str(), GA_Update);
        ASSERT_NE(ds, nullptr);
        GDALSetRasterUnitType(GDALGetRasterBand(ds, 1), c.unit);
        GDALClose(ds);

        app::TProgramOptions options;
        options.Terrain.HeightMap = map;
        app::TForm1 form(app::FormSettingsFrom(options));
        const heightdata::TMapPlacement& placement = *form.OwnPlacement();
        const double groundY = placement.VerticalScale() * 2000.0;
        // 100 m above the ground: its world height through the same unit.
        const double above = 100.0 / c.metres * placement.VerticalScale();
        form.ApplyPose({0, float(groundY + above), 0, 0, -30});
        form.UpdateHud();
        EXPECT_NEAR(form.HudReadout().ElevationMetres, 2000.0 * c.metres, 0.5);
        EXPECT_NEAR(form.HudReadout().HeightMetres, 100.0, 0.5);
    }
}
