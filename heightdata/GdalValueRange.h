// Which stored numbers of a GDAL band are heights, and the range of those
// heights found at a cost bounded by a budget of samples, whatever size the
// band declares.
//
// Heights: a stored number is a height when it is finite (NaN and the
// infinities are holes), is not the band's no-data value, and its value
// (stored × scale + offset, file units) lies within the plausible range the
// caller gives; anything else is no data.
//
// The range (values in file units), in this order:
//   - a band of at most `budget` samples: every sample (exact);
//   - the band's own statistics, when the file holds them (its minimum and
//     maximum, cut to the plausible range);
//   - for a VRT mosaic whose values are its files' stored numbers
//     (VrtSources.h), the range of each file it names, by these same rules,
//     the budget shared among the files (each file once, however often it
//     is named; not when the budget gives each less than 2^16 samples):
//     for a mosaic of thousands of tiles naming a few files, a few reads of
//     whole files instead of thousands of blocks read through the mosaic;
//   - its overviews: the coarsest of at least 2^16 samples (256 x 256) (or the finest
//     there is), by the same rule without these two steps;
//   - otherwise blocks spread evenly over the band, as many as the budget
//     holds (each decoded whole by GDAL; at most 1024 x 1024 samples of each
//     are looked at); blocks that GDAL knows hold nothing (sparse files) are
//     skipped, and when none of the chosen ones holds a height, the blocks
//     that do are looked for by halving the band.
// A range not found from every sample is an estimate: heights outside it
// are still heights (the 16-bit mapping clamps them to its ends); except
// the file's statistics, and a mosaic's range from its files' own exact
// ranges or statistics (Bounds: every height lies within it, though a
// file's part the mosaic leaves out may widen it).
#pragma once

#include <cmath>

namespace heightdata {

// How stored numbers become heights (see above).
struct THeightValues {
    bool HasNoData = false;
    double NoData = 0;
    double Scale = 1, Offset = 0; // value = stored * Scale + Offset, file units
    double Lowest = -HUGE_VAL, Highest = HUGE_VAL; // plausible values, file units

    // A NaN no-data value compares unequal to everything: NaN is a hole
    // anyway, through isfinite.
    bool IsHeight(double stored) const
    {
        if (!std::isfinite(stored) || (HasNoData && stored == NoData))
            return false;
        const double value = stored * Scale + Offset;
        return value >= Lowest && value <= Highest;
    }
};

// What a search for the range found.
struct TValueRange {
    bool Found = false;        // some height was seen
    bool Exact = false;        // from every sample
    bool FromStatistics = false; // the file's own minimum and maximum
    bool Bounds = false;       // a mosaic's range from its files', holding every height of it
    double Lowest = 0, Highest = 0; // values, file units (when Found)
    double SamplesDecoded = 0; // samples GDAL decoded for the search (whole blocks)
    double Implausible = 0;    // finite numbers seen outside the plausible range
};

// The range of `band`'s heights (a GDALRasterBandH: this header leaves
// GDAL's own out for TGdalRaster's users) for at most about `budget`
// decoded samples (exactly when the band has at most `budget`; at least
// one block is always read). False when a read fails (GDAL's message says
// why).
bool FindValueRange(void* band, const THeightValues& values, double budget, TValueRange& range);

} // namespace heightdata
