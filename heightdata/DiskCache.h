// The disk cache of ground fetched from servers: what a flight read of a
// remote raster is kept on disk, so that a second flight over the same area
// fetches nothing, and --offline flies from the cache alone.
//
// Why our own: GDAL's network layer (/vsicurl/ and the object stores behind
// it) keeps what it fetched in memory only, for the life of the program;
// its WMS driver has a disk cache, but for WMS/TMS tiles only, not for the
// byte ranges of a COG or a VRT's sources. So the cache is a file system of
// GDAL's own kind (a plugin handler on the prefix cPrefix) put in front of
// the remote name: GDAL reads "/vsitfcache//vsicurl/https://..." and every
// read goes through the cache, the header and the overviews as well as the
// tiles, which is what lets a file open with no network at all.
//
// Entries, in $XDG_CACHE_HOME/terrain-fly/ (~/.cache/terrain-fly/ when the
// variable is unset or empty):
//   - K.head: what the file was when last opened online (its validator:
//     the ETag, else Last-Modified, and its size in bytes), K from the name
//     without credentials (RedactedName);
//   - K-V-B.blk: block B (cBlockBytes of the file from B * cBlockBytes,
//     shorter at its end) of the file with validator digest V, behind a
//     small header (magic, length, FNV-1a checksum of the bytes).
// The validator is asked for once at opening (a HEAD answered by GDAL's
// network layer): a file changed on the server has a new validator, so its
// old blocks are never read again and age out.
//
// Writing: each entry goes to a temporary file in the same folder, is
// fsync'd and renamed over its name, so another program reading the cache
// sees a whole entry or none. A damaged entry (wrong magic, length or
// checksum) is a miss and is removed.
//
// Bound: the entries' bytes are kept within the bound (default
// cDefaultBytes, --cache-size MIB); a write that passes it evicts the least
// recently used entries (by modification time, set again at every hit)
// down to 90 % of it. Another program may evict at the same time: an entry
// that vanished is a miss, a removal that finds nothing is fine.
//
// Offline (--offline): the server is never asked; the file opens from its
// .head entry, and a read that reaches a block the cache lacks fails with
// "not in the cache (--offline)", which the raster reports once.
//
// A folder that cannot be made or written gives one line, and the flight
// reads from the server without the cache.
#pragma once

#include <cstdint>
#include <string>

namespace heightdata {

class TDiskCache {
public:
    static constexpr const char* cPrefix = "/vsitfcache/";
    static constexpr std::int64_t cDefaultBytes = std::int64_t(1) << 30;
    static constexpr std::int64_t cBlockBytes = std::int64_t(64) << 10;

    // Set before the first remote raster opens (the command line does).
    // bytes: the bound, > 0.
    static void Configure(std::int64_t bytes, bool offline);
    static bool Offline();
    // The folder: $XDG_CACHE_HOME/terrain-fly or ~/.cache/terrain-fly.
    static std::string Folder();
    // `gdalName` (a remote name as GDAL opens it) behind the cache.
    static std::string CachedName(const std::string& gdalName);
    // `name` without the cache's prefix.
    static std::string Uncached(const std::string& name);

    // Since the program started.
    struct TCounts {
        std::int64_t HitBlocks = 0, MissedBlocks = 0, DamagedBlocks = 0, EvictedEntries = 0;
        std::int64_t FetchedBytes = 0; // read from the server through the cache
    };
    static TCounts Counts();
};

} // namespace heightdata
