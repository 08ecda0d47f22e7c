// The colour text reader: the separators, comments, percentages, nv and
// colour names it takes, the colours between entries, and the one line a
// bad file gets (its name and the line at fault).
#include "formats/ColourRamp.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using formats::TColourRamp;
using formats::TRampColour;

// One ramp text with the colour expected at one elevation. Lowest and Highest matter only where
// Text has percentages; the other cases pass 0 and 0.
struct TColourCase {
    const char* Name;
    const char* Text;
    double Lowest, Highest; // the map's range the percentages refer to
    double Value;
    TRampColour Expected;
};

class RampColours : public ::testing::TestWithParam<TColourCase> {};

TEST_P(RampColours, GivesTheInterpolatedColour)
{
    const TColourCase& c = GetParam();
    // Every case goes through Resolved, so the ones without percentages also check that a range of
    // 0 to 0 leaves plain elevations as they were read.
    const TColourRamp ramp = TColourRamp::Parse(c.Text, "ramp.txt").Resolved(c.Lowest, c.Highest);
    const TRampColour got = ramp.At(c.Value);
    // Compared channel by channel as int, so a failure names the channel and prints it as a plain
    // number.
    EXPECT_EQ(int(got.R), int(c.Expected.R));
    EXPECT_EQ(int(got.G), int(c.Expected.G));
    EXPECT_EQ(int(got.B), int(c.Expected.B));
    EXPECT_EQ(int(got.A), int(c.Expected.A));
}

