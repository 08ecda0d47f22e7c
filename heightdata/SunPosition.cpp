// The solar position step by step, each quantity in the order and with the
// coefficients of the standard solar calculator (angles in degrees unless a
// name says radians), and the reader of the moment's ISO 8601 text.
#include "heightdata/SunPosition.h"

#include <cmath>
#include <cstdlib>

namespace heightdata {

namespace {

constexpr double cPi = 3.14159265358979323846;
double Rad(double degrees) { return degrees * cPi / 180.0; }
double Deg(double radians) { return radians * 180.0 / cPi; }
// Rounding down with floor, not towards zero, brings negative values into range too: Wrap(-30,
// 360) is -30 + 360 = 330.
double Wrap(double value, double period) { return value - period * std::floor(value / period); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as the end of the year before, so a leap day is the last day of
    // its year and shifts no later month.
    y -= m <= 2;
    // Integer division truncates towards zero, so a negative year is first lowered by 399 to round
    // down: -1 gives -400 / 400 = -1, which keeps yoe within 0 .. 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March = 0 to February = 11, and (153 * month + 2) / 5 is the number of days
    // before the month: April, 1, gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days; 719468 moves day zero from 1 March of year 0 to
    // 1970-01-01. For that date era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 .. 12, as it indexes the table; ParseSunTime checks it earlier
    // in the same condition.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// `count` decimal digits at `p` into `value`; false unless all are digits.
bool Digits(const std::string& text, std::size_t& p, int count, int& value)
{
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (p >= text.size() || text[p] < '0' || text[p] > '9')
            return false;
        value = value * 10 + (text[p] - '0');
    }
    return true;
}

// Moves `p` only on a match, so a caller can try another character at the same place or treat this
// one as optional.
bool Expect(const std::string& text, std::size_t& p, char c)
{
    if (p >= text.size() || text[p] != c)
        return false;
    ++p;
    return true;
}

} // namespace

double JulianDay(int year, int month, int day, int hour, int minute, double second)
{
    // 1970-01-01T00:00Z is Julian day 2440587.5.
    return double(DaysFromCivil(year, unsigned(month), unsigned(day))) + 2440587.5 +
           (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// Checks the form of the whole text first and the ranges of the fields after. `moment` is written
// only at the very end, so a failed read leaves it as it was.
bool ParseSunTime(const std::string& text, TSunMoment& moment, std::string& error)
{
    std::size_t p = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, whole = 0;
    double second = 0;
    // Each call starts where the one before left `p`, and the first mismatch stops the chain, so
    // the order of the terms is the order of the text.
    if (!Digits(text, p, 4, year) || !Expect(text, p, '-') || !Digits(text, p, 2, month) || !Expect(text, p, '-') ||
        !Digits(text, p, 2, day) || !(Expect(text, p, 'T') || Expect(text, p, 't')) || !Digits(text, p, 2, hour) ||
        !Expect(text, p, ':') || !Digits(text, p, 2, minute)) {
        error = "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone";
        return false;
    }
    if (p < text.size() && text[p] == ':') {
        ++p;
        if (!Digits(text, p, 2, whole)) {
            error = "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone";
            return false;
        }
        second = whole;
        if (p < text.size() && (text[p] == '.' || text[p] == ',')) {
            ++p;
            double scale = 0.1;
            const std::size_t start = p;
            // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 + 5 * 0.01. At most
            // nine are taken; a tenth is left at `p` and fails as a time zone.
            for (; p < text.size() && text[p] >= '0' && text[p] <= '9' && p - start < 9; ++p, scale /= 10)
                second += (text[p] - '0') * scale;
            if (p == start) {
                error = "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone";
                return false;
            }
        }
    }
    int offset = 0;
    if (p < text.size() && (text[p] == 'Z' || text[p] == 'z')) {
        ++p;
    } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        const int sign = text[p] == '-' ? -1 : 1;
        ++p;
        int oh = 0, om = 0;
        if (!Digits(text, p, 2, oh)) {
            error = "a time zone is Z, +HH:MM, +HHMM or +HH";
            return false;
        }
        if (p < text.size()) {
            // The result is ignored because the colon is optional; once anything follows the
            // hours, though, two digits of minutes are required, so "+02:" fails.
            Expect(text, p, ':');
            if (!Digits(text, p, 2, om)) {
                error = "a time zone is Z, +HH:MM, +HHMM or +HH";
                return false;
            }
        }
        // The sum is tested as well as the parts: +14:00 passes, while +14:30, 870 minutes, does
        // not.
        if (oh > 14 || om > 59 || oh * 60 + om > 14 * 60) {
            error = "a time zone's offset is at most 14 hours";
            return false;
        }
        // The sign covers the minutes too: -03:30 is -210.
        offset = sign * (oh * 60 + om);
    } else if (p == text.size()) {
        error = "the time zone is missing (Z or an offset such as +02:00)";
        return false;
    } else {
        error = "not a date and time YYYY-MM-DDTHH:MM[:SS] with a time zone";
        return false;
    }
    if (p != text.size()) {
        error = "text after the time zone";
        return false;
    }
    if (year < 1900 || year > 2100) {
        error = "the year is from 1900 to 2100";
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        error = "no such day";
        return false;
    }
    // `whole` is tested rather than `second`, so 59.9 seconds passes and 60 does not.
    if (hour > 23 || minute > 59 || whole > 59) {
        error = "no such time of day";
        return false;
    }
    moment.OffsetMinutes = offset;
    // Local time is ahead of UT by the offset, so it is subtracted: 09:00+02:00 becomes 07:00 UT.
    // Doing this on the day number lets the result cross into another day, month or year without
    // handling fields.
    moment.JulianDay = JulianDay(year, month, day, hour, minute, second) - offset / 1440.0;
    return true;
}

double AtmosphericRefraction(double elevation)
{
    // Arc seconds: none near the zenith; the tangent series above 5
    // degrees; a polynomial down to just below the horizon; then the
    // tangent's inverse.
    double seconds = 0;
    if (elevation > 85.0) {
        seconds = 0;
    } else if (elevation > 5.0) {
        const double t = std::tan(Rad(elevation));
        seconds = 58.1 / t - 0.07 / (t * t * t) + 0.000086 / std::pow(t, 5);
    } else if (elevation > -0.575) {
        const double e = elevation;
        // At the horizon, 0, this gives 1735 arc seconds, about 0.48 degrees.
        seconds = 1735 + e * (-518.2 + e * (103.4 + e * (-12.79 + e * 0.711)));
    } else {
        // The tangent is negative here, so the minus sign keeps the refraction positive; at -1
        // degree it is about 1190 arc seconds.
        seconds = -20.772 / std::tan(Rad(elevation));
    }
    return seconds / 3600.0;
}

TSunPosition SunPositionAt(double julianDay, double latitude, double longitude)
{
    const double jc = (julianDay - 2451545.0) / 36525.0; // Julian centuries since J2000
    // Only the mean longitude is wrapped; the anomaly grows freely, as it is used only inside
    // sines.
    const double meanLongitude = Wrap(280.46646 + jc * (36000.76983 + jc * 0.0003032), 360.0);
    const double meanAnomaly = 357.52911 + jc * (35999.05029 - 0.0001537 * jc);
    const double eccentricity = 0.016708634 - jc * (0.000042037 + 0.0000001267 * jc);
    const double centre = std::sin(Rad(meanAnomaly)) * (1.914602 - jc * (0.004817 + 0.000014 * jc)) +
                          std::sin(Rad(2 * meanAnomaly)) * (0.019993 - 0.000101 * jc) +
                          std::sin(Rad(3 * meanAnomaly)) * 0.000289;
    const double trueLongitude = meanLongitude + centre;
    const double omega = 125.04 - 1934.136 * jc;
    const double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * std::sin(Rad(omega));
    // Degrees, minutes and seconds of arc nested by sixtieths: 23° 26' 21.448" at J2000, about
    // 23.4393 degrees.
    const double meanObliquity = 23.0 + (26.0 + (21.448 - jc * (46.815 + jc * (0.00059 - jc * 0.001813))) / 60.0) / 60.0;
    const double obliquity = meanObliquity + 0.00256 * std::cos(Rad(omega));
    const double declination = Deg(std::asin(std::sin(Rad(obliquity)) * std::sin(Rad(apparentLongitude))));
    const double y = std::pow(std::tan(Rad(obliquity / 2)), 2);
    const double l0 = Rad(meanLongitude), m = Rad(meanAnomaly);
    // The series is in radians; after Deg, the factor 4 turns degrees into minutes of time, as
    // 1440 minutes make 360 degrees.
    const double equationOfTime =
        4.0 * Deg(y * std::sin(2 * l0) - 2 * eccentricity * std::sin(m) +
                  4 * eccentricity * y * std::sin(m) * std::cos(2 * l0) - 0.5 * y * y * std::sin(4 * l0) -
                  1.25 * eccentricity * eccentricity * std::sin(2 * m));

    // Minutes past midnight UT, then the true solar time at this longitude.
    const double minutes = Wrap(julianDay - 0.5, 1.0) * 1440.0;
    const double solarTime = Wrap(minutes + equationOfTime + 4.0 * longitude, 1440.0);
    // Zero at solar noon, negative before it and positive after: 540 minutes (09:00) gives 135 -
    // 180 = -45 degrees.
    const double hourAngle = solarTime / 4.0 < 0 ? solarTime / 4.0 + 180.0 : solarTime / 4.0 - 180.0;

    const double lat = Rad(latitude), dec = Rad(declination);
    const double cosZenith = std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(Rad(hourAngle));
    // Rounding can carry the cosine slightly past 1 or -1, where acos would return NaN, hence the
    // clamp.
    const double zenith = Deg(std::acos(std::fmax(-1.0, std::fmin(1.0, cosZenith))));

    TSunPosition sun;
    sun.Declination = declination;
    sun.EquationOfTime = equationOfTime;
    sun.TrueElevation = 90.0 - zenith;
    sun.Elevation = sun.TrueElevation + AtmosphericRefraction(sun.TrueElevation);
    const double denominator = std::cos(lat) * std::sin(Rad(zenith));
    // A tolerance, not a test for zero, because the cosine of 90 degrees comes out as a tiny
    // non-zero number in doubles.
    if (std::fabs(denominator) < 1e-12) {
        // The sun in the zenith, or a pole: any azimuth; south of a north
        // pole and north of a south pole, otherwise south.
        sun.Azimuth = latitude < 0 ? 0.0 : 180.0;
        return sun;
    }
    const double cosAzimuth = (std::sin(lat) * std::cos(Rad(zenith)) - std::sin(dec)) / denominator;
    const double angle = Deg(std::acos(std::fmax(-1.0, std::fmin(1.0, cosAzimuth))));
    // acos gives only 0 .. 180, here the angle away from south, so the hour angle picks the side.
    // For an angle of 60, afternoon gives 240 (west) and morning 540 - 60 = 480, wrapped to 120
    // (east).
    sun.Azimuth = hourAngle > 0 ? Wrap(angle + 180.0, 360.0) : Wrap(540.0 - angle, 360.0);
    return sun;
}

} // namespace heightdata
