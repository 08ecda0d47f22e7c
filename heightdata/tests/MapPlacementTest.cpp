// Where a map lies: every reader answers the placement's questions (metres
// between samples, the metres of the values' unit, where reads belong, the
// georeference) whatever its format; samples, world points, map coordinates
// and latitudes and longitudes go every way and come back, in degrees and
// in a projected system, north ahead and east on the right; the built-in
// map keeps its frame; and the renderer's scale, position, error scale and
// height bound come out as the form has always set them.
#include "heightdata/MapPlacement.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "heightdata/HeightFile.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "heightdata/tests/HeightFileWriters.h"

namespace {

using heightdata::TGroundPoint;
using heightdata::THeightFile;
using heightdata::TLatLon;
using heightdata::TMapLayout;
using heightdata::TMapPlacement;
using heightdata::TSamplePoint;

class MapPlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tf-placement-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // A GeoTIFF of w x h samples in `epsg` with geotransform t, heights a
    // plane over the samples.
    std::string Raster(const std::string& name, int w, int h, int epsg, const std::vector<double>& t) const
    {
        gdaltest::TRasterRecipe r;
        r.Width = w;
        r.Height = h;
        r.Epsg = epsg;
        std::copy(t.begin(), t.end(), r.Transform);
        r.Value = [](int x, int y) { return 400.0 + 2.0 * x + 3.0 * y; };
        const std::string path = Path(name);
        gdaltest::WriteRaster(path, r);
        return path;
    }
    // An .hgt tile of side x side samples.
    std::string Hgt(const std::string& name, int side) const
    {
        std::vector<int16_t> s(std::size_t(side) * std::size_t(side));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>(100 + i % 97);
        const std::string path = Path(name);
        heightfiletest::WriteFile(path, heightfiletest::Hgt(s));
        return path;
    }

    std::filesystem::path folder_;
};

// Degrees at 46 N: 3 arc seconds a sample from 7 E; UTM zone 32 N, 25 m
// samples, the centre of sample (10, 20) on the zone's central meridian
// (500000 m, 9 E) at the equator.
const std::vector<double> kDegrees = {7.0, 1.0 / 1200, 0, 46.0 + 64.0 / 1200, 0, -1.0 / 1200};
const std::vector<double> kUtm = {500000.0 - 10.5 * 25, 25, 0, 20.5 * 25, 0, -25};

