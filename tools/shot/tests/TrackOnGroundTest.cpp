// Tracks drawn on the ground by the program's own form, headless: a GPX
// file over a generated map in UTM with a hill in the middle. Seen from
// above, the track's points and a waypoint show in the track's colour at
// the pixels the placement and the camera project them to, and so does the
// middle of a segment of two points that crosses the hilltop (the line is
// draped over the hill, not drawn straight through it). Seen low from the
// south, a stretch of track behind the hill stays hidden by it. Files
// that cannot be placed on the map are refused. A long winding track,
// culled and thinned by distance, covers the same pixels within one as the
// whole track drawn every vertex; a waypoint's name is written right of
// its marker and only for markers in view.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ogr_srs_api.h>

#include "app/tests/FormTestAccess.h"
#include "app/OwnTerrain.h"
#include "app/TrackFiles.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "navigation/CameraPose.h"
#include "platform/Exception.h"
#include "terrain/TrackLayer.h"
#include "tools/bench/HeadlessForm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 128;                // samples
constexpr double kSpacing = 30.0;         // metres
constexpr double kWest = 500000.0;        // UTM 32 N easting of the western edge
constexpr double kNorth = 5000000.0 + kSide * kSpacing; // northing of the northern edge

// The map's heights: 400 m with a round hill of 600 m more at the centre.
double HeightAt(double column, double row)
{
    const double dx = column - kSide / 2.0, dy = row - kSide / 2.0;
    return 400.0 + 600.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 12.0 * 12.0));
}

// Latitude and longitude of the map's sample point (column, row).
heightdata::TLatLon LatLonOf(double column, double row)
{
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr), wgs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    OSRImportFromEPSG(wgs, 4326);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(utm, wgs);
    double x = kWest + (column + 0.5) * kSpacing, y = kNorth - (row + 0.5) * kSpacing;
    OCTTransform(t, 1, &x, &y, nullptr);
    OCTDestroyCoordinateTransformation(t);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(wgs);
    return {y, x};
}

struct TPixel {
    double X = 0, Y = 0; // view pixels, row 0 at the top
    bool InView = false;
};

// A GPX file of one track of `track` samples and waypoints named by `names`
// at `waypoints`, written to `path`.
struct TSamplePoint {
    double Column, Row;
};
void WriteGpx(const std::string& path, const std::vector<TSamplePoint>& track,
              const std::vector<TSamplePoint>& waypoints = {}, const std::vector<std::string>& names = {})
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    char text[160];
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        const heightdata::TLatLon g = LatLonOf(waypoints[i].Column, waypoints[i].Row);
        std::snprintf(text, sizeof text, "<wpt lat=\"%.9f\" lon=\"%.9f\"><name>%s</name></wpt>\n", g.Latitude,
                      g.Longitude, names[i].c_str());
        out << text;
    }
    out << "<trk><trkseg>\n";
    for (TSamplePoint s : track) {
        const heightdata::TLatLon g = LatLonOf(s.Column, s.Row);
        std::snprintf(text, sizeof text, "<trkpt lat=\"%.9f\" lon=\"%.9f\"/>\n", g.Latitude, g.Longitude);
        out << text;
    }
    out << "</trkseg></trk></gpx>\n";
}

