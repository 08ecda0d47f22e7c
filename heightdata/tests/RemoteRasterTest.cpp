// Height maps read from a real HTTP server (nginx on 127.0.0.1, started by
// each test): a cloud-optimised GeoTIFF opened without reading it whole and
// without side-car requests, secrets kept out of messages, tiles answered at
// once and refined when they arrive, faults that keep the flight going, and
// quitting during a stall.
#include "heightdata/DiskCache.h"
#include "heightdata/GdalRaster.h"
#include "heightdata/HeightFile.h"
#include "heightdata/HeightFileHDS.h"
#include "heightdata/RemotePath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include <gdal.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>

#include "platform/Exception.h"
#include "tests/support/LocalHttpServer.h"

namespace heightdata {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RemotePathTest, SecretsAreTakenOutOfEveryUrlInAText)
{
    const struct {
        const char* text;
        const char* redacted;
    } cases[] = {
        {"http://host/dem.tif", "http://host/dem.tif"},
        {"https://user:pass@host:8080/a/dem.tif: not found", "https://***@host:8080/a/dem.tif: not found"},
        {"/vsicurl/https://h/x.tif?X-Amz-Signature=abc&X-Amz-Date=1&size=2",
         "/vsicurl/https://h/x.tif?X-Amz-Signature=***&X-Amz-Date=1&size=2"},
        {"https://h/x.tif?sig=s1&se=2030&token=t2&page=3 and http://u@h2/y", 
         "https://h/x.tif?sig=***&se=***&token=***&page=3 and http://***@h2/y"},
        {"no url here", "no url here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedactedName(c.text), c.redacted) << c.text;
}

TEST(RemotePathTest, RemoteNamesAreKnownByTheirPrefix)
{
    for (const char* name : {"http://h/a.tif", "HTTPS://h/a.tif", "/vsicurl/http://h/a", "/vsis3/b/k.tif",
                             "/vsigs/b/k.tif", "/vsiaz/c/k.tif"})
        EXPECT_TRUE(IsRemoteName(name)) << name;
    for (const char* name : {"dem.tif", "/data/http/a.tif", "/vsimem/a.tif", "httpx://h"})
        EXPECT_FALSE(IsRemoteName(name)) << name;
    EXPECT_EQ(GdalNameFor("https://h/a.tif"), "/vsicurl/https://h/a.tif");
    EXPECT_EQ(GdalNameFor("/vsis3/b/k.tif"), "/vsis3/b/k.tif");
}

// A smooth Int16 DEM of side x side samples in UTM metres (10 m apart),
// written as a COG with 256-sample blocks, DEFLATE and overviews.
void WriteCog(const std::string& path, int side, bool statistics = false)
{
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDatasetH ds = GDALCreate(mem, "", side, side, 1, GDT_Int16, nullptr);
    double t[6] = {500000, 10, 0, 5200000, 0, -10};
    GDALSetGeoTransform(ds, t);
    GDALSetProjection(ds, "EPSG:32633");
    std::vector<int16_t> row(static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            row[std::size_t(x)] = static_cast<int16_t>(800 + 300 * std::sin(x / 60.0) * std::cos(y / 45.0) + x / 8);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Int16, 0,
                               0),
                  CE_None);
    }
    if (statistics)
        GDALSetRasterStatistics(GDALGetRasterBand(ds, 1), 400, 1400, 800, 200);
    char* args[] = {const_cast<char*>("-of"), const_cast<char*>("COG"), const_cast<char*>("-co"),
                    const_cast<char*>("BLOCKSIZE=256"), const_cast<char*>("-co"), const_cast<char*>("COMPRESS=DEFLATE"),
                    nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
    GDALDatasetH out = GDALTranslate(path.c_str(), ds, options, nullptr);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    GDALTranslateOptionsFree(options);
    GDALClose(ds);
}

class RemoteRasterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The disk cache in a folder of the test's own, empty.
        cache_ = server_.Www() + "/../cache";
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        WriteCog(server_.Www() + "/dem.tif", cSide);
        ASSERT_TRUE(server_.Start()) << server_.Error();
    }
    std::string LocalPath() const { return server_.Www() + "/dem.tif"; }

    static constexpr int cSide = 2048;
    tests::TLocalHttpServer server_;
    std::string cache_;
};

