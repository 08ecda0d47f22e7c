// What a flight over ground from servers fetched: the disk cache's counts
// (bytes the server sent through it, and the reads it asked for) and, when
// GDAL keeps them, its network layer's own (every HTTP request it made,
// the header at opening and the cache's reads included, and the bytes it
// downloaded). Tile services (GDAL's WMS driver) make their own HTTP calls,
// which neither sees: their tiles are counted as the files the driver adds
// to its disk cache (DiskCache.h's tile folder), each a tile it fetched
// (tiles that failed are not counted, nor any when the folder cannot be
// made; another program sharing the cache would add its own).
#pragma once

#include <cstdint>

namespace tools {

struct TNetworkCounts {
    std::int64_t CacheBytes = 0;    // bytes fetched from servers through the disk cache
    std::int64_t CacheReads = 0;    // reads the disk cache asked of servers
    std::int64_t CacheHitBlocks = 0; // 64 KiB blocks answered from the disk
    bool GdalCounted = false;       // GDAL's network statistics are kept
    std::int64_t GdalRequests = 0;  // HTTP requests of GDAL's network layer (every method)
    std::int64_t GdalBytes = 0;     // bytes it downloaded
    std::int64_t ServiceTiles = 0;  // tiles a tile service fetched (files new in the tile cache)
    std::int64_t ServiceBytes = 0;  //   their bytes
};

// Asks GDAL to keep its network statistics, and notes the time from which
// tile files are counted; before the first network access.
void CountGdalNetworkTraffic();
// The counts since the program started (allocates: not in a measured frame).
TNetworkCounts NetworkCounts();
// What was fetched between two readings.
TNetworkCounts operator-(const TNetworkCounts& after, const TNetworkCounts& before);
TNetworkCounts& operator+=(TNetworkCounts& sum, const TNetworkCounts& more);

} // namespace tools