class TrackOnGroundTest : public ::testing::Test {
protected:
    // The hill map in the test's folder; its path.
    std::string WriteHillMap()
    {
        gdaltest::TRasterRecipe raster;
        raster.Width = raster.Height = kSide;
        raster.Epsg = 32632;
        const double t[6] = {kWest, kSpacing, 0, kNorth, 0, -kSpacing};
        std::copy(t, t + 6, raster.Transform);
        raster.Value = [](int x, int y) { return HeightAt(x, y); };
        const std::string map = (folder_ / "hill.tif").string();
        gdaltest::WriteRaster(map, raster);
        return map;
    }
    // The program's form, headless, over `map` with the file of tracks
    // `gpx`, cockpit and panorama hidden.
    std::unique_ptr<tools::THeadlessForm> MakeForm(const std::string& map, const std::string& gpx)
    {
        app::TTerrainFileOptions options;
        options.HeightMap = map;
        app::TFormSettings settings;
        settings.OwnMap = app::LoadOwnTerrain(options);
        settings.Tracks = app::LoadTrackFiles({gpx}, &settings.OwnMap->Placement, "test");
        auto headless = std::make_unique<tools::THeadlessForm>(std::move(settings));
        headless->Form().LoadPreset(1);
        app::Parts(headless->Form()).hudVisor->SetVisible(false);
        app::Parts(headless->Form()).cylFundo->SetVisible(false);
        return headless;
    }
    // The view's pixels (rows top first, r g b) from `pose`.
    static std::vector<std::uint8_t> Render(tools::THeadlessForm& headless, const navigation::TCameraPose& pose)
    {
        app::TForm1& form = headless.Form();
        navigation::ApplyPose(pose, *app::Parts(form).camera);
        app::Parts(form).cadencer->Progress(0.0, 0.0);
        headless.RenderView();
        std::vector<std::uint8_t> colour;
        app::Parts(form).viewer->ReadViewPixels(colour);
        return colour;
    }
    // Where the ground point under (column, row) shows in the view.
    static TPixel Project(app::TForm1& form, TSamplePoint s)
    {
        const scene::TGLSceneViewer& view = *app::Parts(form).viewer;
        const auto ground = form.OwnPlacement()->LatLonToWorld(LatLonOf(s.Column, s.Row));
        scene::TVector4f p {float(ground->X), 0.0f, float(ground->Z), 1.0f};
        p.y = app::Parts(form).terrainRenderer->GroundHeightAt(p);
        const scene::TVector4f eye = scene::VectorTransform(p, app::Parts(form).camera->ViewMatrix());
        const scene::TVector4f clip =
            scene::VectorTransform(eye, app::Parts(form).camera->ProjectionMatrix(view.Width, view.Height));
        TPixel px;
        px.X = (clip.x / clip.w + 1.0) * 0.5 * view.Width;
        px.Y = (1.0 - clip.y / clip.w) * 0.5 * view.Height;
        px.InView = clip.w > 0 && px.X >= 0 && px.Y >= 0 && px.X < view.Width && px.Y < view.Height;
        return px;
    }

    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tf-track-ground-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
};

// Whether pixel i (r g b) has the first file's colour.
bool TrackColoured(const std::vector<std::uint8_t>& colour, std::size_t i)
{
    const float* red = terrain::cTrackColours[0];
    const std::uint8_t* c = &colour[3 * i];
    return std::abs(c[0] - red[0] * 255) < 30 && std::abs(c[1] - red[1] * 255) < 30 && std::abs(c[2] - red[2] * 255) < 30;
}

