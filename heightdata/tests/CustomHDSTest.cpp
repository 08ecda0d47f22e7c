// Event height source: the handler fills tiles or declares them empty, and
// hears of every MarkDirty.
#include "heightdata/CustomHDS.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Exception.h"

using namespace heightdata;

namespace {

// Each sample holds its own map column, so a wrong origin or a swapped index shows up in the
// value. The sign of OriginX picks the branch: 10 fills the tile, -10 declares it empty.
TEST(CustomHDSTest, HandlerFillsOrEmpties)
{
    TGLCustomHDS source;
    source.OnStartPreparingData = [](THeightData* t) {
        if (t->OriginX < 0) {
            t->State = htsEmpty;
            return;
        }
        // Storage has to exist before the loops write through SmallIntRows, and the type must
        // match that view.
        t->AllocateSamples(hstSmallInt);
        for (int32_t y = 0; y < t->Side; ++y)
            for (int32_t x = 0; x < t->Side; ++x)
                t->SmallIntRows[y][x] = static_cast<int16_t>(t->OriginX + x);
    };
    THeightData* t = source.RequestTile(10, 0, 4, hstSmallInt);
    EXPECT_EQ(t->State.load(), htsReady);
    // Column 3 of the tile starting at 10 is 10 + 3 = 13; the row adds nothing.
    EXPECT_EQ(t->SmallIntAt(3, 2), 13);
    EXPECT_FLOAT_EQ(source.HeightAtPoint(11.5f, 1.0f, 4), 11.5f);
    THeightData* e = source.RequestTile(-10, 0, 4, hstSmallInt);
    EXPECT_EQ(e->State.load(), htsEmpty);
}

TEST(CustomHDSTest, WithoutHandlerTilesAreReadyButHoldNoSamples)
{
    TGLCustomHDS source;
    THeightData* t = source.RequestTile(0, 0, 4, hstSmallInt);
    EXPECT_EQ(t->State.load(), htsReady);
    // A ready state alone does not prove that samples exist.
    EXPECT_EQ(t->RasterBytes, 0);
    // Reading one is a checked failure, not a read through null.
    EXPECT_THROW(t->HeightAt(0, 0), platform::EAssertionFailed);
}

TEST(CustomHDSTest, MarkDirtyReachesTheHandlerInEveryForm)
{
    TGLCustomHDS source;
    std::vector<TRect> areas;
    source.OnMarkDirtyEvent = [&](const TRect& area) { areas.push_back(area); };
    THeightData* t = source.RequestTile(0, 0, 4, hstSmallInt);
    source.MarkDirty(1, 2, 3, 4);
    source.MarkDirty();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].Left, 1);
    EXPECT_EQ(areas[0].Bottom, 4);
    // The form without arguments arrives as finite bounds, one short of the int32_t maximum on the
    // positive side.
    EXPECT_EQ(areas[1].Left, -2147483646);
    EXPECT_EQ(areas[1].Top, -2147483646);
    EXPECT_EQ(areas[1].Right, 2147483646);
    EXPECT_EQ(areas[1].Bottom, 2147483646);
    EXPECT_TRUE(t->Dirty);
}

} // namespace
