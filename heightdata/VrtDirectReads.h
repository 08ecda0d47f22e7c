// Windows of a VRT mosaic read from the files it names, as GDAL's VRT reads
// them, without walking all of its sources for every read: GDAL's VRT looks
// at each of a mosaic's sources for every window (1 600 of them for a
// 40 x 40 block of tiles: 21-27 us a 33 x 33 tile, against 3.5 us from the
// one file), where an index of the mosaic's cells finds the few a window
// meets.
//
// Taken only for mosaics whose every source is a plain copy (VrtSources.h)
// that GDAL reads as a block copy: a <SimpleSource> read at its own size,
// at whole-sample offsets, its window inside its file, of the band's own
// sample type, from at most cMaxFiles files. A read gives what the VRT
// gives: the band's no-data value (else 0) where no source lies, each
// source over the ones before it.
//
// Samples: x to the right, y down, in the mosaic's raster. Not thread-safe:
// its owner serialises reads (TGdalRaster's read lock).
#pragma once

#include <memory>
#include <vector>

#include <gdal.h>

namespace heightdata {

class TVrtDirectReads {
public:
    // Files a mosaic may name to be read directly (each opened, checked and
    // kept open from the start).
    static constexpr int cMaxFiles = 16;

    // Direct reads of band 1 of `dataset`, or null when its sources do not
    // all qualify (the VRT is then read by GDAL).
    static std::unique_ptr<TVrtDirectReads> For(GDALDatasetH dataset);
    ~TVrtDirectReads();
    TVrtDirectReads(const TVrtDirectReads&) = delete;
    TVrtDirectReads& operator=(const TVrtDirectReads&) = delete;

    // The window (x .. x + w - 1, y .. y + h - 1), inside the mosaic, as
    // stored numbers into out, rows w apart. False when a file cannot be
    // read (GDAL's message says why).
    bool Read(int x, int y, int w, int h, double* out);

private:
    TVrtDirectReads() = default;
    struct TPlaced {
        int File = 0, Band = 1;
        int SrcX = 0, SrcY = 0, DstX = 0, DstY = 0, W = 0, H = 0;
    };
    int width_ = 0, height_ = 0;
    double fill_ = 0;
    std::vector<GDALDatasetH> files_; // open, in the order first named
    std::vector<TPlaced> sources_;
    // The mosaic cut into cells of cell_ x cell_ samples: cell c lists the
    // sources over it, in their order, at cellSources_[cellStart_[c] ..
    // cellStart_[c + 1]).
    int cell_ = 1, cellsX_ = 0, cellsY_ = 0;
    std::vector<int> cellStart_, cellSources_;
    std::vector<int> met_; // the sources one read meets (kept: no allocation per read)
};

} // namespace heightdata
