// Picture height source: raster size and stretching, wrap-around and the
// empty area outside the raster, heights from grey levels, and what a
// picture change, MarkDirty and InfiniteWrap do to the pool.
#include "heightdata/BitmapHDS.h"

#include <gtest/gtest.h>

#include "heightdata/tests/GreyPicture.h"

using namespace heightdata;
using heightdata::testing::GreyPicture;
using heightdata::testing::PatternGrey;

namespace {

// Checks the picture height source from the grey raster up to the tiles cut from it and the pool
// that keeps them. Tests on this fixture start from a 256 x 256 patterned picture, whose side is
// already a power of two, so expected samples can be computed directly from PatternGrey at the
// wrapped column and row. Tests that need another size, a uniform grey or no picture at all build
// their own source. Later tests change the picture, the wrap setting or a dirty area and look at
// which tiles survive, which turn dirty and what a new request returns.
class BitmapHDSTest : public ::testing::Test {
protected:
    void SetUp() override { source.Picture().Assign(GreyPicture(256, 256, PatternGrey)); }
    TGLBitmapHDS source;
};

TEST(BitmapHDSRasterTest, SideIsThePowerOfTwoAtLeastTheWidth)
{
    // The width alone sets the side: 200 x 50 gives 256, although 64 would hold its height. 257 is
    // just past a power of two and jumps to 512.
    struct {
        int width, height, side;
    } const cases[] = {{1, 1, 1}, {100, 100, 128}, {256, 256, 256}, {257, 257, 512}, {200, 50, 256}};
    for (const auto& c : cases) {
        TGLBitmapHDS source;
        EXPECT_EQ(source.GreyRaster(), nullptr);
        // The level depends on the row only, so the stretch in height shows in column 0. It wraps
        // at 256, as the expected value below does: 100 rows end at 495 - 256 = 239.
        source.Picture().Assign(GreyPicture(c.width, c.height, [](int, int y) { return uint8_t(5 * y); }));
        const formats::TBitmap* raster = source.GreyRaster();
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->Width(), c.side) << c.width << " x " << c.height;
        EXPECT_EQ(raster->Height(), c.side) << c.width << " x " << c.height;
        EXPECT_EQ(raster->PixelFormat(), formats::TPixelFormat::pf8bit);
        EXPECT_EQ(raster->Palette(), formats::GreyPalette());
        // Stretched to the square: the picture's bottom row ends up at the bottom.
        EXPECT_EQ(raster->ScanLine(0)[0], 0);
        EXPECT_EQ(raster->ScanLine(c.side - 1)[0], uint8_t(5 * (c.height - 1)));
    }
}

TEST_F(BitmapHDSTest, GreyPictureIsTakenUnchanged)
{
    const formats::TBitmap* raster = source.GreyRaster();
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(raster->ScanLine(r)[c], PatternGrey(c, r)) << c << ", " << r;
}

TEST_F(BitmapHDSTest, RasterRepeatsInEveryDirection)
{
    // The tile covers -32 to 0 on both axes and so crosses the raster's edge. Coordinate -32 folds
    // to 224, sample 31 falls on 255 and sample 32 on 0.
    THeightData* t = source.RequestTile(-32, -32, 33, hstByte);
    ASSERT_EQ(t->State.load(), htsReady);
    EXPECT_EQ(t->SampleType, hstByte);
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 33; ++x)
            ASSERT_EQ(t->ByteAt(x, y), PatternGrey((224 + x) & 255, (224 + y) & 255)) << x << ", " << y;
    EXPECT_EQ(t->ByteAt(31, 0), PatternGrey(255, 224));
    EXPECT_EQ(t->ByteAt(32, 32), PatternGrey(0, 0));
    // Far away in both directions, same samples.
    THeightData* far = source.RequestTile(-32 + 256 * 1000, -32 - 256 * 3, 33, hstByte);
    // The second origin is 1000 whole periods away in x and 3 in y, so it must fold to the same
    // raster samples.
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 33; ++x)
            ASSERT_EQ(far->ByteAt(x, y), t->ByteAt(x, y));
}

