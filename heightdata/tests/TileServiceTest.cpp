// Tile services served by a real HTTP server (nginx on 127.0.0.1, started by
// each test) from a folder of generated PNG tiles: Terrarium and Terrain-RGB
// elevation decoded to the heights they encode, XYZ imagery whose marked
// tile lands where its address says and whose coarser levels serve distant
// pages, and a missing tile that keeps the flight going.
#include "heightdata/DiskCache.h"
#include "heightdata/GdalRaster.h"
#include "heightdata/HeightFile.h"
#include "heightdata/HeightFileHDS.h"
#include "heightdata/ImagerySource.h"
#include "heightdata/RemoteTiles.h"
#include "heightdata/TileService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include "platform/Exception.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/WebMercatorTiles.h"

namespace heightdata {
namespace {

using webtiles::cHalfWorld;
using webtiles::cPi;
using webtiles::PixelMetres;
using webtiles::TileLatitude;
using webtiles::TileLongitude;
using webtiles::WriteTile;

// Zoom and the tiles used: columns cX .. cX + 1, row cY, at zoom cZoom.
constexpr int cZoom = 10, cX = 533, cY = 360;

// Heights (metres) of the ground: a slope and a wave, in multiples of 1/10 m.
double Height(double x, double y)
{
    const double x0 = -cHalfWorld + cX * 256 * PixelMetres(cZoom), y0 = cHalfWorld - cY * 256 * PixelMetres(cZoom);
    return std::round(10 * (1500 + 0.004 * (x - x0) + 250 * std::sin((y - y0) / 9000.0))) / 10;
}

void Terrarium(double x, double y, unsigned char* rgb) { webtiles::TerrariumColour(Height(x, y), rgb); }

void TerrainRgb(double x, double y, unsigned char* rgb)
{
    const long v = std::lround((Height(x, y) + 10000) * 10);
    rgb[0] = static_cast<unsigned char>(v >> 16);
    rgb[1] = static_cast<unsigned char>((v >> 8) & 255);
    rgb[2] = static_cast<unsigned char>(v & 255);
}

TTileArea TilesArea()
{
    TTileArea a;
    a.West = TileLongitude(cZoom, cX);
    a.East = TileLongitude(cZoom, cX + 2);
    a.North = TileLatitude(cZoom, cY);
    a.South = TileLatitude(cZoom, cY + 1);
    a.Zoom = cZoom;
    a.Given = true;
    return a;
}

class TileServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The disk cache (the WMS driver's tiles among it) in a folder of
        // the test's own, empty.
        cache_ = server_.Www() + "/../cache";
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    }
    void TearDown() override { TDiskCache::Configure(TDiskCache::cDefaultBytes, false); }
    tests::TLocalHttpServer server_;
    std::string cache_;
};

TEST_F(TileServiceTest, ElevationTilesDecodeToTheHeightsTheyEncodeAtTheGroundsOwnSpacing)
{
    for (int x = cX; x <= cX + 1; ++x) {
        WriteTile(server_.Www(), "terrarium", cZoom, x, cY, Terrarium);
        WriteTile(server_.Www(), "rgb", cZoom, x, cY, TerrainRgb);
    }
    ASSERT_TRUE(server_.Start()) << server_.Error();
    for (const char* name : {"terrarium:", "terrain-rgb:"}) {
        const std::string dir = std::string(name) == "terrarium:" ? "/terrarium" : "/rgb";
        THeightFileRequest request;
        request.Path = name + server_.Url(dir + "/{z}/{x}/{y}.png");
        request.Area = TilesArea();
        const auto file = THeightFile::Open(request);
        const TGdalRaster& r = *file->Raster();
        ASSERT_TRUE(r.Remote());
        EXPECT_EQ(r.Width(), 512) << name;
        EXPECT_EQ(r.Height(), 256) << name;
        // The ground's metres: Web Mercator's pixel shrunk by the cosine of
        // the latitude (and the ellipsoid's slight correction).
        const double latitude = r.Georeference().CentreLatitude;
        EXPECT_NEAR(r.Georeference().SampleMetresX, PixelMetres(cZoom) * std::cos(latitude * cPi / 180),
                    0.01 * PixelMetres(cZoom))
            << name;
        const double* t = r.Georeference().Transform;
        for (const auto& [x, y] : {std::pair{3, 5}, {250, 128}, {300, 17}, {511, 255}}) {
            int16_t s = 0;
            r.ReadWindow(x, y, 1, 1, &s, 1);
            const double want = Height(t[0] + (x + 0.5) * t[1], t[3] + (y + 0.5) * t[5]);
            EXPECT_NEAR(r.Offset() + r.Step() * s, want, 0.06) << name << " at " << x << "," << y;
        }
    }
}

// The whole raster of an elevation service over `area`, opened anew.
std::vector<int16_t> ElevationGround(const std::string& name, const TTileArea& area)
{
    THeightFileRequest request;
    request.Path = name;
    request.Area = area;
    const auto file = THeightFile::Open(request);
    const TGdalRaster& r = *file->Raster();
    std::vector<int16_t> samples(std::size_t(r.Width()) * r.Height());
    r.ReadWindow(0, 0, r.Width(), r.Height(), samples.data(), r.Width());
    return samples;
}

long long TileFolderBytes(const std::string& cache)
{
    long long bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(cache + "/terrain-fly/tiles"))
        if (e.is_regular_file())
            bytes += static_cast<long long>(e.file_size());
    return bytes;
}

