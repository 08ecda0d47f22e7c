// Flying over a map of the user's: the form places it centred under the
// start with the chosen spacing and vertical scale (sample heights reach
// the ground exactly), keeps it and its texture across preset keys, and a
// map without a texture is coloured from its heights, not painted grey. An
// elevation raster stands at its own values: true proportions from its
// georeference (metres or degrees), times the exaggeration; a raster without
// one has its range fitted to the built-in landscapes' relief. A map read
// through GDAL is read on its source's worker thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/HeightColouring.h"
#include "app/MainForm.h"
#include "app/tests/FormTestAccess.h"
#include "app/OwnTerrain.h"
#include "navigation/CameraPath.h"
#include "navigation/CameraPose.h"
#include "heightdata/GdalRaster.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "heightdata/tests/HeightFileWriters.h"
#include "tests/support/LocalHttpServer.h"

#include <gdal_utils.h>

namespace {

constexpr int kW = 96, kH = 64;

int16_t Sample(int x, int y)
{
    return static_cast<int16_t>(x * 300 - y * 250 + ((x * y) % 7) * 11);
}

// Samples `spacing` world units apart, `verticalScale` world units a unit.
heightdata::TMapLayout Layout(float spacing, float verticalScale)
{
    heightdata::TMapLayout layout;
    layout.Spacing = spacing;
    layout.VerticalScale = verticalScale;
    return layout;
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
        const char* previous = std::getenv("TMPDIR");
        previousTmpDir_ = previous ? previous : "";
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
        if (previousTmpDir_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previousTmpDir_.c_str(), 1);
    }
    std::string previousTmpDir_;
    std::filesystem::path tmp_;
    std::unique_ptr<app::TForm1> form_;
};

TEST_F(OwnTerrainTest, SamplesStandCentredAtSpacingAndVerticalScale)
{
    app::TOwnTerrain terrain;
    app::PlaceOwnTerrain(terrain, std::make_unique<heightdata::THeightFileHDS>(MapFile(), false), Layout(10.0f, 0.5f));
    terrain.Texture.SetGraphic(app::ColourHeightMap(terrain.Source->File(), 10.0f, 0.5f));
    form_->UseOwnTerrain(std::move(terrain));

    terrain::TGLTerrainRenderer& r = *app::Parts(*form_).terrainRenderer;
    auto ground = [&](float worldX, float worldZ) { return r.GroundHeightAt({worldX, 0.0f, worldZ, 1.0f}); };
    // Sample (x, y) at world (10 (x - 48), 0.5 s, 10 (y - 32)): row 0 (north)
    // ahead along -Z, column 0 (west) on the left.
    for (const auto& [x, y] : {std::pair{48, 32}, {0, 0}, {95, 63}, {17, 40}, {60, 5}})
        EXPECT_FLOAT_EQ(ground(10.0f * float(x - kW / 2), 10.0f * float(y - kH / 2)), 0.5f * float(Sample(x, y)))
            << x << ", " << y;
    // Without wrap: flat at the lowest height beyond the map.
    const float lowest = 0.5f * float(app::Parts(*form_).fileHDS->Lowest());
    EXPECT_FLOAT_EQ(ground(-2000.0f, 0.0f), lowest);
    EXPECT_FLOAT_EQ(ground(0.0f, 9000.0f), lowest);

    // A preset key changes the scene around the map, not the map.
    const formats::TBitmap* texture = r.Material().Texture().Picture().Bitmap();
    form_->LoadPreset(3);
    EXPECT_EQ(r.HeightDataSource(), app::Parts(*form_).fileHDS.get());
    EXPECT_EQ(r.Material().Texture().Picture().Bitmap(), texture);
    EXPECT_FLOAT_EQ(r.TilesPerTexture(), float(kW) / float(r.TileSize()));
    EXPECT_TRUE(app::Parts(*form_).viewer->Buffer.FogEnable);
    EXPECT_FLOAT_EQ(ground(0.0f, 0.0f), 0.5f * float(Sample(48, 32)));
}

