// A screenshot or film over a height map on a server is the one over the
// same file on disk, byte for byte: terrain-shot, run as the program is
// run, waits for the tiles it shows and places its camera (lifted by the
// clearance) over the samples that arrived, not over the stand-in's; each
// frame of terrain-film waits until none of its tiles is a stand-in. The
// server is nginx on 127.0.0.1, started by the test (LocalHttpServer.h).
// And in the program's own form: a frame is judged settled only when it
// was drawn after every tile it shows had arrived and been published, even
// when the samples come in after the frame that asked for them has ended
// (the test holds the link to the server shut meanwhile, GatedProxy.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_utils.h>

#include "app/FormSettings.h"
#include "app/MainForm.h"
#include "app/OwnTerrain.h"
#include "tests/support/GatedProxy.h"
#include "tests/support/LocalHttpServer.h"
#include "tools/bench/HeadlessForm.h"

namespace {

// A hilly Int16 DEM of side x side samples in UTM metres (10 m apart) as a
// COG with 256-sample blocks and its exact statistics, so that the map's
// range (and so its 16-bit heights) is the same read from disk or over HTTP.
void WriteCog(const std::string& path, int side)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", side, side, 1, GDT_Int16, nullptr);
    double t[6] = {500000, 10, 0, 5200000, 0, -10};
    GDALSetGeoTransform(ds, t);
    GDALSetProjection(ds, "EPSG:32633");
    std::vector<int16_t> row(static_cast<std::size_t>(side));
    int lowest = 32767, highest = -32768;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int v = static_cast<int>(800 + 300 * std::sin(x / 60.0) * std::cos(y / 45.0) + x / 8);
            row[std::size_t(x)] = static_cast<int16_t>(v);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Int16, 0, 0),
                  CE_None);
    }
    GDALSetRasterStatistics(GDALGetRasterBand(ds, 1), lowest, highest, (lowest + highest) / 2.0, 100);
    char* args[] = {const_cast<char*>("-of"), const_cast<char*>("COG"), const_cast<char*>("-co"),
                    const_cast<char*>("BLOCKSIZE=256"), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
    GDALDatasetH out = GDALTranslate(path.c_str(), ds, options, nullptr);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    GDALTranslateOptionsFree(options);
    GDALClose(ds);
}

