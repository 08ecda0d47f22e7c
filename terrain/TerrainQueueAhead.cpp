// Queueing tiles ahead of the scan (TGLTerrainRenderer::QueueAheadTiles),
// a part of the tile cache:
// when the scanned square moves (the camera crossed into another tile), the
// tiles of a ring around it are handed to the height source's worker
// without waiting, so that by the time the flight brings them into the
// square they are read and the scan takes them at once. On the first pass
// after the cache was emptied the square's own tiles are queued first, in
// the order the scan asks for them (those in view before the others), so
// the worker reads while the scan builds the patches of the tiles it
// already has, and the first picture waits only for the tiles it shows.
//
// Bounded: a new ring is queued only while the worker has no backlog (the
// previous ring read), and the source keeps only the latest ring's unused
// tiles through its trims; a tile of an older ring that the flight never
// reached is trimmed like any other. The source's spare tiles and the list
// of origins are reserved for the ring (EndPass), so queueing takes no heap
// allocation once the square has been drawn.
#include <cmath>
#include <cstdint>

#include "terrain/TerrainTileCache.h"

namespace terrain {

namespace {

// Tile origin for a tile centre (local samples): nearest whole index to
// centre / tileSize − 0.5, times the size.
std::int32_t OriginOf(double centre, int tileSize)
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(std::nearbyint(centre / tileSize - 0.5)) * tileSize);
}

} // namespace

int TTerrainTileCache::AheadRingTiles(int ringTiles, int columns, int rows)
{
    if (ringTiles <= 0 || columns <= 0 || rows <= 0)
        return 0;
    const int w = ringTiles;
    return (columns + 2 * w) * (rows + 2 * w) - columns * rows;
}

void TTerrainTileCache::QueueTilesAhead(int ringTiles, double minX, double maxX, double minY, double maxY, bool forwardX,
                                         bool forwardY, const std::vector<unsigned char>* inView)
{
    const std::array<double, 4> at{minX, maxX, minY, maxY};
    if (aheadQueued_ && at == aheadSquare_)
        return; // this square's ring is queued already
    heightdata::THeightDataSource& source = *source_;
    if (aheadQueued_ && source.QueuedTileCount() > 0)
        return; // the worker is still reading: a later pass queues the ring
    if (maxX < minX || maxY < minY)
        return; // narrowed to nothing

    const int T = tileSize_;
    const int side = T + 1;
    // The origins first, then one call: the source queues them under one
    // hold of its lock.
    aheadOrigins_.clear();
    auto queue = [&](double cx, double cy) { aheadOrigins_.push_back({OriginOf(cx, T), OriginOf(cy, T)}); };
    if (!aheadQueued_) {
        // The square itself, in the scan's order: from behind the camera forwards.
        const double stepX = forwardX ? T : -T;
        const double stepY = forwardY ? T : -T;
        const double startX = stepX > 0 ? minX : maxX;
        const double startY = stepY > 0 ? minY : maxY;
        const long columns = std::lrint((maxX - minX) / T);
        const long rows = std::lrint((maxY - minY) / T);
        // The tiles in view first when the scan says which they are.
        const std::size_t tiles = std::size_t(columns + 1) * std::size_t(rows + 1);
        const bool split = inView && inView->size() == tiles;
        for (int part = split ? 0 : 1; part < 2; ++part)
            for (long row = 0; row <= rows; ++row)
                for (long k = 0; k <= columns; ++k)
                    if (!split || bool((*inView)[std::size_t(row * (columns + 1) + k)]) == (part == 0))
                        queue(startX + double(k) * stepX, startY + double(row) * stepY);
    }
    // The ring: the rows above and below the square, then the columns
    // either side of it.
    const double reach = double(ringTiles) * T;
    const double half = T * 0.5; // tolerance on centres that are whole multiples of T apart
    for (double cy = minY - reach; cy <= maxY + reach + half; cy += T) {
        const bool besideOnly = cy > minY - half && cy < maxY + half;
        for (double cx = minX - reach; cx <= maxX + reach + half; cx += T) {
            if (besideOnly && cx > minX - half && cx < maxX + half) {
                cx = maxX; // skip the square's own columns
                continue;
            }
            queue(cx, cy);
        }
    }
    source.BeginQueueAheadRound();
    source.QueueAhead(aheadOrigins_, side, heightdata::hstSmallInt);
    aheadSquare_ = at;
    aheadQueued_ = true;
}

} // namespace terrain
