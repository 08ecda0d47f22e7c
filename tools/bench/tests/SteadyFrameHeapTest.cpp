// After a landscape's first frame the fly-through makes no heap block of
// its own code, whatever the options that change how the ground is refined
// and drawn: the pixel-error rule, the refine worker, a view filling a
// larger window, a map of the user's, and all of them at once. Each case
// builds the program's form headless with those options, flies the
// benchmark's scripted path over preset 1 and counts, with the benchmark's
// counting allocator, the blocks our code asks for on the frame thread and
// on the refine worker in every frame after the first.
//
// The user's map is a raw file of rough ground (ridges and a fine ripple
// over 512 x 512 samples, spacing 16): refining it needs far more tree
// nodes than the built-in landscapes, and more as the flight goes low.
// With a track, the map is the same ground as a GeoTIFF in UTM and the
// file of tracks a long winding line round the flight's start with named
// waypoints, so that every frame culls, thins and writes names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ogr_srs_api.h>

#include "app/OwnTerrain.h"
#include "app/TrackFiles.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "platform/TempFile.h"
#include "terrain/RefineWorker.h"
#include "tools/bench/AllocationCounter.h"
#include "tools/bench/BenchRunner.h"
#include "tools/bench/FlightScript.h"
#include "tools/bench/HeadlessForm.h"

namespace {

constexpr int cMapSide = 512; // samples each way

// Writes the rough map as little-endian 16-bit samples; returns its path.
std::string WriteRoughMap()
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(cMapSide) * cMapSide * 2);
    for (int y = 0; y < cMapSide; ++y)
        for (int x = 0; x < cMapSide; ++x) {
            const double ridges = std::sin(x * 0.05) * std::cos(y * 0.043) + std::sin((x + 2 * y) * 0.021);
            const double ripple = std::sin(x * 0.9 + y * 0.4) * std::cos(y * 1.3 - x * 0.2);
            const auto v = static_cast<std::uint16_t>(32768 + 9000 * ridges + 3000 * ripple);
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    const std::string path = (std::filesystem::path(platform::TempFolder()) /
                              ("tf-steady-heap-" + std::to_string(::getpid()) + ".raw"))
                                 .string();
    platform::WriteFileSafely(path, bytes);
    return path;
}

double RoughHeight(int x, int y)
{
    const double ridges = std::sin(x * 0.05) * std::cos(y * 0.043) + std::sin((x + 2 * y) * 0.021);
    const double ripple = std::sin(x * 0.9 + y * 0.4) * std::cos(y * 1.3 - x * 0.2);
    return 900 + 300 * ridges + 100 * ripple;
}

// The rough ground as a GeoTIFF in UTM zone 32 N, 30 m apart, and a GPX
// file over it: 20,000 points winding round the map's centre a few metres
// apart and a named waypoint every 500. Returns the two paths.
std::pair<std::string, std::string> WriteTrackedMap()
{
    const std::string stem = (std::filesystem::path(platform::TempFolder()) /
                              ("tf-steady-heap-" + std::to_string(::getpid())))
                                 .string();
    constexpr double west = 500000, north = 5000000 + cMapSide * 30.0;
    gdaltest::TRasterRecipe raster;
    raster.Width = raster.Height = cMapSide;
    raster.Epsg = 32632;
    const double t[6] = {west, 30, 0, north, 0, -30};
    std::copy(t, t + 6, raster.Transform);
    raster.Value = RoughHeight;
    gdaltest::WriteRaster(stem + ".tif", raster);

    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr), wgs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    OSRImportFromEPSG(wgs, 4326);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH toWgs = OCTNewCoordinateTransformation(utm, wgs);
    std::string waypoints, points;
    char text[160];
    for (int i = 0; i < 20000; ++i) {
        const double a = i * 0.002, r = 2000 + 1500 * std::sin(a * 0.37);
        double x = west + cMapSide * 15.0 + r * std::cos(a), y = north - cMapSide * 15.0 + r * std::sin(1.3 * a);
        OCTTransform(toWgs, 1, &x, &y, nullptr);
        std::snprintf(text, sizeof text, "<trkpt lat=\"%.9f\" lon=\"%.9f\"/>\n", y, x);
        points += text;
        if (i % 500 == 0) {
            std::snprintf(text, sizeof text, "<wpt lat=\"%.9f\" lon=\"%.9f\"><name>Place %d</name></wpt>\n", y, x,
                          i / 500);
            waypoints += text;
        }
    }
    OCTDestroyCoordinateTransformation(toWgs);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(wgs);
    std::ofstream(stem + ".gpx") << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                 << waypoints << "<trk><trkseg>\n" << points << "</trkseg></trk></gpx>\n";
    return {stem + ".tif", stem + ".gpx"};
}