TEST_F(RemoteRasterTest, ACogOpensOverHttpFromItsHeaderAndOverviewsWithoutSideFiles)
{
    const auto local = TGdalRaster::Open({LocalPath()});
    const auto remote = TGdalRaster::Open({server_.Url("/dem.tif")});
    EXPECT_TRUE(remote->Remote());
    EXPECT_EQ(remote->Width(), cSide);
    EXPECT_EQ(remote->Height(), cSide);
    EXPECT_DOUBLE_EQ(remote->Georeference().SampleMetresX, 10);
    // The range from the overview holds every height, a little wider.
    EXPECT_LE(remote->Lowest(), local->Lowest());
    EXPECT_GE(remote->Highest(), local->Highest());
    const auto fileBytes = static_cast<long long>(std::filesystem::file_size(LocalPath()));
    EXPECT_LT(server_.BytesSent(), fileBytes / 3) << server_.AccessLog();
    // Only the file itself is asked for: no listing, no .aux.xml, .ovr or .msk.
    EXPECT_EQ(server_.Requests(), server_.Requests(" /dem.tif ")) << server_.AccessLog();
    // Its size and validator come from one HEAD: each request costs the
    // network's latency before the first picture.
    EXPECT_EQ(server_.Requests("HEAD "), 1) << server_.AccessLog();

    // The samples read over HTTP are the file's.
    std::vector<int16_t> a(64 * 64), b(64 * 64);
    local->ReadWindow(700, 900, 64, 64, a.data(), 64);
    remote->ReadWindow(700, 900, 64, 64, b.data(), 64);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(local->Offset() + local->Step() * a[i], remote->Offset() + remote->Step() * b[i]) << i;
}

