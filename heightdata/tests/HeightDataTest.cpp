// Height tile: conversions between sample types, accessor checks,
// interpolation, normals, and the use / release / invalidate protocol.
#include "heightdata/HeightData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "heightdata/HeightDataSource.h"
#include "platform/Exception.h"

using namespace heightdata;

namespace {

// Counts the TileReleased calls it receives.
class TCountingSource : public THeightDataSource {
public:
    // Counts without calling the base class. The tiles here are not in the source's pool, so the
    // count is the whole effect of a release in these tests.
    void TileReleased(THeightData* tile) override { ++released; }
    int released = 0;
};

// A free-standing tile of `source` (not in its pool); detached before it goes.
struct TTileDeleter {
    void operator()(THeightData* t) const
    {
        // The tile's destructor raises EAssertionFailed while Source is set. From the destructor
        // of a unique_ptr, which is noexcept, that would end the test program, so the tile has to
        // be detached first.
        t->Source = nullptr;
        delete t;
    }
};
using TTilePtr = std::unique_ptr<THeightData, TTileDeleter>;

// The tile starts at origin (0, 0) with no sample buffer; a test that reads or writes samples must
// call AllocateSamples first. The tile keeps a plain pointer to `source`, so the source has to
// outlive any Release or Invalidate on it.
TTilePtr MakeTile(THeightDataSource* source, int32_t side, THeightSampleType type)
{
    return TTilePtr(new THeightData(source, 0, 0, side, type));
}

// Checks the buffer/row-table invariant for the tile's SampleType.
void ExpectConsistentRaster(const THeightData& t)
{
    // Samples in the tile, not bytes. For a side of 16 this is 256, so RasterBytes must be 256,
    // 512 or 1024 for byte, small-integer or single samples.
    const int32_t n = t.Side * t.Side;
    switch (t.SampleType) {
    case hstByte:
        EXPECT_EQ(t.RasterBytes, n);
        // A null buffer or row table ends this helper here, before the loop below indexes the
        // table. ASSERT returns from the helper alone, so the calling test still goes on.
        ASSERT_TRUE(t.ByteSamples && t.ByteRows);
        EXPECT_FALSE(t.SmallIntSamples || t.SmallIntRows || t.SingleSamples || t.SingleRows);
        // The rows must point into the one contiguous buffer in row order. With a side of 16, row
        // 2 starts at sample 32. Pointer arithmetic counts samples, so the same formula holds for
        // the wider types below.
        for (int32_t y = 0; y < t.Side; ++y)
            EXPECT_EQ(t.ByteRows[y], t.ByteSamples.get() + y * t.Side);
        break;
    case hstSmallInt:
        EXPECT_EQ(t.RasterBytes, 2 * n);
        ASSERT_TRUE(t.SmallIntSamples && t.SmallIntRows);
        EXPECT_FALSE(t.ByteSamples || t.ByteRows || t.SingleSamples || t.SingleRows);
        for (int32_t y = 0; y < t.Side; ++y)
            EXPECT_EQ(t.SmallIntRows[y], t.SmallIntSamples.get() + y * t.Side);
        break;
    case hstSingle:
        EXPECT_EQ(t.RasterBytes, 4 * n);
        ASSERT_TRUE(t.SingleSamples && t.SingleRows);
        EXPECT_FALSE(t.ByteSamples || t.ByteRows || t.SmallIntSamples || t.SmallIntRows);
        for (int32_t y = 0; y < t.Side; ++y)
            EXPECT_EQ(t.SingleRows[y], t.SingleSamples.get() + y * t.Side);
        break;
    // Samples must have a concrete type, because hstNative names none of the three buffers.
    // Calling this helper on a tile that was never allocated therefore fails too.
    default:
        ADD_FAILURE() << "tile holds hstNative samples";
    }
}

class HeightDataTest : public ::testing::Test {
protected:
    // Being a member of the base fixture, it is destroyed after the tiles that are locals of a
    // test or members of a derived fixture, so their Source pointers stay valid.
    TCountingSource source;
};

TEST_F(HeightDataTest, CreationDefaults)
{
    THeightData t(&source, -32, 64, 33, hstSmallInt);
    EXPECT_EQ(t.Source, &source);
    EXPECT_EQ(t.State.load(), htsQueued);
    EXPECT_EQ(t.OriginX, -32);
    EXPECT_EQ(t.OriginY, 64);
    EXPECT_EQ(t.Side, 33);
    EXPECT_EQ(t.SampleType, hstSmallInt);
    EXPECT_EQ(t.UseCount, 0);
    EXPECT_EQ(t.RasterBytes, 0);
    EXPECT_FALSE(t.ByteSamples || t.SmallIntSamples || t.SingleSamples);
    EXPECT_EQ(t.TexCoordMode, htcDerived);
    EXPECT_EQ(t.TexCoordOffset.s, 0.0f);
    EXPECT_EQ(t.TexCoordScale.t, 1.0f);
    EXPECT_TRUE(t.LibMaterialName.empty());
    EXPECT_EQ(t.ClientObject, nullptr);
    EXPECT_EQ(t.ClientTag, 0);
    EXPECT_FALSE(t.Dirty);
    // Other threads may poll State while a worker fills the tile, so reading it must not need a
    // hidden lock.
    EXPECT_TRUE(t.State.is_always_lock_free);
    EXPECT_EQ(sizeof(t.State), 1u);
    // This tile is a local without TTileDeleter, so it has to be detached by hand before the scope
    // ends, or its destructor raises the assertion.
    t.Source = nullptr;
}

// One sample of `from` converted to `to`; the expected sample read back on
// the common scale through the typed accessor.
struct TConversionCase {
    THeightSampleType from;
    // A double holds every value of all three sample types exactly, so one field serves each case.
    // The value must fit `from`, since casting an out-of-range floating value to an integer type
    // is undefined; 65537 is therefore used with hstSingle alone.
    double value; // stored in the `from` type
    THeightSampleType to;
    double expected;
};

class ConversionTest : public HeightDataTest, public ::testing::WithParamInterface<TConversionCase> {};

// All four samples of a 2 x 2 tile get the same value and are checked one by one, so a conversion
// that stops after the first sample or the first row is caught.
TEST_P(ConversionTest, ConvertsOneSample)
{
    const TConversionCase c = GetParam();
    auto t = MakeTile(&source, 2, c.from);
    t->AllocateSamples(c.from);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) {
            // Samples are stored as [y][x] through the row table of the source type, while the
            // accessors used for reading back take (x, y).
            switch (c.from) {
            case hstByte: t->ByteRows[y][x] = static_cast<uint8_t>(c.value); break;
            case hstSmallInt: t->SmallIntRows[y][x] = static_cast<int16_t>(c.value); break;
            default: t->SingleRows[y][x] = static_cast<float>(c.value); break;
            }
        }
    t->ChangeSampleType(c.to);
    EXPECT_EQ(t->SampleType, c.to);
    ExpectConsistentRaster(*t);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) {
            double got = 0;
            switch (c.to) {
            case hstByte: got = t->ByteAt(x, y); break;
            case hstSmallInt: got = t->SmallIntAt(x, y); break;
            default: got = t->SingleAt(x, y); break;
            }
            EXPECT_EQ(got, c.expected) << "at " << x << "," << y;
        }
}

