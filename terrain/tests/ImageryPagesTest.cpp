// The imagery pages without GL: a tile is shown the base page (coarser)
// while its finer page is still with a paused worker, and the finer one
// once it is read; the texture memory stays within the budget, the least
// recently used pages evicted and the ones in use kept; a damaged tile of
// a mosaic is one line once, its ground shown nothing (it keeps its own
// colouring) while the rest of the mosaic is shown; the ground page lays
// the picture over the ground's own texels, in their row order; a page
// opaque throughout says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "heightdata/ImagerySource.h"
#include "heightdata/tests/ImageryFixtures.h"
#include "terrain/ImageryPages.h"

namespace {

using namespace imagerytest;
using terrain::TImageryPages;

// Textures counted instead of made; each remembers its size and first texel.
class TFakeTextures : public terrain::TPageTextures {
public:
    std::uint32_t Upload(const std::uint8_t* mips, int texels) override
    {
        Live[++next_] = texels;
        FirstRed[next_] = mips[0];
        return next_;
    }
    void Delete(std::uint32_t texture) override { Live.erase(texture); }
    // The ground page's level 0 kept.
    std::uint32_t UploadGround(const std::uint8_t* mips, int texels) override
    {
        Ground.assign(mips, mips + std::size_t(texels) * texels * 4);
        return Upload(mips, texels);
    }
    std::map<std::uint32_t, int> Live, FirstRed;
    std::vector<std::uint8_t> Ground;

private:
    std::uint32_t next_ = 0;
};

std::shared_ptr<const heightdata::TImagerySource> Picture()
{
    const std::string path = "/vsimem/pages-ortho.tif";
    gdaltest::WriteRaster(path, PictureRecipe());
    return heightdata::TImagerySource::Open(path, MapGeoreference(), kMapSide, kMapSide);
}

// Frames drawn until the pages have nothing in flight.
void Settle(TImageryPages& pages)
{
    for (int i = 0; i < 1000 && !pages.Settled(); ++i) {
        pages.WaitUntilIdle();
        pages.BeginFrame();
    }
}

TEST(ImageryPagesTest, ACoarserPageIsShownUntilTheFinerArrives)
{
    TFakeTextures textures;
    std::string messages;
    TImageryPages pages(Picture(), kMapSide, kMapSide, 16, std::size_t(64) << 20, textures,
                        [&](const std::string& m) { messages += m; });
    Settle(pages); // the base page
    pages.PauseWorker(true);
    pages.BeginFrame();
    const terrain::TShownPage* first = pages.PageFor(32, 48, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Base);
    EXPECT_EQ(first->Rect.X0, -0.5);
    // Frames go on without the finer page while the worker is held.
    for (int i = 0; i < 3; ++i) {
        pages.BeginFrame();
        EXPECT_TRUE(pages.PageFor(32, 48, 64)->Base);
    }
    EXPECT_FALSE(pages.Settled());
    pages.PauseWorker(false);
    Settle(pages);
    const terrain::TShownPage* fine = pages.PageFor(32, 48, 64);
    ASSERT_NE(fine, nullptr);
    EXPECT_FALSE(fine->Base);
    EXPECT_EQ(fine->Texels, 64);
    EXPECT_EQ(fine->Rect.X0, 32);
    EXPECT_EQ(fine->Rect.Y1, 64);
    EXPECT_EQ(textures.Live.at(fine->Texture), 64);
    // A wish finer than that tile's page falls back to it meanwhile.
    pages.PauseWorker(true);
    pages.BeginFrame();
    EXPECT_EQ(pages.PageFor(32, 48, 128)->Texels, 64);
    pages.PauseWorker(false);
    EXPECT_TRUE(messages.empty()) << messages;
}

TEST(ImageryPagesTest, TheBudgetHoldsWithTheLeastRecentlyUsedPagesEvicted)
{
    TFakeTextures textures;
    // The base page and six 64-texel pages.
    const std::size_t budget = TImageryPages::PageBytes(TImageryPages::cBaseTexels) + 6 * TImageryPages::PageBytes(64);
    TImageryPages pages(Picture(), kMapSide, kMapSide, 16, budget, textures, nullptr);
    Settle(pages);
    // A flight over the map: each frame shows two tiles, a new one and the
    // one kept in view throughout.
    for (int i = 0; i < 25; ++i) {
        pages.BeginFrame();
        const std::int32_t x = (i % 5) * 16, y = (i / 5) * 16;
        pages.PageFor(x, y, 64);
        pages.PageFor(80, 80, 64);
        Settle(pages);
        pages.PageFor(x, y, 64);
        pages.PageFor(80, 80, 64);
        EXPECT_LE(pages.ResidentBytes(), budget);
    }
    EXPECT_LE(pages.PeakResidentBytes(), budget);
    EXPECT_GT(pages.Evictions(), 10);
    EXPECT_EQ(textures.Live.size(), 7u); // the base and six pages: deleted when evicted
    pages.BeginFrame();
    EXPECT_EQ(pages.PageFor(80, 80, 64)->Texels, 64) << "the page in use throughout was evicted";
    EXPECT_EQ(pages.PageFor(64, 64, 64)->Texels, 64) << "the last page shown was evicted";
    EXPECT_TRUE(pages.PageFor(0, 0, 64)->Base) << "the first page shown was kept";
}

TEST(ImageryPagesTest, WaitingEndsWhenMorePagesAreAskedForThanTheFinishedRingHolds)
{
    // 625 tiles of 4 samples asked for in one frame: the worker fills its
    // ring of finished pages long before it has read them all, and then
    // waits for a frame to upload some.
    TFakeTextures textures;
    TImageryPages pages(Picture(), kMapSide, kMapSide, 4, std::size_t(1) << 30, textures, nullptr);
    constexpr int kTiles = kMapSide / 4;
    auto askAll = [&] {
        int own = 0;
        for (int y = 0; y < kTiles; ++y)
            for (int x = 0; x < kTiles; ++x) {
                const terrain::TShownPage* p = pages.PageFor(x * 4, y * 4, 16);
                own += p && !p->Base && p->Texels == 16;
            }
        return own;
    };
    pages.BeginFrame();
    askAll();
    auto waited = std::async(std::launch::async, [&] { pages.WaitUntilIdle(); });
    // A guard against a wait that never ends, not a pause: the wait returns
    // at once when it works.
    const bool returned = waited.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned)
        pages.PauseWorker(true); // lets the stuck wait go, so the test ends
    waited.get();
    ASSERT_TRUE(returned) << "the wait for the worker never ended with its finished ring full";
    for (int frame = 0; frame < 2000 && askAll() < kTiles * kTiles; ++frame) {
        pages.WaitUntilIdle();
        pages.BeginFrame();
    }
    EXPECT_EQ(askAll(), kTiles * kTiles);
}