TEST_F(OwnTerrainTest, RasterValuesStandAtTrueProportionsTimesTheExaggeration)
{
    // 25 m samples in UTM zone 32, heights 500 to about 850 m.
    gdaltest::TRasterRecipe raster;
    raster.Width = 64;
    raster.Height = 48;
    raster.Epsg = 32632;
    const double t[6] = {400000.0, 25, 0, 5100000.0, 0, -25};
    std::copy(t, t + 6, raster.Transform);
    raster.Value = [](int x, int y) { return 500.0 + 3.7 * x + 2.3 * y + 0.01 * ((x * y) % 5); };
    const std::string path = (tmp_ / "utm.tif").string();
    gdaltest::WriteRaster(path, raster);

    app::TTerrainFileOptions options;
    options.HeightMap = path;
    options.Spacing = 50.0f;
    app::TOwnTerrain exaggerated = [&] {
        options.VerticalExaggeration = 3.0f;
        return app::LoadOwnTerrain(options);
    }();
    EXPECT_FLOAT_EQ(exaggerated.Placement.VerticalScale(), 6.0f); // 50 world units per 25 m, times 3
    options.VerticalExaggeration = 1.0f;
    app::TOwnTerrain terrain = app::LoadOwnTerrain(options);
    EXPECT_FLOAT_EQ(terrain.Placement.VerticalScale(), 2.0f); // true proportions: 50 world units per 25 m
    EXPECT_FLOAT_EQ(terrain.Placement.SpacingY(), 50.0f);
    const double step = terrain.Placement.ValueStep();
    form_->UseOwnTerrain(std::move(terrain));

    terrain::TGLTerrainRenderer& r = *app::Parts(*form_).terrainRenderer;
    // Sample (x, y) at world (50 (x - 32), 2 v, 50 (y - 24)), within the
    // 16-bit mapping's rounding.
    for (const auto& [x, y] : {std::pair{32, 24}, {0, 0}, {63, 47}, {17, 40}})
        EXPECT_NEAR(r.GroundHeightAt({50.0f * float(x - 32), 0.0f, 50.0f * float(y - 24), 1.0f}),
                    2.0 * raster.Value(x, y), 2.0 * step + 1e-3)
            << x << ", " << y;

    // The panel's exaggeration: heights and the level of detail's error
    // scale follow.
    const float errorScale = r.ErrorScale();
    form_->SetVerticalExaggeration(2.5f);
    EXPECT_FLOAT_EQ(r.ErrorScale(), errorScale * 2.5f);
    EXPECT_NEAR(r.GroundHeightAt({50.0f * float(17 - 32), 0.0f, 50.0f * float(40 - 24), 1.0f}),
                5.0 * raster.Value(17, 40), 5.0 * step + 1e-3);
}

// --clearance is in the map's metres where it knows them: 25 m samples laid
// 50 world units apart make 3 m 6 world units, whatever the exaggeration;
// on a map without metres (plain samples) a metre is a world unit. The
// flight keeps that height above the ground.
TEST_F(OwnTerrainTest, TheSettingsBringTheMapAndThePathReadFromTheirFiles)
{
    const std::string map = (tmp_ / "map.png").string();
    const std::string path = (tmp_ / "path.txt").string();
    heightfiletest::WriteFile(map, heightfiletest::Png16(kW, kH, std::vector<uint16_t>(kW * kH, 1000)));
    {
        std::ofstream out(path);
        out << navigation::cRecordedPathHeader << "\n0,0,300,0,0,0\n1,0,300,-100,0,0\n";
    }
    app::TProgramOptions options;
    options.Terrain.HeightMap = map;
    options.Terrain.Spacing = 10.0f;
    options.Replay = path;
    options.Loop = true;
    app::TFormSettings settings = app::FormSettingsFrom(options);
    ASSERT_TRUE(settings.OwnMap);
    ASSERT_TRUE(settings.Path);
    EXPECT_EQ(settings.PathName, path);

    // The form takes both up as it is made: the map flown over, the path playing.
    form_.reset();
    form_ = std::make_unique<app::TForm1>(std::move(settings));
    ASSERT_TRUE(form_->OwnPlacement());
    EXPECT_EQ(form_->OwnPlacement()->Width(), kW);
    EXPECT_FLOAT_EQ(form_->OwnPlacement()->SpacingX(), 10.0f);
    EXPECT_TRUE(form_->PathPlaying());

    // A file that cannot be read is refused before any form, naming it.
    const struct {
        const char* what;
        std::string heightMap, replay, named;
    } bad[] = {
        {"no height map", (tmp_ / "none.png").string(), "", "none.png"},
        {"no path file", map, (tmp_ / "none.txt").string(), "none.txt"},
        {"a height map that is a path", path, "", "path.txt"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        app::TProgramOptions o;
        o.Terrain.HeightMap = b.heightMap;
        o.Replay = b.replay;
        try {
            app::FormSettingsFrom(o);
            ADD_FAILURE() << "taken";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(b.named), std::string::npos) << e.what();
        }
    }
}