TEST_F(TileServiceTest, TilesAreCachedASecondFlightAsksNothingAndOfflineAsksNothingEvenWithTheServerUp)
{
    for (int x = cX; x <= cX + 2; ++x)
        WriteTile(server_.Www(), "terrarium", cZoom, x, cY, Terrarium);
    ASSERT_TRUE(server_.Start()) << server_.Error();
    const std::string name = "terrarium:" + server_.Url("/terrarium/{z}/{x}/{y}.png");
    const auto first = ElevationGround(name, TilesArea());
    const int requests = server_.Requests();
    EXPECT_EQ(server_.Requests(".png 200"), 2) << server_.AccessLog();
    EXPECT_GT(TileFolderBytes(cache_), 0);

    // A second flight: the same ground, no request.
    EXPECT_EQ(ElevationGround(name, TilesArea()), first);
    EXPECT_EQ(server_.Requests(), requests) << server_.AccessLog();

    // Offline with the server stopped: the same ground from the cache.
    TDiskCache::Configure(TDiskCache::cDefaultBytes, true);
    server_.Stop();
    EXPECT_EQ(ElevationGround(name, TilesArea()), first);

    // Offline with the server up, over an area one tile wider: the tile
    // never fetched is not asked for (it reads as no data).
    ASSERT_TRUE(server_.Start()) << server_.Error();
    TTileArea wider = TilesArea();
    wider.East = TileLongitude(cZoom, cX + 3);
    const auto offline = ElevationGround(name, wider);
    EXPECT_EQ(server_.Requests(), requests) << server_.AccessLog();
    ASSERT_EQ(offline.size(), first.size() / 2 * 3);
    EXPECT_EQ(offline[0], first[0]);

    // The tiles count within the cache's bound, least recently used out
    // first: an old tile file that takes the folder past it is evicted at
    // the next opening, the flight's own tiles stay.
    const long long flown = TileFolderBytes(cache_);
    ASSERT_LT(flown, TDiskCache::cBlockBytes / 2);
    const std::string old = cache_ + "/terrain-fly/tiles/0/0/old";
    std::filesystem::create_directories(cache_ + "/terrain-fly/tiles/0/0");
    std::ofstream(old) << std::string(std::size_t(TDiskCache::cBlockBytes), 'x');
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    TDiskCache::Configure(TDiskCache::cBlockBytes, false);
    EXPECT_EQ(ElevationGround(name, TilesArea()), first);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(TileFolderBytes(cache_), flown);
    EXPECT_EQ(server_.Requests(), requests) << server_.AccessLog();
}