// Overwrites every compressed block of the TIFF at `path` with bytes that
// do not decode, its header and directory intact.
void DamageBlocks(const std::string& path)
{
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    int bw = 0, bh = 0;
    GDALGetBlockSize(band, &bw, &bh);
    const int nx = (GDALGetRasterXSize(ds) + bw - 1) / bw, ny = (GDALGetRasterYSize(ds) + bh - 1) / bh;
    std::vector<std::pair<long, long>> blocks;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const std::string at = std::to_string(x) + "_" + std::to_string(y);
            const char* offset = GDALGetMetadataItem(band, ("BLOCK_OFFSET_" + at).c_str(), "TIFF");
            const char* size = GDALGetMetadataItem(band, ("BLOCK_SIZE_" + at).c_str(), "TIFF");
            ASSERT_TRUE(offset && size);
            blocks.emplace_back(std::atol(offset), std::atol(size));
        }
    GDALClose(ds);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    for (const auto& [offset, size] : blocks) {
        std::fseek(f, offset, SEEK_SET);
        for (long i = 0; i < size; ++i)
            std::fputc(0xA5 ^ int(i * 7), f);
    }
    std::fclose(f);
}

TEST(ImageryPagesTest, ADamagedTileOfAMosaicIsOneLineOnceAndItsGroundKeepsItsColouring)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tf-pages-mosaic-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // Two tiles side by side: 9 km from the west up to 2 km east of the
    // map's centre, and 2 km east of that. The warped picture is read in
    // blocks of its own, so the pages asked for lie well apart: the west
    // ones' blocks reach no further east than the map's centre.
    for (const auto& [name, dx, side] : {std::tuple<const char*, double, int>{"west.tif", -2500.0, 900},
                                         {"east.tif", 3000.0, 200}}) {
        gdaltest::TRasterRecipe tile = PictureRecipe(3, dx, 0, side);
        tile.Options = {"TILED=YES", "COMPRESS=DEFLATE"};
        gdaltest::WriteRaster((folder / name).string(), tile);
    }
    const std::string east = (folder / "east.tif").string();
    DamageBlocks(east);
    {
        TFakeTextures textures;
        std::vector<std::string> lines;
        TImageryPages pages(heightdata::TImagerySource::Open(folder.string(), MapGeoreference(), kMapSide, kMapSide),
                            kMapSide, kMapSide, 16, std::size_t(64) << 20, textures,
                            [&](const std::string& m) { lines.push_back(m); });
        // Frames over both halves, each tile asked for its page again and again.
        for (int frame = 0; frame < 5; ++frame) {
            pages.BeginFrame();
            for (std::int32_t x : {0, 80})
                pages.PageFor(x, 48, 64);
            Settle(pages);
        }
        pages.BeginFrame();
        const terrain::TShownPage* west = pages.PageFor(0, 48, 64);
        ASSERT_NE(west, nullptr) << "the undamaged tile is not shown";
        EXPECT_EQ(west->Texels, 64);
        EXPECT_EQ(pages.PageFor(80, 48, 64), nullptr) << "the damaged tile's ground shows a page";
        ASSERT_EQ(lines.size(), 1u) << "one line once for the damaged tile";
        // The line names the mosaic (its folder); GDAL's decoder does not say which tile.
        EXPECT_NE(lines[0].find(folder.string()), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find('\n'), std::string::npos) << lines[0];
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST(ImageryPagesTest, TheGroundPageLaysThePictureOverTheGroundsTexelsInTheirRowOrder)
{
    // The picture 5 km east of the map's centre: the map's western 1.8 km
    // (24 samples) lie outside it, the mark (30 samples in) inside.
    const std::string path = "/vsimem/pages-ground-ortho.tif";
    gdaltest::WriteRaster(path, PictureRecipe(3, 5000.0, 0.0));
    TFakeTextures textures;
    TImageryPages pages(heightdata::TImagerySource::Open(path, MapGeoreference(), kMapSide, kMapSide), kMapSide,
                        kMapSide, 16, std::size_t(64) << 20, textures, nullptr);
    // The ground's texture as an own map's lies: s = x / W, t = (y + 1) / H
    // (local samples), its first row the southern one; all blue.
    const int n = 128;
    auto ground = [n](std::uint8_t r, std::uint8_t b) {
        std::vector<std::uint8_t> t(std::size_t(n) * n * 4);
        for (std::size_t i = 0; i < t.size(); i += 4)
            t[i] = r, t[i + 1] = 0, t[i + 2] = b, t[i + 3] = 255;
        return t;
    };
    const terrain::TPageRect rect{0.0, -1.0, double(kMapSide), kMapSide - 1.0};
    pages.ComposeGround(ground(0, 255), n, rect, true, 7);
    Settle(pages);
    ASSERT_NE(pages.GroundPage(7), nullptr);
    EXPECT_EQ(pages.GroundPage(6), nullptr);
    ASSERT_EQ(textures.Ground.size(), std::size_t(n) * n * 4);
    auto texel = [&](int i, int j) { return &textures.Ground[(std::size_t(j) * n + std::size_t(i)) * 4]; };
    // The mark at local (29.5, 69.5): texel column 37, row 90 from the south.
    const int mi = 37, mj = 90;
    const std::uint8_t* mark = texel(mi, mj);
    EXPECT_GT(mark[0], 120) << "the mark is not red where it lies";
    EXPECT_LT(mark[2], 60) << "the ground shows through the opaque picture";
    const std::uint8_t* mirrored = texel(mi, n - 1 - mj);
    EXPECT_LT(mirrored[0], 100) << "red in the mirrored row: the rows run the wrong way";
    const std::uint8_t* field = texel(mi + 20, mj);
    EXPECT_GT(field[1], 120) << "the picture's green is not there";
    const std::uint8_t* west = texel(5, mj);
    EXPECT_EQ(west[2], 255) << "the ground is not kept where the picture does not reach";
    EXPECT_EQ(west[1], 0);

    // Another ground (another sun): the same picture over it, the older
    // ground page no longer shown.
    pages.ComposeGround(ground(255, 0), n, rect, true, 8);
    Settle(pages);
    EXPECT_EQ(pages.GroundPage(7), nullptr);
    ASSERT_NE(pages.GroundPage(8), nullptr);
    EXPECT_EQ(texel(5, mj)[0], 255);
    EXPECT_EQ(texel(5, mj)[2], 0);
    EXPECT_GT(texel(mi + 20, mj)[1], 120);
    EXPECT_LE(pages.ResidentBytes(), pages.BudgetBytes());

    // A tile's page inside the picture hides the ground wholly; one across
    // the picture's western edge (24 samples in) does not.
    pages.PageFor(64, 48, 32);
    pages.PageFor(16, 48, 32);
    Settle(pages);
    const terrain::TShownPage* inside = pages.PageFor(64, 48, 32);
    const terrain::TShownPage* edge = pages.PageFor(16, 48, 32);
    ASSERT_TRUE(inside && edge && !inside->Base && !edge->Base);
    EXPECT_TRUE(inside->Opaque);
    EXPECT_FALSE(edge->Opaque);
}

} // namespace