TEST_F(TrackOnGroundTest, TrackPointsLieWhereThePlacementProjectsThemAndFollowTheHill)
{
    const std::string map = WriteHillMap();

    // The track: a straight segment of two points from west to east over
    // the hilltop (row 64), then south on flat ground; a segment far
    // north of the hill (row 20, behind it seen from the south); a waypoint.
    struct TSample {
        double Column, Row;
    };
    const std::vector<TSample> track = {{24, 64}, {104, 64}, {104, 100}};
    const std::vector<TSample> behind = {{44, 14}, {84, 14}};
    const TSample waypoint {40, 100};
    auto trkpt = [](TSample s) {
        const heightdata::TLatLon g = LatLonOf(s.Column, s.Row);
        char text[128];
        std::snprintf(text, sizeof text, "<trkpt lat=\"%.9f\" lon=\"%.9f\"/>", g.Latitude, g.Longitude);
        return std::string(text);
    };
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    {
        const heightdata::TLatLon g = LatLonOf(waypoint.Column, waypoint.Row);
        char text[128];
        std::snprintf(text, sizeof text, "<wpt lat=\"%.9f\" lon=\"%.9f\"><name>Hut</name></wpt>\n", g.Latitude,
                      g.Longitude);
        gpx += text;
    }
    gpx += "<trk><trkseg>";
    for (TSample s : track)
        gpx += trkpt(s);
    gpx += "</trkseg><trkseg>";
    for (TSample s : behind)
        gpx += trkpt(s);
    gpx += "</trkseg></trk></gpx>\n";
    const std::string gpxPath = (folder_ / "over-the-hill.gpx").string();
    std::ofstream(gpxPath) << gpx;

    app::TTerrainFileOptions options;
    options.HeightMap = map;
    app::TFormSettings settings;
    settings.OwnMap = app::LoadOwnTerrain(options);
    settings.Tracks = app::LoadTrackFiles({gpxPath}, &settings.OwnMap->Placement, "test");
    tools::THeadlessForm headless(std::move(settings));
    app::TForm1& form = headless.Form();
    form.LoadPreset(1);
    app::Parts(form).hudVisor->SetVisible(false);
    app::Parts(form).cylFundo->SetVisible(false);
    const heightdata::TMapPlacement& placement = *form.OwnPlacement();
    scene::TGLSceneViewer& view = *app::Parts(form).viewer;
    const int w = view.Width, h = view.Height;

    // Where the ground point under (column, row) shows in the view.
    auto project = [&](TSample s) {
        const auto ground = placement.LatLonToWorld(LatLonOf(s.Column, s.Row));
        EXPECT_TRUE(ground);
        scene::TVector4f p {float(ground->X), 0.0f, float(ground->Z), 1.0f};
        p.y = app::Parts(form).terrainRenderer->GroundHeightAt(p);
        const scene::TVector4f eye = scene::VectorTransform(p, app::Parts(form).camera->ViewMatrix());
        const scene::TVector4f clip = scene::VectorTransform(eye, app::Parts(form).camera->ProjectionMatrix(w, h));
        TPixel px;
        px.X = (clip.x / clip.w + 1.0) * 0.5 * w;
        px.Y = (1.0 - clip.y / clip.w) * 0.5 * h;
        px.InView = clip.w > 0 && px.X >= 2 && px.Y >= 2 && px.X < w - 2 && px.Y < h - 2;
        return px;
    };
    std::vector<std::uint8_t> colour;
    auto render = [&](const navigation::TCameraPose& pose) {
        navigation::ApplyPose(pose, *app::Parts(form).camera);
        app::Parts(form).cadencer->Progress(0.0, 0.0);
        headless.RenderView();
        view.ReadViewPixels(colour); // rows top first
    };
    // Whether a pixel within one of (x, y) has the first file's colour.
    const float* red = terrain::cTrackColours[0];
    auto trackColourNear = [&](TPixel p) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = int(std::lround(p.X)) + dx, y = int(std::lround(p.Y)) + dy;
                const std::uint8_t* c = &colour[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
                if (std::abs(c[0] - red[0] * 255) < 30 && std::abs(c[1] - red[1] * 255) < 30 &&
                    std::abs(c[2] - red[2] * 255) < 30)
                    return true;
            }
        return false;
    };

    // From above the map's centre, straight down.
    render({0.0f, 9000.0f, 0.0f, 0.0f, -90.0f});
    for (TSample s : {track[0], track[1], track[2], TSample{64, 64}, TSample{104, 82}, behind[0], waypoint}) {
        const TPixel p = project(s);
        ASSERT_TRUE(p.InView) << s.Column << "," << s.Row;
        EXPECT_TRUE(trackColourNear(p)) << "no track at the pixel of sample " << s.Column << "," << s.Row << " ("
                                        << p.X << ", " << p.Y << ")";
    }
    // Off the track, the ground.
    EXPECT_FALSE(trackColourNear(project({64, 40})));

    // In the south, a little above the hilltop, looking north over it: the stretch behind
    // the hill is hidden, the track on the hill's near slope is not.
    const auto south = placement.LatLonToWorld(LatLonOf(64, 124));
    render({float(south->X), 2500.0f, float(south->Z), 0.0f, -10.0f});
    const TPixel hidden = project({64, 14});
    const TPixel nearSlope = project({54, 64});
    ASSERT_TRUE(hidden.InView);
    ASSERT_TRUE(nearSlope.InView);
    EXPECT_FALSE(trackColourNear(hidden)) << "the track behind the hill shows through it";
    EXPECT_TRUE(trackColourNear(nearSlope)) << "the track on the hill's slope is hidden";
}

// A file is refused before any window when it cannot be placed: over a
// map without latitude and longitude, or wholly outside the map; a file
// partly outside is kept with a note.
TEST_F(TrackOnGroundTest, FilesThatCannotBePlacedAreRefused)
{
    gdaltest::TRasterRecipe raster;
    raster.Width = raster.Height = kSide;
    raster.Epsg = 32632;
    const double t[6] = {kWest, kSpacing, 0, kNorth, 0, -kSpacing};
    std::copy(t, t + 6, raster.Transform);
    const std::string map = (folder_ / "plain.tif").string();
    gdaltest::WriteRaster(map, raster);
    app::TTerrainFileOptions options;
    options.HeightMap = map;
    const app::TOwnTerrain terrain = app::LoadOwnTerrain(options);
    auto gpx = [&](const char* name, std::vector<heightdata::TLatLon> points) {
        std::string text = "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
                           "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
        for (const auto& p : points)
            text += "<trkpt lat=\"" + std::to_string(p.Latitude) + "\" lon=\"" + std::to_string(p.Longitude) + "\"/>";
        const std::string path = (folder_ / name).string();
        std::ofstream(path) << text << "</trkseg></trk></gpx>";
        return path;
    };
    const heightdata::TLatLon inside = LatLonOf(10, 10);
    const std::string away = gpx("away.gpx", {{inside.Latitude + 1, inside.Longitude}, {inside.Latitude + 1.1, inside.Longitude}});
    const std::string partly = gpx("partly.gpx", {inside, {inside.Latitude + 1, inside.Longitude}});
    struct TCase {
        std::string Path;
        const heightdata::TMapPlacement* Placement;
        const char* What;
    };
    const heightdata::TMapPlacement builtIn = heightdata::TMapPlacement::BuiltIn(256, 256);
    for (const TCase& c : {TCase{away, &terrain.Placement, "lies wholly outside the map"},
                           TCase{partly, nullptr, "the map has none"},
                           TCase{partly, &builtIn, "the map has none"}}) {
        try {
            app::LoadTrackFiles({c.Path}, c.Placement, "test");
            ADD_FAILURE() << c.Path << " accepted";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.Path + ": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.What), std::string::npos) << e.what();
        }
    }
    const auto files = app::LoadTrackFiles({partly}, &terrain.Placement, "test");
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].Notes.size(), 1u);
    EXPECT_NE(files[0].Notes[0].find("1 of its 2 points lie outside the map"), std::string::npos) << files[0].Notes[0];
}

