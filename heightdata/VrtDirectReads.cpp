// A VRT mosaic's windows read from its files through an index of its cells.
#include "heightdata/VrtDirectReads.h"
#include "heightdata/VrtSources.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace heightdata {

namespace {

// Cells of the index each way at most (the cell grows with the mosaic).
constexpr int cMaxCellsAcross = 256;
// Floor on the cell side: a mosaic 100 000 samples wide would get cells of 391 by the division in
// For, so it takes 512 and has 196 cells across.
constexpr int cMinCell = 512;
// Entries of the index at most (sources times the cells each lies over): a
// mosaic of many sources each over most of it is left to GDAL.
constexpr double cMaxCellEntries = double(1 << 22);

// True for integers below 1e9 in size, so the casts to int in For are exact. NaN fails the first
// comparison, infinity the second.
bool Whole(double v)
{
    return v == std::floor(v) && std::fabs(v) < 1e9;
}

} // namespace

// Checks and places each source, then builds the index in two passes, counting and filling. Any
// early return destroys `r`, whose destructor closes the files opened so far. `dataset` is only
// examined here; its handle is not kept.
std::unique_ptr<TVrtDirectReads> TVrtDirectReads::For(GDALDatasetH dataset)
{
    std::vector<TVrtSource> sources;
    if (!PlainVrtSources(dataset, 1, sources))
        return nullptr;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const GDALDataType type = GDALGetRasterDataType(band);
    std::unique_ptr<TVrtDirectReads> r(new TVrtDirectReads);
    r->width_ = GDALGetRasterXSize(dataset);
    r->height_ = GDALGetRasterYSize(dataset);
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    r->fill_ = hasNoData ? noData : 0.0;
    std::map<std::string, int> fileIndex;
    for (const TVrtSource& s : sources) {
        // A block copy: GDAL resamples or masks anything else.
        if (s.Complex || s.SrcW != s.DstW || s.SrcH != s.DstH || !Whole(s.SrcX) || !Whole(s.SrcY) ||
            !Whole(s.DstX) || !Whole(s.DstY) || !Whole(s.SrcW) || !Whole(s.SrcH))
            return nullptr;
        // The index a new name would get is the current size of files_, so the push_back below
        // must follow for it to hold. Sources naming the same file share one handle.
        auto [at, added] = fileIndex.try_emplace(s.File, int(r->files_.size()));
        if (added) {
            if (int(r->files_.size()) >= cMaxFiles)
                return nullptr;
            GDALDatasetH ds = GDALOpenEx(s.File.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
            if (!ds)
                return nullptr; // the VRT's own read says what is wrong
            r->files_.push_back(ds);
        }
        GDALDatasetH ds = r->files_[std::size_t(at->second)];
        if (s.Band > GDALGetRasterCount(ds) || GDALGetRasterDataType(GDALGetRasterBand(ds, s.Band)) != type)
            return nullptr;
        const int fw = GDALGetRasterXSize(ds), fh = GDALGetRasterYSize(ds);
        // Tested on the whole window before clipping, so a source reaching past its file
        // disqualifies the mosaic even if the excess lies outside the mosaic.
        if (s.SrcX < 0 || s.SrcY < 0 || s.SrcX + s.SrcW > fw || s.SrcY + s.SrcH > fh)
            return nullptr;
        // Clipped to the mosaic (the VRT ignores what lies outside it).
        TPlaced p;
        p.File = at->second;
        p.Band = s.Band;
        int dx = int(s.DstX), dy = int(s.DstY), sx = int(s.SrcX), sy = int(s.SrcY), w = int(s.SrcW), h = int(s.SrcH);
        // The source start moves by the samples cut off: DstX -10, SrcX 5, width 100 become 0, 15,
        // 90. dx is zeroed last because the other two steps use it.
        if (dx < 0)
            sx -= dx, w += dx, dx = 0;
        if (dy < 0)
            sy -= dy, h += dy, dy = 0;
        w = std::min(w, r->width_ - dx);
        h = std::min(h, r->height_ - dy);
        if (w <= 0 || h <= 0)
            continue;
        p.SrcX = sx, p.SrcY = sy, p.DstX = dx, p.DstY = dy, p.W = w, p.H = h;
        r->sources_.push_back(p);
    }
    // The index: each cell lists the sources over it, in their order.
    r->cell_ = std::max(cMinCell, (std::max(r->width_, r->height_) + cMaxCellsAcross - 1) / cMaxCellsAcross);
    r->cellsX_ = (r->width_ + r->cell_ - 1) / r->cell_;
    r->cellsY_ = (r->height_ + r->cell_ - 1) / r->cell_;
    const std::size_t cells = std::size_t(r->cellsX_) * std::size_t(r->cellsY_);
    double entries = 0;
    for (const TPlaced& p : r->sources_)
        entries += double((p.DstX + p.W - 1) / r->cell_ - p.DstX / r->cell_ + 1) *
                   double((p.DstY + p.H - 1) / r->cell_ - p.DstY / r->cell_ + 1);
    // Summed as double and tested before anything is allocated, so the int counts below cannot
    // overflow.
    if (entries > cMaxCellEntries)
        return nullptr;
    std::vector<int> count(cells + 1, 0);
    const auto eachCell = [&](const TPlaced& p, auto f) {
        for (int cy = p.DstY / r->cell_; cy <= (p.DstY + p.H - 1) / r->cell_; ++cy)
            for (int cx = p.DstX / r->cell_; cx <= (p.DstX + p.W - 1) / r->cell_; ++cx)
                f(std::size_t(cy) * std::size_t(r->cellsX_) + std::size_t(cx));
    };
    // Counting one place ahead lets the running sum turn counts into starts: cells with 2, 0 and 3
    // sources give 0, 2, 0, 3, then 0, 2, 2, 5.
    for (const TPlaced& p : r->sources_)
        eachCell(p, [&](std::size_t c) { ++count[c + 1]; });
    for (std::size_t c = 0; c < cells; ++c)
        count[c + 1] += count[c];
    // Copied before the fill, which advances `count` as each cell's write position.
    r->cellStart_ = count;
    r->cellSources_.resize(std::size_t(count[cells]));
    for (std::size_t i = 0; i < r->sources_.size(); ++i)
        eachCell(r->sources_[i], [&](std::size_t c) { r->cellSources_[std::size_t(count[c]++)] = int(i); });
    // A read gathers each cell's list at most once, so this capacity is enough for any window.
    r->met_.reserve(r->cellSources_.size());
    return r;
}

TVrtDirectReads::~TVrtDirectReads()
{
    for (GDALDatasetH ds : files_)
        GDALClose(ds);
}

bool TVrtDirectReads::Read(int x, int y, int w, int h, double* out)
{
    std::fill_n(out, std::size_t(w) * std::size_t(h), fill_);
    // The sources the window meets, in their order.
    met_.clear();
    // No bounds check here: a window outside the mosaic would index past cellStart_.
    for (int cy = y / cell_; cy <= (y + h - 1) / cell_; ++cy)
        for (int cx = x / cell_; cx <= (x + w - 1) / cell_; ++cx) {
            const std::size_t c = std::size_t(cy) * std::size_t(cellsX_) + std::size_t(cx);
            met_.insert(met_.end(), cellSources_.begin() + cellStart_[c], cellSources_.begin() + cellStart_[c + 1]);
        }
    // A source over several cells is gathered once for each, and joined lists lose the mosaic's
    // order: {0, 2} and {0, 1} become 0, 1, 2. Ascending order lets later sources overwrite
    // earlier ones.
    std::sort(met_.begin(), met_.end());
    met_.erase(std::unique(met_.begin(), met_.end()), met_.end());
    for (const int i : met_) {
        const TPlaced& p = sources_[std::size_t(i)];
        const int x0 = std::max(x, p.DstX), y0 = std::max(y, p.DstY);
        const int x1 = std::min(x + w, p.DstX + p.W), y1 = std::min(y + h, p.DstY + p.H);
        // Sharing a cell with the window does not mean overlapping it.
        if (x0 >= x1 || y0 >= y1)
            continue;
        double* at = out + std::size_t(y0 - y) * std::size_t(w) + std::size_t(x0 - x);
        GDALRasterBandH band = GDALGetRasterBand(files_[std::size_t(p.File)], p.Band);
        // Buffer and window sizes are equal, so nothing is resampled; the line spacing is the full
        // row of `out`. With x 1000, w 33 and DstX 1024, 9 columns land from column 24 on. After a
        // failure `out` may be partly filled.
        if (GDALRasterIO(band, GF_Read, p.SrcX + (x0 - p.DstX), p.SrcY + (y0 - p.DstY), x1 - x0, y1 - y0, at, x1 - x0,
                         y1 - y0, GDT_Float64, int(sizeof(double)), int(sizeof(double) * std::size_t(w))) != CE_None)
            return false;
    }
    return true;
}

} // namespace heightdata
