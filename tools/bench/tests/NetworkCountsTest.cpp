// The benchmark's count of what tile services fetched: GDAL's WMS driver
// makes its own HTTP calls, which GDAL's network statistics do not see, so
// its tiles are counted as the files it adds to the disk cache. Against a
// real server (nginx on 127.0.0.1, LocalHttpServer.h) serving Terrarium
// tiles: the tiles and bytes counted are those nginx answered, a second
// read from the cache adds nothing, and tiles an earlier run left in the
// cache are not counted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "heightdata/HeightFile.h"
#include "heightdata/GdalRaster.h"
#include "heightdata/TileService.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/WebMercatorTiles.h"
#include "tools/bench/NetworkCounts.h"

namespace {

constexpr int cZoom = 9, cX = 266, cY = 180;

// Reads the whole ground of a Terrarium service over tiles cX .. cX + 1, row cY.
void ReadGround(const std::string& url)
{
    heightdata::THeightFileRequest request;
    request.Path = "terrarium:" + url;
    request.Area.West = webtiles::TileLongitude(cZoom, cX);
    request.Area.East = webtiles::TileLongitude(cZoom, cX + 2);
    request.Area.North = webtiles::TileLatitude(cZoom, cY);
    request.Area.South = webtiles::TileLatitude(cZoom, cY + 1);
    request.Area.Zoom = cZoom;
    request.Area.Given = true;
    const auto file = heightdata::THeightFile::Open(request);
    const heightdata::TGdalRaster& r = *file->Raster();
    std::vector<int16_t> samples(std::size_t(r.Width()) * std::size_t(r.Height()));
    r.ReadWindow(0, 0, r.Width(), r.Height(), samples.data(), r.Width());
}

TEST(NetworkCountsTest, TileServicesAreCountedByTheTilesTheyFetched)
{
    tests::TLocalHttpServer server;
    long long served = 0;
    for (int x = cX; x <= cX + 1; ++x) {
        webtiles::WriteTile(server.Www(), "t", cZoom, x, cY, [](double mx, double my, unsigned char* rgb) {
            webtiles::TerrariumColour(900 + 100 * std::sin(mx / 5000) * std::cos(my / 7000), rgb);
        });
        served += static_cast<long long>(std::filesystem::file_size(
            server.Www() + "/t/" + std::to_string(cZoom) + "/" + std::to_string(x) + "/" + std::to_string(cY) +
            ".png"));
    }
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string cache = server.Www() + "/../cache";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // A tile an earlier run left in the cache.
    const std::string old = cache + "/terrain-fly/tiles/0/0/old";
    std::filesystem::create_directories(cache + "/terrain-fly/tiles/0/0");
    std::ofstream(old) << "an earlier run's tile";
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    tools::CountGdalNetworkTraffic();
    const tools::TNetworkCounts start = tools::NetworkCounts();
    EXPECT_EQ(start.ServiceTiles, 0);
    const std::string url = server.Url("/t/{z}/{x}/{y}.png");
    ReadGround(url);
    const tools::TNetworkCounts first = tools::NetworkCounts() - start;
    EXPECT_EQ(server.Requests(".png 200"), 2) << server.AccessLog();
    EXPECT_EQ(first.ServiceTiles, 2);
    EXPECT_EQ(first.ServiceBytes, served);

    // Read again: from the cache, nothing fetched, nothing counted.
    const tools::TNetworkCounts before = tools::NetworkCounts();
    ReadGround(url);
    const tools::TNetworkCounts second = tools::NetworkCounts() - before;
    EXPECT_EQ(server.Requests(".png"), 2) << server.AccessLog();
    EXPECT_EQ(second.ServiceTiles, 0);
    EXPECT_EQ(second.ServiceBytes, 0);
    unsetenv("XDG_CACHE_HOME");
}

} // namespace