// A track of 40,000 points a metre or two apart winding over the whole map,
// hill included, seen from above, from low in the south over the hill and
// from the centre looking north: the pieces in view at the levels their
// distance allows cover the same pixels, within one, as every vertex of
// every piece; far off, far fewer vertices are sent, and pieces out of
// view are not drawn.
TEST_F(TrackOnGroundTest, ThinnedTrackCoversThePixelsOfTheWholeTrack)
{
    const std::string map = WriteHillMap();
    std::vector<TSamplePoint> track;
    for (int i = 0; i < 40000; ++i) {
        const double t = i * 0.0004;
        track.push_back({64 + 52 * std::sin(3.1 * t) * std::cos(0.7 * t) + 0.8 * std::sin(60 * t),
                         64 + 52 * std::sin(2.3 * t + 1.0) + 0.8 * std::cos(47 * t)});
    }
    const std::string gpx = (folder_ / "winding.gpx").string();
    WriteGpx(gpx, track);
    auto headless = MakeForm(map, gpx);
    app::TForm1& form = headless->Form();
    terrain::TTrackLayer& layer = *app::Parts(form).trackLayer;
    const scene::TGLSceneViewer& view = *app::Parts(form).viewer;
    const int w = view.Width, h = view.Height;
    const auto south = form.OwnPlacement()->LatLonToWorld(LatLonOf(64, 150));
    struct TPose {
        const char* Name;
        navigation::TCameraPose Pose;
    };
    const TPose poses[] = {
        {"above", {0.0f, 20000.0f, 0.0f, 0.0f, -90.0f}},
        {"from the south over the hill", {float(south->X), 4000.0f, float(south->Z), 0.0f, -15.0f}},
        {"from the centre, north", {0.0f, 2500.0f, 0.0f, 0.0f, -25.0f}},
    };
    for (const TPose& pose : poses) {
        SCOPED_TRACE(pose.Name);
        layer.SetThinning(false);
        const std::vector<std::uint8_t> whole = Render(*headless, pose.Pose);
        const std::size_t allPieces = layer.PiecesDrawn(), allVertices = layer.VerticesDrawn();
        layer.SetThinning(true);
        const std::vector<std::uint8_t> thinned = Render(*headless, pose.Pose);
        // Every track pixel of one picture has one within a pixel in the
        // other, but for the few where a wide line's corner turns the other
        // way (GL widens a line across its minor axis, so a thinned
        // segment whose slope passes 45 degrees moves its corner pixels);
        // those have one within two.
        int trackPixels = 0, strays = 0;
        for (const auto& [from, to] : {std::pair{&thinned, &whole}, std::pair{&whole, &thinned}})
            for (int y = 2; y + 2 < h; ++y)
                for (int x = 2; x + 2 < w; ++x) {
                    if (!TrackColoured(*from, std::size_t(y) * w + x))
                        continue;
                    ++trackPixels;
                    int nearest = 3; // Chebyshev distance to a track pixel of the other, at most 2
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                            if (TrackColoured(*to, std::size_t(y + dy) * w + (x + dx)))
                                nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
                    strays += nearest > 1;
                    if (nearest > 2)
                        ADD_FAILURE() << "track pixel (" << x << ", " << y << ") of the "
                                      << (from == &thinned ? "thinned" : "whole") << " track has none near in the other";
                }
        EXPECT_LE(strays * 1000, trackPixels) << strays << " of " << trackPixels << " track pixels over a pixel off";
        EXPECT_GT(trackPixels, 2000);
        if (pose.Name == poses[0].Name) {
            EXPECT_LT(layer.VerticesDrawn() * 3, allVertices) << "far off, the thinned track sends nearly every vertex";
        }
        if (pose.Name == poses[2].Name) {
            EXPECT_LT(layer.PiecesDrawn() * 2, allPieces) << "pieces behind the camera are drawn";
        }
    }
}