struct THeapCase {
    const char* Name;
    float PixelError; // 0: CLODPrecision
    bool RefineThread;
    bool Fill;        // a 1024 x 768 window filled by the view
    bool OwnMap;
    bool Track = false; // a georeferenced map with a long track and named places
};

void PrintTo(const THeapCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SteadyFrameHeapTest : public ::testing::TestWithParam<THeapCase> {};

TEST_P(SteadyFrameHeapTest, LaterFramesMakeNoHeapBlockOfOurs)
{
    ASSERT_TRUE(tools::AllocationCountingAvailable());
    const THeapCase& c = GetParam();
    std::optional<app::TOwnTerrain> own;
    std::string mapPath;
    if (c.OwnMap) {
        mapPath = WriteRoughMap();
        app::TTerrainFileOptions map;
        map.HeightMap = mapPath;
        map.RawWidth = map.RawHeight = cMapSide;
        map.Spacing = 16.0f;
        map.VerticalScale = 0.3f;
        own = app::LoadOwnTerrain(map);
    }
    std::pair<std::string, std::string> tracked;
    std::vector<heightdata::TTrackFile> tracks;
    if (c.Track) {
        tracked = WriteTrackedMap();
        app::TTerrainFileOptions map;
        map.HeightMap = tracked.first;
        own = app::LoadOwnTerrain(map);
        tracks = app::LoadTrackFiles({tracked.second}, &own->Placement, "test");
    }
    app::TFormSettings settings;
    if (c.Fill) {
        settings.Windowed = true;
        settings.WindowWidth = 1024;
        settings.WindowHeight = 768;
        settings.Fill = true;
    }
    settings.OwnMap = std::move(own);
    settings.Tracks = std::move(tracks);
    settings.PixelError = c.PixelError;
    settings.RefineThread = c.RefineThread;
    {
        tools::THeadlessForm form(std::move(settings));
        tools::CountAllocationsOnThisThread();
        terrain::TRefineWorker::OnThreadStart = tools::CountAllocationsOnThisThread;
        tools::TBenchRunner runner(form);
        runner.StartPreset(1);


        int frame = 0, framesWithOurs = 0, firstWithOurs = -1;
        std::uint64_t blocks = 0;
        for (const tools::TFlightSegment& segment : tools::FlightScript(300))
            for (int i = 0; i < segment.Frames; ++i, ++frame) {
                const tools::TFrameSample s = runner.FlyFrame(segment);
                if (frame == 0 || s.OurBlocks == 0)
                    continue;
                blocks += s.OurBlocks;
                ++framesWithOurs;
                if (firstWithOurs < 0)
                    firstWithOurs = frame;
            }
        EXPECT_EQ(blocks, 0u) << framesWithOurs << " of " << frame << " frames made heap blocks of ours, the first "
                              << "frame " << firstWithOurs;
        EXPECT_EQ(form.ErrorCount(), 0);
        terrain::TRefineWorker::OnThreadStart = nullptr;
    }
    if (!mapPath.empty())
        std::remove(mapPath.c_str());
    if (c.Track) {
        std::remove(tracked.first.c_str());
        std::remove(tracked.second.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, SteadyFrameHeapTest,
    ::testing::Values(THeapCase{"Precision", 0.0f, false, false, false},
                      THeapCase{"PixelError", 2.0f, false, false, false},
                      THeapCase{"RefineThread", 0.0f, true, false, false},
                      THeapCase{"PixelErrorOnTheRefineThread", 2.0f, true, false, false},
                      THeapCase{"Fill", 0.0f, false, true, false}, THeapCase{"OwnMap", 0.0f, false, false, true},
                      THeapCase{"Everything", 1.0f, true, true, true},
                      THeapCase{"Track", 0.0f, false, false, false, true}),
    [](const ::testing::TestParamInfo<THeapCase>& info) { return std::string(info.param.Name); });

} // namespace
