// TTerrainTileCache: the terrain renderer's tiles and their patches. It
// keeps the tiles it has asked of a height source in 512 buckets hashed by
// tile origin, with per-frame use marks and eviction, makes each tile's
// ROAM patch with its texture mapping, recycles the patches of tiles that
// leave onto a spare list, reserves the spare patches (and the source's
// spare tiles) a scanned square will need, and queues the tiles of a ring
// around the square ahead of need (TerrainQueueAhead.cpp). It calls no GL
// itself; a patch it recycles deletes its own GL objects.
//
// Frames and units: tile origins and centres are in the renderer's local
// frame (x = column, y = row of the height map, in samples); a tile named
// by its origin (OriginX, OriginY), both multiples of TileSize, covers
// local x in [OriginX, OriginX + TileSize] (likewise y). Far out (local |x|
// or |y| from 2^30 samples on) a repeating landscape is taken from its
// repetition near the origin, so tile origins stay 32-bit; a landscape that
// does not repeat has no tiles there.
//
// Ownership: the cache owns its bucket lists and one TGLROAMPatch per
// cached tile (kept in the tile's ClientObject). The tiles belong to the
// source; the cache holds one use (AddUse) of each cached tile and gives it
// back when the tile leaves.
//
// Threads: the thread that renders only. TileDisposed may run inside the
// source's lock while the source destroys a tile; it touches only the
// buckets and the tile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "heightdata/HeightDataSource.h"
#include "scene/VectorGeometry.h"
#include "terrain/ROAMContext.h"
#include "terrain/ROAMPatch.h"
#include "terrain/TerrainPassStatistics.h"

namespace terrain {

class TTerrainTileCache {
public:
    // Number of hash buckets.
    static constexpr int cBucketCount = 512;

    // `statistics`: the owner's pointer to where measurements go (null:
    // none), read at every use.
    explicit TTerrainTileCache(TTerrainPassStatistics* const& statistics);
    TTerrainTileCache(const TTerrainTileCache&) = delete;
    TTerrainTileCache& operator=(const TTerrainTileCache&) = delete;
    // Releases every cached tile (and frees its patch).
    ~TTerrainTileCache();

    // ---- Settings the patches are made with ----

    // The source of the tiles (not owned). Changing it forgets what was
    // reserved and queued; the owner drops the old source's tiles first.
    heightdata::THeightDataSource* Source() const { return source_; }
    void SetSource(heightdata::THeightDataSource* value);
    // Samples per tile edge: a power of two, at least 8 (16 at first).
    // Setting it, even to its own value after rounding, drops every tile.
    int TileSize() const { return tileSize_; }
    void SetTileSize(int value);
    // 1 / TileSize.
    float InverseTileSize() const { return inverseTileSize_; }
    // Divisor and multiplier of the terrain errors the patches' tables are
    // built with (TGLTerrainRenderer::CLODPrecision, ErrorScale); a change
    // drops every tile, since the tables depend on them.
    int CLODPrecision() const { return clodPrecision_; }
    void SetCLODPrecision(int value);
    float ErrorScale() const { return errorScale_; }
    void SetErrorScale(float value);
    // Frames between forced visibility retests, handed to every patch.
    int OcclusionFrameSkip() const { return occlusionFrameSkip_; }
    void SetOcclusionFrameSkip(int value);

    // The state the patches share: their node pool, serial counter and the
    // pass's draw switches.
    TROAMContext& ROAMContext() { return roam_; }

    // ---- Tiles ----