TEST_F(MapPlacementTest, ReadersAnswerTheSameQuestionsWhateverTheirFormat)
{
    const std::vector<uint16_t> grey(64, 1000);
    struct TCase {
        const char* name;
        std::string path;
        int rawSide;
        double metresX, metresY, valueMetres;
        bool onWorker, georeferenced, geographic;
    };
    const TCase cases[] = {
        {"GeoTIFF in UTM", Raster("utm.tif", 32, 40, 32632, kUtm), 0, 25, 25, 1, true, true, false},
        // One arc second at 60 N: about 15.5 m wide and 30.9 m high.
        {"GeoTIFF in degrees", Raster("deg.tif", 40, 40, 4326, {10.0, 1.0 / 3600, 0, 60.0 + 20.0 / 3600, 0, -1.0 / 3600}),
         0, 15.50, 30.95, 1, true, true, true},
        {"GeoTIFF without a system", Raster("plain.tif", 8, 8, 0, {0, 1, 0, 0, 0, -1}), 0, 0, 0, 1, true, false, false},
        // 1/120 degree between grid points: 108 km / 120.
        {".hgt tile named by its corner", Hgt("N46E007.hgt", 121), 0, 900, 900, 1, false, true, true},
        {".hgt of another name", Hgt("tile.hgt", 121), 0, 900, 900, 1, false, false, false},
        {"raw samples", [&] {
             heightfiletest::WriteFile(Path("map.raw"), heightfiletest::Raw16(grey, false));
             return Path("map.raw");
         }(), 8, 0, 0, 0, false, false, false},
        {"16-bit PNG", [&] {
             heightfiletest::WriteFile(Path("map.png"), heightfiletest::Png16(8, 8, grey));
             return Path("map.png");
         }(), 0, 0, 0, 0, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        heightdata::THeightFileRequest request;
        request.Path = c.path;
        request.RawWidth = request.RawHeight = c.rawSide;
        const auto file = THeightFile::Open(request);
        EXPECT_NEAR(file->SampleMetresX(), c.metresX, 0.01);
        EXPECT_NEAR(file->SampleMetresY(), c.metresY, 0.01);
        EXPECT_DOUBLE_EQ(file->ValueMetres(), c.valueMetres);
        EXPECT_EQ(file->ReadsOnWorker(), c.onWorker);
        EXPECT_EQ(file->Georeference().Present, c.georeferenced);
        EXPECT_EQ(file->Georeference().Geographic, c.geographic);
        EXPECT_EQ(file->Georeference().Crs.empty(), !c.georeferenced);
    }
}

// Every way and back, for a map in degrees, one in metres (UTM) and an .hgt
// tile, at points on samples, between them and off the map; and the places
// named agree with the files' own: a sample's centre through the
// geotransform, the central meridian at the equator, the tile's corner.
TEST_F(MapPlacementTest, PointsGoEveryWayAndComeBack)
{
    struct TCase {
        const char* name;
        std::string path;
        TSamplePoint known; // a sample point whose place is known independently
        TLatLon knownAt;
    };
    const TCase cases[] = {
        {"degrees", Raster("deg.tif", 64, 64, 4326, kDegrees), {5, 7},
         {46.0 + 64.0 / 1200 - 7.5 / 1200, 7.0 + 5.5 / 1200}},
        {"UTM", Raster("utm.tif", 32, 40, 32632, kUtm), {10, 20}, {0.0, 9.0}},
        {".hgt", Hgt("N46E007.hgt", 121), {0, 120}, {46.0, 7.0}}, // the south-west corner
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = THeightFile::Open({c.path});
        TMapLayout layout;
        layout.Spacing = 30.0f;
        const TMapPlacement p = TMapPlacement::ForFile(*file, layout);

        const std::optional<TLatLon> known = p.WorldToLatLon(p.SampleToWorld(c.known));
        ASSERT_TRUE(known);
        EXPECT_NEAR(known->Latitude, c.knownAt.Latitude, 1e-9);
        EXPECT_NEAR(known->Longitude, c.knownAt.Longitude, 1e-9);
        // File sample (W / 2, H / 2) is on the world's origin (within the
        // rounding of the renderer's Position, a float).
        const TGroundPoint centre = p.SampleToWorld({p.Width() * 0.5, p.Height() * 0.5});
        EXPECT_NEAR(centre.X, 0.0, 1e-3);
        EXPECT_NEAR(centre.Z, 0.0, 1e-3);
        // North ahead (-Z), east on the right (+X).
        const TLatLon origin = *p.WorldToLatLon({0, 0});
        const TLatLon ahead = *p.WorldToLatLon({0, -300}), right = *p.WorldToLatLon({300, 0});
        EXPECT_GT(ahead.Latitude, origin.Latitude + 1e-4);
        EXPECT_NEAR(ahead.Longitude, origin.Longitude, 1e-4);
        EXPECT_GT(right.Longitude, origin.Longitude + 1e-4);
        EXPECT_NEAR(right.Latitude, origin.Latitude, 1e-4);

        for (const TSamplePoint s : {TSamplePoint{0, 0}, {3.25, 17.5}, {p.Width() - 1.0, 2}, {-4, p.Height() + 3.0}}) {
            SCOPED_TRACE(testing::Message() << "sample " << s.Column << ", " << s.Row);
            const TSamplePoint local = p.LocalToSample(p.SampleToLocal(s));
            EXPECT_DOUBLE_EQ(local.Column, s.Column);
            EXPECT_DOUBLE_EQ(local.Row, s.Row);
            const TSamplePoint back = p.WorldToSample(p.SampleToWorld(s));
            EXPECT_NEAR(back.Column, s.Column, 1e-9);
            EXPECT_NEAR(back.Row, s.Row, 1e-9);
            const TSamplePoint fromMap = *p.MapToSample(*p.SampleToMap(s));
            EXPECT_NEAR(fromMap.Column, s.Column, 1e-9);
            EXPECT_NEAR(fromMap.Row, s.Row, 1e-9);
            // World to latitude and longitude and back, within a millimetre
            // of world units (a sample is 30 units).
            const TGroundPoint w = p.SampleToWorld(s);
            const std::optional<TGroundPoint> again = p.LatLonToWorld(*p.WorldToLatLon(w));
            ASSERT_TRUE(again);
            EXPECT_NEAR(again->X, w.X, 1e-3);
            EXPECT_NEAR(again->Z, w.Z, 1e-3);
        }
    }
}

TEST_F(MapPlacementTest, AMapThatDoesNotSayWhereItLiesHasNoPlaceOnTheEarth)
{
    const auto file = THeightFile::Open({Hgt("tile.hgt", 11)});
    const TMapPlacement p = TMapPlacement::ForFile(*file, {});
    EXPECT_FALSE(p.SampleToMap({1, 1}));
    EXPECT_FALSE(p.MapToSample({1, 1}));
    EXPECT_FALSE(p.WorldToLatLon({0, 0}));
    EXPECT_FALSE(p.LatLonToWorld({46, 7}));
    // It still knows its metres: 1/10 degree over 10 steps.
    EXPECT_NEAR(p.WorldUnitsPerMetre(), 64.0 / 10800.0, 1e-12);
    const TGroundPoint w = p.SampleToWorld({2, 3});
    EXPECT_DOUBLE_EQ(w.X, 64.0 * (2 - 5.5));
    EXPECT_DOUBLE_EQ(w.Z, 64.0 * (3 - 5.5));
}

TEST_F(MapPlacementTest, TheBuiltInMapKeepsItsFrame)
{
    const TMapPlacement p = TMapPlacement::BuiltIn(256, 256);
    // Local (x, y, h) at world (64 x, 3.2 h, -64 y); its samples are its
    // local points.
    for (const TSamplePoint s : {TSamplePoint{0, 0}, {3, 5}, {255.5, 17}, {-10, 300}}) {
        const TGroundPoint w = p.SampleToWorld(s);
        EXPECT_DOUBLE_EQ(w.X, 64.0 * s.Column);
        EXPECT_DOUBLE_EQ(w.Z, -64.0 * s.Row);
        EXPECT_DOUBLE_EQ(p.SampleToLocal(s).Y, s.Row);
    }
    EXPECT_FLOAT_EQ(float(p.WorldHeight(10.0)), 32.0f);
    const heightdata::TRendererPlacement r = p.Renderer();
    EXPECT_EQ(r.ScaleX, 64.0f);
    EXPECT_EQ(r.ScaleY, 64.0f);
    EXPECT_EQ(r.ScaleZ, 3.2f);
    EXPECT_EQ(r.PositionX, 0.0f);
    EXPECT_EQ(r.PositionY, 0.0f);
    EXPECT_EQ(r.PositionZ, 0.0f);
    EXPECT_EQ(r.ErrorScale, 1.0f);
    EXPECT_EQ(r.HeightBound, 256.0f);
    EXPECT_FALSE(p.WorldToLatLon({0, 0}));
    EXPECT_EQ(p.WorldUnitsPerMetre(), 0.0);
}

// The renderer's Scale (d, e, 128 k F), Position (-d W / 2, o F,
// e (H / 2 - 1)), error scale (Scale.z / Scale.x) / (3.2 / 64) and height
// bound (the largest |sample| / 128, or 256), for maps of every kind.
TEST_F(MapPlacementTest, TheRendererIsPlacedAsTheMapsFrameSays)
{
    // Raw samples: offset 32768, step 1.
    const std::vector<uint16_t> raw(96 * 64, 33000);
    heightfiletest::WriteFile(Path("map.raw"), heightfiletest::Raw16(raw, false));
    struct TCase {
        const char* name;
        std::unique_ptr<THeightFile> file;
        TMapLayout layout;
        float scale[3], position[3], errorScale, heightBound;
    };
    TCase cases[] = {
        {"samples in memory, given scale", THeightFile::FromSamples(96, 64, std::vector<int16_t>(96 * 64, 7), false),
         {10.0f, 0.5f, 1.0f, std::pair<int16_t, int16_t>{-12800, 25600}},
         {10, 10, 64}, {-480, 0, 310}, 128, 200},
        {"raw, given scale, range unknown", THeightFile::Open({Path("map.raw"), 96, 64}),
         {32.0f, 0.05f, 1.0f, std::nullopt},
         {32, 32, 6.4f}, {-1536, 1638.4f, 992}, 4, 256},
        // 900 m between grid points: 64 / 900 units per metre.
        {".hgt, true proportions, exaggerated 3 times", THeightFile::Open({Hgt("N46E007.hgt", 121)}),
         {64.0f, std::nullopt, 3.0f, std::pair<int16_t, int16_t>{100, 196}},
         {64, 64, 64.0f / 900 * 3 * 128}, {-3872, 0, 3808}, 64.0f / 900 * 3 * 128 / 64 / 0.05f, 196.0f / 128},
        // 25 m samples 50 units apart: 2 units per metre.
        {"UTM GeoTIFF, true proportions", THeightFile::Open({Raster("utm.tif", 32, 40, 32632, kUtm)}),
         {50.0f, std::nullopt, 1.0f, std::nullopt},
         {50, 50, 0}, {-800, 0, 950}, 0, 256},
    };
    // The raster's values map onto samples by its own offset and step.
    TCase& utm = cases[3];
    utm.scale[2] = float(utm.file->HeightStep() * 2 * 128);
    utm.position[1] = float(utm.file->HeightOffset() * 2);
    utm.errorScale = utm.scale[2] / 50 / 0.05f;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TMapPlacement p = TMapPlacement::ForFile(*c.file, c.layout);
        const heightdata::TRendererPlacement r = p.Renderer();
        EXPECT_FLOAT_EQ(r.ScaleX, c.scale[0]);
        EXPECT_FLOAT_EQ(r.ScaleY, c.scale[1]);
        EXPECT_FLOAT_EQ(r.ScaleZ, c.scale[2]);
        EXPECT_FLOAT_EQ(r.PositionX, c.position[0]);
        EXPECT_FLOAT_EQ(r.PositionY, c.position[1]);
        EXPECT_FLOAT_EQ(r.PositionZ, c.position[2]);
        EXPECT_FLOAT_EQ(r.ErrorScale, c.errorScale);
        EXPECT_FLOAT_EQ(r.HeightBound, c.heightBound);
    }

    // The exaggeration scales heights and the error scale, nothing else.
    TMapPlacement p = TMapPlacement::ForFile(*cases[0].file, cases[0].layout);
    const heightdata::TRendererPlacement before = p.Renderer();
    p.SetExaggeration(2.5f);
    p.SetExaggeration(0.0f); // refused
    const heightdata::TRendererPlacement after = p.Renderer();
    EXPECT_FLOAT_EQ(after.ScaleZ, before.ScaleZ * 2.5f);
    EXPECT_FLOAT_EQ(after.ErrorScale, before.ErrorScale * 2.5f);
    EXPECT_EQ(after.ScaleX, before.ScaleX);
    EXPECT_EQ(after.PositionX, before.PositionX);
    EXPECT_EQ(after.PositionZ, before.PositionZ);
    EXPECT_FLOAT_EQ(p.VerticalScale(), 1.25f);
}

