// The benchmark's count of network traffic: the disk cache's counters and
// GDAL's network statistics, read from the JSON GDAL serialises them as
// (its "methods" object: a count and downloaded bytes per HTTP method).
#include "tools/bench/NetworkCounts.h"

#include <cpl_conv.h>
#include <cpl_json.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "heightdata/DiskCache.h"

namespace tools {

void CountGdalNetworkTraffic()
{
    CPLSetConfigOption("CPL_VSIL_NETWORK_STATS_ENABLED", "YES");
}

TNetworkCounts NetworkCounts()
{
    TNetworkCounts n;
    const heightdata::TDiskCache::TCounts cache = heightdata::TDiskCache::Counts();
    n.CacheBytes = cache.FetchedBytes;
    n.CacheReads = cache.ServerReads;
    n.CacheHitBlocks = cache.HitBlocks;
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
    return sum;
}

} // namespace tools