    // Bucket of a tile origin: (x + (x shr 8) + (x shr 16) + 2y + (y shr 9)
    // + (y shr 17)) and 511 on unsigned 32-bit values.
    static int BucketIndex(std::int32_t x, std::int32_t y)
    {
        const auto ux = static_cast<std::uint32_t>(x);
        const auto uy = static_cast<std::uint32_t>(y);
        return static_cast<int>((ux + (ux >> 8) + (ux >> 16) + 2u * uy + (uy >> 9) + (uy >> 17)) & 511u);
    }
    // The cached tile with that origin; when there is none and canRequest,
    // it is requested from the source, registered and cached.
    heightdata::THeightData* CachedTile(std::int32_t originX, std::int32_t originY, bool canRequest);
    // Origin of the tile holding local coordinate v (samples), folded near
    // the origin far out on a repeating landscape
    // (THeightDataSource::FoldCoordinate); false when there is no such tile.
    bool TileOriginFor(double v, std::int32_t& origin) const;
    // CachedTile for the tile holding a local position.
    heightdata::THeightData* TileAt(const scene::TAffineVector& localPosition, bool canRequest);
    // Marks the tile holding a local position as used this frame (requesting it).
    void TouchTile(const scene::TAffineVector& localPosition);
    // The patch of `tile` (none: none), centred at `centre` (local, z = 0),
    // made on first use with the texture mapping `textureFactor` (texture
    // repetitions per sample) gives; its Observer is set to
    // `relativeObserver` (local, relative to the centre). Appends the tile
    // to `tileList` when given and marks it used. None for an empty tile.
    TGLROAMPatch* PatchFor(heightdata::THeightData* tile, const scene::TAffineVector& centre,
                           const scene::TAffineVector& relativeObserver,
                           std::vector<heightdata::THeightData*>* tileList, float textureFactor);
    // Clears the used-this-frame mark of every cached tile.
    void ClearTouchMarks();
    // Releases every cached tile not marked this frame. After a pass that
    // noted its square (NoteScannedSquare) and left exactly that square's
    // tiles cached, the square is held (SquareHeld); a later pass over a
    // held square, while no tile came or went, finds nothing to release and
    // returns without visiting the tiles.
    void DropUntouchedTiles();
    // The scan's square of tiles, by the origins of its corner tiles (local
    // samples, multiples of TileSize, min <= max on both axes): noted by the
    // selector before it scans, so that DropUntouchedTiles can tell whether
    // what stays is the square.
    void NoteScannedSquare(std::int32_t minOriginX, std::int32_t minOriginY, std::int32_t maxOriginX,
                           std::int32_t maxOriginY);
    // True when the cache holds exactly the tiles of that square, each
    // marked used, and no tile has come, gone or lost its mark since the
    // last DropUntouchedTiles found so: a pass over the same square then
    // need not look up (nor mark) the tiles it does not draw.
    bool SquareHeld(std::int32_t minOriginX, std::int32_t minOriginY, std::int32_t maxOriginX,
                    std::int32_t maxOriginY) const
    {
        return squareHeld_ && changes_ == heldChanges_ && heldSquare_[0] == minOriginX &&
               heldSquare_[1] == minOriginY && heldSquare_[2] == maxOriginX && heldSquare_[3] == maxOriginY;
    }
    // Releases every cached tile; the next queue-ahead round starts anew.
    void DropAllTiles();
    // Handler in every cached tile's OnDestroying: frees the tile's patch and
    // takes the tile out of the cache (nothing when it is not there).
    void TileDisposed(heightdata::THeightData* sender);
    // Number of tiles in bucket `bucket` / in the whole cache.
    int BucketCount(int bucket) const { return static_cast<int>(buckets_[bucket].size()); }
    int CachedTileCount() const { return cachedTiles_; }

    // ---- Storage ----

    // After a pass over a square of `squareTiles` tiles: makes sure that
    // many tiles plus `arrivals` more can be cached and given patches
    // without allocating (spare patches, the source's spare tiles, room in
    // the bucket lists). Only acts when the figure grows.
    // `ahead` more tiles are held for the source's queue-ahead ring.
    void ReserveForSquare(int squareTiles, int arrivals, int ahead = 0);
    // Whether every spare patch has room for the pixel-error rule's nested
    // tables (false again once ReserveForSquare adds spares).
    bool NestedTablesLent() const { return nestedTablesLent_; }
    // Lends every spare patch and every cached tile's patch that has none
    // room for the pixel-error rule's nested tables, from one new block
    // (untouched until a table is built).
    void LendNestedErrorTables();

