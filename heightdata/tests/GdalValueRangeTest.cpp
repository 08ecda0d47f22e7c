// The range of a band's heights within a budget of samples, on small
// rasters in GDAL's in-memory file system with budgets smaller than them:
// every sample when it fits, else the file's statistics, an overview, or
// blocks spread over the band (skipping blocks a sparse file never wrote,
// and looking for the ones it did), and which stored numbers are heights.
#include "heightdata/GdalValueRange.h"
#include "heightdata/tests/GdalRasterWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>

using heightdata::FindValueRange;
using heightdata::THeightValues;
using heightdata::TValueRange;

namespace {

constexpr double cInf = std::numeric_limits<double>::infinity();

TEST(HeightValuesTest, OnlyFiniteNumbersWithinThePlausibleRangeAreHeights)
{
    THeightValues v;
    v.HasNoData = true;
    v.NoData = -9999;
    v.Scale = 0.5;
    v.Offset = 100;
    v.Lowest = -12000;
    v.Highest = 10000;
    struct TCase {
        double stored;
        bool height;
    };
    const TCase cases[] = {
        {0, true},           {-9999, false},        {std::nan(""), false}, {cInf, false}, {-cInf, false},
        {19800, true},       {19801, false},        // 100 + 19801 / 2 = 10000.5 m
        {-24200, true},      {-24201, false},       {2147483647.0, false}, {-1e38, false}, {1.7e308, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(v.IsHeight(c.stored), c.height) << c.stored;
}

class ValueRangeTest : public ::testing::Test {
protected:
    void SetUp() override { GDALAllRegister(); }
    void TearDown() override
    {
        for (const std::string& p : paths_)
            VSIUnlink(p.c_str());
    }
    // A raster of `recipe` at a fresh /vsimem/ name, opened.
    GDALDatasetH Make(const std::string& name, const gdaltest::TRasterRecipe& recipe)
    {
        const std::string path = "/vsimem/value_range_" + name + ".tif";
        gdaltest::WriteRaster(path, recipe);
        paths_.push_back(path);
        return GDALOpen(path.c_str(), GA_Update);
    }
    std::vector<std::string> paths_;
};

TEST_F(ValueRangeTest, EachWayToTheRangeStaysWithinItsBudget)
{
    // 64 x 64 samples in blocks of 16 x 16: value x + 64 y (0 .. 4095).
    gdaltest::TRasterRecipe ramp;
    ramp.Width = ramp.Height = 64;
    ramp.Options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    ramp.Value = [](int x, int y) { return double(x + 64 * y); };
    // A sparse one: 256 x 256 in blocks of 16 x 16, one block written (7);
    // the rest is no data that the file does not hold.
    gdaltest::TRasterRecipe sparse;
    sparse.Width = sparse.Height = 256;
    sparse.Options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "SPARSE_OK=YES"};
    sparse.HasNoData = true;
    sparse.NoData = -9999;
    sparse.Value = {}; // nothing written

    struct TCase {
        const char* name;
        gdaltest::TRasterRecipe recipe;
        double budget;
        std::function<void(GDALDatasetH)> prepare;
        bool found, exact;
        double lowest, highest; // when found
    };
    const TCase cases[] = {
        {"every sample when it fits", ramp, 4096, nullptr, true, true, 0, 4095},
        {"the file's statistics",
         ramp,
         1000,
         [](GDALDatasetH ds) { GDALSetRasterStatistics(GDALGetRasterBand(ds, 1), 10, 20, 15, 1); },
         true,
         false,
         10,
         20},
        {"an overview",
         ramp,
         1000,
         [](GDALDatasetH ds) {
             int factors[] = {4};
             ASSERT_EQ(GDALBuildOverviews(ds, "NEAREST", 1, factors, 0, nullptr, nullptr, nullptr), CE_None);
         },
         true,
         false,
         0,
         60 + 64 * 60}, // samples 0, 4, ... 60 of rows 0, 4, ... 60
        {"blocks spread over the band", ramp, 6 * 256, nullptr, true, false, 0, 4095},
        {"a sparse file's one block",
         sparse,
         1000,
         [](GDALDatasetH ds) {
             std::vector<float> block(16 * 16, 7.0f);
             ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 208, 32, 16, 16, block.data(), 16, 16,
                                    GDT_Float32, 0, 0),
                       CE_None);
         },
         true,
         false,
         7,
         7},
        {"a sparse file without data", sparse, 1000, nullptr, false, false, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        gdaltest::TRasterRecipe recipe = c.recipe;
        if (!recipe.Value)
            recipe.Value = [](int, int) { return 0.0; };
        GDALDatasetH ds = nullptr;
        if (c.recipe.Value) {
            ds = Make(std::to_string(&c - cases), recipe);
        } else {
            // Created, never written: every block stays sparse.
            const std::string path = "/vsimem/value_range_" + std::to_string(&c - cases) + ".tif";
            std::vector<char*> options;
            for (const std::string& o : recipe.Options)
                options.push_back(const_cast<char*>(o.c_str()));
            options.push_back(nullptr);
            ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), recipe.Width, recipe.Height, 1, GDT_Float32,
                            options.data());
            GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), recipe.NoData);
            paths_.push_back(path);
        }
        ASSERT_NE(ds, nullptr);
        if (c.prepare)
            c.prepare(ds);
        GDALFlushCache(ds);
        THeightValues values;
        values.HasNoData = recipe.HasNoData;
        values.NoData = recipe.NoData;
        TValueRange range;
        ASSERT_TRUE(FindValueRange(GDALGetRasterBand(ds, 1), values, c.budget, range));
        EXPECT_EQ(range.Found, c.found);
        EXPECT_EQ(range.Exact, c.exact);
        if (c.found && c.exact) {
            EXPECT_DOUBLE_EQ(range.Lowest, c.lowest);
            EXPECT_DOUBLE_EQ(range.Highest, c.highest);
        } else if (c.found) {
            // An estimate: within the true range, and near it.
            EXPECT_GE(range.Lowest, c.lowest);
            EXPECT_LE(range.Highest, c.highest);
            EXPECT_GE(range.Highest - range.Lowest, 0.75 * (c.highest - c.lowest));
        }
        // The budget holds (one block of 256 samples more at most).
        EXPECT_LE(range.SamplesDecoded, c.budget + 256);
        GDALClose(ds);
    }
}

} // namespace