// Division by 128 truncates toward zero: -129 gives -1, so byte 127, while -1 gives 0, so byte
// 128. Results beyond a byte wrap: 32767 gives 255 + 128 = 383, whose low 8 bits are 127. A single
// is rounded before it is divided: 127.5 becomes 128, then 1 + 128 = 129. Expected values are
// compared exactly, so a change to the rounding or wrapping shows here.
INSTANTIATE_TEST_SUITE_P(
    AllPairs, ConversionTest,
    ::testing::Values(
        // byte -> small integer / single: (b - 128) * 128
        TConversionCase{hstByte, 0, hstSmallInt, -16384}, TConversionCase{hstByte, 128, hstSmallInt, 0},
        TConversionCase{hstByte, 255, hstSmallInt, 16256}, TConversionCase{hstByte, 0, hstSingle, -16384},
        TConversionCase{hstByte, 255, hstSingle, 16256},
        // small integer -> byte: (v div 128) + 128, low 8 bits
        TConversionCase{hstSmallInt, -16384, hstByte, 0}, TConversionCase{hstSmallInt, 0, hstByte, 128},
        TConversionCase{hstSmallInt, 16256, hstByte, 255}, TConversionCase{hstSmallInt, 16384, hstByte, 0},
        TConversionCase{hstSmallInt, -1, hstByte, 128}, TConversionCase{hstSmallInt, 1, hstByte, 128},
        TConversionCase{hstSmallInt, -129, hstByte, 127}, TConversionCase{hstSmallInt, 32767, hstByte, 127},
        TConversionCase{hstSmallInt, -32768, hstByte, 128},
        // small integer -> single
        TConversionCase{hstSmallInt, -32768, hstSingle, -32768}, TConversionCase{hstSmallInt, 123, hstSingle, 123},
        // single -> small integer: rounded halves to even, low 16 bits
        TConversionCase{hstSingle, 127.5, hstSmallInt, 128}, TConversionCase{hstSingle, 128.5, hstSmallInt, 128},
        TConversionCase{hstSingle, -0.5, hstSmallInt, 0}, TConversionCase{hstSingle, -1.5, hstSmallInt, -2},
        TConversionCase{hstSingle, 32768, hstSmallInt, -32768}, TConversionCase{hstSingle, 65537, hstSmallInt, 1},
        // single -> byte: rounded, then as from a small integer
        TConversionCase{hstSingle, -16384, hstByte, 0}, TConversionCase{hstSingle, 127.5, hstByte, 129},
        TConversionCase{hstSingle, -127.5, hstByte, 127}, TConversionCase{hstSingle, 16384, hstByte, 0}));