// Rows of a map in degrees keep their ground proportions; a map without
// metres has its range fitted to 819.2 units (the built-in relief).
TEST_F(MapPlacementTest, SpacingAndVerticalScaleFollowTheMapsMetres)
{
    const auto degrees = THeightFile::Open(
        {Raster("deg.tif", 40, 40, 4326, {10.0, 1.0 / 3600, 0, 60.0 + 20.0 / 3600, 0, -1.0 / 3600})});
    const TMapPlacement g = TMapPlacement::ForFile(*degrees, {});
    EXPECT_FLOAT_EQ(g.SpacingY(), float(64.0 * degrees->SampleMetresY() / degrees->SampleMetresX()));
    EXPECT_NEAR(g.SpacingY(), 127.8, 0.1);
    EXPECT_FLOAT_EQ(g.VerticalScale(), float(64.0 / degrees->SampleMetresX()));

    const auto plain = THeightFile::FromSamples(4, 1, {-1000, 0, 500, 3000}, false);
    TMapLayout layout;
    layout.SampleRange = std::pair<int16_t, int16_t>{-1000, 3000};
    EXPECT_FLOAT_EQ(TMapPlacement::ForFile(*plain, layout).VerticalScale(), 819.2f / 4000);
    layout.SampleRange = std::pair<int16_t, int16_t>{5, 5};
    EXPECT_EQ(TMapPlacement::ForFile(*plain, layout).VerticalScale(), 1.0f); // flat
    layout.SampleRange.reset();
    EXPECT_FLOAT_EQ(TMapPlacement::ForFile(*plain, layout).VerticalScale(), 819.2f / 65535);
    EXPECT_EQ(TMapPlacement::ForFile(*plain, layout).WorldUnitsPerMetre(), 0.0);
}

} // namespace
