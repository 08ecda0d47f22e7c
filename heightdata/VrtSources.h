// The sources of a VRT mosaic's band when its values are their own stored
// numbers, placed: what lets the range of a mosaic of thousands of tiles
// that name a few files come from those files (GdalValueRange.h) instead
// of from blocks read through the mosaic.
//
// A band qualifies when the dataset is a plain VRT (a file, or VRT text;
// no warped, derived or other kind of VRT), the band has no pixel function,
// and every source passes stored numbers through unchanged:
//   - <SimpleSource>, read at its size or resampled to the nearest sample;
//   - <ComplexSource> without scaling, look-up table, colour table or mask,
//     whose NODATA (if any) is the band's own no-data value (so that what it
//     leaves out reads as the band's no data);
// each from a file of its own name and band, without open options, with
// both its rectangles given (as gdalbuildvrt writes them). Any
// other source, element or attribute that changes values makes the band
// not qualify (the caller reads it as any other band).
//
// Rectangles are in samples: SrcRect in the source file's raster, DstRect
// in the mosaic's (x to the right, y down, origin at the top-left corner).
#pragma once

#include <string>
#include <vector>

#include <gdal.h>

namespace heightdata {

struct TVrtSource {
    std::string File; // as GDAL opens it (relative names made relative to the VRT's folder)
    int Band = 1;
    bool Complex = false; // a <ComplexSource> (its NODATA left out), else a <SimpleSource>
    double SrcX = 0, SrcY = 0, SrcW = 0, SrcH = 0; // the window read, source samples
    double DstX = 0, DstY = 0, DstW = 0, DstH = 0; // where it lies, mosaic samples
};

// VRT text larger than this is not read for its sources (bytes).
constexpr long long cMaxVrtTextBytes = 64ll << 20;

// The sources of `band` of `dataset` when they qualify (see above); false
// otherwise (not a VRT, a kind of VRT or source that changes values, text
// that cannot be read or parsed, no source at all).
bool PlainVrtSources(GDALDatasetH dataset, int band, std::vector<TVrtSource>& sources);

// Whether the sources' destination rectangles (clipped to the w x h
// mosaic) cover every sample of it; false too when the rectangles' edges
// make a grid of more than `maxCells` cells to check. The caller leaves
// out sources whose window reaches past their file (GDAL shrinks what
// they cover).
bool SourcesCover(const std::vector<TVrtSource>& sources, int w, int h, double maxCells = double(1 << 22));

} // namespace heightdata