TEST_F(BitmapHDSTest, WithoutWrapOnlyTheOriginDecides)
{
    source.SetInfiniteWrap(false);
    // Each origin has one coordinate outside 0..255. The tiles at (-1, 0) and (0, -32) still reach
    // into the raster, yet stay empty, because their origin is what counts.
    for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{256, 0}, {0, 256}, {-1, 0}, {0, -32}}) {
        THeightData* t = source.RequestTile(x, y, 33, hstSmallInt);
        EXPECT_EQ(t->State.load(), htsEmpty) << x << ", " << y;
        EXPECT_EQ(t->RasterBytes, 0);
        EXPECT_FALSE(t->Dirty); // no data there for good: kept like any tile
    }
    // Origin inside: filled, the last column and row repeating column and row 0.
    THeightData* t = source.RequestTile(224, 224, 33, hstByte);
    ASSERT_EQ(t->State.load(), htsReady);
    // The tile runs from 224 to 256. Sample (31, 31) is the raster's last, while column 32 stands
    // at 256 and is read from column 0 even with wrapping off.
    EXPECT_EQ(t->ByteAt(31, 31), PatternGrey(255, 255));
    EXPECT_EQ(t->ByteAt(32, 5), PatternGrey(0, 229));
    EXPECT_EQ(t->ByteAt(5, 32), PatternGrey(229, 0));
}

TEST(BitmapHDSHeightTest, GreyLevelsBecomeHeights)
{
    // A grey level g stands at (g - 128) * 128, so 0 gives -16384, 128 gives 0 and 255 gives 127 *
    // 128 = 16256. The height must not depend on the sample type.
    struct {
        uint8_t grey;
        THeightSampleType type;
        float height;
    } const cases[] = {{0, hstSmallInt, -16384}, {255, hstSmallInt, 16256}, {128, hstSmallInt, 0},
                       {255, hstSingle, 16256},  {0, hstByte, -16384},      {255, hstNative, 16256}};
    for (const auto& c : cases) {
        TGLBitmapHDS source;
        source.Picture().Assign(GreyPicture(64, 64, [&](int, int) { return c.grey; }));
        // The picture is uniform, so this tile may cross the left edge without affecting the
        // expected height.
        THeightData* t = source.RequestTile(-10, 20, 17, c.type);
        // A native request comes back as bytes, the type of the raster itself.
        EXPECT_EQ(t->SampleType, c.type == hstNative ? hstByte : c.type);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 17; ++x)
                ASSERT_EQ(t->HeightAt(x, y), c.height) << int(c.grey) << " type " << int(c.type);
    }
}

TEST_F(BitmapHDSTest, PictureChangeDropsUnusedTilesAndHeldOnesKeepTheirSamples)
{
    THeightData* held = source.RequestTile(0, 0, 33, hstSmallInt);
    // The use count is what keeps this tile through the picture change; the next one is requested
    // without a use and must go.
    held->AddUse();
    source.RequestTile(32, 0, 33, hstSmallInt);
    // A value set on purpose, so that the check below can tell whether the picture change leaves
    // the pool limit as it was.
    source.SetMaxPoolSize(1 << 20);

    source.Picture().Assign(GreyPicture(256, 256, [](int, int) { return uint8_t(200); }));

    EXPECT_EQ(source.MaxPoolSize(), 1 << 20);
    ASSERT_EQ(source.TileCount(), 1);
    EXPECT_EQ(source.TileAt(0), held);
    EXPECT_FALSE(held->Dirty);
    // The held tile still shows the old picture and is not dirty, so its holder sees no change
    // under its hands.
    EXPECT_EQ(held->SmallIntAt(3, 4), (PatternGrey(3, 4) - 128) * 128);
    // A new spot is cut from the new picture.
    EXPECT_EQ(source.RequestTile(32, 0, 33, hstSmallInt)->SmallIntAt(0, 0), (200 - 128) * 128);
}

