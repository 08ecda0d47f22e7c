// The built-in resources: every picture's size, format and key pixels, the
// preset table's exact bytes, and lookups by name and type.
#include "platform/Exception.h"
#include "formats/IniFile.h"
#include "formats/JpegDecoder.h"
#include "formats/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace formats;
using namespace platform;

namespace {

// Loads the built-in resources by name and type and checks them against fixed expectations. Raw
// bytes come from FindResourceData, decoded pictures from the two Load functions, and the pixel
// tests then scan whole bitmaps for properties that a replaced picture could easily lose. Sizes,
// formats and the preset text are written out here, so changing a resource means changing its
// expectations too. Failed lookups go through ErrorOf, which turns the exception into text that
// can be compared.
std::string ErrorOf(void (*action)())
{
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no error";
}

// Matches pure magenta exactly, red 255, green 0, blue 255; a shade one step away is not the key.
bool IsKey(const TBitmap& b, int x, int y) { return b.PixelColor(x, y) == TPaletteEntry{255, 0, 255, 0}; }

} // namespace

TEST(Resources, JpegPicturesHaveTheirSizesAndFormats)
{
    struct Expected {
        const char* name;
        int width, height;
        bool progressive;
    };
    const Expected pictures[] = {
        {"SNOW512", 512, 512, true}, {"MARTE", 512, 512, true},    {"TERMAR", 512, 512, true},
        {"BACK01", 820, 249, false}, {"FUNMARTE2", 820, 250, true},
    };
    for (const Expected& e : pictures) {
        SCOPED_TRACE(e.name);
        const std::span<const uint8_t> data = FindResourceData(e.name, "JPEG");
        // Whether a JPEG is progressive is read from the raw data's header, while size and pixel
        // format are checked on the decoded picture.
        const TJpegInfo info = ReadJpegInfo(data.data(), data.size());
        EXPECT_EQ(info.Progressive, e.progressive);
        EXPECT_EQ(info.Components, 3);
        const TPicture picture = LoadJpegResource(e.name);
        EXPECT_EQ(picture.Width(), e.width);
        EXPECT_EQ(picture.Height(), e.height);
        EXPECT_EQ(picture.Kind(), TGraphicKind::gkJpeg);
        EXPECT_EQ(picture.Bitmap()->PixelFormat(), TPixelFormat::pf24bit);
    }
}

TEST(Resources, HeightMapIsAGreySeamlessTile)
{
    // 40 + 1024 + 256 * 256 = 66600: the resource is a packed DIB, with info header and palette
    // but no 14-byte file header.
    EXPECT_EQ(FindResourceData("TERRAIN", "BITMAP").size(), 66600u);
    const TPicture picture = LoadBitmapResource("TERRAIN");
    const TBitmap& map = *picture.Bitmap();
    ASSERT_EQ(map.Width(), 256);
    ASSERT_EQ(map.Height(), 256);
    ASSERT_EQ(map.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(map.Palette(), GreyPalette());
    // Treats the pixels as one block of 65536 bytes, which works because rows of 256 bytes need no
    // padding. Row order does not matter for the extremes.
    const uint8_t* first = map.Bits();
    const auto [lo, hi] = std::minmax_element(first, first + 256 * 256);
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 255);

    // Across the wrap-around edges the height changes no more than it does
    // between neighbours inside the map.
    auto at = [&](int x, int y) { return int(map.ScanLine(y & 255)[x & 255]); };
    double inside = 0, across = 0;
    int steepestAcross = 0, steepestInside = 0;
    // Each step compares one pair across the left-right seam and one across the top-bottom seam,
    // then two pairs in the middle of the map, so both sums cover 512 pairs.
    for (int i = 0; i < 256; ++i) {
        const int a = std::abs(at(255, i) - at(0, i)), b = std::abs(at(i, 255) - at(i, 0));
        across += a + b;
        steepestAcross = std::max({steepestAcross, a, b});
        const int c = std::abs(at(127, i) - at(128, i)), d = std::abs(at(i, 127) - at(i, 128));
        inside += c + d;
    }
    // x stops at 254 so that the wrap-around pair stays out of the inside maximum.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 255; ++x)
            steepestInside = std::max(steepestInside, std::abs(at(x, y) - at(x + 1, y)));
    // Allows twice the inner change plus 256, which is half a grey level for each of the 512
    // pairs.
    EXPECT_LT(across, 2 * inside + 256);
    EXPECT_LE(steepestAcross, steepestInside);

    // No crease: a crest one sample wide (a height far above the mean of its
    // eight neighbours) catches the low sun of the painted textures on one
    // side only and shows as a bright line along the ridge.
    double sharpest = 0;
    // at() wraps its coordinates with & 255, so the neighbours of edge samples come from the
    // opposite side: x = -1 reads column 255.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            int around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    around += (dx != 0 || dy != 0) ? at(x + dx, y + dy) : 0;
            // Dividing by 8.0 keeps the fraction. A height of 100 whose neighbours sum to 776
            // stands 100 - 97 = 3 above them, which is just allowed; pits give negative values and
            // are ignored.
            sharpest = std::max(sharpest, at(x, y) - around / 8.0);
        }
    EXPECT_LE(sharpest, 3.0);
}