TEST_F(HeightDataTest, ByteToSmallIntAndBackRestoresEveryByte)
{
    auto t = MakeTile(&source, 16, hstByte);
    t->AllocateSamples(hstByte);
    // A 16 x 16 tile has 256 samples, one for each byte value. The round trip is exact because the
    // widened value is a multiple of 128: byte 3 becomes -125 * 128 = -16000, and -125 + 128 gives
    // 3 again.
    for (int i = 0; i < 256; ++i)
        t->ByteSamples[i] = static_cast<uint8_t>(i);
    t->ChangeSampleType(hstSmallInt);
    t->ChangeSampleType(hstByte);
    ExpectConsistentRaster(*t);
    // Sample i lies in column i % 16 of row i / 16, so sample 37 is read at (5, 2).
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t->ByteAt(i % 16, i / 16), i);
}

TEST_F(HeightDataTest, AConversionBackTakesTheBufferItLetGo)
{
    auto t = MakeTile(&source, 16, hstByte);
    t->AllocateSamples(hstByte);
    // Kept to compare addresses at the end; the samples are not read through it.
    const uint8_t* bytes = t->ByteSamples.get();
    for (int i = 0; i < 256; ++i)
        t->ByteSamples[i] = static_cast<uint8_t>(255 - i);
    // Through every other type and back: each step writes the buffer kept
    // from the last time the tile held that type, and the invariant holds.
    for (const THeightSampleType step : {hstSmallInt, hstSingle, hstSmallInt, hstByte, hstSingle, hstByte}) {
        t->ChangeSampleType(step);
        // The helper requires the buffer and row table of both other types to be null, so a buffer
        // kept for a later conversion must not stay visible through those fields.
        ExpectConsistentRaster(*t);
    }
    EXPECT_EQ(t->ByteSamples.get(), bytes);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t->ByteAt(i % 16, i / 16), 255 - i);
}

