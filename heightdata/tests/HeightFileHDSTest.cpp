// Height source for the user's files: 16-bit samples reach the tiles
// unchanged, rows turned round (local row y is the file's row H - 1 - y, so
// local y grows northwards), the map repeats with wrap (any size) and is bordered by flat
// ground at its lowest height without, no-data samples take the lowest valid
// height of their block (the same in every tile that holds them), and the
// texture spans a map that is not square.
#include "heightdata/HeightFileHDS.h"

#include <gtest/gtest.h>

#include <vector>

using namespace heightdata;
using heightdata::THeightFile;

namespace {

constexpr int16_t kNoData = THeightFile::cNoData;

// A W x H map whose samples use all 16 bits: distinct, of both signs.
int16_t Pattern(int x, int y)
{
    return static_cast<int16_t>(uint16_t(x * 7919 + y * 104729 + 12345));
}

std::unique_ptr<THeightFile> PatternFile(int w, int h)
{
    std::vector<int16_t> s(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s[std::size_t(y) * std::size_t(w) + std::size_t(x)] = Pattern(x, y);
    return THeightFile::FromSamples(w, h, std::move(s), false);
}

int16_t PatternLowest(int w, int h)
{
    int16_t lo = 32767;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            lo = std::min(lo, Pattern(x, y));
    return lo;
}

int Mod(int v, int n) { return ((v % n) + n) % n; }

// The file's row that local row y of a map of h rows holds.
int FileRow(int h, int y) { return h - 1 - y; }

TEST(HeightFileHDSTest, SixteenBitSamplesReachTheTilesUnchanged)
{
    THeightFileHDS source(PatternFile(100, 70), false);
    THeightData* t = source.RequestTile(32, 32, 33, hstSmallInt);
    ASSERT_EQ(t->State.load(), htsReady);
    ASSERT_EQ(t->SampleType, hstSmallInt);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            ASSERT_EQ(t->SmallIntAt(x, y), Pattern(32 + x, FileRow(70, 32 + y))) << x << ", " << y;
    // On the common height scale too (what the renderer's ground answers).
    EXPECT_EQ(t->HeightAt(5, 6), float(Pattern(37, FileRow(70, 38))));
    // The first local row of the map is the file's last (southern) one.
    EXPECT_EQ(source.RequestTile(0, 0, 33, hstSmallInt)->SmallIntAt(3, 0), Pattern(3, 69));
}

TEST(HeightFileHDSTest, WrapRepeatsAMapOfAnySize)
{
    const int w = 100, h = 70; // not powers of two
    THeightFileHDS source(PatternFile(w, h), true);
    struct {
        int x, y;
    } const origins[] = {{-32, -32}, {96, 64}, {-1000, 3200}, {192, -96}};
    for (const auto& o : origins) {
        THeightData* t = source.RequestTile(o.x, o.y, 33, hstSmallInt);
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 33; ++x)
                ASSERT_EQ(t->SmallIntAt(x, y), Pattern(Mod(o.x + x, w), FileRow(h, Mod(o.y + y, h))))
                    << "tile " << o.x << ", " << o.y << " sample " << x << ", " << y;
    }
}

TEST(HeightFileHDSTest, OutsideAnUnwrappedMapTheGroundIsFlatAtItsLowestHeight)
{
    const int w = 100, h = 70;
    THeightFileHDS source(PatternFile(w, h), false);
    const int16_t lowest = PatternLowest(w, h);
    EXPECT_EQ(source.Lowest(), lowest);
    // A tile over the map's right edge: map samples, then flat ground.
    THeightData* edge = source.RequestTile(96, 64, 33, hstSmallInt);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x) {
            const bool inside = 96 + x < w && 64 + y < h;
            ASSERT_EQ(edge->SmallIntAt(x, y), inside ? Pattern(96 + x, FileRow(h, 64 + y)) : lowest) << x << ", " << y;
        }
    // Far away on every side, and the height answered between samples.
    for (const auto& [ox, oy] : {std::pair{-64, 0}, {0, -64}, {5000, 5000}, {-33, -33}}) {
        THeightData* t = source.RequestTile(ox, oy, 33, hstSmallInt);
        ASSERT_EQ(t->State.load(), htsReady);
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 33; ++x)
                ASSERT_EQ(t->SmallIntAt(x, y), lowest);
    }
    EXPECT_EQ(source.HeightAtPoint(-500.5f, 20.25f, 33), float(lowest));
    EXPECT_EQ(source.HeightAtPoint(20.0f, 1e6f, 33), float(lowest));
}