TEST(Resources, CockpitPanelsAreHalfKeyColourWithHardEdges)
{
    for (const char* name : {"PAN3", "PAN5", "PAN6"}) {
        SCOPED_TRACE(name);
        // 40 + 740 * 3 * 480 = 1065640; rows of 2220 bytes are already a multiple of 4 and need no
        // padding.
        EXPECT_EQ(FindResourceData(name, "BITMAP").size(), 1065640u);
        const TPicture picture = LoadBitmapResource(name);
        const TBitmap& panel = *picture.Bitmap();
        ASSERT_EQ(panel.Width(), 740);
        ASSERT_EQ(panel.Height(), 480);
        ASSERT_EQ(panel.PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_TRUE(IsKey(panel, 0, 0)) << "top-left";
        EXPECT_TRUE(IsKey(panel, 0, 479)) << "bottom-left";
        int keyed = 0, nearKey = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 740; ++x) {
                const TPaletteEntry c = panel.PixelColor(x, y);
                // The exact key is tested first, so the second branch sees just the other
                // magenta-like pixels. A colour such as 200, 60, 200 counts there, and a single
                // one fails the test.
                if (IsKey(panel, x, y))
                    ++keyed;
                else if (c.peRed > 160 && c.peBlue > 160 && c.peGreen < 100)
                    ++nearKey; // a blend of the key into the panel
            }
        // Of 355200 pixels, more than 142080 and fewer than 213120 must be key colour.
        const double share = keyed / (740.0 * 480.0);
        EXPECT_GT(share, 0.4);
        EXPECT_LT(share, 0.6);
        EXPECT_EQ(nearKey, 0);
    }
}

TEST(Resources, PresetTableHasExactlyItsBytes)
{
    const std::string expected =
        "\r\n[tecla1]\r\nterreno=terrain.bmp\r\ntextura=snow512.jpg\r\nvisor=pan3.bmp\r\nfundo=back01.jpg\r\n"
        "corFundo=$00F4F4F4\r\nfrustrum=50\r\nfogHabilitado=0\r\n"
        "\r\n[tecla2]\r\nterreno=terrain.bmp\r\ntextura=marte.jpg\r\nvisor=pan5.bmp\r\nfundo=funmarte2.jpg\r\n"
        "corFundo=$00C0D4F7\r\nfrustrum=40\r\nfogHabilitado=0\r\n"
        "\r\n[tecla3]\r\nterreno=terrain.bmp\r\ntextura=termar.jpg\r\nvisor=pan6.bmp\r\nfundo=\r\n"
        "corFundo=$00997A4D\r\nfrustrum=10\r\nfogHabilitado=1";
    // Guards the literal above against accidental edits. The same length is expected again in the
    // lookup test, so both change together with the table.
    ASSERT_EQ(expected.size(), 402u);
    const std::span<const uint8_t> table = FindResourceData("config", "TEXT");
    EXPECT_EQ(std::string(table.begin(), table.end()), expected);

    const TIniFile ini = TIniFile::FromText(expected);
    EXPECT_TRUE(ini.SectionExists("TECLA3"));
    EXPECT_FALSE(ini.SectionExists("tecla4"));
    // The key is present with an empty value, so the default must not be returned.
    EXPECT_EQ(ini.ReadString("tecla3", "fundo", "default"), "");
    EXPECT_EQ(ini.ReadInteger("tecla2", "corfundo", 0), 0x00C0D4F7);
    // The stored 10 differs from the default of 50, so this shows the value was really read.
    EXPECT_EQ(ini.ReadFloat("tecla3", "frustrum", 50), 10.0);
}

TEST(Resources, LookupIgnoresCaseButNotType)
{
    EXPECT_EQ(LoadJpegResource("snow512").Width(), 512);
    EXPECT_EQ(LoadBitmapResource("Pan5").Width(), 740);
    // The type name ignores case as well, here text for TEXT.
    EXPECT_EQ(FindResourceData("Config", "text").size(), 402u);

    // The message repeats the name as the caller wrote it. The lambdas capture nothing, which lets
    // them convert to the plain function pointer that ErrorOf takes.
    EXPECT_EQ(ErrorOf([] { LoadJpegResource("nothere"); }), "Resource nothere not found");
    // This name exists as a JPEG, so finding it here would mean the type was ignored; the next
    // line tests the reverse with a bitmap.
    EXPECT_EQ(ErrorOf([] { LoadBitmapResource("snow512"); }), "Resource snow512 not found");
    EXPECT_EQ(ErrorOf([] { LoadJpegResource("TERRAIN"); }), "Resource TERRAIN not found");
    // An empty name leaves two spaces in a row in the message.
    EXPECT_EQ(ErrorOf([] { LoadJpegResource(""); }), "Resource  not found");
}