TEST_F(HeightDataTest, ChangesThatConvertNothing)
{
    // hstNative and the tile's own type leave samples and buffers alone.
    auto t = MakeTile(&source, 3, hstSmallInt);
    t->AllocateSamples(hstSmallInt);
    // Row 1, column 2, read back below as SmallIntAt(2, 1). A value off the diagonal would expose
    // swapped coordinates.
    t->SmallIntRows[1][2] = 77;
    const int16_t* buffer = t->SmallIntSamples.get();
    t->ChangeSampleType(hstNative);
    t->ChangeSampleType(hstSmallInt);
    EXPECT_EQ(t->SampleType, hstSmallInt);
    EXPECT_EQ(t->SmallIntSamples.get(), buffer);
    EXPECT_EQ(t->SmallIntAt(2, 1), 77);

    // An empty tile and a native tile only change their SampleType.
    auto empty = MakeTile(&source, 3, hstByte);
    // No samples were allocated, so there is nothing to convert. The type must still change, and
    // RasterBytes must stay 0.
    empty->State = htsEmpty;
    empty->ChangeSampleType(hstSingle);
    EXPECT_EQ(empty->SampleType, hstSingle);
    EXPECT_EQ(empty->RasterBytes, 0);
    auto native = MakeTile(&source, 3, hstNative);
    native->ChangeSampleType(hstByte);
    EXPECT_EQ(native->SampleType, hstByte);
    EXPECT_EQ(native->RasterBytes, 0);
}

TEST_F(HeightDataTest, AllocateSamplesChecks)
{
    auto t = MakeTile(&source, 5, hstNative);
    // The refused call must leave the tile unallocated, because the next allocation on the same
    // tile has to succeed.
    EXPECT_THROW(t->AllocateSamples(hstNative), platform::EAssertionFailed);
    t->AllocateSamples(hstSingle);
    // The helper picks its checks by SampleType and fails on hstNative, so this also shows that
    // AllocateSamples changed the tile's type to hstSingle.
    ExpectConsistentRaster(*t);
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked as well as
    // the type.
    try {
        t->AllocateSamples(hstByte);
        FAIL() << "second allocation accepted";
    } catch (const platform::EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Assertion failure");
    }
}

TEST_F(HeightDataTest, AccessorsRejectEveryOutsidePoint)
{
    auto t = MakeTile(&source, 4, hstByte);
    t->AllocateSamples(hstByte);
    std::memset(t->ByteSamples.get(), 9, 16);
    EXPECT_EQ(t->ByteAt(3, 3), 9);
    // Each coordinate has to be checked by itself. (4, 0) would give index 4, which is inside the
    // 16-sample buffer but is really the first sample of row 1, so a check on the index alone
    // would accept it.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 4}, {INT32_MIN, 0}}) {
        try {
            t->ByteAt(x, y);
            ADD_FAILURE() << "ByteAt(" << x << ", " << y << ") accepted";
        } catch (const platform::EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), "Assertion failure");
        }
    }
    // An accessor of another type finds no row table.
    EXPECT_THROW(t->SmallIntAt(0, 0), platform::EAssertionFailed);
    EXPECT_THROW(t->SingleAt(0, 0), platform::EAssertionFailed);

    // With no concrete sample type, HeightAt has no accessor to choose and must fail rather than
    // return a height.
    auto native = MakeTile(&source, 4, hstNative);
    EXPECT_THROW(native->HeightAt(0, 0), platform::EAssertionFailed);
}

TEST_F(HeightDataTest, HeightAtUsesTheCommonScale)
{
    auto b = MakeTile(&source, 1, hstByte);
    b->AllocateSamples(hstByte);
    b->ByteSamples[0] = 0;
    EXPECT_EQ(b->HeightAt(0, 0), -16384.0f);
    b->ByteSamples[0] = 255;
    EXPECT_EQ(b->HeightAt(0, 0), 16256.0f);
    auto f = MakeTile(&source, 1, hstSingle);
    f->AllocateSamples(hstSingle);
    // Single samples are already on the common scale, so the fraction must come back unscaled and
    // unrounded.
    f->SingleSamples[0] = 0.25f;
    EXPECT_EQ(f->HeightAt(0, 0), 0.25f);
}

