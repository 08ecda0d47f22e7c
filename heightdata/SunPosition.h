// Where the sun stands in the sky of a place at a moment: the solar
// position of the usual almanac approximation for the years 1900 to 2100
// (Julian day and century, the sun's mean longitude and anomaly, the
// equation of centre, apparent longitude, corrected obliquity, declination,
// the equation of time, the true solar time and hour angle), good to about
// a hundredth of a degree in that span, and the apparent elevation with the
// atmosphere's refraction as the standard solar calculator's tables give it
// (zero above 85 degrees, a polynomial near the horizon).
//
// Also the moment itself, read from ISO 8601 text with a time zone:
// "2026-06-21T09:00+02:00", "2026-06-21T07:00:30Z", "...+0200", "...-05".
//
// Angles are degrees. Latitude positive north, longitude positive east;
// azimuth clockwise from north (90 east, 180 south), elevation above the
// horizon.
#pragma once

#include <string>

namespace heightdata {

// A moment as a Julian day of universal time (days since noon UT of
// 1 January 4713 BC in the proleptic Julian calendar; 2451545.0 is noon UT
// of 1 January 2000).
struct TSunMoment {
    double JulianDay = 0;
    // The local clock's offset from UT the text gave, minutes (+120 for
    // +02:00): the time of day shown is the local one.
    int OffsetMinutes = 0;
};

// The Julian day of a civil date and time of universal time (proleptic
// Gregorian calendar).
double JulianDay(int year, int month, int day, int hour, int minute, double second);

// Reads `text`: YYYY-MM-DDTHH:MM, an optional :SS (with an optional
// fraction), then Z or an offset ±HH:MM, ±HHMM or ±HH (at most 14 hours).
// The year from 1900 to 2100, each field in its range (the day in its
// month, leap years counted). False for anything else, with `error` saying
// what is wrong (one line, without the text itself).
bool ParseSunTime(const std::string& text, TSunMoment& moment, std::string& error);

struct TSunPosition {
    double Azimuth = 0;           // degrees clockwise from north, 0 .. 360
    double Elevation = 0;         // degrees above the horizon, with refraction
    double TrueElevation = 0;     // degrees, the geometric one (no refraction)
    double Declination = 0;       // degrees north of the equator
    double EquationOfTime = 0;    // minutes: true solar time less mean solar time
};

// The sun seen from `latitude`, `longitude` (degrees) at `julianDay` (UT).
TSunPosition SunPositionAt(double julianDay, double latitude, double longitude);

// The refraction the apparent elevation adds at a geometric `elevation`
// (degrees), in degrees.
double AtmosphericRefraction(double elevation);

} // namespace heightdata