TEST_F(OwnTerrainTest, TheClearanceIsInTheMapsMetresAlongTheGround)
{
    gdaltest::TRasterRecipe raster;
    raster.Width = 64;
    raster.Height = 48;
    raster.Epsg = 32632;
    const double t[6] = {400000.0, 25, 0, 5100000.0, 0, -25};
    std::copy(t, t + 6, raster.Transform);
    raster.Value = [](int x, int y) { return 500.0 + 3.7 * x + 2.3 * y; };
    const std::string path = (tmp_ / "utm.tif").string();
    gdaltest::WriteRaster(path, raster);
    app::TTerrainFileOptions terrainOptions;
    terrainOptions.HeightMap = path;
    terrainOptions.Spacing = 50.0f;
    terrainOptions.VerticalExaggeration = 4.0f;

    app::TProgramOptions options;
    options.Clearance = 3.0f;
    form_.reset();
    form_ = std::make_unique<app::TForm1>(app::FormSettingsFrom(options));
    EXPECT_FLOAT_EQ(form_->GroundClearance(), 3.0f); // the built-in map: world units
    form_->UseOwnTerrain(app::LoadOwnTerrain(terrainOptions));
    EXPECT_FLOAT_EQ(form_->GroundClearance(), 6.0f);
    EXPECT_DOUBLE_EQ(form_->OwnPlacement()->WorldUnitsPerMetre(), 2.0);
    app::Parts(*form_).camera->Position().SetPoint(120.0f, -1e5f, -80.0f);
    form_->cadencerProgress(0.0, 0.0);
    const scene::TVector4f eye = app::Parts(*form_).camera->Position().AsVector();
    EXPECT_GE(eye.y, app::Parts(*form_).terrainRenderer->GroundHeightAt(eye) + 6.0f - 1e-3f);

    form_.reset();
    form_ = std::make_unique<app::TForm1>(app::FormSettingsFrom(options));
    app::TOwnTerrain plain;
    app::PlaceOwnTerrain(plain, std::make_unique<heightdata::THeightFileHDS>(MapFile(), false), Layout(10.0f, 1.0f));
    form_->UseOwnTerrain(std::move(plain));
    EXPECT_FLOAT_EQ(form_->GroundClearance(), 3.0f);
    EXPECT_EQ(form_->OwnPlacement()->WorldUnitsPerMetre(), 0.0);
}

TEST_F(OwnTerrainTest, DegreesGiveRowsTheirOwnSpacingAndPlainRastersAFittedRelief)
{
    // One arc second at 60 degrees north: a sample is about half as wide
    // (15.5 m) as it is high (30.9 m).
    gdaltest::TRasterRecipe geographic;
    geographic.Width = geographic.Height = 40;
    geographic.Epsg = 4326;
    const double t[6] = {10.0, 1.0 / 3600, 0, 60.0 + 20.0 / 3600, 0, -1.0 / 3600};
    std::copy(t, t + 6, geographic.Transform);
    const std::string degrees = (tmp_ / "degrees.tif").string();
    gdaltest::WriteRaster(degrees, geographic);
    app::TTerrainFileOptions options;
    options.HeightMap = degrees;
    const app::TOwnTerrain g = app::LoadOwnTerrain(options);
    const auto& geo = g.Source->File().Georeference();
    EXPECT_NEAR(geo.SampleMetresX, 15.50, 0.01);
    EXPECT_NEAR(geo.SampleMetresY, 30.95, 0.01);
    EXPECT_FLOAT_EQ(g.Placement.SpacingY(), float(64.0 * geo.SampleMetresY / geo.SampleMetresX));
    EXPECT_FLOAT_EQ(g.Placement.VerticalScale(), float(64.0 / geo.SampleMetresX));

    // No coordinate system: 100 .. 300 in the file's unit rises 819.2 units.
    gdaltest::TRasterRecipe plain;
    plain.Width = plain.Height = 20;
    plain.Value = [](int x, int y) { return 100.0 + 10.0 * std::max(x, y) * 20.0 / 19.0; };
    const std::string grid = (tmp_ / "plain.tif").string();
    gdaltest::WriteRaster(grid, plain);
    options.HeightMap = grid;
    const app::TOwnTerrain p = app::LoadOwnTerrain(options);
    EXPECT_NEAR(p.Placement.VerticalScale(), 819.2 / 200.0, 1e-3);
    EXPECT_FLOAT_EQ(p.Placement.SpacingY(), 64.0f);
}

