// The range of a band's heights: every sample, the file's statistics, a
// mosaic's source files, an overview, or blocks spread over the band,
// within a budget of samples.
#include "heightdata/GdalValueRange.h"
#include "heightdata/GdalErrors.h"
#include "heightdata/VrtSources.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gdal.h>

namespace heightdata {

namespace {

// Samples of one block looked at, each way (the rest of the block is
// decoded by GDAL but skipped).
constexpr int cBlockLook = 1024;
// Blocks chosen each way at most for the even spread.
constexpr int cSpreadBlocks = 256;
// An overview of at least this many samples (256 x 256) is fine enough for
// the range, widened as an estimate is: a 4096 x 4096 map's 512 x 512
// overview costs a few hundred kilobytes where its 1024 x 1024 one costs
// four times that.
constexpr double cOverviewSamples = 256.0 * 256;
// Mosaics inside mosaics whose sources are followed for the range.
constexpr int cMaxSourceDepth = 3;

bool FindRangeAt(GDALRasterBandH band, const THeightValues& values, double budget, int depth, TValueRange& range);

// Heights among n stored numbers into the range: the rule of
// THeightValues::IsHeight without branches, and the extremes kept in locals
// (through `range` they would be stored at every sample, as the numbers
// read might alias them), so that the loop runs at the speed of the reads.
void Scan(const double* stored, std::size_t n, const THeightValues& values, TValueRange& range)
{
    const bool hasNoData = values.HasNoData;
    const double noData = values.NoData, scale = values.Scale, offset = values.Offset;
    const double lowest = values.Lowest, highest = values.Highest;
    double lo = range.Found ? range.Lowest : HUGE_VAL, hi = range.Found ? range.Highest : -HUGE_VAL;
    double implausible = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = stored[i];
        const double value = s * scale + offset;
        const bool number = std::fabs(s) <= DBL_MAX && !(hasNoData && s == noData);
        const bool height = number && value >= lowest && value <= highest;
        lo = height && value < lo ? value : lo;
        hi = height && value > hi ? value : hi;
        implausible += number && !height ? 1.0 : 0.0;
    }
    range.Implausible += implausible;
    if (lo <= hi) {
        range.Lowest = lo;
        range.Highest = hi;
        range.Found = true;
    }
}

// Every sample, in strips of rows of about 2^16 samples (half a megabyte
// of doubles, which stays in the cache between GDAL's writing and the scan).
bool ExactRange(GDALRasterBandH band, const THeightValues& values, TValueRange& range)
{
    const int width = GDALGetRasterBandXSize(band), height = GDALGetRasterBandYSize(band);
    const int rows = std::max(1, (1 << 16) / width);
    std::vector<double> strip(std::size_t(width) * std::size_t(rows));
    for (int y = 0; y < height; y += rows) {
        const int h = std::min(rows, height - y);
        if (GDALRasterIO(band, GF_Read, 0, y, width, h, strip.data(), width, h, GDT_Float64, 0, 0) != CE_None)
            return false;
        Scan(strip.data(), std::size_t(width) * std::size_t(h), values, range);
    }
    range.SamplesDecoded += double(width) * double(height);
    range.Exact = true;
    return true;
}

// Reads blocks of a band, each decoded whole by GDAL and looked at through
// at most cBlockLook x cBlockLook samples.
class TBlockReader {
public:
    TBlockReader(GDALRasterBandH band, const THeightValues& values, TValueRange& range)
        : band_(band), values_(values), range_(range)
    {
        width_ = GDALGetRasterBandXSize(band);
        height_ = GDALGetRasterBandYSize(band);
        GDALGetBlockSize(band, &blockW_, &blockH_);
        blockW_ = std::clamp(blockW_, 1, width_);
        blockH_ = std::clamp(blockH_, 1, height_);
    }
    int BlocksX() const { return (width_ + blockW_ - 1) / blockW_; }
    int BlocksY() const { return (height_ + blockH_ - 1) / blockH_; }
    double BlockSamples() const { return double(blockW_) * double(blockH_); }
    int Read() const { return read_; }