TEST(HeightFileHDSTest, NoDataTakesTheLowestValidHeightOfItsBlock)
{
    // 130 x 70: blocks of 64 x 64 -> 3 x 2 blocks, from the file's first
    // row and column (at(x, y): file column x, row y).
    const int w = 130, h = 70;
    std::vector<int16_t> s(std::size_t(w) * h, 500);
    auto at = [&](int x, int y) -> int16_t& { return s[std::size_t(y) * w + std::size_t(x)]; };
    at(10, 10) = 120;      // lowest of block (0, 0)
    at(63, 6) = kNoData;   // a hole in block (0, 0), on a tile corner below (local row 63)
    at(64, 10) = kNoData;  // block (1, 0): lowest there is 80
    at(100, 20) = 80;
    for (int y = 64; y < 70; ++y) // block (2, 1) wholly without data
        for (int x = 128; x < 130; ++x)
            at(x, y) = kNoData;
    at(5, 66) = -7; // the lowest of the whole map
    THeightFileHDS source(THeightFile::FromSamples(w, h, s, true), false);
    EXPECT_EQ(source.Lowest(), -7);
    EXPECT_EQ(source.Highest(), 500);

    // (63, 63) is shared by four tiles; each fills it alike.
    for (const auto& [ox, oy] : {std::pair{32, 32}, {63, 32}, {32, 63}, {63, 63}}) {
        THeightData* t = source.RequestTile(ox, oy, 33, hstSmallInt);
        EXPECT_EQ(t->SmallIntAt(63 - ox, 63 - oy), 120) << "tile " << ox << ", " << oy;
    }
    EXPECT_EQ(source.RequestTile(64, 32, 33, hstSmallInt)->SmallIntAt(0, FileRow(h, 10) - 32), 80);
    // Block (2, 1): file rows 64 .. 69, local rows 5 .. 0.
    THeightData* corner = source.RequestTile(128, 0, 33, hstSmallInt);
    EXPECT_EQ(corner->SmallIntAt(0, 0), -7);
    EXPECT_EQ(corner->SmallIntAt(1, 5), -7);
    EXPECT_EQ(corner->SmallIntAt(0, 6), 500); // file row 63: block (2, 0)
}

TEST(HeightFileHDSTest, OtherSampleTypesAreConvertedFromTheSixteenBits)
{
    THeightFileHDS source(PatternFile(40, 40), false);
    THeightData* t = source.RequestTile(0, 0, 9, hstSingle);
    ASSERT_EQ(t->SampleType, hstSingle);
    EXPECT_EQ(t->SingleAt(3, 4), float(Pattern(3, FileRow(40, 4))));
}

TEST(HeightFileHDSTest, TextureSpansTheWholeMapAlsoWhenNotSquare)
{
    THeightFileHDS source(PatternFile(200, 50), true);
    THeightData* t = source.RequestTile(64, 32, 33, hstSmallInt);
    EXPECT_EQ(t->TexCoordMode, htcExplicit);
    // As the renderer reads them (one texture over the map's width W):
    // s = offset.s + x * scale.s / W, t = 1 + offset.t - y * scale.t / W for
    // the tile's sample (x, y). The picture's top (t = 1) lies on the file's
    // first row and row r at t = 1 - r / H: on the file's rows, not the
    // tile's.
    auto s = [&](int x) { return t->TexCoordOffset.s + x * t->TexCoordScale.s / 200.0; };
    auto v = [&](int y) { return 1.0 + t->TexCoordOffset.t - y * t->TexCoordScale.t / 200.0; };
    for (int x : {0, 17, 32})
        EXPECT_NEAR(s(x), (64.0 + x) / 200.0, 1e-6) << x;
    for (int y : {0, 9, 32}) // local rows 32 .. 64: file rows 17 .. -15 (wrapped)
        EXPECT_NEAR(v(y), 1.0 - FileRow(50, 32 + y) / 50.0, 1e-6) << y;
}

} // namespace