TEST_F(TileServiceTest, ElevationServiceWithoutATemplateOrAreaIsOneLine)
{
    const struct {
        const char* name;
        bool area;
        const char* says;
    } cases[] = {
        {"terrarium:http://127.0.0.1:1/tiles.png", true, "{z}, {x} and {y}"},
        {"terrain-rgb:http://127.0.0.1:1/{z}/{x}/{y}.png", false, "--area"},
    };
    for (const auto& c : cases) {
        THeightFileRequest request;
        request.Path = c.name;
        if (c.area)
            request.Area = TilesArea();
        try {
            THeightFile::Open(request);
            ADD_FAILURE() << c.name << " opened";
        } catch (const platform::Exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.name), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

// Waits for `done`, at most 30 s.
template <class F>
bool WaitFor(F done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(TileServiceTest, AMissingTileIsOneLineOnceAndTheGroundKeepsWhatArrived)
{
    WriteTile(server_.Www(), "terrarium", cZoom, cX, cY, Terrarium); // cX + 1 is missing: 404
    ASSERT_TRUE(server_.Start()) << server_.Error();
    THeightFileRequest request;
    request.Path = "terrarium:" + server_.Url("/terrarium/{z}/{x}/{y}.png");
    request.Area = TilesArea();
    testing::internal::CaptureStderr();
    THeightFileHDS source(THeightFile::Open(request), false);
    ASSERT_NE(source.Remote(), nullptr);
    const THeightFile& file = source.File();
    const double* t = file.Raster()->Georeference().Transform;
    // A tile over the tile that is there arrives with its heights; one over
    // the missing tile stays a stand-in while it is asked for again.
    const auto heightAt = [&](int32_t x, int32_t y, int i) {
        source.TrimPool();
        THeightData* tile = source.RequestTile(x, y, 33, hstSmallInt);
        return file.HeightOffset() + file.HeightStep() * tile->SmallIntRows[0][i];
    };
    // (The stand-in is flat at the middle of the plausible heights, -1000 m;
    // the ground's own lie within 1250 .. 1750 m.)
    (void)t;
    const auto arrived = [&] { return heightAt(64, 64, 0) > 1200 && heightAt(64, 64, 0) < 1800; };
    EXPECT_TRUE(WaitFor(arrived)) << heightAt(64, 64, 0);
    heightAt(384, 64, 0);
    EXPECT_TRUE(WaitFor([&] { return source.Remote()->Statistics().FailedFetches >= 2; }));
    EXPECT_TRUE(arrived()); // what arrived stays
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("terrarium:http://127.0.0.1"), std::string::npos) << errors;
    // Short: the service's URL and the server's status, not its error page.
    EXPECT_NE(errors.find(": the server answered HTTP 404; "), std::string::npos) << errors;
    EXPECT_EQ(errors.find('<'), std::string::npos) << errors;
    EXPECT_EQ(errors.find("terrain-fly/tiles"), std::string::npos) << errors;
    EXPECT_GE(server_.Requests(std::to_string(cX + 1) + "/" + std::to_string(cY) + ".png 404"), 2)
        << server_.AccessLog();
}

// A map of cSide x cSide samples in Web Mercator whose corner is the corner
// of tile (cX, cY) at cZoom, 9.6 tile pixels a sample (imagery is read at
// cZoom: eight tile pixels to a sample at most).
constexpr int cSide = 48;
constexpr double cSamplePixels = 9.6;

TGeoreference MercatorMap()
{
    TGeoreference g;
    g.Present = true;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 3857);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    g.Crs = wkt;
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    const double res = PixelMetres(cZoom) * cSamplePixels;
    const double t[6] = {-cHalfWorld + cX * 256 * PixelMetres(cZoom), res, 0,
                         cHalfWorld - cY * 256 * PixelMetres(cZoom), 0, -res};
    std::copy(t, t + 6, g.Transform);
    return g;
}

// Tiles under www/DIR/z/x/y.png: at cZoom the four around the map, green
// but for (cX + 1, cY), red; the coarser levels blue.
void WriteMarkedTiles(const std::string& www, const std::string& dir)
{
    const auto solid = [](unsigned char r, unsigned char g, unsigned char b) {
        return [=](double, double, unsigned char* rgb) { rgb[0] = r, rgb[1] = g, rgb[2] = b; };
    };
    for (int x = cX; x <= cX + 1; ++x)
        for (int y = cY; y <= cY + 1; ++y)
            WriteTile(www, dir, cZoom, x, y, x == cX + 1 && y == cY ? solid(255, 0, 0) : solid(0, 255, 0));
    for (int z = 0; z < cZoom; ++z)
        for (int x = (cX >> (cZoom - z)); x <= ((cX + 1) >> (cZoom - z)); ++x)
            for (int y = (cY >> (cZoom - z)); y <= ((cY + 1) >> (cZoom - z)); ++y)
                WriteTile(www, dir, z, x, y, solid(0, 0, 255));
}

// The colour (RGBA) of grid point (gx, gy) in a page of side x side texels
// over the whole map.
std::vector<int> Texel(const std::vector<std::uint8_t>& page, int side, double gx, double gy)
{
    const std::size_t i = (std::size_t(gy / cSide * side) * side + std::size_t(gx / cSide * side)) * 4;
    return {page[i], page[i + 1], page[i + 2], page[i + 3]};
}

// The marked tile where its address says: tile (cX + 1, cY) covers grid
// x 256 / 9.6 = 26.7 .. 53.3, y 0 .. 26.7.
void ExpectMarkedTileInPlace(const std::vector<std::uint8_t>& page, int side)
{
    const struct {
        double gx, gy;
        std::vector<int> rgba;
    } cases[] = {
        {40, 10, {255, 0, 0, 255}}, {25, 10, {0, 255, 0, 255}}, {28, 10, {255, 0, 0, 255}},
        {40, 28, {0, 255, 0, 255}}, {10, 10, {0, 255, 0, 255}}, {40, 25, {255, 0, 0, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Texel(page, side, c.gx, c.gy), c.rgba) << c.gx << "," << c.gy;
}

TEST_F(TileServiceTest, AnXyzTileLandsWhereItsAddressSaysAndDistantPagesReadCoarserLevels)
{
    WriteMarkedTiles(server_.Www(), "xyz");
    ASSERT_TRUE(server_.Start()) << server_.Error();
    const auto imagery =
        TImagerySource::Open(server_.Url("/xyz/{z}/{x}/{y}.png"), MercatorMap(), cSide, cSide);
    EXPECT_NEAR(imagery->Density(), cSamplePixels, 0.01);
    const int n = 480; // the tiles' own resolution: 10 texels a sample
    std::vector<std::uint8_t> page(std::size_t(n) * n * 4);
    std::string error;
    ASSERT_TRUE(imagery->ReadPage(0, 0, cSide, cSide, n, page.data(), error)) << error;
    ExpectMarkedTileInPlace(page, n);
    // The whole map in 16 texels: a coarser zoom level's tiles.
    std::vector<std::uint8_t> small(16 * 16 * 4);
    ASSERT_TRUE(imagery->ReadPage(0, 0, cSide, cSide, 16, small.data(), error)) << error;
    EXPECT_EQ(Texel(small, 16, 24, 24), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(server_.Requests("/xyz/") , server_.Requests(" 200 ")) << server_.AccessLog();
}

// An RGB picture over the map's area in Web Mercator, written as a COG:
// a colour ramp, so that a picture read in the wrong place differs.
void WriteRgbCog(const std::string& path)
{
    GDALAllRegister();
    const int side = 256;
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", side, side, 3, GDT_Byte, nullptr);
    std::vector<unsigned char> rgb(std::size_t(side) * side * 3);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            unsigned char* p = &rgb[(std::size_t(j) * side + i) * 3];
            p[0] = static_cast<unsigned char>(i), p[1] = static_cast<unsigned char>(j), p[2] = 128;
        }
    ASSERT_EQ(GDALDatasetRasterIO(mem, GF_Write, 0, 0, side, side, rgb.data(), side, side, GDT_Byte, 3, nullptr, 3,
                                  side * 3, 1),
              CE_None);
    const TGeoreference map = MercatorMap();
    double gt[6];
    std::copy(map.Transform, map.Transform + 6, gt);
    gt[1] *= double(cSide) / side, gt[5] *= double(cSide) / side;
    GDALSetGeoTransform(mem, gt);
    GDALSetProjection(mem, map.Crs.c_str());
    const char* options[] = {"BLOCKSIZE=64", nullptr};
    GDALDatasetH cog = GDALCreateCopy(GDALGetDriverByName("COG"), path.c_str(), mem, FALSE,
                                      const_cast<char**>(options), nullptr, nullptr);
    ASSERT_NE(cog, nullptr);
    GDALClose(cog);
    GDALClose(mem);
}

TEST_F(TileServiceTest, RemoteImageryDrapesLikeTheLocalFileAndItsMessagesHoldNoSecrets)
{
    WriteRgbCog(server_.Www() + "/ortho.tif");
    ASSERT_TRUE(server_.Start()) << server_.Error();
    const int n = 64;
    std::string error;
    const auto page = [&](const std::string& name) {
        const auto imagery = TImagerySource::Open(name, MercatorMap(), cSide, cSide);
        std::vector<std::uint8_t> rgba(std::size_t(n) * n * 4);
        EXPECT_TRUE(imagery->ReadPage(0, 0, cSide, cSide, n, rgba.data(), error)) << error;
        return rgba;
    };
    const auto local = page(server_.Www() + "/ortho.tif");
    EXPECT_EQ(page(server_.Url("/ortho.tif")), local);
    EXPECT_GT(server_.Requests("/ortho.tif"), 0);
    // Through the disk cache: blocks of it are kept.
    bool blocks = false;
    for (const auto& e : std::filesystem::directory_iterator(cache_ + "/terrain-fly"))
        blocks = blocks || e.path().extension() == ".blk";
    EXPECT_TRUE(blocks);

    for (const std::string& path : {std::string("/missing/ortho.tif"), std::string("/broken/ortho.tif")}) {
        std::string url = server_.Url(path + "?token=s3cr3t");
        url.insert(url.find("//") + 2, "user:hunter2@");
        try {
            TImagerySource::Open(url, MercatorMap(), cSide, cSide);
            ADD_FAILURE() << path << " opened";
        } catch (const platform::Exception& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
            EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
            EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// A WMTS capabilities document for the tiles of WriteMarkedTiles under
// www/DIR: one layer, "ground", in Web Mercator's GoogleMapsCompatible
// matrices 0 .. cZoom.
std::string WmtsCapabilities(const std::string& tilesUrl)
{
    std::string matrices;
    for (int z = 0; z <= cZoom; ++z) {
        const std::string n = std::to_string(1 << z);
        char scale[40];
        std::snprintf(scale, sizeof scale, "%.10f", 559082264.0287178 / std::ldexp(1.0, z));
        matrices += "<TileMatrix><ows:Identifier>" + std::to_string(z) + "</ows:Identifier><ScaleDenominator>" +
                    scale +
                    "</ScaleDenominator><TopLeftCorner>-20037508.3427892 20037508.3427892</TopLeftCorner>"
                    "<TileWidth>256</TileWidth><TileHeight>256</TileHeight><MatrixWidth>" +
                    n + "</MatrixWidth><MatrixHeight>" + n + "</MatrixHeight></TileMatrix>";
    }
    return "<?xml version=\"1.0\"?><Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" "
           "xmlns:ows=\"http://www.opengis.net/ows/1.1\" version=\"1.0.0\"><Contents><Layer>"
           "<ows:Identifier>ground</ows:Identifier><Style isDefault=\"true\"><ows:Identifier>default"
           "</ows:Identifier></Style><Format>image/png</Format><TileMatrixSetLink><TileMatrixSet>g"
           "</TileMatrixSet></TileMatrixSetLink><ResourceURL format=\"image/png\" resourceType=\"tile\" "
           "template=\"" +
           tilesUrl +
           "/{TileMatrix}/{TileCol}/{TileRow}.png\"/></Layer><TileMatrixSet><ows:Identifier>g</ows:Identifier>"
           "<ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>" +
           matrices + "</TileMatrixSet></Contents></Capabilities>";
}

TEST_F(TileServiceTest, WmtsTilesLandInPlaceAreCachedWithTheCapabilitiesAndOpenOffline)
{
    WriteMarkedTiles(server_.Www(), "wmts");
    std::ofstream(server_.Www() + "/wmts/caps.xml") << WmtsCapabilities(server_.Url("/wmts"));
    ASSERT_TRUE(server_.Start()) << server_.Error();
    const std::string name = "WMTS:" + server_.Url("/wmts/caps.xml") + ",layer=ground";
    const int n = 480;
    std::string error;
    const auto page = [&] {
        const auto imagery = TImagerySource::Open(name, MercatorMap(), cSide, cSide);
        std::vector<std::uint8_t> rgba(std::size_t(n) * n * 4);
        EXPECT_TRUE(imagery->ReadPage(0, 0, cSide, cSide, n, rgba.data(), error)) << error;
        return rgba;
    };
    const std::vector<std::uint8_t> online = page();
    ExpectMarkedTileInPlace(online, n);
    EXPECT_GT(server_.Requests("/wmts/10/"), 0) << server_.AccessLog();
    // The tiles went into our cache's tile folder, none into a folder of
    // the current directory (GDAL's own default for a bare "WMTS:" name).
    EXPECT_FALSE(std::filesystem::is_empty(cache_ + "/terrain-fly/" + TDiskCache::cTiles));
    EXPECT_FALSE(std::filesystem::exists("gdalwmscache"));

    // Offline with the server down: the capabilities and the tiles come
    // from the cache.
    server_.Stop();
    TDiskCache::Configure(TDiskCache::cDefaultBytes, true);
    EXPECT_EQ(page(), online);

    // A server whose certificate no client trusts is refused.
    server_.Stop();
    ASSERT_TRUE(server_.ServeTls()) << server_.Error();
    ASSERT_TRUE(server_.Start()) << server_.Error();
    TDiskCache::Configure(TDiskCache::cDefaultBytes, false);
    try {
        TImagerySource::Open("WMTS:" + server_.HttpsUrl("/wmts/caps.xml"), MercatorMap(), cSide, cSide);
        ADD_FAILURE() << "opened over a certificate nobody trusts";
    } catch (const platform::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }

    for (const std::string& bad : {std::string("WMTS:"), "WMTS:" + server_.Url("/wmts/caps.xml") + ",colour=red"}) {
        try {
            TImagerySource::Open(bad, MercatorMap(), cSide, cSide);
            ADD_FAILURE() << bad << " opened";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("WMTS"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace heightdata