TEST_F(BitmapHDSTest, ClearingThePictureLeavesNoRaster)
{
    source.Picture().Clear();
    EXPECT_EQ(source.GreyRaster(), nullptr);
}

TEST(BitmapHDSNoPictureTest, RequestEndsEmptyUntilAPictureArrives)
{
    TGLBitmapHDS source;
    source.SetMaxPoolSize(0);
    THeightData* t = source.RequestTile(0, 0, 33, hstSmallInt); // must not wait for ever
    // With no raster to cut from, the request still has to return, with an empty tile instead of a
    // ready one.
    EXPECT_EQ(t->State.load(), htsEmpty);
    EXPECT_TRUE(t->Dirty); // not handed out again
    EXPECT_EQ(source.HeightAtPoint(5.0f, 5.0f, 33), source.FallbackHeight);

    // The picture's trim takes the empty tiles away; the spot is filled anew.
    source.Picture().Assign(GreyPicture(256, 256, PatternGrey));
    // The pool has let go of the first tile, so t must not be used from here on.
    EXPECT_EQ(source.TileCount(), 0);
    THeightData* filled = source.RequestTile(0, 0, 33, hstSmallInt);
    EXPECT_EQ(filled->State.load(), htsReady);
    EXPECT_EQ(filled->SmallIntAt(1, 2), (PatternGrey(1, 2) - 128) * 128);
}

TEST_F(BitmapHDSTest, InfiniteWrapChangeInvalidatesEverything)
{
    THeightData* a = source.RequestTile(0, 0, 33, hstSmallInt);
    THeightData* b = source.RequestTile(-1000, 5000, 33, hstSmallInt);
    source.SetInfiniteWrap(true); // unchanged: nothing happens
    EXPECT_FALSE(a->Dirty);
    EXPECT_FALSE(b->Dirty);
    // Only a real change of the setting marks tiles dirty, wherever they lie; the raster stays
    // available at its old size.
    source.SetInfiniteWrap(false);
    EXPECT_FALSE(source.InfiniteWrap());
    EXPECT_TRUE(a->Dirty);
    EXPECT_TRUE(b->Dirty);
    ASSERT_NE(source.GreyRaster(), nullptr);
    EXPECT_EQ(source.GreyRaster()->Width(), 256);
}

TEST_F(BitmapHDSTest, MarkDirtyRebuildsTheRaster)
{
    THeightData* inside = source.RequestTile(0, 0, 33, hstSmallInt);
    THeightData* outside = source.RequestTile(64, 0, 33, hstSmallInt);
    // The area touches the tile covering 0 to 32 but not the one starting at 64, so only the first
    // turns dirty.
    source.MarkDirty(0, 0, 10, 10);
    EXPECT_TRUE(inside->Dirty);
    EXPECT_FALSE(outside->Dirty);
    ASSERT_NE(source.GreyRaster(), nullptr);
    // The picture itself has not changed, so the raster and a newly requested tile must show the
    // same pattern again.
    EXPECT_EQ(source.GreyRaster()->ScanLine(9)[7], PatternGrey(7, 9));
    EXPECT_EQ(source.RequestTile(0, 0, 33, hstByte)->ByteAt(7, 9), PatternGrey(7, 9));
}

TEST(BitmapHDSFormTest, MadeWithoutArgumentsWithItsBudget)
{
    TGLBitmapHDS source;
    source.SetMaxPoolSize(0);
    // Confirms the limit just set; the checks after it are on values a new source starts with.
    EXPECT_EQ(source.MaxPoolSize(), 0);
    EXPECT_TRUE(source.InfiniteWrap());
    EXPECT_EQ(source.WorkerBudget(), 0);
    EXPECT_EQ(source.FallbackHeight, 0.0f);
}

} // namespace