// A 3 x 3 small-integer tile with
//   row 0:   0  100  1000
//   row 1: 200  400  1200
//   row 2: 300  500  3000
class InterpolationTest : public HeightDataTest {
protected:
    void SetUp() override
    {
        tile = MakeTile(&source, 3, hstSmallInt);
        tile->AllocateSamples(hstSmallInt);
        const int16_t values[9] = {0, 100, 1000, 200, 400, 1200, 300, 500, 3000};
        // The buffer is row-major without gaps, so values[3] to values[5] become row 1.
        std::memcpy(tile->SmallIntSamples.get(), values, sizeof values);
        // No source fills this tile, so the state is set by hand.
        tile->State = htsReady;
    }
    TTilePtr tile;
};

TEST_F(InterpolationTest, IntegerPointsGiveTheSample)
{
    // Compared exactly, not with a tolerance: at an integer point both fractions are 0, so
    // neighbouring samples must add nothing.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(tile->InterpolatedHeightAt(static_cast<float>(x), static_cast<float>(y)), tile->HeightAt(x, y));
}

// Each half starts from the corner at its right angle and adds the differences along both edges.
// At (0.75, 0.25) that is 100 - 25 + 75 = 150. At (1.5, 0.25) the upper half gives 1000 - 450 + 50
// = 600, where the lower half would give 400 + 400 - 225 = 575.
TEST_F(InterpolationTest, PlaneOfTheHalfCellThatHoldsThePoint)
{
    // Above the diagonal (fx > fy): corners (1,0), (0,0), (1,1).
    EXPECT_FLOAT_EQ(tile->InterpolatedHeightAt(0.75f, 0.25f), 100 - 100 * 0.25f + 300 * 0.25f);
    // Below it: corners (0,1), (1,1), (0,0).
    EXPECT_FLOAT_EQ(tile->InterpolatedHeightAt(0.25f, 0.75f), 200 + 200 * 0.25f - 200 * 0.25f);
    // On the diagonal both planes agree.
    EXPECT_FLOAT_EQ(tile->InterpolatedHeightAt(0.5f, 0.5f), 200.0f);
    // In the second cell the far corner (2,1) differs a lot from the plane
    // that the wrong half would use.
    EXPECT_FLOAT_EQ(tile->InterpolatedHeightAt(1.5f, 0.25f), 1000 + (100 - 1000) * 0.5f + (1200 - 1000) * 0.25f);
}

TEST_F(InterpolationTest, LastColumnAndRowUseThemselvesTwice)
{
    // Column 2 has no neighbour to its right and stands in for it, so the result is the mean along
    // the edge: 1100 here, and 400 for the last row below. Reading column 3 instead would leave
    // the tile.
    EXPECT_FLOAT_EQ(tile->InterpolatedHeightAt(2.0f, 0.5f), (1000 + 1200) / 2.0f);
    EXPECT_FLOAT_EQ(tile->InterpolatedHeightAt(0.5f, 2.0f), (300 + 500) / 2.0f);
    EXPECT_EQ(tile->InterpolatedHeightAt(2.0f, 2.0f), 3000.0f);
}

TEST_F(InterpolationTest, EmptyTileIsZero)
{
    // The samples are still in the buffer, so the zero has to come from the state. From the
    // samples the point would be 1700, halfway between 400 and 3000.
    tile->State = htsEmpty;
    EXPECT_EQ(tile->InterpolatedHeightAt(1.5f, 1.5f), 0.0f);
}

TEST_F(HeightDataTest, NormalOfAFlatTileIsUpEverywhere)
{
    auto t = MakeTile(&source, 4, hstSmallInt);
    t->AllocateSamples(hstSmallInt);
    std::fill_n(t->SmallIntSamples.get(), 16, int16_t{500});
    // The axes are scaled differently on purpose: with no height differences, no scale may tilt
    // the normal or change its unit length.
    const scene::TAffineVector scale{64.0f, 64.0f, 3.2f};
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const scene::TAffineVector n = t->NormalAt(x, y, scale);
            EXPECT_EQ(n.x, 0.0f);
            EXPECT_EQ(n.y, 0.0f);
            EXPECT_EQ(n.z, 1.0f);
        }
}

