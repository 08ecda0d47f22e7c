// The heads-up display's text and scale bar: the lines it shows for a
// readout (metres and kilometres, the clock of a day in UTC), every
// character of them in the pixel font, and the scale bar's round lengths.
#include <gtest/gtest.h>

#include <cstring>

#include "hud/HeadUpDisplay.h"
#include "scene/PixelFont.h"

namespace {

TEST(HeadUpDisplayTest, TheLinesSayTheReadoutInTheFontsCharacters)
{
    struct Case {
        hud::THudReadout readout;
        const char* lines[hud::cHudLines];
    };
    // Each value is picked to show its rounding: 1234.4 gives 1234, 25.6 gives 26, 4.84 gives 4.8,
    // and 999.4 stays in metres as 999.
    hud::THudReadout flying;
    flying.ElevationMetres = 1234.4;
    flying.HeightMetres = 25.6;
    flying.SpeedKmh = 4.84;
    flying.DistanceMetres = 999.4;
    // Copied from the readout above, so only the distance's switch to kilometres (3254 m as 3.25)
    // and the added clock line differ.
    hud::THudReadout following = flying;
    following.DistanceMetres = 3254;
    following.HasClock = true;
    following.ClockSeconds = 1717236000 + 15 * 60 + 7; // 2024-06-01T10:15:07Z
    hud::THudReadout belowSea;
    belowSea.ElevationMetres = -28;
    belowSea.HasClock = true;
    // A negative count must wrap into the day before: -1 + 86400 = 86399 seconds, which is
    // 23:59:59.
    belowSea.ClockSeconds = -1; // 1969-12-31T23:59:59Z
    const Case cases[] = {
        {flying, {"ELEV 1234 M", "AGL 26 M", "SPEED 4.8 KM/H", "DIST 999 M"}},
        {following, {"ELEV 1234 M", "AGL 26 M", "SPEED 4.8 KM/H", "DIST 3.25 KM", "TIME 10:15:07"}},
        {belowSea, {"ELEV -28 M", "AGL 0 M", "SPEED 0.0 KM/H", "DIST 0 M", "TIME 23:59:59"}},
    };
    for (const Case& c : cases) {
        char lines[hud::cHudLines][hud::cHudLineChars];
        const std::size_t n = hud::FormatHudLines(c.readout, lines);
        // Entries a case leaves out are null, so the first null ends the expected lines; a case
        // without a clock has four.
        std::size_t expected = 0;
        while (expected < hud::cHudLines && c.lines[expected])
            ++expected;
        // Stops the test on a mismatch, since the loop below indexes both arrays up to n.
        ASSERT_EQ(n, expected);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_STREQ(lines[i], c.lines[i]);
            for (const char* ch = lines[i]; *ch; ++ch)
                EXPECT_NE(scene::GlyphRows(*ch), nullptr) << "no glyph for '" << *ch << "'";
        }
    }
}

TEST(HeadUpDisplayTest, TheScaleBarIsARoundLengthThatFits)
{
    struct Case {
        double metresPerPixel, maxPixels, metres;
    };
    // The limit is the product of the first two numbers, and the bar is the largest 1, 2 or 5
    // times a power of ten within it: 30 x 150 = 4500 gives 2000, 30 x 170 = 5100 gives 5000. A
    // scale of zero or less gives 0.
    for (const Case& c : {Case{1.0, 150, 100}, Case{1.0, 99, 50}, Case{0.1, 150, 10}, Case{30, 150, 2000},
                          Case{30, 170, 5000}, Case{0, 150, 0}, Case{-1, 150, 0}}) {
        SCOPED_TRACE(c.metresPerPixel);
        EXPECT_DOUBLE_EQ(hud::ScaleBarMetres(c.metresPerPixel, c.maxPixels), c.metres);
    }
}

} // namespace