// Runs `program` with `arguments`; its output, and its exit status.
std::string RunProgram(const char* program, const std::string& arguments, int& status)
{
    std::string out;
    FILE* pipe = popen((std::string(program) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    status = pclose(pipe);
    return out;
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RemotePicturesTest, AShotOverARemoteCogIsTheShotOverTheLocalFile)
{
    tests::TLocalHttpServer server;
    // The programs' disk cache in the test's own folder.
    setenv("XDG_CACHE_HOME", (server.Www() + "/../cache").c_str(), 1);
    WriteCog(server.Www() + "/dem.tif", 1024);
    ASSERT_TRUE(server.Start()) << server.Error();
    // Below the ground: the camera is lifted to the ground plus the
    // clearance, so its place depends on the heights under it.
    const struct {
        const char* pos;
        const char* dir;
    } views[] = {{"0,-5000,0", "0.3,-0.3,-1"}, {"3000,-5000,-2500", "-1,-0.5,0.2"}};
    int round = 0;
    for (const auto& v : views) {
        const std::string common = std::string(" --pos ") + v.pos + " --dir " + v.dir + " --out " + server.Www() +
                                   "/../shot-" + std::to_string(round);
        int localStatus = 0, remoteStatus = 0;
        const std::string local =
            RunProgram(TF_TERRAIN_SHOT, "--heightmap " + server.Www() + "/dem.tif" + common + "-local.png", localStatus);
        const std::string remote =
            RunProgram(TF_TERRAIN_SHOT, "--heightmap " + server.Url("/dem.tif") + common + "-remote.png", remoteStatus);
        ASSERT_EQ(localStatus, 0) << local;
        ASSERT_EQ(remoteStatus, 0) << remote;
        const std::string prefix = server.Www() + "/../shot-" + std::to_string(round);
        // The same camera place (the lines differ only in the file's name).
        EXPECT_EQ(local.substr(0, local.find(": ")), remote.substr(0, remote.find(": "))) << local << remote;
        const std::string a = Bytes(prefix + "-local.png"), b = Bytes(prefix + "-remote.png");
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << v.pos << ": the pictures differ";
        ++round;
    }
    EXPECT_GT(server.Requests(" /dem.tif "), 0) << server.AccessLog();
}

TEST(RemotePicturesTest, AFilmOverARemoteCogIsTheFilmOverTheLocalFile)
{
    tests::TLocalHttpServer server;
    // The programs' disk cache in the test's own folder.
    setenv("XDG_CACHE_HOME", (server.Www() + "/../cache").c_str(), 1);
    WriteCog(server.Www() + "/dem.tif", 1024);
    ASSERT_TRUE(server.Start()) << server.Error();
    // Two views below the ground (lifted by the clearance), flown in a
    // second at 6 frames a second: the later frames ask for tiles the
    // earlier ones did not show.
    const std::string folder = server.Www() + "/..";
    {
        std::ofstream views(folder + "/views.txt");
        views << "0,-5000,0,30,-15\n3000,-5000,-2500,120,-25\n";
    }
    for (const char* side : {"local", "remote"}) {
        const std::string map = std::string(side) == "local" ? server.Www() + "/dem.tif" : server.Url("/dem.tif");
        int status = 0;
        const std::string out = RunProgram(TF_TERRAIN_FILM,
                                    "--heightmap " + map + " --size 160x120 --fps 6 --duration 1 --frames-to " +
                                        folder + "/" + side + " " + folder + "/views.txt",
                                    status);
        ASSERT_EQ(status, 0) << out;
    }
    for (int frame = 1; frame <= 6; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", frame);
        const std::string a = Bytes(folder + "/local" + name), b = Bytes(folder + "/remote" + name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name << ": the frames differ";
    }
}

// The form headless over `map` in a small view filling its window (no
// cockpit over it), and the camera placed below the ground (lifted the
// clearance above it), looking at the hills' line against the sky.
std::unique_ptr<tools::THeadlessForm> FormOver(const std::string& map)
{
    app::TTerrainFileOptions options;
    options.HeightMap = map;
    app::TFormSettings settings;
    settings.Windowed = true;
    settings.WindowWidth = 160;
    settings.WindowHeight = 120;
    settings.Fill = true;
    settings.Cockpit = false;
    settings.OwnMap = app::LoadOwnTerrain(options);
    return std::make_unique<tools::THeadlessForm>(std::move(settings));
}

void Place(app::TForm1& form)
{
    form.AimCamera({0, -5000, 0, 1}, {0.3f, 0.05f, -1, 0});
    form.AdvanceClock(0.0, 0.0);
}

std::vector<std::uint8_t> Pixels(app::TForm1& form)
{
    std::vector<std::uint8_t> rgb;
    form.ReadViewPixels(rgb);
    return rgb;
}

TEST(RemotePicturesTest, AFrameIsSettledOnlyOnceDrawnFromTheTilesThatArrived)
{
    tests::TLocalHttpServer server;
    setenv("XDG_CACHE_HOME", (server.Www() + "/../cache-settle").c_str(), 1);
    // Wider than the generated colouring (read from an overview): the
    // full-resolution blocks are fetched only for the tiles.
    WriteCog(server.Www() + "/dem.tif", 2048);
    ASSERT_TRUE(server.Start()) << server.Error();
    tests::TGatedProxy link(server.Port());

    std::vector<std::uint8_t> local;
    {
        const auto headless = FormOver(server.Www() + "/dem.tif");
        Place(headless->Form());
        headless->RenderView();
        local = Pixels(headless->Form());
    }

    const auto headless = FormOver(link.Url("/dem.tif"));
    app::TForm1& form = headless->Form();
    // The coarse picture in first (it stands in for every tile), then the
    // link held: the view's tiles are asked for and drawn from stand-ins
    // until frames ask for no more of them.
    form.RemoteGroundSettled();
    link.Hold();
    Place(form);
    const auto standIns = [&] { return form.RemoteGroundStatistics()->CoarseTiles; };
    for (int frame = 0; frame < 100; ++frame) {
        const auto before = standIns();
        headless->RenderView();
        if (standIns() == before)
            break;
    }
    ASSERT_GT(form.RemoteGroundStatistics()->Pending, 0) << "no fetch is kept waiting by the link";
    // Let through, the tiles arrive after the last frame has ended: that
    // frame showed stand-ins, and so does the next one (the arrivals are
    // published at its end).
    link.Release();
    EXPECT_FALSE(form.RemoteGroundSettled());
    headless->RenderView();
    ASSERT_FALSE(Pixels(form) == local) << "the frame over stand-ins shows the file's own ground";
    EXPECT_FALSE(form.RemoteGroundSettled()) << "a frame drawn from stand-ins was judged settled";
    bool settled = false;
    for (int frame = 0; frame < 100 && !settled; ++frame) {
        Place(form);
        headless->RenderView();
        settled = form.RemoteGroundSettled();
    }
    ASSERT_TRUE(settled);
    EXPECT_GT(link.Waited(), 0);
    EXPECT_TRUE(Pixels(form) == local) << "the settled frame is not the one over the local file";
}

TEST(RemotePicturesTest, GroundFromAServerThatStoppedAnsweringIsToldStalledInsteadOfAwaitedForever)
{
    tests::TLocalHttpServer server;
    setenv("XDG_CACHE_HOME", (server.Www() + "/../cache-stall").c_str(), 1);
    WriteCog(server.Www() + "/dem.tif", 2048);
    ASSERT_TRUE(server.Start()) << server.Error();
    tests::TGatedProxy link(server.Port());
    const auto headless = FormOver(link.Url("/dem.tif"));
    app::TForm1& form = headless->Form();
    form.RemoteSettleSeconds = 0.5;
    form.RemoteGroundSettled();
    ASSERT_FALSE(form.RemoteGroundStalled()) << "the coarse picture did not arrive";
    // The view's tiles asked for while the link passes nothing.
    link.Hold();
    Place(form);
    headless->RenderView();
    ASSERT_GT(form.RemoteGroundStatistics()->Pending, 0);
    EXPECT_FALSE(form.RemoteGroundSettled());
    EXPECT_TRUE(form.RemoteGroundStalled());
    link.Release();
}

} // namespace
