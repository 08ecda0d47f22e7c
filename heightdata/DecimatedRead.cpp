// ReadDecimated: the cost of a direct read, then empty blocks skipped and,
// if need be, a coarser grid.
#include "heightdata/DecimatedRead.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace heightdata {

namespace {

// Sample index (along one axis of `size` samples) for each of n cells.
std::vector<int> CellSamples(int n, int size)
{
    std::vector<int> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[std::size_t(i)] = std::min(size - 1, int((i + 0.5) * double(size) / double(n)));
    return s;
}

// The distinct blocks (sample / blockSize) of increasing samples, and for
// each the range of cells in it: block b holds cells first[b] .. first[b + 1] - 1.
struct TBlockRuns {
    std::vector<int> block, first;
};
TBlockRuns Runs(const std::vector<int>& samples, int blockSize)
{
    TBlockRuns r;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int b = samples[i] / blockSize;
        if (r.block.empty() || r.block.back() != b) {
            r.block.push_back(b);
            r.first.push_back(int(i));
        }
    }
    r.first.push_back(int(samples.size()));
    return r;
}

} // namespace

TDecimatedRead ReadDecimated(GDALRasterBandH base, int w, int h, double emptyValue, std::uint64_t budget,
                             double* out)
{
    TDecimatedRead result;
    // The most reduced overview that is still at least as wide and as high
    // as the cells (the band itself when none is): one of exactly the
    // cells' size is read as it is. (GDAL's own choice wants strictly more
    // samples than the cells, and so reads the next finer overview, four
    // times the bytes.)
    GDALRasterBandH band = base;
    for (int i = 0, n = GDALGetOverviewCount(base); i < n; ++i) {
        GDALRasterBandH o = GDALGetOverview(base, i);
        if (o && GDALGetRasterBandXSize(o) >= w && GDALGetRasterBandYSize(o) >= h &&
            double(GDALGetRasterBandXSize(o)) * double(GDALGetRasterBandYSize(o)) <
                double(GDALGetRasterBandXSize(band)) * double(GDALGetRasterBandYSize(band)))
            band = o;
    }
    const int width = GDALGetRasterBandXSize(band), height = GDALGetRasterBandYSize(band);
    int bw = 0, bh = 0;
    GDALGetBlockSize(band, &bw, &bh);
    bw = std::max(1, bw);
    bh = std::max(1, bh);
    const std::uint64_t blockSamples = std::uint64_t(bw) * std::uint64_t(bh);
    budget = std::max(budget, blockSamples);

    // A VRT's blocks are only its own cache's: its reads go to its sources,
    // which decimate their own reads (a mosaic of tiles reads a few rows of
    // each). Its cost is theirs: GDAL's own read of the cells.
    GDALDriverH driver = GDALGetDatasetDriver(GDALGetBandDataset(band));
    const bool virtualBlocks = driver && std::string(GDALGetDriverShortName(driver)) == "VRT";

    std::vector<double> grid;
    for (int gw = w, gh = h;;) {
        const std::vector<int> xs = CellSamples(gw, width), ys = CellSamples(gh, height);
        const TBlockRuns columns = Runs(xs, bw), rows = Runs(ys, bh);
        const std::size_t blockColumns = columns.block.size(), blockRows = rows.block.size();
        double* cells = out;
        if (gw != w || gh != h) {
            grid.assign(std::size_t(gw) * std::size_t(gh), emptyValue);
            cells = grid.data();
        }
        bool read = false;
        std::uint64_t cost = std::uint64_t(blockColumns) * blockRows * blockSamples;
        if (virtualBlocks || cost <= budget) {
            // Few enough blocks: GDAL's own read of the cells.
            if (GDALRasterIO(band, GF_Read, 0, 0, width, height, cells, gw, gh, GDT_Float64, 0, 0) != CE_None)
                return result;
            result.DecodedSamples = cost;
            read = true;
        } else {
            // The blocks that hold data; empty ones cost nothing.
            std::vector<std::pair<std::size_t, std::size_t>> data;
            for (std::size_t r = 0; r < blockRows; ++r)
                for (std::size_t c = 0; c < blockColumns; ++c) {
                    const int x0 = columns.block[c] * bw, y0 = rows.block[r] * bh;
                    const int status = GDALGetDataCoverageStatus(band, x0, y0, std::min(bw, width - x0),
                                                                 std::min(bh, height - y0), 0, nullptr);
                    if (status != GDAL_DATA_COVERAGE_STATUS_EMPTY)
                        data.emplace_back(r, c);
                }
            cost = std::uint64_t(data.size()) * blockSamples;
            if (cost <= budget) {
                std::fill_n(cells, std::size_t(gw) * std::size_t(gh), emptyValue);
                // Block by block, so each is decoded once whatever the cache.
                for (const auto& [r, c] : data)
                    for (int j = rows.first[r]; j < rows.first[r + 1]; ++j)
                        for (int i = columns.first[c]; i < columns.first[c + 1]; ++i)
                            if (GDALRasterIO(band, GF_Read, xs[std::size_t(i)], ys[std::size_t(j)], 1, 1,
                                             cells + std::size_t(j) * std::size_t(gw) + std::size_t(i), 1, 1,
                                             GDT_Float64, 0, 0) != CE_None)
                                return result;
                result.DecodedSamples = cost;
                read = true;
            }
        }
        if (!read) {
            // A coarser grid: about as many blocks a side fewer as the
            // budget asks (the cells beyond one per block bought nothing).
            const double shrink = std::sqrt(double(budget) / double(cost));
            gw = std::max(1, std::min(gw - 1, int(double(blockColumns) * shrink)));
            gh = std::max(1, std::min(gh - 1, int(double(blockRows) * shrink)));
            continue;
        }
        if (cells != out)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    out[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                        grid[std::size_t(y * gh / h) * std::size_t(gw) + std::size_t(x * gw / w)];
        result.Ok = true;
        result.GridWidth = gw;
        result.GridHeight = gh;
        return result;
    }
}

} // namespace heightdata
