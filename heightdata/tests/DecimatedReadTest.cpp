// The resampled read behind a generated texture costs what the texture
// needs, not what the raster declares: a sparse GeoTIFF of 65 536 x 65 536
// samples (16 384 blocks, one of them written) is read by decoding its one
// block with data, and a dense raster whose blocks are more than the budget
// is read on a coarser grid that keeps within it. Rasters in GDAL's
// in-memory file system.
#include "heightdata/DecimatedRead.h"
#include "heightdata/GdalRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>

namespace {

using heightdata::TGdalRaster;

class DecimatedReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GDALAllRegister();
        path_ = "/vsimem/decimated_read_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".tif";
    }
    void TearDown() override { VSIUnlink(path_.c_str()); }

    // A tiled Int16 GeoTIFF; `fill` writes into it (nothing: every block
    // stays sparse, absent from the file).
    GDALDatasetH Create(int side, int block, bool sparse)
    {
        GDALDriverH driver = GDALGetDriverByName("GTiff");
        const std::string b = std::to_string(block);
        const std::string bx = "BLOCKXSIZE=" + b, by = "BLOCKYSIZE=" + b;
        const char* options[] = {"TILED=YES", bx.c_str(), by.c_str(), sparse ? "SPARSE_OK=TRUE" : "SPARSE_OK=FALSE",
                                 nullptr};
        GDALDatasetH ds = GDALCreate(driver, path_.c_str(), side, side, 1, GDT_Int16, const_cast<char**>(options));
        EXPECT_NE(ds, nullptr);
        return ds;
    }
    std::string path_;
};

TEST_F(DecimatedReadTest, ASparseGiantRasterDecodesOnlyItsBlockWithData)
{
    // 65 536 samples a side in blocks of 512: a direct read of 1024 x 1024
    // cells would decode all 16 384 blocks (4.3e9 samples).
    constexpr int side = 65536, block = 512;
    GDALDatasetH ds = Create(side, block, true);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, -32768);
    // One block of heights, 1000 + its column within the block.
    std::vector<int16_t> values(std::size_t(block) * block);
    for (int y = 0; y < block; ++y)
        for (int x = 0; x < block; ++x)
            values[std::size_t(y) * block + std::size_t(x)] = int16_t(1000 + x);
    constexpr int x0 = 64 * block, y0 = 32 * block;
    ASSERT_EQ(GDALRasterIO(band, GF_Write, x0, y0, block, block, values.data(), block, block, GDT_Int16, 0, 0), CE_None);
    GDALClose(ds);
    ds = GDALOpen(path_.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    band = GDALGetRasterBand(ds, 1);

    // At the texture's budget, as the colouring reads it.
    constexpr int cells = 1024; // a cell per 64 samples: 8 x 8 of them over the written block
    std::vector<double> out(std::size_t(cells) * cells);
    const heightdata::TDecimatedRead read =
        heightdata::ReadDecimated(band, cells, cells, -32768, TGdalRaster::cResampleSamples, out.data());
    ASSERT_TRUE(read.Ok);
    EXPECT_EQ(read.DecodedSamples, std::uint64_t(block) * block);
    EXPECT_EQ(read.GridWidth, cells);

    int withHeight = 0;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const double v = out[std::size_t(j) * cells + std::size_t(i)];
            const int x = int((i + 0.5) * side / cells), y = int((j + 0.5) * side / cells);
            const bool inBlock = x >= x0 && x < x0 + block && y >= y0 && y < y0 + block;
            ASSERT_EQ(v, inBlock ? 1000 + (x - x0) : -32768) << i << ", " << j;
            withHeight += inBlock;
        }
    EXPECT_EQ(withHeight, 64);
    GDALClose(ds);
}

TEST_F(DecimatedReadTest, DenseBlocksBeyondTheBudgetAreReadOnACoarserGrid)
{
    // 256 x 256 samples in 256 blocks of 16 x 16, every block written.
    constexpr int side = 256, block = 16;
    auto value = [](int x, int y) { return double(x + 1000 * y); };
    GDALDatasetH ds = Create(side, block, false);
    std::vector<double> all(std::size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            all[std::size_t(y) * side + std::size_t(x)] = value(x, y) / 1000.0; // fits Int16
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, side, side, all.data(), side, side, GDT_Float64, 0, 0), CE_None);

    struct TCase {
        std::uint64_t budget;   // samples of decoded blocks
        int grid;               // the grid the 64 x 64 cells are read on
    } const cases[] = {
        {std::uint64_t(side) * side, 64}, // every block fits: GDAL's own read of the cells
        {64 * 256, 8},                    // 64 blocks: an 8 x 8 grid touches 64
        {40 * 256, 6},                    // 40 blocks: 6 x 6 touch 36
        {16 * 256, 4},
        {1, 1},                           // less than a block: one block all the same
    };
    constexpr int cells = 64;
    for (const TCase& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget));
        std::vector<double> out(std::size_t(cells) * cells, -1);
        const heightdata::TDecimatedRead read = heightdata::ReadDecimated(band, cells, cells, 0, c.budget, out.data());
        ASSERT_TRUE(read.Ok);
        EXPECT_EQ(read.GridWidth, c.grid);
        EXPECT_EQ(read.GridHeight, c.grid);
        EXPECT_LE(read.DecodedSamples, std::max<std::uint64_t>(c.budget, block * block));
        // Each cell has the sample nearest the centre of its grid cell.
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                const int gx = i * c.grid / cells, gy = j * c.grid / cells;
                const int x = int((gx + 0.5) * side / c.grid), y = int((gy + 0.5) * side / c.grid);
                ASSERT_EQ(out[std::size_t(j) * cells + std::size_t(i)], std::trunc(value(x, y) / 1000.0))
                    << i << ", " << j;
            }
    }
    GDALClose(ds);
}

} // namespace

TEST_F(DecimatedReadTest, AnOverviewOfTheCellsOwnSizeIsReadNotTheFinerOne)
{
    // 64 samples a side with overviews of 32 and 16 a side, each overview
    // filled with a value of its own: a read of 16 x 16 or 32 x 32 cells
    // takes the overview of exactly that size (one a fourth of the bytes
    // of the next finer), 20 x 20 the finer one that still covers it.
    GDALDatasetH ds = Create(64, 16, false);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    int factors[] = {2, 4};
    ASSERT_EQ(GDALBuildOverviews(ds, "NEAREST", 2, factors, 0, nullptr, nullptr, nullptr), CE_None);
    for (int i = 0; i < GDALGetOverviewCount(band); ++i) {
        GDALRasterBandH o = GDALGetOverview(band, i);
        ASSERT_EQ(GDALFillRaster(o, GDALGetRasterBandXSize(o), 0), CE_None);
    }
    struct TCase {
        int cells;
        double value;
    };
    for (const TCase& c : {TCase{16, 16}, TCase{32, 32}, TCase{20, 32}, TCase{64, 0}}) {
        std::vector<double> out(std::size_t(c.cells) * std::size_t(c.cells), -1);
        const heightdata::TDecimatedRead read =
            heightdata::ReadDecimated(band, c.cells, c.cells, 0, 1 << 20, out.data());
        ASSERT_TRUE(read.Ok) << c.cells;
        for (double v : out)
            ASSERT_EQ(v, c.value) << c.cells << " cells a side";
    }
    GDALClose(ds);
}
