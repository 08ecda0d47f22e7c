// Base-terrain height source: addressing of "tbase.bin" (repeating in every
// direction, negative coordinates included), negative values, the missing
// file and a short file.
#include "heightdata/TerrainBaseHDS.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Exception.h"

using namespace heightdata;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kCols = TGLTerrainBaseHDS::cColumns;
constexpr int32_t kRows = TGLTerrainBaseHDS::cRows;

// Runs each test in a fresh directory of its own, "tbase.bin" being read
// from the current directory.
class TerrainBaseHDSTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("tbase-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }

    // A full-size grid of zeros (sparse on disk) with a few samples set.
    void WriteGrid(std::initializer_list<std::tuple<int32_t, int32_t, int16_t>> samples,
                   std::uintmax_t size = std::uintmax_t(kCols) * kRows * 2)
    {
        { std::FILE* f = std::fopen("tbase.bin", "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
        fs::resize_file("tbase.bin", size);
        std::FILE* f = std::fopen("tbase.bin", "r+b");
        ASSERT_NE(f, nullptr);
        for (auto [c, r, v] : samples) {
            const auto u = static_cast<uint16_t>(v);
            const unsigned char bytes[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
            std::fseek(f, (long(r) * kCols + c) * 2, SEEK_SET);
            std::fwrite(bytes, 1, 2, f);
        }
        std::fclose(f);
    }

    fs::path saved_, dir_;
};

TEST_F(TerrainBaseHDSTest, GridRepeatsInEveryDirection)
{
    WriteGrid({{0, 0, 7}, {1, 0, 300}, {kCols - 1, 0, 9}, {0, kRows - 1, 11}, {kCols - 1, kRows - 1, 13}, {2, 0, -5}});
    TGLTerrainBaseHDS source;
    // Origin (-1, -1): file column 4319 and row 2159 come first.
    THeightData* t = source.RequestTile(-1, -1, 4, hstSmallInt);
    ASSERT_EQ(t->State.load(), htsReady);
    EXPECT_EQ(t->SmallIntAt(0, 0), 13);
    EXPECT_EQ(t->SmallIntAt(1, 0), 11);
    EXPECT_EQ(t->SmallIntAt(0, 1), 9);
    EXPECT_EQ(t->SmallIntAt(1, 1), 7);
    EXPECT_EQ(t->SmallIntAt(2, 1), 300);
    EXPECT_EQ(t->SmallIntAt(3, 1), 0); // stored -5 reads as 0
    // Column 4320 is column 0, row 2160 row 0, and so on far out.
    EXPECT_EQ(source.RequestTile(kCols, 0, 1, hstSmallInt)->SmallIntAt(0, 0), 7);
    EXPECT_EQ(source.RequestTile(3 * kCols + 1, -5 * kRows, 1, hstSmallInt)->SmallIntAt(0, 0), 300);
}

TEST_F(TerrainBaseHDSTest, ConvertsToTheRequestedType)
{
    WriteGrid({{5, 5, 1000}});
    TGLTerrainBaseHDS source;
    THeightData* f = source.RequestTile(5, 5, 2, hstSingle);
    EXPECT_EQ(f->SampleType, hstSingle);
    EXPECT_EQ(f->SingleAt(0, 0), 1000.0f);
    THeightData* n = source.RequestTile(5, 5, 2, hstNative);
    EXPECT_EQ(n->SampleType, hstSmallInt);
}

TEST_F(TerrainBaseHDSTest, WithoutTheFileTheTileEndsEmpty)
{
    TGLTerrainBaseHDS source;
    THeightData* t = source.RequestTile(0, 0, 4, hstSmallInt); // must not wait for ever
    EXPECT_EQ(t->State.load(), htsEmpty);
    EXPECT_EQ(source.HeightAtPoint(1.0f, 1.0f, 5), 0.0f);
}

TEST_F(TerrainBaseHDSTest, ShortFileRaisesAndTheSpotIsRetried)
{
    WriteGrid({}, 1000);
    TGLTerrainBaseHDS source;
    try {
        source.RequestTile(0, 5, 4, hstSmallInt);
        FAIL() << "read past the end accepted";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    ASSERT_EQ(source.TileCount(), 1);
    EXPECT_EQ(source.TileAt(0)->State.load(), htsEmpty);
    WriteGrid({{0, 5, 42}});
    EXPECT_EQ(source.RequestTile(0, 5, 4, hstSmallInt)->SmallIntAt(0, 0), 42);
}

} // namespace