    // ---- Tiles queued ahead (TerrainQueueAhead.cpp) ----

    // Queues the tiles of the ring `ringTiles` tiles wide around the
    // scanned square (centres of its edge tiles, local samples; and, on the
    // first pass, of the square itself, scanned forwards along x and y as
    // `forwardX` and `forwardY` say) for the source's worker, once per
    // square position, while the worker has no backlog.
    // `inView`, when given on that first pass, says per tile of the square
    // in scan order (row after row) whether it is in view: those are queued
    // before the rest, so that the first picture waits only for them.
    void QueueTilesAhead(int ringTiles, double minX, double maxX, double minY, double maxY, bool forwardX,
                         bool forwardY, const std::vector<unsigned char>* inView = nullptr);
    // Whether the next QueueTilesAhead starts a first round (the square itself too).
    bool AheadRoundStarts() const { return !aheadQueued_; }
    // Tiles in the ring `ringTiles` wide around a square of `columns` x
    // `rows` tiles.
    static int AheadRingTiles(int ringTiles, int columns, int rows);

private:
    // Takes the tile's patch (ClientObject), if any, off the tile and
    // recycles it onto the spare list.
    void FreePatch(heightdata::THeightData* tile);
    // A patch for a new tile: a spare one, or a new one.
    TGLROAMPatch* TakePatch();
    // Gives back the cache's hold on a tile that has left the buckets.
    void ReleaseTile(heightdata::THeightData* tile);

    TTerrainPassStatistics* const& statistics_; // the owner's; read at every use
    heightdata::THeightDataSource* source_ = nullptr; // not owned
    int tileSize_ = 16; // samples per tile edge
    float inverseTileSize_ = 0.0625f;
    int clodPrecision_ = 100;
    float errorScale_ = 1.0f;
    int occlusionFrameSkip_ = 0;

    // One cached tile with its origin beside it, so that a lookup compares
    // origins in the bucket's own storage instead of visiting every tile.
    struct TCacheEntry {
        std::int32_t OriginX;
        std::int32_t OriginY;
        heightdata::THeightData* Tile; // not owned
    };
    // Cached tiles by BucketIndex of their origin.
    std::array<std::vector<TCacheEntry>, cBucketCount> buckets_;
    int cachedTiles_ = 0; // entries in all buckets

    // The held square (SquareHeld): counts every tile that comes into or
    // leaves the buckets and every clearing of the marks.
    std::uint64_t changes_ = 0;
    std::uint64_t heldChanges_ = 0;       // changes_ when the square was found held
    bool squareHeld_ = false;             // the last DropUntouchedTiles left exactly the noted square
    std::array<std::int32_t, 4> notedSquare_{}; // min x, min y, max x, max y origins of the last noted square
    std::array<std::int32_t, 4> heldSquare_{};  // the same, of the square found held
    bool squareNoted_ = false;            // a square was noted since the last DropUntouchedTiles

    // The patches' node pool, serial counter and draw switches; declared
    // before anything that holds patches.
    TROAMContext roam_;

    // ---- Recycled storage ----
    // Blocks that the spare patches' error tables are lent slots of; they
    // stay until the cache goes (declared before the patches that use them).
    std::vector<std::unique_ptr<TErrorTableSlab>> errorSlabs_;
    std::vector<std::unique_ptr<TGLROAMPatch>> sparePatches_; // patches kept for reuse
    int livePatches_ = 0;   // patches attached to cached tiles
    int reservedTiles_ = 0; // tiles (square plus arrivals) the storage is reserved for
    bool nestedTablesLent_ = false; // every spare patch has room for the pixel-error rule's tables

    // Centres (local samples) of the edge tiles of the square whose ring
    // was last queued ahead: min x, max x, min y, max y (while aheadQueued_).
    std::array<double, 4> aheadSquare_{};
    bool aheadQueued_ = false; // false: the next pass queues its square and ring
    std::vector<heightdata::THeightDataSource::TTileOrigin> aheadOrigins_; // the tiles being queued ahead
};

} // namespace terrain
