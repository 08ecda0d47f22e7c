// TBitmap layout, TPicture's change notification and stretch-drawing into
// grey and 24-bit bitmaps.
#include "formats/Bitmap.h"
#include "platform/Exception.h"
#include "formats/Picture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace formats;
using namespace platform;

namespace {

// Checks pixel layout, change notification and nearest-pixel stretching on tiny bitmaps whose
// results can be worked out by hand. Rgb24 builds a bitmap from colours listed row by row, top row
// first, and PictureOf wraps it for the drawing calls. The list must hold at least w * h colours,
// because the iterator is not checked against its end.
TBitmap Rgb24(int w, int h, std::initializer_list<TPaletteEntry> pixels)
{
    TBitmap b(w, h, TPixelFormat::pf24bit);
    auto it = pixels.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++it) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = it->peBlue;
            p[1] = it->peGreen;
            p[2] = it->peRed;
        }
    return b;
}

TPicture PictureOf(TBitmap b)
{
    TPicture p;
    p.SetGraphic(std::move(b));
    return p;
}

} // namespace

TEST(Bitmap, RowsAreUnpaddedTopFirstAndBgr)
{
    TBitmap b = Rgb24(3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}});
    // Three pixels of 3 bytes make 9; rows padded to 4-byte boundaries would give 12.
    EXPECT_EQ(b.RowStride(), 9u);
    EXPECT_EQ(b.ScanLine(1), b.Bits() + 9);
    EXPECT_EQ(b.ScanLine(0)[0], 3); // blue of the top-left pixel
    EXPECT_EQ(b.PixelColor(2, 1), (TPaletteEntry{16, 17, 18, 0}));
    EXPECT_THROW(b.ScanLine(2), EAssertionFailed);
    b.SetSize(5, 1);
    // The new row needs 15 bytes, fewer than the 18 held before. Black here shows that the old
    // bytes at offset 12, from colour {13, 14, 15}, do not show through.
    EXPECT_EQ(b.PixelColor(4, 0), (TPaletteEntry{0, 0, 0, 0}));
}

TEST(Picture, OnChangeFiresOnEveryAssignmentAndCanBeDetached)
{
    TPicture picture;
    int changes = 0;
    picture.SetOnChange([&] { ++changes; });
    const TPicture source = PictureOf(Rgb24(1, 1, {{9, 9, 9}}));
    picture.Assign(source);
    picture.Assign(source); // same graphic again: still a change
    picture = source;
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(picture.Bitmap(), source.Bitmap()) << "assignment shares the decoded pixels";

    {
        // Detaches the handler for this scope only, so Clear empties the picture without being
        // counted.
        TPictureChangeDetach detach(picture);
        picture.Clear();
    }
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(picture.Width(), 0);

    // Unwinding destroys the detach object before the handler runs, which must restore the
    // callback; the count of 4 below depends on it.
    try {
        TPictureChangeDetach detach(picture);
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error&) {
    }
    picture.SetGraphic(Rgb24(1, 1, {{1, 1, 1}}), TGraphicKind::gkJpeg);
    EXPECT_EQ(changes, 4) << "handler re-attached after an exception";
    EXPECT_TRUE(picture.IsCompressed());

    TPicture copy(picture);
    EXPECT_FALSE(copy.OnChange()) << "a copy has no handler of its own";
    EXPECT_EQ(copy.Kind(), TGraphicKind::gkJpeg);
}