    // Whether GDAL knows that the window holds nothing but no data (a
    // sparse file's blocks never written); only a band with a no-data
    // value reads such blocks as holes.
    bool Empty(int x, int y, int w, int h) const
    {
        if (!values_.HasNoData)
            return false;
        const int status = GDALGetDataCoverageStatus(band_, x, y, w, h, 0, nullptr);
        return status == GDAL_DATA_COVERAGE_STATUS_EMPTY;
    }
    // Block (bx, by); false when the read fails.
    bool ReadBlock(int bx, int by)
    {
        const int x = bx * blockW_, y = by * blockH_;
        const int w = std::min(blockW_, width_ - x), h = std::min(blockH_, height_ - y);
        ++read_;
        if (Empty(x, y, w, h))
            return true;
        const int lookW = std::min(w, cBlockLook), lookH = std::min(h, cBlockLook);
        buffer_.resize(std::size_t(lookW) * std::size_t(lookH));
        range_.SamplesDecoded += double(w) * double(h);
        if (GDALRasterIO(band_, GF_Read, x, y, w, h, buffer_.data(), lookW, lookH, GDT_Float64, 0, 0) != CE_None)
            return false;
        Scan(buffer_.data(), buffer_.size(), values_, range_);
        return true;
    }
    // Blocks with data in the window of blocks (bx, by, bw x bh), found by
    // halving it while GDAL says a part holds data, until `limit` blocks
    // are read in all.
    bool Search(int bx, int by, int bw, int bh, int limit)
    {
        if (read_ >= limit || range_.Found)
            return true;
        const int x = bx * blockW_, y = by * blockH_;
        const int w = std::min(bw * blockW_, width_ - x), h = std::min(bh * blockH_, height_ - y);
        if (Empty(x, y, w, h))
            return true;
        if (bw == 1 && bh == 1)
            return ReadBlock(bx, by);
        const int hw = (bw + 1) / 2, hh = (bh + 1) / 2;
        return Search(bx, by, hw, hh, limit) && (bw == hw || Search(bx + hw, by, bw - hw, hh, limit)) &&
               (bh == hh || Search(bx, by + hh, hw, bh - hh, limit)) &&
               (bw == hw || bh == hh || Search(bx + hw, by + hh, bw - hw, bh - hh, limit));
    }

private:
    GDALRasterBandH band_;
    const THeightValues& values_;
    TValueRange& range_;
    int width_ = 0, height_ = 0, blockW_ = 1, blockH_ = 1;
    int read_ = 0;
    std::vector<double> buffer_;
};

// Blocks spread evenly over the band, as many as the budget holds (at
// least one); when none holds a height, a search for blocks that do.
bool SampledRange(GDALRasterBandH band, const THeightValues& values, double budget, TValueRange& range)
{
    TBlockReader reader(band, values, range);
    const double maxBlocks = std::max(1.0, std::floor(budget / reader.BlockSamples()));
    int gx = std::min(reader.BlocksX(), cSpreadBlocks), gy = std::min(reader.BlocksY(), cSpreadBlocks);
    while (double(gx) * double(gy) > maxBlocks) {
        if (gx >= gy)
            gx = std::max(1, gx * 3 / 4);
        else
            gy = std::max(1, gy * 3 / 4);
    }
    for (int j = 0; j < gy; ++j)
        for (int i = 0; i < gx; ++i) {
            const int bx = int((2 * std::int64_t(i) + 1) * reader.BlocksX() / (2 * std::int64_t(gx)));
            const int by = int((2 * std::int64_t(j) + 1) * reader.BlocksY() / (2 * std::int64_t(gy)));
            if (!reader.ReadBlock(bx, by))
                return false;
        }
    if (!range.Found && !reader.Search(0, 0, reader.BlocksX(), reader.BlocksY(), 2 * int(maxBlocks)))
        return false;
    return true;
}

// The band's own minimum and maximum, when the file holds them.
bool StatisticsRange(GDALRasterBandH band, const THeightValues& values, TValueRange& range)
{
    double lo = 0, hi = 0;
    if (GDALGetRasterStatistics(band, TRUE, FALSE, &lo, &hi, nullptr, nullptr) != CE_None)
        return false;
    lo = lo * values.Scale + values.Offset;
    hi = hi * values.Scale + values.Offset;
    if (lo > hi)
        std::swap(lo, hi);
    lo = std::max(lo, values.Lowest);
    hi = std::min(hi, values.Highest);
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
        return false;
    range.Found = range.FromStatistics = true;
    range.Lowest = lo;
    range.Highest = hi;
    return true;
}

// The coarsest overview of at least cOverviewSamples, or the finest; null
// without overviews.
GDALRasterBandH ChooseOverview(GDALRasterBandH band)
{
    GDALRasterBandH best = nullptr;
    double bestSamples = 0;
    for (int i = 0, n = GDALGetOverviewCount(band); i < n; ++i) {
        GDALRasterBandH o = GDALGetOverview(band, i);
        if (!o)
            continue;
        const double samples = double(GDALGetRasterBandXSize(o)) * double(GDALGetRasterBandYSize(o));
        const bool better = !best || (bestSamples < cOverviewSamples ? samples > bestSamples
                                                                      : samples >= cOverviewSamples && samples < bestSamples);
        if (better) {
            best = o;
            bestSamples = samples;
        }
    }
    return best;
}

// A VRT mosaic whose values are its sources' stored numbers (VrtSources.h):
// the range of each file it names, once however many times it is named,
// the budget shared among them; the uncovered ground's value (the band's
// no-data value, else 0) counted when the sources leave any. Every value
// of the mosaic is one of its files', so the range bounds them (Bounds)
// unless a file's own range is an estimate. False (and `range` untouched)
// when the band is no such mosaic, names more files than the budget gives
// cOverviewSamples each, or a file cannot be opened or read: the band is
// then read as any other, and GDAL's messages of the attempt are dropped.
bool SourcesRange(GDALRasterBandH band, const THeightValues& values, double budget, int depth, TValueRange& range)
{
    GDALDatasetH dataset = GDALGetBandDataset(band);
    std::vector<TVrtSource> sources;
    if (depth >= cMaxSourceDepth || !dataset || !PlainVrtSources(dataset, GDALGetBandNumber(band), sources))
        return false;
    std::map<std::pair<std::string, int>, std::vector<const TVrtSource*>> files;
    for (const TVrtSource& s : sources)
        files[{s.File, s.Band}].push_back(&s);
    const double share = budget / double(files.size());
    if (share < cOverviewSamples)
        return false;
    struct TDatasetCloser {
        void operator()(void* ds) const { GDALClose(ds); }
    };
    TGdalErrors dropped;
    TValueRange merged;
    bool estimate = false;
    std::vector<TVrtSource> covering; // the sources whose window lies in their file
    for (const auto& [key, named] : files) {
        const std::unique_ptr<void, TDatasetCloser> ds(
            GDALOpenEx(key.first.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!ds || key.second > GDALGetRasterCount(ds.get()))
            return false;
        GDALRasterBandH source = GDALGetRasterBand(ds.get(), key.second);
        TValueRange r;
        if (!FindRangeAt(source, values, share, depth + 1, r))
            return false;
        estimate = estimate || (!r.Exact && !r.FromStatistics && !r.Bounds);
        merged.SamplesDecoded += r.SamplesDecoded;
        merged.Implausible += r.Implausible;
        if (r.Found) {
            merged.Lowest = merged.Found ? std::min(merged.Lowest, r.Lowest) : r.Lowest;
            merged.Highest = merged.Found ? std::max(merged.Highest, r.Highest) : r.Highest;
            merged.Found = true;
        }
        const double w = GDALGetRasterXSize(ds.get()), h = GDALGetRasterYSize(ds.get());
        for (const TVrtSource* s : named)
            if (s->SrcX >= 0 && s->SrcY >= 0 && s->SrcX + s->SrcW <= w && s->SrcY + s->SrcH <= h)
                covering.push_back(*s);
    }
    if (!SourcesCover(covering, GDALGetRasterBandXSize(band), GDALGetRasterBandYSize(band))) {
        // The mosaic reads its no-data value where no source lies, or 0
        // without one.
        const double fill = values.HasNoData ? values.NoData : 0.0;
        Scan(&fill, 1, values, merged);
    }
    merged.Bounds = !estimate;
    range = merged;
    return true;
}

bool FindRangeAt(GDALRasterBandH band, const THeightValues& values, double budget, int depth, TValueRange& range)
{
    range = TValueRange{};
    const double samples = double(GDALGetRasterBandXSize(band)) * double(GDALGetRasterBandYSize(band));
    if (samples <= budget)
        return ExactRange(band, values, range);
    if (StatisticsRange(band, values, range))
        return true;
    if (SourcesRange(band, values, budget, depth, range))
        return true;
    if (GDALRasterBandH overview = ChooseOverview(band)) {
        const double overviewSamples =
            double(GDALGetRasterBandXSize(overview)) * double(GDALGetRasterBandYSize(overview));
        const bool read = overviewSamples <= budget ? ExactRange(overview, values, range)
                                                    : SampledRange(overview, values, budget, range);
        range.Exact = false;
        if (!read || range.Found)
            return read;
        // An overview without a height says little about the band (a
        // coarse overview may average its few heights away): its blocks.
        range = TValueRange{};
    }
    return SampledRange(band, values, budget, range);
}

} // namespace

bool FindValueRange(void* band, const THeightValues& values, double budget, TValueRange& range)
{
    return FindRangeAt(static_cast<GDALRasterBandH>(band), values, budget, 0, range);
}

} // namespace heightdata