// Where the map lies agrees everywhere: north is ahead along -Z and east on
// the right (latitude grows ahead, longitude to the right), and the ground
// at a world point stands at the height the file gives for the latitude and
// longitude the panel names there. Heights are a plane in latitude and
// longitude, so any mix-up of rows, columns or their direction shows.
TEST_F(OwnTerrainTest, WorldPointsSamplesAndLatitudesAgree)
{
    auto height = [](double latitude, double longitude) {
        return 1000.0 + 6000.0 * (latitude - 46.0) + 12000.0 * (longitude - 7.0);
    };
    // A Float32 GeoTIFF in degrees, 3 arc seconds a sample from 7 E,
    // 46.0533 N (sample centres half a step in), and an .hgt tile N46E007 of
    // 121 x 121 samples (grid points 1/120 degree apart, row 0 at 47 N).
    gdaltest::TRasterRecipe raster;
    raster.Width = raster.Height = 64;
    raster.Epsg = 4326;
    const double t[6] = {7.0, 1.0 / 1200, 0, 46.0 + 64.0 / 1200, 0, -1.0 / 1200};
    std::copy(t, t + 6, raster.Transform);
    raster.Value = [&](int x, int y) { return height(t[3] + (y + 0.5) * t[5], t[0] + (x + 0.5) * t[1]); };
    const std::string tif = (tmp_ / "degrees.tif").string();
    gdaltest::WriteRaster(tif, raster);
    const int side = 121;
    std::vector<int16_t> hgt;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            hgt.push_back(static_cast<int16_t>(std::lround(height(47.0 - y / 120.0, 7.0 + x / 120.0))));
    const std::string tile = (tmp_ / "N46E007.hgt").string();
    heightfiletest::WriteFile(tile, heightfiletest::Hgt(hgt));

    for (const std::string& path : {tif, tile}) {
        SCOPED_TRACE(path);
        app::TTerrainFileOptions options;
        options.HeightMap = path;
        form_->UseOwnTerrain(app::LoadOwnTerrain(options));
        const heightdata::TMapPlacement& placement = *form_->OwnPlacement();
        terrain::TGLTerrainRenderer& r = *app::Parts(*form_).terrainRenderer;

        // The start is over sample (W / 2, H / 2): the GeoTIFF's sample
        // (32, 32) (its centre), the tile's grid point (60.5, 60.5).
        const std::optional<heightdata::TLatLon> start = placement.WorldToLatLon({0, 0});
        ASSERT_TRUE(start);
        EXPECT_NEAR(start->Latitude, path == tif ? 46.0 + 31.5 / 1200 : 47.0 - 60.5 / 120, 1e-9);
        EXPECT_NEAR(start->Longitude, path == tif ? 7.0 + 32.5 / 1200 : 7.0 + 60.5 / 120, 1e-9);
        // Ahead (north) and on the right (east) of the start.
        const heightdata::TLatLon ahead = *placement.WorldToLatLon({0, -500});
        EXPECT_GT(ahead.Latitude, start->Latitude + 1e-4);
        EXPECT_NEAR(ahead.Longitude, start->Longitude, 1e-9);
        const heightdata::TLatLon right = *placement.WorldToLatLon({500, 0});
        EXPECT_NEAR(right.Latitude, start->Latitude, 1e-9);
        EXPECT_GT(right.Longitude, start->Longitude + 1e-4);
        // The ground under points all over the map (on samples and between
        // them) stands at the height of the place named there, and the
        // ground at the world point a place is turned into stands at its
        // height.
        const float halfW = 0.45f * placement.SpacingX() * float(placement.Width());
        const float halfH = 0.45f * placement.SpacingY() * float(placement.Height());
        for (const auto& [fx, fz] : {std::pair{0.0f, 0.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {0.7f, 0.3f}, {-0.4f, -0.9f}}) {
            const float x = fx * halfW, z = fz * halfH;
            const std::optional<heightdata::TLatLon> g = placement.WorldToLatLon({x, z});
            ASSERT_TRUE(g);
            EXPECT_NEAR(r.GroundHeightAt({x, 0.0f, z, 1.0f}) / placement.VerticalScale(), height(g->Latitude, g->Longitude),
                        0.6)
                << "world " << x << ", " << z << ": " << g->Latitude << " N, " << g->Longitude << " E";
            const heightdata::TLatLon place{start->Latitude + fz * 0.01, start->Longitude + fx * 0.01};
            const std::optional<heightdata::TGroundPoint> w = placement.LatLonToWorld(place);
            ASSERT_TRUE(w);
            EXPECT_NEAR(r.GroundHeightAt({float(w->X), 0.0f, float(w->Z), 1.0f}) / placement.VerticalScale(),
                        height(place.Latitude, place.Longitude), 0.6)
                << place.Latitude << " N, " << place.Longitude << " E";
        }
    }
}

// A height source that notes the thread each tile is filled on.
class TThreadNotingHDS : public heightdata::THeightFileHDS {
public:
    using THeightFileHDS::THeightFileHDS;
    ~TThreadNotingHDS() override { BeginDestroy(); } // the worker stops before the notes go

    void PrepareTile(heightdata::THeightData* tile) override
    {
        {
            std::lock_guard lock(notesLock_);
            (std::this_thread::get_id() == requester_ ? onRequester : elsewhere) += 1;
        }
        THeightFileHDS::PrepareTile(tile);
    }

    int onRequester = 0, elsewhere = 0; // guarded by notesLock_; read once the requests are done

private:
    std::mutex notesLock_;
    const std::thread::id requester_ = std::this_thread::get_id();
};

// A map read through GDAL is read on its source's worker, never on the
// thread that asks for the ground (the frame's), and the renderer queues
// its tiles ahead; a map read by the program's own readers keeps reading
// on the requesting thread, as the built-in landscapes do.
TEST_F(OwnTerrainTest, GdalMapsAreReadOnTheWorkerAndQueuedAhead)
{
    gdaltest::TRasterRecipe raster;
    raster.Width = 100;
    raster.Height = 90;
    raster.Value = [](int x, int y) { return 200.0 + 5.0 * x - 3.0 * y; };
    const std::string path = (tmp_ / "worker.tif").string();
    gdaltest::WriteRaster(path, raster);

    struct TCase {
        const char* name;
        std::function<std::unique_ptr<heightdata::THeightFile>()> open;
        bool onWorker;
    };
    const TCase cases[] = {
        {"GeoTIFF through GDAL", [&] { return heightdata::THeightFile::Open({path}); }, true},
        {"samples in memory", [] { return MapFile(); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        app::TOwnTerrain terrain;
        auto source = std::make_unique<TThreadNotingHDS>(c.open(), false);
        TThreadNotingHDS* noted = source.get();
        app::PlaceOwnTerrain(terrain, std::move(source), Layout(10.0f, 1.0f));
        form_->UseOwnTerrain(std::move(terrain));
        terrain::TGLTerrainRenderer& r = *app::Parts(*form_).terrainRenderer;
        EXPECT_EQ(r.QueueAheadTiles > 0, c.onWorker);
        EXPECT_EQ(app::Parts(*form_).fileHDS->WorkerBudget() > 0, c.onWorker);
        // The ground under a few points, and a tile the scan would ask for.
        for (float x : {-300.0f, 0.0f, 250.0f})
            r.GroundHeightAt({x, 0.0f, 100.0f, 1.0f});
        EXPECT_NE(r.CachedTile(64, 32, true), nullptr);
        EXPECT_EQ(noted->onRequester > 0, !c.onWorker);
        EXPECT_EQ(noted->elsewhere > 0, c.onWorker);
        EXPECT_EQ(noted->onRequester + noted->elsewhere, noted->TileCount());
        r.DropAllTiles();
    }
}

// A path replayed on the frame clock over a map read by the source's
// worker never waits for the ground ahead of the camera: the tiles its lift
// looks at up to a second ahead are queued for the worker, not waited for,
// and that ground lifts nothing until it is read. A film's pose of the same
// time waits for them (a wall ahead lifts it), and once they are read the
// replay shows the film's pose.
TEST_F(OwnTerrainTest, AReplayInFlightNeverWaitsForTheGroundAhead)
{
    gdaltest::TRasterRecipe raster;
    raster.Width = 1024;
    raster.Height = 40;
    raster.Value = [](int x, int) { return x < 200 ? 0.0 : 400.0; }; // a wall across the map
    const std::string path = (tmp_ / "long.tif").string();
    gdaltest::WriteRaster(path, raster);
    app::TOwnTerrain terrain;
    app::PlaceOwnTerrain(terrain, std::make_unique<heightdata::THeightFileHDS>(heightdata::THeightFile::Open({path}), false),
                         Layout(10.0f, 1.0f));
    form_->UseOwnTerrain(std::move(terrain));
    form_->FormResize();
    terrain::TGLTerrainRenderer& r = *app::Parts(*form_).terrainRenderer;
    heightdata::THeightFileHDS& source = *app::Parts(*form_).fileHDS;
    ASSERT_GT(source.WorkerBudget(), 0);

    // Along the map at 2,000 world units a second, 20 above the low ground:
    // the wall 880 units on, less than half a second ahead.
    const float lowY = r.GroundHeightAt({-4000.0f, 0.0f, 0.0f, 1.0f});
    const navigation::TKeyframedPath reference({{-4000, lowY + 20, 0, 90, 0}, {4000, lowY + 20, 0, 90, 0}}, 4.0);
    form_->PlayPath(std::make_unique<navigation::TKeyframedPath>(reference), "", false, false);
    // The ground under the start is read (the first frame's own tiles).
    r.HighestGroundNear({-4000.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    const std::int64_t waits = source.TileWaits().Count;
    form_->cadencerProgress(0.0, 0.0);
    EXPECT_EQ(source.TileWaits().Count, waits) << "the replay waited for the ground ahead";
    const navigation::TCameraPose flown = navigation::PoseOfCamera(*app::Parts(*form_).camera);
    EXPECT_GE(flown.Y, lowY + 20.0f);

    form_->ShowPathPose(reference, 0.0);
    const navigation::TCameraPose filmed = navigation::PoseOfCamera(*app::Parts(*form_).camera);
    EXPECT_GT(filmed.Y, lowY + 100.0f) << "the film's pose is lifted ahead of the wall";
    EXPECT_LE(flown.Y, filmed.Y); // less where the worker had not read the wall yet
    EXPECT_GT(r.GroundHeightAt({-3000.0f, 0.0f, 0.0f, 1.0f}), lowY + 300.0f) << "the wall";
    form_->cadencerProgress(0.0, 0.0);
    EXPECT_EQ(navigation::PoseOfCamera(*app::Parts(*form_).camera), filmed) << "the ground read, the film's pose";
}

// Rasters whose numbers would make the placement absurd (scales of zero or
// infinity) are refused with one line naming the file, or placed with
// their absurd samples as holes: never a bare failed assertion.
TEST_F(OwnTerrainTest, HostileRastersAreRefusedNamingTheFileOrPlaced)
{
    struct TCase {
        const char* name;
        int epsg;
        double transform[6];
        std::function<double(int, int)> value;
        bool placed;
    };
    const auto ordinary = [](int x, int y) { return 500.0 + x + 2.0 * y; };
    const TCase cases[] = {
        {"Float64's limits among heights", 32633, {500000, 25, 0, 1000000, 0, -25},
         [&](int x, int y) { return x == 1 && y == 1 ? 1.7e308 : x == 2 && y == 2 ? -1.7e308 : ordinary(x, y); },
         true},
        {"nothing but Float64's limits", 32633, {500000, 25, 0, 1000000, 0, -25},
         [](int x, int) { return x % 2 ? 1.7e308 : -1.7e308; }, false},
        {"1e-300 degrees a sample", 4326, {7, 1e-300, 0, 46, 0, -1e-300}, ordinary, false},
        {"1e300 degrees a sample", 4326, {7, 1e300, 0, 46, 0, -1e300}, ordinary, false},
        {"1e-9 m a sample", 32633, {500000, 1e-9, 0, 1000000, 0, -1e-9}, ordinary, false},
        {"values 1e-300 apart", 0, {0, 1, 0, 0, 0, -1}, [](int x, int) { return x % 2 ? 1e-300 : 0.0; }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        gdaltest::TRasterRecipe raster;
        raster.Width = 40;
        raster.Height = 30;
        raster.Type = GDT_Float64;
        raster.Epsg = c.epsg;
        std::copy(c.transform, c.transform + 6, raster.Transform);
        raster.Value = c.value;
        const std::string path = (tmp_ / (std::string(c.name) + ".tif")).string();
        gdaltest::WriteRaster(path, raster);
        app::TTerrainFileOptions options;
        options.HeightMap = path;
        std::string message;
        try {
            form_->UseOwnTerrain(app::LoadOwnTerrain(options));
        } catch (const platform::Exception& e) {
            message = e.what();
        }
        if (c.placed) {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(std::isfinite(app::Parts(*form_).terrainRenderer->ErrorScale()));
        } else {
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// A map from a server starts from the ground its file holds: the first
// frame's terrain following lifts the camera over the map's coarse picture
// (here the whole 512-sample map), to where it stands over the same file
// on disk, not over flat ground at the middle of the map's range, which
// would leave the whole flight that much higher. The ground under the
// start lies low and a ridge at the east edge makes the range's middle
// high. The server is nginx on 127.0.0.1 (LocalHttpServer.h).
TEST_F(OwnTerrainTest, AMapFromAServerStartsOverItsOwnGroundNotFlatGround)
{
    tests::TLocalHttpServer server;
    const int side = 512;
    // A COG with its exact statistics: the same range, so the same
    // placement, read from disk or over HTTP.
    double transform[6] = {500000, 10, 0, 5200000, 0, -10};
    const auto height = [side](int x, int y) { return 300.0 + 5.0 * y / side + 2500.0 * std::pow(double(x) / side, 6); };
    GDALAllRegister();
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", side, side, 1, GDT_Int16, nullptr);
    GDALSetGeoTransform(mem, transform);
    GDALSetProjection(mem, "EPSG:32633");
    std::vector<int16_t> row(std::size_t(side), 0);
    double lowest = 1e9, highest = -1e9;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            row[std::size_t(x)] = static_cast<int16_t>(std::lround(height(x, y)));
            lowest = std::min(lowest, double(row[std::size_t(x)]));
            highest = std::max(highest, double(row[std::size_t(x)]));
        }
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(mem, 1), GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Int16,
                               0, 0),
                  CE_None);
    }
    GDALSetRasterStatistics(GDALGetRasterBand(mem, 1), lowest, highest, (lowest + highest) / 2, 100);
    const std::string local = (tmp_ / "ridge.tif").string();
    char* args[] = {const_cast<char*>("-of"), const_cast<char*>("COG"), const_cast<char*>("-co"),
                    const_cast<char*>("BLOCKSIZE=256"), nullptr};
    GDALTranslateOptions* translate = GDALTranslateOptionsNew(args, nullptr);
    GDALClose(GDALTranslate(local.c_str(), mem, translate, nullptr));
    GDALTranslateOptionsFree(translate);
    GDALClose(mem);
    std::filesystem::copy_file(local, server.Www() + "/ridge.tif");
    ASSERT_TRUE(server.Start()) << server.Error();
    setenv("XDG_CACHE_HOME", tmp_.c_str(), 1);

    // The camera's height after the first frame over `path`, world units.
    const auto startHeight = [&](const std::string& path) {
        app::TTerrainFileOptions options;
        options.HeightMap = path;
        form_.reset();
        form_ = std::make_unique<app::TForm1>();
        form_->UseOwnTerrain(app::LoadOwnTerrain(options));
        app::Parts(*form_).camera->Position().SetPoint(0.0f, -1e5f, 0.0f);
        form_->cadencerProgress(0.0, 0.0);
        return app::Parts(*form_).camera->Position().AsVector().y;
    };
    const float onDisk = startHeight(local);
    const float fromServer = startHeight(server.Url("/ridge.tif"));
    const double unitsPerMetre = form_->OwnPlacement()->WorldUnitsPerMetre();
    unsetenv("XDG_CACHE_HOME");
    ASSERT_GT(unitsPerMetre, 0.0);
    // The middle of the range stands about 1250 m above the start's ground.
    EXPECT_NEAR(fromServer, onDisk, 1.0 * unitsPerMetre);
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
