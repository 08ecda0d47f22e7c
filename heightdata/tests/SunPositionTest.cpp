// The sun's position against values worked out by hand from the almanac:
// Julian days of the textbook examples; the declination at the 2026
// solstices and equinox and the equation of time at its yearly extremes;
// the elevation at local noon and midnight (90° less the latitude's
// distance from the declination, which an error in the hour angle hardly
// changes there) and at London's published sunrise and sunset; the shape
// of a day; the moment's text with its time zones and what it refuses.
#include "heightdata/SunPosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using heightdata::ParseSunTime;
using heightdata::SunPositionAt;
using heightdata::TSunMoment;

double MomentOf(const char* text)
{
    TSunMoment moment;
    std::string error;
    EXPECT_TRUE(ParseSunTime(text, moment, error)) << text << ": " << error;
    return moment.JulianDay;
}

// The smallest angle between two azimuths, degrees.
double AzimuthDifference(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::fmin(d, 360.0 - d);
}

TEST(SunPosition, JulianDaysOfKnownDates)
{
    struct {
        int Y, M, D, h, m;
        double s, Expected;
    } const cases[] = {
        {2000, 1, 1, 12, 0, 0, 2451545.0},   // the epoch J2000
        {1999, 1, 1, 0, 0, 0, 2451179.5},
        {1987, 6, 19, 12, 0, 0, 2446966.0},  // textbook example
        {1957, 10, 4, 19, 26, 24, 2436116.31}, // textbook example: 1957 October 4.81
        {1900, 3, 1, 0, 0, 0, 2415079.5},    // the day after 28 February of a year that is not leap
    };
    for (const auto& c : cases)
        EXPECT_NEAR(heightdata::JulianDay(c.Y, c.M, c.D, c.h, c.m, c.s), c.Expected, 1e-6) << c.Y << "-" << c.M;
}

TEST(SunPosition, DeclinationAndEquationOfTimeOf2026)
{
    struct {
        const char* Moment;
        double Declination, DeclinationTolerance;
        double EquationOfTime, EquationTolerance; // minutes; tolerance < 0: not checked
    } const cases[] = {
        {"2026-03-20T14:46Z", 0.0, 0.03, -7.5, 0.3},     // March equinox
        {"2026-06-21T08:24Z", 23.437, 0.02, -1.7, 0.3},  // June solstice: the obliquity
        {"2026-12-21T20:50Z", -23.437, 0.02, 1.6, 0.4},  // December solstice
        {"2026-02-11T12:00Z", -14.0, 0.5, -14.22, 0.15}, // the equation of time's least
        {"2026-11-03T12:00Z", -15.2, 0.5, 16.43, 0.15},  // and its greatest
    };
    for (const auto& c : cases) {
        const heightdata::TSunPosition sun = SunPositionAt(MomentOf(c.Moment), 0, 0);
        EXPECT_NEAR(sun.Declination, c.Declination, c.DeclinationTolerance) << c.Moment;
        EXPECT_NEAR(sun.EquationOfTime, c.EquationOfTime, c.EquationTolerance) << c.Moment;
    }
}

struct TPlaceCase {
    const char* Name;
    const char* Moment;
    double Latitude, Longitude;
    double Elevation, TrueElevation, Azimuth, AzimuthTolerance;
    // Degrees: 0.1, or what a published time rounded to the minute allows.
    double ElevationTolerance = 0.1;
};

class SunAtPlaces : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(SunAtPlaces, StandsWhereTheAlmanacSays)
{
    const TPlaceCase& c = GetParam();
    const heightdata::TSunPosition sun = SunPositionAt(MomentOf(c.Moment), c.Latitude, c.Longitude);
    EXPECT_NEAR(sun.TrueElevation, c.TrueElevation, c.ElevationTolerance);
    EXPECT_NEAR(sun.Elevation, c.Elevation, c.ElevationTolerance);
    EXPECT_LE(AzimuthDifference(sun.Azimuth, c.Azimuth), c.AzimuthTolerance) << sun.Azimuth;
}

// Noon elevation 90 - |latitude - declination| plus the refraction there
// (0.009° at 62°, 0.003° at 80°, 0.014° at 50°); midnight sun at 70° N:
// 70 + 23.44 - 90 = 3.44° geometric, 0.21° of refraction; London's sunrise
// and sunset on the solstice (04:43 and 21:21 BST): the sun's centre 0.833°
// below the horizon, lifted 0.40° by refraction (the sun climbs 0.13° a
// minute there, so the rounded times allow 0.2°).
INSTANTIATE_TEST_SUITE_P(
    SunPosition, SunAtPlaces,
    ::testing::Values(TPlaceCase{"greenwich_summer_noon", "2026-06-21T12:02Z", 51.48, 0, 61.97, 61.96, 180, 0.5},
                      TPlaceCase{"sydney_summer_noon_local_time", "2026-12-22T12:53+11:00", -33.87, 151.21, 79.57,
                                 79.57, 0, 2.5},
                      TPlaceCase{"midnight_sun_at_70_north", "2026-06-21T00:02Z", 70, 0, 3.65, 3.44, 0, 0.5},
                      TPlaceCase{"equinox_noon_at_40_north", "2026-03-20T14:46+0000", 40, -39.6, 50.01, 50.0, 180,
                                 0.5},
                      TPlaceCase{"london_solstice_sunrise", "2026-06-21T04:43+01:00", 51.51, -0.13, -0.43, -0.83,
                                 49.5, 1.0, 0.2},
                      TPlaceCase{"london_solstice_sunset", "2026-06-21T21:21+01", 51.51, -0.13, -0.43, -0.83, 310.5,
                                 1.0, 0.2}),
    [](const auto& info) { return std::string(info.param.Name); });