// A waypoint's name is written right of its marker, light on a dark
// outline, and nothing of it on the marker's left; a waypoint out of view
// has its name left out.
TEST_F(TrackOnGroundTest, MarkersNamesAreWrittenBesideThem)
{
    const std::string map = WriteHillMap();
    const std::string gpx = (folder_ / "places.gpx").string();
    WriteGpx(gpx, {{20, 20}, {30, 20}}, {{64, 90}, {64, 5}}, {"HUT", "Far away"});
    auto headless = MakeForm(map, gpx);
    app::TForm1& form = headless->Form();
    const scene::TGLSceneViewer& view = *app::Parts(form).viewer;
    const int w = view.Width;
    // From above the hut, looking down; the other waypoint is out of view.
    const auto hut = form.OwnPlacement()->LatLonToWorld(LatLonOf(64, 90));
    const std::vector<std::uint8_t> colour = Render(*headless, {float(hut->X), 3000.0f, float(hut->Z), 0.0f, -90.0f});
    const TPixel marker = Project(form, {64, 90});
    ASSERT_TRUE(marker.InView);
    ASSERT_FALSE(Project(form, {64, 5}).InView);
    EXPECT_EQ(app::Parts(form).trackLayer->NamesShown(), 1u);
    // Light and dark pixels in a box of the name's size right of the
    // marker and left of it.
    auto count = [&](int x0, int x1) {
        int light = 0, dark = 0;
        for (int y = int(marker.Y) - 9; y <= int(marker.Y) + 9; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::uint8_t* c = &colour[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
                light += c[0] > 230 && c[1] > 230 && c[2] > 230;
                dark += c[0] < 30 && c[1] < 30 && c[2] < 30;
            }
        return std::pair{light, dark};
    };
    const int mx = int(marker.X);
    const auto [rightLight, rightDark] = count(mx + 8, mx + 8 + 3 * 12);
    const auto [leftLight, leftDark] = count(mx - 8 - 3 * 12, mx - 8);
    EXPECT_GT(rightLight, 60) << "no name right of the marker";
    EXPECT_GT(rightDark, 60) << "the name has no outline";
    EXPECT_EQ(leftLight, 0);
    EXPECT_EQ(leftDark, 0);
}

// A name is hidden with its marker: seen low from the south over the hill,
// the waypoint behind it shows neither, the one on the near slope both.
TEST_F(TrackOnGroundTest, ANameBehindAHillIsHiddenWithItsMarker)
{
    const std::string map = WriteHillMap();
    const std::string gpx = (folder_ / "behind.gpx").string();
    WriteGpx(gpx, {{20, 110}, {30, 110}}, {{64, 14}, {54, 70}}, {"HIDDEN", "SLOPE"});
    auto headless = MakeForm(map, gpx);
    app::TForm1& form = headless->Form();
    const int w = app::Parts(form).viewer->Width;
    const auto south = form.OwnPlacement()->LatLonToWorld(LatLonOf(64, 124));
    const std::vector<std::uint8_t> colour =
        Render(*headless, {float(south->X), 2500.0f, float(south->Z), 0.0f, -10.0f});
    // The name's light pixels in a box of its size right of the marker.
    auto light = [&](TPixel marker) {
        int n = 0;
        for (int y = int(marker.Y) - 9; y <= int(marker.Y) + 9; ++y)
            for (int x = int(marker.X) + 8; x <= int(marker.X) + 8 + 6 * 12; ++x) {
                const std::uint8_t* c = &colour[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
                n += c[0] > 230 && c[1] > 230 && c[2] > 230;
            }
        return n;
    };
    const TPixel hidden = Project(form, {64, 14}), slope = Project(form, {54, 70});
    ASSERT_TRUE(hidden.InView);
    ASSERT_TRUE(slope.InView);
    EXPECT_EQ(light(hidden), 0) << "the name of the waypoint behind the hill shows through it";
    EXPECT_GT(light(slope), 60) << "the name of the waypoint on the near slope is hidden";
}

} // namespace
