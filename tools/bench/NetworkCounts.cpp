// The benchmark's count of network traffic: the disk cache's counters and
// GDAL's network statistics, read from the JSON GDAL serialises them as
// (its "methods" object: a count and downloaded bytes per HTTP method),
// and the tile files written into the disk cache since the count began.
#include "tools/bench/NetworkCounts.h"

#include <cpl_conv.h>
#include <cpl_json.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "heightdata/DiskCache.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// The tile files written since the count began, each counted once (a file
// removed later by the cache's bound stays counted).
struct TTileFiles {
    std::optional<fs::file_time_type> Since;
    std::unordered_set<std::string> Seen;
    std::int64_t Files = 0, Bytes = 0;
};

TTileFiles& TileFiles()
{
    static TTileFiles files;
    return files;
}

void CountNewTileFiles(TTileFiles& t)
{
    if (!t.Since)
        return;
    std::error_code error;
    const fs::path folder = fs::path(heightdata::TDiskCache::Folder()) / heightdata::TDiskCache::cTiles;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code e;
        if (!it->is_regular_file(e) || e)
            continue;
        const fs::file_time_type written = it->last_write_time(e);
        if (e || written < *t.Since)
            continue;
        const auto bytes = it->file_size(e);
        if (e || !t.Seen.insert(it->path().string()).second)
            continue;
        ++t.Files;
        t.Bytes += std::int64_t(bytes);
    }
}

} // namespace

void CountGdalNetworkTraffic()
{
    CPLSetConfigOption("CPL_VSIL_NETWORK_STATS_ENABLED", "YES");
    TileFiles().Since = fs::file_time_type::clock::now();
}

TNetworkCounts NetworkCounts()
{
    TNetworkCounts n;
    const heightdata::TDiskCache::TCounts cache = heightdata::TDiskCache::Counts();
    n.CacheBytes = cache.FetchedBytes;
    n.CacheReads = cache.ServerReads;
    n.CacheHitBlocks = cache.HitBlocks;
    TTileFiles& tiles = TileFiles();
    CountNewTileFiles(tiles);
    n.ServiceTiles = tiles.Files;
    n.ServiceBytes = tiles.Bytes;
    if (!CPLTestBool(CPLGetConfigOption("CPL_VSIL_NETWORK_STATS_ENABLED", "NO")))
        return n;
    char* json = VSINetworkStatsGetAsSerializedJSON(nullptr);
    if (json == nullptr)
        return n;
    CPLJSONDocument document;
    if (document.LoadMemory(json)) {
        n.GdalCounted = true;
        for (const CPLJSONObject& method : document.GetRoot().GetObj("methods").GetChildren()) {
            n.GdalRequests += method.GetLong("count", 0);
            n.GdalBytes += method.GetLong("downloaded_bytes", 0);
        }
    }
    CPLFree(json);
    return n;
}

TNetworkCounts operator-(const TNetworkCounts& after, const TNetworkCounts& before)
{
    TNetworkCounts d = after;
    d.CacheBytes -= before.CacheBytes;
    d.CacheReads -= before.CacheReads;
    d.CacheHitBlocks -= before.CacheHitBlocks;
    d.GdalRequests -= before.GdalRequests;
    d.GdalBytes -= before.GdalBytes;
    d.ServiceTiles -= before.ServiceTiles;
    d.ServiceBytes -= before.ServiceBytes;
    return d;
}

TNetworkCounts& operator+=(TNetworkCounts& sum, const TNetworkCounts& more)
{
    sum.CacheBytes += more.CacheBytes;
    sum.CacheReads += more.CacheReads;
    sum.CacheHitBlocks += more.CacheHitBlocks;
    sum.GdalCounted = sum.GdalCounted || more.GdalCounted;
    sum.GdalRequests += more.GdalRequests;
    sum.GdalBytes += more.GdalBytes;
    sum.ServiceTiles += more.ServiceTiles;
    sum.ServiceBytes += more.ServiceBytes;
    return sum;
}

} // namespace tools