// Over a day at the equator on the equinox: the sun rises in the east,
// climbs to nearly the zenith at the local solar noon the equation of time
// gives, stands in the west as much later as it rose earlier, and the
// centre is 0.833° below the horizon 6 h 3.3 min either side of noon.
TEST(SunPosition, ADayAtTheEquator)
{
    const double midnight = MomentOf("2026-03-20T00:00Z");
    const double noon = midnight + (720.0 - SunPositionAt(midnight + 0.5, 0, 0).EquationOfTime) / 1440.0;
    const double halfDay = (90.833 / 15.0) / 24.0;
    const auto atNoon = SunPositionAt(noon, 0, 0);
    const auto rising = SunPositionAt(noon - halfDay, 0, 0);
    const auto setting = SunPositionAt(noon + halfDay, 0, 0);
    EXPECT_GT(atNoon.Elevation, 89.5);
    EXPECT_NEAR(rising.TrueElevation, -0.833, 0.05);
    EXPECT_NEAR(setting.TrueElevation, -0.833, 0.05);
    EXPECT_NEAR(rising.Azimuth, 90.0, 0.5);
    EXPECT_NEAR(setting.Azimuth, 270.0, 0.5);
    double previous = -90;
    for (int minute = -360; minute <= 0; minute += 30) {
        const double elevation = SunPositionAt(noon + minute / 1440.0, 0, 0).Elevation;
        EXPECT_GT(elevation, previous) << minute;
        previous = elevation;
        const double mirrored = SunPositionAt(noon - minute / 1440.0, 0, 0).Elevation;
        EXPECT_NEAR(elevation, mirrored, 0.05) << minute;
    }
    EXPECT_LT(SunPositionAt(noon + 0.5, 0, 0).Elevation, -85.0); // midnight
}

TEST(SunPosition, RefractionOfTheSolarCalculator)
{
    EXPECT_EQ(heightdata::AtmosphericRefraction(86), 0.0);
    EXPECT_NEAR(heightdata::AtmosphericRefraction(45), (58.1 - 0.07 + 0.000086) / 3600, 1e-9);
    EXPECT_NEAR(heightdata::AtmosphericRefraction(0), 1735.0 / 3600, 1e-9);
    EXPECT_NEAR(heightdata::AtmosphericRefraction(-0.833), 0.397, 0.001);
}

TEST(SunPosition, MomentTextWithItsTimeZone)
{
    struct {
        const char* Text;
        double JulianDay;
        int Offset;
    } const good[] = {
        {"2026-06-21T09:00+02:00", heightdata::JulianDay(2026, 6, 21, 7, 0, 0), 120},
        {"2026-06-21T09:00+0200", heightdata::JulianDay(2026, 6, 21, 7, 0, 0), 120},
        {"2026-06-21T09:00+02", heightdata::JulianDay(2026, 6, 21, 7, 0, 0), 120},
        {"2026-06-21T01:30-05:30", heightdata::JulianDay(2026, 6, 21, 7, 0, 0), -330},
        {"2026-06-21T07:00:30Z", heightdata::JulianDay(2026, 6, 21, 7, 0, 30), 0},
        {"2026-06-21T07:00:30.5z", heightdata::JulianDay(2026, 6, 21, 7, 0, 30.5), 0},
        {"2024-02-29T23:59:59+14:00", heightdata::JulianDay(2024, 2, 29, 9, 59, 59), 840},
        {"2026-01-01T00:30+01:00", heightdata::JulianDay(2025, 12, 31, 23, 30, 0), 60},
    };
    for (const auto& g : good) {
        TSunMoment moment;
        std::string error;
        ASSERT_TRUE(ParseSunTime(g.Text, moment, error)) << g.Text << ": " << error;
        EXPECT_NEAR(moment.JulianDay, g.JulianDay, 1e-8) << g.Text;
        EXPECT_EQ(moment.OffsetMinutes, g.Offset) << g.Text;
    }
    struct {
        const char* Text;
        const char* Error;
    } const bad[] = {
        {"2026-06-21T09:00", "the time zone is missing (Z or an offset such as +02:00)"},
        {"2026-06-21 09:00Z", "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone"},
        {"2026-6-21T09:00Z", "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone"},
        {"", "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone"},
        {"2026-06-21T09:00:Z", "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone"},
        {"2026-06-21T09:00:00.Z", "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone"},
        {"2026-06-21T09:00+2", "a time zone is Z, +HH:MM, +HHMM or +HH"},
        {"2026-06-21T09:00+02:0", "a time zone is Z, +HH:MM, +HHMM or +HH"},
        {"2026-06-21T09:00+15:00", "a time zone's offset is at most 14 hours"},
        {"2026-06-21T09:00+01:60", "a time zone's offset is at most 14 hours"},
        {"2026-06-21T09:00Zulu", "text after the time zone"},
        {"2026-06-21T09:00+02:00 ", "text after the time zone"},
        {"2025-02-29T09:00Z", "no such day"},
        {"2026-13-01T09:00Z", "no such day"},
        {"2026-04-31T09:00Z", "no such day"},
        {"2026-06-00T09:00Z", "no such day"},
        {"2026-06-21T24:00Z", "no such time of day"},
        {"2026-06-21T09:60Z", "no such time of day"},
        {"2026-06-21T09:00:61Z", "no such time of day"},
        {"1899-12-31T09:00Z", "the year is from 1900 to 2100"},
        {"2101-01-01T09:00Z", "the year is from 1900 to 2100"},
    };
    for (const auto& b : bad) {
        TSunMoment moment;
        std::string error;
        EXPECT_FALSE(ParseSunTime(b.Text, moment, error)) << b.Text;
        EXPECT_EQ(error, b.Error) << b.Text;
    }
}

} // namespace