TEST_F(HeightDataTest, NormalUsesOneSidedDifferencesAtTheBorders)
{
    // Height 3 * column: one-sided differences are 3, central ones 6.
    auto t = MakeTile(&source, 4, hstSmallInt);
    t->AllocateSamples(hstSmallInt);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            t->SmallIntRows[y][x] = static_cast<int16_t>(3 * x);
    // The y scale must have no effect, because the heights do not change from row to row.
    const scene::TAffineVector scale{2.0f, 5.0f, 0.5f};
    // `dx` is the height difference after scaling, and the expected normal is (dx, 0, 1) divided
    // by its length. Its x component is positive where the height grows with x.
    auto expectNormal = [&](int32_t x, float dx) {
        const scene::TAffineVector n = t->NormalAt(x, 1, scale);
        const float len = std::sqrt(dx * dx + 1.0f);
        EXPECT_FLOAT_EQ(n.x, dx / len) << "x = " << x;
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_FLOAT_EQ(n.z, 1.0f / len);
    };
    expectNormal(0, 3 * 2.0f * 0.5f);
    // The central difference spans two columns and is not halved: height 6 at column 2 less 0 at
    // column 0 gives dx = 6, against 3 at either border.
    expectNormal(1, 6 * 2.0f * 0.5f);
    expectNormal(3, 3 * 2.0f * 0.5f);
}

TEST_F(HeightDataTest, ReleaseAndInvalidate)
{
    auto t = MakeTile(&source, 2, hstByte);
    t->AddUse();
    t->AddUse();
    t->Release();
    EXPECT_EQ(t->UseCount, 1);
    EXPECT_EQ(source.released, 0);
    // The source is told when the count reaches 0, not at each release, so the first Release above
    // left its counter alone.
    t->Release();
    EXPECT_EQ(t->UseCount, 0);
    EXPECT_EQ(source.released, 1);
    // Releasing an unused tile keeps it at 0 and tells the source again.
    t->Release();
    EXPECT_EQ(t->UseCount, 0);
    EXPECT_EQ(source.released, 2);

    t->AddUse();
    // Invalidate also gives back one use. Here it was the last one, so the source is told just as
    // by Release.
    t->Invalidate();
    EXPECT_TRUE(t->Dirty);
    EXPECT_EQ(t->UseCount, 0);
    EXPECT_EQ(source.released, 3);
    t->AddUse();
    t->Invalidate(); // already dirty: nothing
    // The second Invalidate must not give back a use, or the one just added would be lost to its
    // holder.
    EXPECT_EQ(t->UseCount, 1);
    EXPECT_EQ(source.released, 3);
}

TEST_F(HeightDataTest, DestroyingAnAttachedTileFails)
{
    // Held by a plain pointer, because TTileDeleter would detach the tile and so hide the check
    // under test.
    auto* t = new THeightData(&source, 0, 0, 2, hstByte);
    bool destroyingCalled = false;
    t->OnDestroying = [&](THeightData*) { destroyingCalled = true; };
    try {
        // Destructors are noexcept unless declared otherwise, so this exception can be caught only
        // while the tile's destructor is declared to let it through.
        delete t;
        FAIL() << "attached tile destroyed silently";
    } catch (const platform::EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "You should *not* free a THeightData, use \"Release\" instead");
    }
    // The attachment check must come before the callback, so that a refused destruction is not
    // announced to the client.
    EXPECT_FALSE(destroyingCalled);
}

TEST_F(HeightDataTest, DestructorCallsOnDestroyingWithTheTile)
{
    auto* t = new THeightData(&source, 0, 0, 2, hstByte);
    t->AllocateSamples(hstByte);
    THeightData* seen = nullptr;
    t->OnDestroying = [&](THeightData* sender) { seen = sender; };
    t->Source = nullptr;
    delete t;
    // The tile is gone by now, so its address is compared and nothing is read from it.
    EXPECT_EQ(seen, t);
}

} // namespace