TEST_F(RemoteRasterTest, AMissingOrFailingRasterIsOneLineNamingTheUrlWithoutSecrets)
{
    const struct {
        const char* path;
        const char* said; // what the line says of the server
    } cases[] = {{"/missing/dem.tif", "the server answered HTTP 404"}, {"/broken/dem.tif", "the server answered HTTP 500"}};
    for (const auto& [path, said] : cases) {
        const std::string url = "http://reader:hunter2@127.0.0.1:" + std::to_string(server_.Port()) + path +
                                "?X-Amz-Signature=deadbeef";
        try {
            TGdalRaster::Open({url});
            ADD_FAILURE() << path << " opened";
        } catch (const platform::Exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(std::string("127.0.0.1:") + std::to_string(server_.Port()) + path),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
            EXPECT_EQ(message.find("deadbeef"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_NE(message.find(said), std::string::npos) << message;
        }
    }
}

TEST_F(RemoteRasterTest, AServerWhoseCertificateIsNotTrustedIsRefusedWithOneLine)
{
    server_.Stop();
    ASSERT_TRUE(server_.ServeTls()) << server_.Error();
    ASSERT_TRUE(server_.Start()) << server_.Error();
    for (const std::string& name : {server_.HttpsUrl("/dem.tif"), "/vsicurl/" + server_.HttpsUrl("/dem.tif")}) {
        try {
            TGdalRaster::Open({name});
            ADD_FAILURE() << name << " opened";
        } catch (const platform::Exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("certificate"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    EXPECT_EQ(server_.Requests("/dem.tif"), 0) << server_.AccessLog();
}

// Waits for `done`, at most 30 s.
template <class F>
bool WaitFor(F done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The heights (file units, rounded to whole ones: the file's are whole) of
// the tile at (x, y), asked for again (a dirty tile goes at the trim).
std::vector<long> TileSamples(THeightFileHDS& source, int32_t x, int32_t y)
{
    source.TrimPool();
    THeightData* tile = source.RequestTile(x, y, 33, hstSmallInt);
    std::vector<long> heights;
    for (int i = 0; i < 33 * 33; ++i)
        heights.push_back(std::lround(source.File().HeightOffset() +
                                      source.File().HeightStep() * tile->SmallIntRows[0][i]));
    return heights;
}

THeightFileRequest RequestFor(const std::string& path)
{
    THeightFileRequest r;
    r.Path = path;
    return r;
}

TEST_F(RemoteRasterTest, TilesAnswerAtOnceAndRefineWhenTheirSamplesArriveAlsoAfterTheServerWasDown)
{
    THeightFileHDS local(THeightFile::Open(RequestFor(LocalPath())), false);
    THeightFileHDS remote(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
    ASSERT_NE(remote.Remote(), nullptr);
    EXPECT_FALSE(remote.File().ReadsOnWorker());
    const int requestsAtOpen = server_.Requests();
    // The first answer is the stand-in (flat or coarse); the tile's own
    // samples follow.
    const std::vector<long> want = TileSamples(local, 640, 320);
    EXPECT_NE(TileSamples(remote, 640, 320), want);
    ASSERT_TRUE(remote.Remote()->WaitUntilSettled(30));
    EXPECT_EQ(TileSamples(remote, 640, 320), want);
    EXPECT_GT(server_.Requests(), requestsAtOpen);

    // The server goes down: a new tile is drawn coarse, its fetch fails and
    // is retried; once the server is back, it arrives.
    server_.Stop();
    const std::vector<long> want2 = TileSamples(local, 1600, 1280);
    EXPECT_NE(TileSamples(remote, 1600, 1280), want2);
    EXPECT_TRUE(WaitFor([&] { return remote.Remote()->Statistics().FailedFetches >= 2; }));
    EXPECT_EQ(remote.Remote()->Statistics().Pending, 1);
    EXPECT_EQ(TileSamples(remote, 640, 320), want); // what arrived stays
    ASSERT_TRUE(server_.Start()) << server_.Error();
    ASSERT_TRUE(remote.Remote()->WaitUntilSettled(30));
    EXPECT_EQ(TileSamples(remote, 1600, 1280), want2);
}

// The samples of the tile at (x, y) along one of its edges (0 left, 1
// right, 2 bottom row, 3 top row), as TileSamples gives them.
std::vector<long> Edge(const std::vector<long>& tile, int edge)
{
    std::vector<long> out;
    for (int i = 0; i < 33; ++i)
        out.push_back(tile[std::size_t(edge == 0 ? i * 33 : edge == 1 ? i * 33 + 32 : edge == 2 ? i : 32 * 33 + i)]);
    return out;
}

TEST_F(RemoteRasterTest, ATileThatRefinedAndItsStandInNeighboursShareTheirEdgeSamples)
{
    THeightFileHDS local(THeightFile::Open(RequestFor(LocalPath())), false);
    THeightFileHDS remote(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
    // The middle tile arrives; then the server goes, so that its eight
    // neighbours stay stand-ins.
    TileSamples(remote, 640, 640);
    ASSERT_TRUE(remote.Remote()->WaitUntilSettled(30));
    const std::vector<long> middle = TileSamples(remote, 640, 640);
    ASSERT_EQ(middle, TileSamples(local, 640, 640));
    server_.Stop();
    const struct {
        int dx, dy, edge, middleEdge; // the neighbour's edge and the middle's it lies on
    } sides[] = {{-1, 0, 1, 0}, {1, 0, 0, 1}, {0, -1, 3, 2}, {0, 1, 2, 3}};
    for (const auto& c : sides) {
        const std::vector<long> neighbour = TileSamples(remote, 640 + 32 * c.dx, 640 + 32 * c.dy);
        EXPECT_NE(neighbour, TileSamples(local, 640 + 32 * c.dx, 640 + 32 * c.dy)) << "not a stand-in";
        EXPECT_EQ(Edge(neighbour, c.edge), Edge(middle, c.middleEdge)) << c.dx << "," << c.dy;
    }
    // A corner neighbour shares one sample.
    EXPECT_EQ(TileSamples(remote, 672, 672)[0], middle[32 * 33 + 32]);
    EXPECT_EQ(TileSamples(remote, 608, 608)[32 * 33 + 32], middle[0]);
}

TEST_F(RemoteRasterTest, ArrivedSamplesChangeNoTileBeforeTheTrim)
{
    // Tiles of one frame are all answered from the same arrivals: what
    // arrives while tiles are handed out waits for the trim between frames.
    THeightFileHDS local(THeightFile::Open(RequestFor(LocalPath())), false);
    THeightFileHDS remote(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
    THeightData* a = remote.RequestTile(640, 640, 33, hstSmallInt);
    THeightData* b = remote.RequestTile(672, 640, 33, hstSmallInt);
    a->AddUse();
    b->AddUse();
    ASSERT_TRUE(remote.Remote()->WaitUntilSettled(30));
    EXPECT_FALSE(a->Dirty);
    EXPECT_FALSE(b->Dirty);
    EXPECT_EQ(remote.RequestTile(640, 640, 33, hstSmallInt), a);
    a->Release();
    b->Release();
    EXPECT_EQ(TileSamples(remote, 640, 640), TileSamples(local, 640, 640));
    EXPECT_EQ(TileSamples(remote, 672, 640), TileSamples(local, 672, 640));
}

TEST_F(RemoteRasterTest, ARequestDroppedFromAFullQueueIsToldSoThatItsStandInIsAskedForAgain)
{
    // The server stops after the coarse picture: no tile arrives, and the
    // queue fills. The oldest request dropped, its tile would stay a
    // stand-in that nobody fetches: its area is told at the next Publish.
    const std::shared_ptr<const THeightFile> file = THeightFile::Open(RequestFor(server_.Url("/dem.tif")));
    int16_t lowest = 0, highest = 0;
    file->KnownSampleRange(lowest, highest);
    TRemoteTiles tiles(file, false, lowest, highest);
    std::vector<TRect> told;
    tiles.SetArrived([&](const TRect& area) { told.push_back(area); });
    ASSERT_TRUE(tiles.WaitUntilSettled(30));
    tiles.Publish();
    server_.Stop();
    told.clear();
    std::vector<int16_t> samples(33 * 33);
    for (int i = 0; i <= int(TRemoteTiles::cMaxQueued); ++i)
        EXPECT_FALSE(tiles.Fill(i % 64 * 32, i / 64 * 32, 33, samples.data()));
    tiles.Publish();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Left, 0);
    EXPECT_EQ(told[0].Top, 0);
    EXPECT_EQ(told[0].Right, 32);
    EXPECT_EQ(told[0].Bottom, 32);
    // Told once: a Publish with nothing new tells nothing.
    tiles.Publish();
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(RemoteRasterTest, AStalledResponseKeepsTheGroundDrawnAndQuittingDoesNotWaitForIt)
{
    // /cut/ answers its first 20 kB at once, then a byte a second: the
    // header comes (the range from the file's statistics costs nothing
    // more), every tile's fetch stalls.
    WriteCog(server_.Www() + "/stats.tif", cSide, true);
    auto remote = std::make_unique<THeightFileHDS>(THeightFile::Open(RequestFor(server_.Url("/cut/stats.tif"))), false);
    THeightData* tile = remote->RequestTile(1024, 1024, 33, hstSmallInt);
    EXPECT_EQ(tile->State.load(), htsReady);
    EXPECT_TRUE(WaitFor([&] { return server_.Requests("/cut/stats.tif") >= 2 || remote->Remote()->Statistics().FailedFetches > 0; }));
    const auto start = Clock::now();
    remote.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
}


// The disk cache's entries and their bytes.
struct TCacheFolder {
    std::vector<std::string> Blocks;
    long long Bytes = 0;
};

TCacheFolder CacheFolder(const std::string& folder)
{
    TCacheFolder f;
    for (const auto& e : std::filesystem::directory_iterator(folder + "/terrain-fly")) {
        f.Bytes += static_cast<long long>(e.file_size());
        if (e.path().extension() == ".blk")
            f.Blocks.push_back(e.path().string());
    }
    return f;
}

// A flight's ground: the tiles along a diagonal, once all arrived (or
// missing from the cache), with the source's statistics.
std::vector<std::vector<long>> Fly(THeightFileHDS& source, TRemoteTiles::TStatistics* counts = nullptr)
{
    for (int i = 0; i < 6; ++i)
        TileSamples(source, 256 + 224 * i, 320 + 192 * i);
    if (source.Remote()) {
        EXPECT_TRUE(source.Remote()->WaitUntilSettled(30));
        source.Remote()->Publish();
    }
    std::vector<std::vector<long>> tiles;
    for (int i = 0; i < 6; ++i)
        tiles.push_back(TileSamples(source, 256 + 224 * i, 320 + 192 * i));
    if (counts && source.Remote())
        *counts = source.Remote()->Statistics();
    return tiles;
}

class RemoteCacheTest : public RemoteRasterTest {
protected:
    void TearDown() override { TDiskCache::Configure(TDiskCache::cDefaultBytes, false); }
    // Forgets what GDAL's network layer keeps in memory, as a new program would.
    static void NewProgram() { VSICurlClearCache(); }
    static int Gets(const tests::TLocalHttpServer& server) { return server.Requests("GET "); }
};

TEST_F(RemoteCacheTest, ASecondFlightFetchesNothingAndOfflineFliesFromTheCacheWithTheServerStopped)
{
    THeightFileHDS local(THeightFile::Open(RequestFor(LocalPath())), false);
    const auto want = Fly(local);
    {
        THeightFileHDS first(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
        EXPECT_EQ(Fly(first), want);
    }
    const int getsAfterFirst = Gets(server_);
    EXPECT_GT(getsAfterFirst, 0);
    EXPECT_FALSE(CacheFolder(cache_).Blocks.empty());

    // The second flight asks the server only whether the file changed.
    NewProgram();
    {
        THeightFileHDS second(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
        EXPECT_EQ(Fly(second), want);
    }
    EXPECT_EQ(Gets(server_), getsAfterFirst) << server_.AccessLog();

    // Offline, with the server stopped: the same ground, and no request.
    server_.Stop();
    const int requests = server_.Requests();
    NewProgram();
    TDiskCache::Configure(TDiskCache::cDefaultBytes, true);
    THeightFileHDS offline(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
    TRemoteTiles::TStatistics counts;
    EXPECT_EQ(Fly(offline, &counts), want);
    EXPECT_EQ(counts.MissingTiles, 0);
    // A tile never fetched is missing: drawn from the coarse picture, not
    // asked for again, and the flight is settled.
    const std::vector<long> elsewhere = TileSamples(local, 1800, 100);
    EXPECT_NE(TileSamples(offline, 1800, 100), elsewhere);
    EXPECT_TRUE(offline.Remote()->WaitUntilSettled(30));
    EXPECT_EQ(offline.Remote()->Statistics().MissingTiles, 1);
    EXPECT_EQ(server_.Requests(), requests);
}

TEST_F(RemoteCacheTest, OfflineWithAnEmptyCacheIsOneLineAndAServerRunningIsNotAsked)
{
    TDiskCache::Configure(TDiskCache::cDefaultBytes, true);
    try {
        THeightFile::Open(RequestFor(server_.Url("/dem.tif")));
        ADD_FAILURE() << "opened";
    } catch (const platform::Exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("not in the cache"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_EQ(server_.Requests(), 0) << server_.AccessLog();
}

TEST_F(RemoteCacheTest, ADamagedEntryIsAMissFetchedAgainAndAChangedFileIsNotAnsweredFromTheOldOne)
{
    THeightFileHDS local(THeightFile::Open(RequestFor(LocalPath())), false);
    const auto want = Fly(local);
    {
        THeightFileHDS first(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
        Fly(first);
    }
    // Every entry damaged: cut short, or a byte changed.
    const TCacheFolder cached = CacheFolder(cache_);
    for (std::size_t i = 0; i < cached.Blocks.size(); ++i) {
        const auto size = std::filesystem::file_size(cached.Blocks[i]);
        if (i % 2 == 0) {
            std::filesystem::resize_file(cached.Blocks[i], size - 1);
        } else {
            std::FILE* f = std::fopen(cached.Blocks[i].c_str(), "r+b");
            std::fseek(f, long(size) - 7, SEEK_SET);
            const int c = std::fgetc(f);
            std::fseek(f, long(size) - 7, SEEK_SET);
            std::fputc(c ^ 0x5a, f);
            std::fclose(f);
        }
    }
    const auto damagedBefore = TDiskCache::Counts().DamagedBlocks;
    const int gets = Gets(server_);
    NewProgram();
    {
        THeightFileHDS second(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
        EXPECT_EQ(Fly(second), want);
    }
    EXPECT_GT(TDiskCache::Counts().DamagedBlocks, damagedBefore);
    EXPECT_GT(Gets(server_), gets);

    // The file changes on the server (another validator): its new samples.
    const auto newer = std::filesystem::last_write_time(LocalPath()) + std::chrono::seconds(5);
    WriteCog(LocalPath() + ".new", cSide / 2);
    std::filesystem::rename(LocalPath() + ".new", LocalPath());
    std::filesystem::last_write_time(LocalPath(), newer);
    NewProgram();
    THeightFileHDS changed(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
    EXPECT_EQ(changed.File().Width(), cSide / 2);
}

TEST_F(RemoteCacheTest, TheCacheStaysWithinItsBoundLeastRecentlyUsedOutFirst)
{
    const long long bound = 1 << 20;
    TDiskCache::Configure(bound, false);
    THeightFileHDS remote(THeightFile::Open(RequestFor(server_.Url("/dem.tif"))), false);
    for (int y = 0; y < cSide; y += 256)
        for (int x = 0; x < cSide; x += 256)
            TileSamples(remote, x, y);
    EXPECT_TRUE(remote.Remote()->WaitUntilSettled(60));
    EXPECT_GT(TDiskCache::Counts().FetchedBytes, bound);
    EXPECT_LE(CacheFolder(cache_).Bytes, bound);
    EXPECT_GT(TDiskCache::Counts().EvictedEntries, 0);
}

} // namespace
} // namespace heightdata