TEST(StretchDraw, GreyRasterTakesTheNearestGrey)
{
    // The expected greys are the rounded channel means, which minimise the squared colour
    // distance: 255 / 3 = 85, 510 / 3 = 170, 61 / 3 = 20 and 1 / 3 = 0. A brightness-weighted grey
    // would give other values.
    const TPicture colours = PictureOf(Rgb24(4, 1, {{255, 0, 0}, {255, 255, 0}, {10, 20, 31}, {0, 0, 1}}));
    const TBitmap grey = StretchToGrey(colours, 4);
    ASSERT_EQ(grey.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(grey.Palette(), GreyPalette());
    const uint8_t* top = grey.ScanLine(0);
    EXPECT_EQ(top[0], 85);
    EXPECT_EQ(top[1], 170);
    EXPECT_EQ(top[2], 20);
    EXPECT_EQ(top[3], 0);
    // A one-row picture is stretched down the whole square.
    EXPECT_EQ(grey.ScanLine(3)[1], 170);
}

TEST(StretchDraw, IdentityGreyPictureIsCopiedUnchanged)
{
    TBitmap source(8, 8, TPixelFormat::pf8bit);
    source.SetPalette(GreyPalette());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            source.ScanLine(y)[x] = uint8_t(y * 32 + x * 3);
    const TBitmap raster = StretchToGrey(PictureOf(source), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(raster.ScanLine(y)[x], source.ScanLine(y)[x]);
}

TEST(StretchDraw, NearestPixelSampling)
{
    TBitmap source(4, 2, TPixelFormat::pf8bit);
    source.SetPalette(GreyPalette());
    const uint8_t values[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            source.ScanLine(y)[x] = values[y][x];
    const TPicture picture = PictureOf(source);

    // Shrinking 4 columns to 2 takes the pixel nearest each centre (1 and 3);
    // stretching 2 rows to 4 repeats each row twice.
    const TBitmap grey = StretchToGrey(picture, 2);
    EXPECT_EQ(grey.ScanLine(0)[0], 20);
    EXPECT_EQ(grey.ScanLine(0)[1], 40);
    EXPECT_EQ(grey.ScanLine(1)[0], 60);
    // The expected rows follow (y + 0.5) * 2 / 4 rounded down, giving 0, 0, 1, 1: row 1 still
    // reads 30 from the first source row, row 2 reads 70 from the second.
    const TBitmap tall = StretchToGrey(picture, 4);
    EXPECT_EQ(tall.ScanLine(1)[2], 30);
    EXPECT_EQ(tall.ScanLine(2)[2], 70);
}

TEST(StretchDraw, IntoAnotherPaletteAndInto24Bit)
{
    TBitmap dest(2, 1, TPixelFormat::pf8bit);
    TPalette palette{}; // all black except two entries
    palette[5] = {200, 0, 0, 0};
    palette[9] = {0, 0, 200, 0};
    dest.SetPalette(palette);
    // {250, 10, 10} is nearest to entry 5, at squared distance 2500 + 100 + 100 = 2700 against
    // 62700 for black. The black pixel matches every unset entry equally well, hence index 0.
    StretchDraw(dest, 0, 0, 2, 1, PictureOf(Rgb24(2, 1, {{250, 10, 10}, {0, 0, 0}})));
    EXPECT_EQ(dest.ScanLine(0)[0], 5);
    EXPECT_EQ(dest.ScanLine(0)[1], 0) << "ties go to the lowest index";

    TBitmap indexed(5, 1, TPixelFormat::pf8bit);
    indexed.Palette()[3] = {1, 2, 3, 0};
    indexed.ScanLine(0)[4] = 3;
    // Column 7 samples 7.5 * 5 / 8 = 4.7, so source pixel 4, the coloured one; column 5 samples
    // 3.4, so pixel 3, still at index 0.
    const TBitmap wide = StretchTo24Bit(PictureOf(indexed), 8, 2);
    EXPECT_EQ(wide.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(wide.PixelColor(7, 1), (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(wide.PixelColor(5, 0), (TPaletteEntry{0, 0, 0, 0}));
}

TEST(StretchDraw, ClipsToTheDestinationAndIgnoresEmptyPictures)
{
    TBitmap dest(2, 2, TPixelFormat::pf32bit);
    // The last four numbers are edges, not a size: the target runs from -2 to 2, making 4 x 4
    // pixels of which only the lower right quarter lands in the bitmap. That quarter comes from
    // source pixel (1, 1), colour 4.
    StretchDraw(dest, -2, -2, 2, 2, PictureOf(Rgb24(2, 2, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}})));
    EXPECT_EQ(dest.PixelColor(0, 0), (TPaletteEntry{4, 4, 4, 0}));
    // Drawing fills the fourth byte of a 32-bit pixel with 255, though PixelColor reports 0 in its
    // last field.
    EXPECT_EQ(dest.ScanLine(0)[3], 255);
    // An empty picture must leave the destination as it was, so the earlier colour 4 is still
    // expected.
    StretchDraw(dest, 0, 0, 2, 2, TPicture());
    EXPECT_EQ(dest.PixelColor(1, 1), (TPaletteEntry{4, 4, 4, 0}));
    EXPECT_TRUE(StretchToGrey(TPicture(), 4).ScanLine(3)[3] == 0);
}