// Worked cases: with a range of 1000 to 2000, 0% and 100% become those two heights, and 1250 lies
// a quarter of the way up, so 200 gives 50. In the mixed case 50% of -100 to 300 is 100, and 50
// lies halfway from the entry at 0. Where two entries share elevation 10, the later one decides
// the colour at exactly 10. An entry without alpha counts as 255. The names become gtest test
// names, hence unique and made of letters and underscores.
INSTANTIATE_TEST_SUITE_P(
    ColourRamp, RampColours,
    ::testing::Values(
        TColourCase{"halfway_between_two_entries", "0 0 0 0\n100 200 100 50\n", 0, 0, 50, {100, 50, 25, 255}},
        TColourCase{"at_an_entry", "0 0 0 0\n100 200 100 50\n300 10 20 30\n", 0, 0, 100, {200, 100, 50, 255}},
        TColourCase{"below_the_lowest_holds_its_colour", "10 1 2 3\n20 9 9 9\n", 0, 0, -1e6, {1, 2, 3, 255}},
        TColourCase{"above_the_highest_holds_its_colour", "10 1 2 3\n20 9 9 9\n", 0, 0, 1e6, {9, 9, 9, 255}},
        TColourCase{"entries_in_any_order", "100 200 200 200\n0 0 0 0\n", 0, 0, 25, {50, 50, 50, 255}},
        TColourCase{"tabs_commas_and_several_spaces", "0,\t0, 0,0\n  100 \t 100,,100   100\r\n", 0, 0, 50,
                    {50, 50, 50, 255}},
        TColourCase{"comments_and_blank_lines", "# a ramp\n\n0 0 0 0 # sea\n   \n100 100 100 100\n", 0, 0, 10,
                    {10, 10, 10, 255}},
        TColourCase{"alpha_is_interpolated_too", "0 0 0 0 0\n10 0 0 0 200\n", 0, 0, 5, {0, 0, 0, 100}},
        TColourCase{"percentages_of_the_map_range", "0% 0 0 0\n100% 200 200 200\n", 1000, 2000, 1250,
                    {50, 50, 50, 255}},
        TColourCase{"percentages_mixed_with_elevations", "50% 100 100 100\n0 0 0 0\n", -100, 300, 50,
                    {50, 50, 50, 255}},
        TColourCase{"a_step_of_two_entries_at_one_elevation", "0 0 0 0\n10 10 10 10\n10 200 200 200\n20 200 200 200\n",
                    0, 0, 10, {200, 200, 200, 255}},
        TColourCase{"colour_names", "0 black\n100 WHITE\n", 0, 0, 100, {255, 255, 255, 255}},
        TColourCase{"negative_and_exponent_elevations", "-1e3 0 0 0\n1e3 200 0 0\n", 0, 0, 0, {100, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ColourRamp, NoDataColourComesFromTheNvLine)
{
    const TColourRamp with = TColourRamp::Parse("NV 1 2 3 4\n0 0 0 0\n", "ramp.txt");
    // An ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(with.NoData());
    EXPECT_EQ(*with.NoData(), (TRampColour{1, 2, 3, 4}));
    // The nv line sets the no-data colour only and is not counted as an entry.
    EXPECT_EQ(with.Entries().size(), 1u);
    EXPECT_FALSE(TColourRamp::Parse("0 0 0 0\n", "ramp.txt").NoData());
}

struct TBadCase {
    const char* Name;
    const char* Text;
    const char* Message;
};

class BadRamps : public ::testing::TestWithParam<TBadCase> {};

TEST_P(BadRamps, AreRefusedNamingTheFileAndTheLine)
{
    try {
        // The file name holds a line break on purpose: the messages must show it as the two
        // characters \n, so that an error stays on one line.
        TColourRamp::Parse(GetParam().Text, "my\nramp.txt");
        FAIL() << "accepted";
    } catch (const platform::Exception& e) {
        // The whole text is compared, so any change of wording in the parser has to be repeated in
        // the table below.
        EXPECT_EQ(std::string(e.what()), GetParam().Message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ColourRamp, BadRamps,
    ::testing::Values(
        TBadCase{"not_a_number", "0 0 0 0\n# note\nhigh 1 2 3\n",
                 "my\\nramp.txt, line 3: 'high' is not an elevation, a percentage or nv"},
        TBadCase{"channel_out_of_range", "0 0 0 256\n", "my\\nramp.txt, line 1: '256' is not a channel from 0 to 255"},
        TBadCase{"negative_channel", "0 0 -1 0\n", "my\\nramp.txt, line 1: '-1' is not a channel from 0 to 255"},
        TBadCase{"fractional_channel", "0 0 0.5 0\n", "my\\nramp.txt, line 1: '0.5' is not a channel from 0 to 255"},
        TBadCase{"too_few_channels", "0 0 0 0\n5 1 2\n",
                 "my\\nramp.txt, line 2: expected an elevation and red, green, blue (and alpha) or a colour name"},
        TBadCase{"too_many_fields", "0 1 2 3 4 5\n",
                 "my\\nramp.txt, line 1: more than an elevation and four channels"},
        TBadCase{"unknown_colour_name", "0 chartreuse\n", "my\\nramp.txt, line 1: 'chartreuse' is not a colour name"},
        TBadCase{"infinite_elevation", "1e999 0 0 0\n",
                 "my\\nramp.txt, line 1: '1e999' is not an elevation, a percentage or nv"},
        TBadCase{"nan_elevation", "nan 0 0 0\n", "my\\nramp.txt, line 1: 'nan' is not an elevation, a percentage or nv"},
        TBadCase{"percent_sign_alone", "% 0 0 0\n", "my\\nramp.txt, line 1: '%' is not an elevation, a percentage or nv"},
        TBadCase{"control_characters_shown_escaped", "\x1b[2J 0 0 0\n",
                 "my\\nramp.txt, line 1: '\\x1b[2J' is not an elevation, a percentage or nv"},
        TBadCase{"only_comments", "# nothing\n\n", "my\\nramp.txt: no elevation with a colour"},
        TBadCase{"only_no_data", "nv 0 0 0 0\n", "my\\nramp.txt: no elevation with a colour"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ColourRamp, LoadReadsTheFileAndNamesItWhenMissing)
{
    // A writable array, because mkstemp replaces the X's in place with the name it created.
    char path[] = "/tmp/ramp-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Load opens the file.
    std::ofstream(path) << "0 0 0 0\n10 bogus\n";
    try {
        TColourRamp::Load(path);
        // ADD_FAILURE does not return as FAIL would, so the file is still removed further down.
        ADD_FAILURE() << "accepted";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), std::string(path) + ", line 2: 'bogus' is not a colour name");
    }
    std::ofstream(path) << "0 0 0 0\n10 100 100 100\n";
    EXPECT_EQ(TColourRamp::Load(path).At(5), (TRampColour{50, 50, 50, 255}));
    // Removed before the last check, which needs a path that no longer exists.
    std::remove(path);
    try {
        TColourRamp::Load(path);
        ADD_FAILURE() << "accepted a missing file";
    } catch (const platform::Exception& e) {
        // Tests only that the message starts with the path; the rest is printed on failure.
        EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << e.what();
    }
}

TEST(ColourRamp, BuiltInRampsByName)
{
    const auto grey = TColourRamp::BuiltIn("grey");
    ASSERT_TRUE(grey);
    // 200 is the middle of 100 to 300, and half of 255 is 127.5, which comes out as 128.
    EXPECT_EQ(grey->Resolved(100, 300).At(200), (TRampColour{128, 128, 128, 255}));
    const auto tint = TColourRamp::BuiltIn("Hypsometric");
    ASSERT_TRUE(tint);
    // With no percentages to resolve, At can be called on this ramp directly, as below.
    EXPECT_FALSE(tint->HasPercentages());
    // Blue below sea level, green just above it, white on the summits.
    const TRampColour sea = tint->At(-50), lowland = tint->At(10), summit = tint->At(6000);
    // Only the order of the channels is checked, so the exact tints may change without breaking
    // this.
    EXPECT_GT(sea.B, sea.G);
    EXPECT_GT(lowland.G, lowland.B);
    EXPECT_EQ(summit, (TRampColour{255, 255, 255, 255}));
    // An unknown name gives an empty result, not an exception.
    EXPECT_FALSE(TColourRamp::BuiltIn("rainbow"));
}

} // namespace
