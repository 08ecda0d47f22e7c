// A whole raster band read at a lower resolution (nearest sample) for a cost
// bounded by the cells asked for, not by the band's declared size.
//
// GDAL serves a read into a smaller buffer from the band's overviews when
// it has them; without them it decodes every block that holds one of the
// cells' samples, and a raster of a thousand blocks a side (a sparse
// GeoTIFF of 4 194 304 x 4 194 304 samples) then costs a decode of a
// million blocks for a texture of a million texels. Here the blocks a read
// would touch are counted first (samples of decoded blocks, the cost), and
// when they are more than a budget:
//   - blocks the file stores as empty (sparse blocks; GDAL's data coverage)
//     give their cells the empty value without a read;
//   - if the blocks that hold data are still more than the budget, the
//     cells are read on a coarser grid (fewer blocks a side, as many fewer
//     as the budget asks, again until they fit) and each cell takes its
//     grid cell's value.
// A VRT (a mosaic) is read by GDAL as it is: its blocks are only its own
// cache's, and its reads go to its sources, which decimate their own.
// Cells: cell (i, j) of a w x h read takes the sample nearest its centre,
// column min(W - 1, floor((i + 0.5) W / w)) of a band W samples wide, as
// GDAL's own nearest-sample read does.
#pragma once

#include <cstdint>

#include <gdal.h>

namespace heightdata {

struct TDecimatedRead {
    bool Ok = false;                // false: GDAL failed a read (its message is in GDAL's error state)
    std::uint64_t DecodedSamples = 0; // samples of the blocks decoded (an overview's when one was read)
    int GridWidth = 0, GridHeight = 0; // the grid the cells were read on (w x h unless coarsened)
};

// `band` resampled to w x h values (the band's stored numbers as doubles,
// row by row) into out, decoding blocks of at most `budget` samples in all
// (at least one block's, when one block is larger). `emptyValue`: what an
// empty block's samples read as (the no-data value, or 0).
TDecimatedRead ReadDecimated(GDALRasterBandH band, int w, int h, double emptyValue, std::uint64_t budget,
                             double* out);

} // namespace heightdata
