// THeightFileHDS: tiles cut from a height file, wrapped or bordered by flat
// ground, with no-data samples filled in.
#include "heightdata/HeightFileHDS.h"
#include "heightdata/TextureSpan.h"
#include "heightdata/GdalRaster.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "platform/Exception.h"

namespace heightdata {

using heightdata::THeightFile;

THeightFileHDS::THeightFileHDS(std::unique_ptr<heightdata::THeightFile> file, bool wrap)
    : file_((platform::Assert(file != nullptr), std::move(file))), wrap_(wrap)
{
    SetPreparesUnlocked(true);
    if (file_->Raster() && file_->Raster()->Remote()) {
        int16_t lowest = 0, highest = 0;
        file_->KnownSampleRange(lowest, highest);
        remote_ = std::make_unique<TRemoteTiles>(file_, wrap_, lowest, highest);
        remote_->SetArrived([this](const TRect& area) { MarkDirty(area); });
    }
}

THeightFileHDS::~THeightFileHDS()
{
    // Partners let go and the worker stops before the file goes; the scan
    // stops at its next piece; a remote map's fetching first, so that no
    // arrival marks tiles that are going.
    remote_.reset();
    BeginDestroy();
    DiscardAllTiles();
    scan_.request_stop();
    if (scan_.joinable())
        scan_.join();
}

void THeightFileHDS::ScanHeights(std::stop_token stop)
{
    // Pieces of about 4 MiB of samples.
    const int rowsPerPiece = std::max(1, (1 << 21) / file_->Width());
    int lowest = 32767, highest = -32768;
    for (int y = 0; y < file_->Height() && !stop.stop_requested(); y += rowsPerPiece) {
        int16_t lo, hi;
        file_->SampleRange(y, std::min(file_->Height(), y + rowsPerPiece), lo, hi);
        if (lo == THeightFile::cNoData && hi == THeightFile::cNoData && file_->HasNoData())
            continue; // no valid sample in these rows
        lowest = std::min<int>(lowest, lo);
        highest = std::max<int>(highest, hi);
    }
    std::lock_guard<std::mutex> lock(scanLock_);
    if (lowest <= highest) {
        lowest_ = static_cast<int16_t>(lowest);
        highest_ = static_cast<int16_t>(highest);
    }
    scanned_ = true;
    scanDone_.notify_all();
}

void THeightFileHDS::WaitForScan()
{
    std::unique_lock<std::mutex> lock(scanLock_);
    if (!scanStarted_ && file_->KnownSampleRange(lowest_, highest_)) {
        scanStarted_ = scanned_ = true; // the reader knows the range: no pass
        return;
    }
    if (!scanStarted_) {
        scanStarted_ = true;
        scan_ = std::jthread([this](std::stop_token stop) { ScanHeights(stop); });
    }
    scanDone_.wait(lock, [this] { return scanned_; });
}

int16_t THeightFileHDS::Lowest()
{
    WaitForScan();
    return lowest_;
}

int16_t THeightFileHDS::Highest()
{
    WaitForScan();
    return highest_;
}

int64_t THeightFileHDS::MapIndex(int64_t v, int32_t size) const
{
    if (wrap_)
        return ((v % size) + size) % size;
    return v >= 0 && v < size ? v : -1;
}

int64_t THeightFileHDS::FileRow(int64_t localRow) const
{
    return localRow < 0 ? -1 : file_->Height() - 1 - localRow;
}

int16_t THeightFileHDS::BlockLowest(int32_t bx, int32_t by)
{
    const int32_t x0 = bx * cNoDataBlock, y0 = by * cNoDataBlock;
    const int32_t w = std::min(cNoDataBlock, file_->Width() - x0);
    const int32_t h = std::min(cNoDataBlock, file_->Height() - y0);
    std::array<int16_t, cNoDataBlock> row;
    int lowest = 32767;
    bool any = false;
    for (int32_t y = 0; y < h; ++y) {
        file_->ReadRow(y0 + y, x0, w, row.data());
        for (int32_t x = 0; x < w; ++x)
            if (row[std::size_t(x)] != THeightFile::cNoData) {
                lowest = std::min<int>(lowest, row[std::size_t(x)]);
                any = true;
            }
    }
    return any ? static_cast<int16_t>(lowest) : Lowest();
}

void THeightFileHDS::PublishArrivals()
{
    if (remote_)
        remote_->Publish();
}

int32_t THeightFileHDS::RepeatPeriod() const
{
    if (!wrap_ || file_->Width() <= 0 || file_->Height() <= 0)
        return 0;
    const int64_t period = std::lcm<int64_t>(file_->Width(), file_->Height());
    return period < int64_t(cFoldLimit) ? static_cast<int32_t>(period) : 0;
}

void THeightFileHDS::PrepareTile(THeightData* tile)
{
    tile->State.store(htsPreparing);
    const THeightSampleType requested = tile->SampleType;
    tile->AllocateSamples(hstSmallInt);
    const int32_t side = tile->Side;
    const int32_t width = file_->Width(), height = file_->Height();
    if (remote_) {
        remote_->Fill(tile->OriginX, tile->OriginY, side, tile->SmallIntRows[0]);
        SetMapTexCoords(*tile, width, height);
        if (requested == hstByte || requested == hstSingle)
            tile->ChangeSampleType(requested);
        THeightDataSource::PrepareTile(tile);
        return;
    }
    // The flat ground around an unwrapped map, looked up once per tile.
    int16_t flat = 0;
    bool haveFlat = false;
    auto outside = [&] {
        if (!haveFlat)
            flat = Lowest(), haveFlat = true;
        return flat;
    };
    // A tile wholly inside the map: one windowed read (for a GDAL raster
    // the blocks it touches, decoded once through GDAL's cache) of the file
    // rows it covers, then its rows turned round (local rows run north).
    const bool inside = tile->OriginX >= 0 && tile->OriginY >= 0 && int64_t(tile->OriginX) + side <= width &&
                        int64_t(tile->OriginY) + side <= height;
    if (inside) {
        file_->ReadWindow(tile->OriginX, height - tile->OriginY - side, side, side, tile->SmallIntRows[0], side);
        for (int32_t y = 0; y < side / 2; ++y)
            std::swap_ranges(tile->SmallIntRows[y], tile->SmallIntRows[y] + side, tile->SmallIntRows[side - 1 - y]);
    }
    for (int32_t y = 0; y < side && !inside; ++y) {
        int16_t* dst = tile->SmallIntRows[y];
        const int64_t row = FileRow(MapIndex(int64_t(tile->OriginY) + y, height));
        if (row < 0) {
            std::fill_n(dst, side, outside());
            continue;
        }
        // Runs of consecutive map columns: one run inside an unwrapped map
        // (flat ground either side), runs broken at the seams when wrapped.
        int32_t x = 0;
        while (x < side) {
            const int64_t column = MapIndex(int64_t(tile->OriginX) + x, width);
            if (column < 0) {
                dst[x++] = outside();
                continue;
            }
            const int32_t run = static_cast<int32_t>(std::min<int64_t>(side - x, width - column));
            file_->ReadRow(static_cast<int32_t>(row), static_cast<int32_t>(column), run, dst + x);
            x += run;
        }
    }

    if (file_->HasNoData()) {
        // The few blocks a tile touches, looked up once per tile.
        struct TBlock {
            int64_t bx, by;
            int16_t lowest;
        };
        std::array<TBlock, 16> blocks;
        std::size_t blockCount = 0;
        for (int32_t y = 0; y < side; ++y) {
            int16_t* dst = tile->SmallIntRows[y];
            for (int32_t x = 0; x < side; ++x) {
                if (dst[x] != THeightFile::cNoData)
                    continue;
                // Only samples inside the map can be without data.
                const int64_t bx = MapIndex(int64_t(tile->OriginX) + x, width) / cNoDataBlock;
                const int64_t by = FileRow(MapIndex(int64_t(tile->OriginY) + y, height)) / cNoDataBlock;
                auto it = std::find_if(blocks.begin(), blocks.begin() + std::ptrdiff_t(blockCount),
                                       [&](const TBlock& b) { return b.bx == bx && b.by == by; });
                int16_t value;
                if (it != blocks.begin() + std::ptrdiff_t(blockCount)) {
                    value = it->lowest;
                } else {
                    value = BlockLowest(static_cast<int32_t>(bx), static_cast<int32_t>(by));
                    if (blockCount < blocks.size())
                        blocks[blockCount++] = {bx, by, value};
                }
                dst[x] = value;
            }
        }
    }

    // The texture spans the map once: u across its width, v from the file's
    // first row to its last.
    SetMapTexCoords(*tile, width, height);

    if (requested == hstByte || requested == hstSingle)
        tile->ChangeSampleType(requested);
    THeightDataSource::PrepareTile(tile);
}

} // namespace heightdata
