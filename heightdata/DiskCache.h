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
// Tile services (TileService.h) are read by GDAL's WMS driver, which does
// its own HTTP; its own disk cache is pointed into the subfolder cTiles
// (files named by a digest of the tile's URL, two folder levels deep).
//
// Bound: the entries' bytes and the tile files' bytes together are kept
// within the bound (default cDefaultBytes, --cache-size MIB); a write of
// ours that passes it, and the opening of a tile service, evicts the least
// recently used files of both kinds (by modification time, set again at
// every hit of ours; a tile file's is when it was fetched) down to 90 % of
// it. During a flight the WMS driver writes tiles without us: its own
// cleaner is given the same bound for its folder, so a flight over tiles
// alone stays within it, and the next write or opening trims both kinds
// together. Another program may evict at the same time: an entry that
// vanished is a miss, a removal that finds nothing is fine.
//
// Offline (--offline): the server is never asked; the file opens from its
// .head entry, and a read that reaches a block the cache lacks fails with
// "not in the cache (--offline)", which the raster reports once. Tile
// services are described to the WMS driver in its offline mode: a tile
// not in its cache is read as empty (no data) and the server never asked.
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
    static std::int64_t Bound();
    // The folder: $XDG_CACHE_HOME/terrain-fly or ~/.cache/terrain-fly.
    static std::string Folder();
    // The folder of the WMS driver's tile cache, made (empty when it cannot
    // be: one line, and tiles are not cached); files past the bound are
    // evicted first.
    static std::string TileFolder();
    static constexpr const char* cTiles = "tiles";
    // `gdalName` (a remote name as GDAL opens it) behind the cache.
    static std::string CachedName(const std::string& gdalName);
    // `name` without the cache's prefix.
    static std::string Uncached(const std::string& name);

    // Since the program started.
    struct TCounts {
        std::int64_t HitBlocks = 0, MissedBlocks = 0, DamagedBlocks = 0, EvictedEntries = 0;
        std::int64_t FetchedBytes = 0; // read from the server through the cache
        std::int64_t ServerReads = 0;  // reads asked of the server (a run of missed blocks each)
    };
    static TCounts Counts();
};

} // namespace heightdata
