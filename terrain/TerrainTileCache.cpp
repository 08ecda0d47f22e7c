// The tile cache: the buckets with their use marks and eviction, the making
// of a tile's patch with its texture mapping, the spare patches and the
// storage reserved for a scanned square. The tiles queued ahead are in
// TerrainQueueAhead.cpp.
#include "terrain/TerrainTileCache.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Exception.h"

namespace terrain {

using heightdata::THeightData;
using scene::TAffineVector;

namespace {

// Smallest power of two not below v, for v >= 8 (capped at 2^30).
int PowerOfTwoAtLeast(int v)
{
    int p = 8;
    while (p < v && p < (1 << 30))
        p *= 2;
    return p;
}

} // namespace

TTerrainTileCache::TTerrainTileCache(TTerrainPassStatistics* const& statistics) : statistics_(statistics) {}

TTerrainTileCache::~TTerrainTileCache()
{
    DropAllTiles();
}

// ---- Settings ----

void TTerrainTileCache::SetSource(heightdata::THeightDataSource* value)
{
    source_ = value;
    reservedTiles_ = 0; // the new source has reserved nothing yet
    aheadQueued_ = false;
    squareHeld_ = false; // its tiles are not the held square's
}

void TTerrainTileCache::SetTileSize(int value)
{
    tileSize_ = value < 8 ? 8 : PowerOfTwoAtLeast(value);
    inverseTileSize_ = 1.0f / static_cast<float>(tileSize_);
    // Even when the size rounds to the current one: the cache goes.
    DropAllTiles();
    reservedTiles_ = 0; // spare patches need tables for the new size
}

void TTerrainTileCache::SetCLODPrecision(int value)
{
    clodPrecision_ = value <= 0 ? 1 : value;
    // The error tables depend on the precision: every patch goes. The tiles
    // are released with them, so that the next pass, which requests them
    // again, does not register a second use of the same tile.
    DropAllTiles();
}

void TTerrainTileCache::SetErrorScale(float value)
{
    platform::Assert(value > 0.0f && std::isfinite(value));
    errorScale_ = value;
    // Like the precision: the error tables depend on it.
    DropAllTiles();
}

void TTerrainTileCache::SetOcclusionFrameSkip(int value)
{
    occlusionFrameSkip_ = value;
    for (const auto& bucket : buckets_)
        for (const TCacheEntry& entry : bucket)
            if (entry.Tile->ClientObject)
                static_cast<TGLROAMPatch*>(entry.Tile->ClientObject)->SetQueryInterval(value);
}

// ---- Tile cache ----

THeightData* TTerrainTileCache::CachedTile(std::int32_t originX, std::int32_t originY, bool canRequest)
{
    std::vector<TCacheEntry>& bucket = buckets_[BucketIndex(originX, originY)];
    // Newest entries last: they are the likeliest to be asked for again.
    for (std::size_t i = bucket.size(); i-- > 0;) {
        const TCacheEntry& entry = bucket[i];
        if (entry.OriginX == originX && entry.OriginY == originY)
            return entry.Tile;
    }
    if (!canRequest || !source_)
        return nullptr;

    // Returns once the tile is ready or empty (the source never leaves a
    // request waiting on a tile it cannot fill).
    const TPassTimer timer(statistics_, &TTerrainPassStatistics::TileRequestSeconds);
    THeightData* tile = source_->RequestTile(originX, originY, tileSize_ + 1, heightdata::hstSmallInt);
    tile->AddUse();
    tile->OnDestroying = [this](THeightData* sender) { TileDisposed(sender); };
    if (tile->State.load() != heightdata::htsEmpty)
        tile->ChangeSampleType(heightdata::hstSmallInt);
    bucket.push_back({originX, originY, tile});
    ++cachedTiles_;
    ++changes_;
    if (statistics_)
        ++statistics_->TilesRequested;
    return tile;
}

bool TTerrainTileCache::TileOriginFor(double v, std::int32_t& origin) const
{
    // Far out on a repeating landscape: the same place near the origin.
    const std::int32_t period = source_ ? source_->RepeatPeriod() : 0;
    double folded;
    if (!heightdata::THeightDataSource::FoldCoordinate(v, period, tileSize_, folded))
        return false;
    // The nearest whole tile index to v / TileSize − 0.5, halves to even, so
    // a tile centre always gives its own tile and a border point either
    // neighbour. |folded| < 2^30: the origin fits 32 bits.
    const auto index = static_cast<std::int64_t>(std::nearbyint(folded * inverseTileSize_ - 0.5));
    origin = static_cast<std::int32_t>(index * tileSize_);
    return true;
}

THeightData* TTerrainTileCache::TileAt(const TAffineVector& localPosition, bool canRequest)
{
    std::int32_t originX, originY;
    if (!TileOriginFor(localPosition.x, originX) || !TileOriginFor(localPosition.y, originY))
        return nullptr; // far out on a landscape that does not repeat: no tile
    return CachedTile(originX, originY, canRequest);
}

void TTerrainTileCache::TouchTile(const TAffineVector& localPosition)
{
    if (THeightData* tile = TileAt(localPosition, true))
        tile->ClientTag = 1;
}

TGLROAMPatch* TTerrainTileCache::PatchFor(THeightData* tile, const TAffineVector& centre,
                                           const TAffineVector& relativeObserver,
                                           std::vector<THeightData*>* tileList, float textureFactor)
{
    if (!tile)
        return nullptr; // no source, or no tile that far out
    if (tileList)
        tileList->push_back(tile);
    tile->ClientTag = 1;
    if (tile->State.load() == heightdata::htsEmpty)
        return nullptr;

    auto* patch = static_cast<TGLROAMPatch*>(tile->ClientObject);
    if (!patch) {
        const TPassTimer timer(statistics_, &TTerrainPassStatistics::PatchSetupSeconds);
        // Owned by the renderer through the tile's ClientObject; freed by FreePatch.
        if (statistics_)
            ++statistics_->PatchesCreated;
        patch = TakePatch();
        tile->ClientObject = patch;
        patch->AttachTile(tile);
        patch->VertexShift = centre;
        patch->SetQueryInterval(occlusionFrameSkip_);
        const double f = textureFactor;
        if (tile->TexCoordMode == heightdata::htcDerived) {
            // One texture repetition spans TilesPerTexture tiles; u grows with
            // the column, v falls with the row from 1 at row 0.
            patch->TexScale = {textureFactor, -textureFactor, textureFactor};
            patch->TexShift = {float(tile->OriginX * f), float(1.0 - tile->OriginY * f), 0.0f};
        } else {
            patch->TexScale = {float(f * tile->TexCoordScale.s), float(-f * tile->TexCoordScale.t), textureFactor};
            patch->TexShift = {tile->TexCoordOffset.s, float(1.0 + tile->TexCoordOffset.t), 0.0f};
        }
        patch->BuildErrorTables(clodPrecision_, errorScale_);
    }
    patch->Observer = relativeObserver;
    return patch;
}

void TTerrainTileCache::ClearTouchMarks()
{
    ++changes_;
    for (const auto& bucket : buckets_)
        for (const TCacheEntry& entry : bucket)
            entry.Tile->ClientTag = 0;
}

void TTerrainTileCache::DropUntouchedTiles()
{
    const bool noted = squareNoted_;
    squareNoted_ = false;
    if (noted && SquareHeld(notedSquare_[0], notedSquare_[1], notedSquare_[2], notedSquare_[3]))
        return; // exactly the square's tiles, all marked, as the last time
    for (auto& bucket : buckets_) {
        for (std::size_t i = bucket.size(); i-- > 0;) {
            THeightData* tile = bucket[i].Tile;
            if (tile->ClientTag == 0) {
                if (statistics_)
                    ++statistics_->TilesDropped;
                bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
                --cachedTiles_;
                ++changes_;
                ReleaseTile(tile);
            }
        }
    }
    // Every tile left is marked; when they are as many as the noted
    // square's, and the pass requested each of the square's tiles, they are
    // that square.
    const auto& q = notedSquare_;
    const std::int64_t T = tileSize_;
    const std::int64_t squareTiles =
        noted ? (std::int64_t(q[2]) - q[0] + T) / T * ((std::int64_t(q[3]) - q[1] + T) / T) : -1;
    squareHeld_ = noted && squareTiles == cachedTiles_;
    heldSquare_ = notedSquare_;
    heldChanges_ = changes_;
}

void TTerrainTileCache::NoteScannedSquare(std::int32_t minOriginX, std::int32_t minOriginY, std::int32_t maxOriginX,
                                          std::int32_t maxOriginY)
{
    notedSquare_ = {minOriginX, minOriginY, maxOriginX, maxOriginY};
    squareNoted_ = true;
}

void TTerrainTileCache::DropAllTiles()
{
    aheadQueued_ = false; // the next pass asks for its whole square again
    for (auto& bucket : buckets_) {
        for (std::size_t i = bucket.size(); i-- > 0;) {
            // A source whose TileReleased destroys tiles could empty more of
            // the bucket than this entry.
            if (i >= bucket.size())
                continue;
            THeightData* tile = bucket[i].Tile;
            bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
            --cachedTiles_;
            ++changes_;
            ReleaseTile(tile);
        }
        cachedTiles_ -= static_cast<int>(bucket.size());
        bucket.clear();
    }
    squareHeld_ = false;
}

void TTerrainTileCache::ReleaseTile(THeightData* tile)
{
    // The tile is out of its bucket: TileDisposed only frees the patch.
    TileDisposed(tile);
    tile->OnDestroying = nullptr;
    tile->Release();
}

void TTerrainTileCache::TileDisposed(THeightData* sender)
{
    platform::Assert(sender != nullptr);
    FreePatch(sender);
    std::vector<TCacheEntry>& bucket = buckets_[BucketIndex(sender->OriginX, sender->OriginY)];
    const auto it =
        std::find_if(bucket.begin(), bucket.end(), [sender](const TCacheEntry& entry) { return entry.Tile == sender; });
    if (it != bucket.end()) {
        bucket.erase(it);
        --cachedTiles_;
        ++changes_;
    }
}

void TTerrainTileCache::FreePatch(THeightData* tile)
{
    if (!tile->ClientObject)
        return;
    std::unique_ptr<TGLROAMPatch> patch(static_cast<TGLROAMPatch*>(tile->ClientObject));
    tile->ClientObject = nullptr;
    --livePatches_;
    patch->Recycle();
    // Room was reserved for every patch to come back; should a push fail
    // all the same, the patch is simply deleted.
    sparePatches_.push_back(std::move(patch));
}

TGLROAMPatch* TTerrainTileCache::TakePatch()
{
    std::unique_ptr<TGLROAMPatch> patch;
    if (!sparePatches_.empty()) {
        patch = std::move(sparePatches_.back());
        sparePatches_.pop_back();
    } else {
        patch = std::make_unique<TGLROAMPatch>(roam_);
    }
    ++livePatches_;
    return patch.release();
}

void TTerrainTileCache::ReserveForSquare(int squareTiles, int arrivals, int ahead)
{
    const int wanted = squareTiles + arrivals;
    if (wanted + ahead <= reservedTiles_)
        return;
    reservedTiles_ = wanted + ahead;
    nestedTablesLent_ = false; // new spares may need them
    // Patches: one for every tile that can be cached at once.
    const int sparesWanted = wanted - livePatches_;
    if (sparesWanted > 0 && sparePatches_.size() < std::size_t(sparesWanted)) {
        sparePatches_.reserve(std::size_t(wanted));
        // Their error tables in one new block, two slots per patch.
        const std::size_t newSpares = std::size_t(sparesWanted) - sparePatches_.size();
        const auto entries = static_cast<std::size_t>(TGLROAMPatch::ErrorTableEntries(tileSize_));
        errorSlabs_.push_back(std::make_unique<TErrorTableSlab>(2 * newSpares, entries));
        TErrorTableSlab& slab = *errorSlabs_.back();
        while (sparePatches_.size() < std::size_t(sparesWanted)) {
            auto patch = std::make_unique<TGLROAMPatch>(roam_);
            patch->UpperLeftErrors.Lend(slab.TakeSlot(), entries);
            patch->LowerRightErrors.Lend(slab.TakeSlot(), entries);
            sparePatches_.push_back(std::move(patch));
        }
    }
    for (auto& patch : sparePatches_)
        patch->ReserveErrorTables(tileSize_);
    if (sparePatches_.capacity() < std::size_t(wanted))
        sparePatches_.reserve(std::size_t(wanted));
    // Tiles: those of the square are cached; one frame brings `arrivals`
    // more before the ones that left are given back.
    if (source_)
        source_->ReserveTiles(std::max(arrivals, wanted - CachedTileCount()) + ahead, tileSize_ + 1);
    // Origins queued ahead at once: the ring, or the square and its ring.
    if (ahead > 0 && aheadOrigins_.capacity() < std::size_t(squareTiles + ahead))
        aheadOrigins_.reserve(std::size_t(squareTiles + ahead));
    // Bucket lists: however the square lies, a bucket holds at most what
    // the busiest one holds now plus the arrivals.
    std::size_t busiest = 0;
    for (const auto& bucket : buckets_)
        busiest = std::max(busiest, bucket.size());
    for (auto& bucket : buckets_)
        if (bucket.capacity() < busiest + std::size_t(arrivals))
            bucket.reserve(busiest + std::size_t(arrivals));
}

void TTerrainTileCache::LendNestedErrorTables()
{
    nestedTablesLent_ = true;
    const auto entries = static_cast<std::size_t>(TGLROAMPatch::ErrorTableEntries(tileSize_));
    // Spare patches, and the patches of cached tiles that have not built
    // the tables yet (drawn at full resolution or not refined so far): the
    // first pass by pixels that refines one builds them.
    auto lacking = [&](const TGLROAMPatch& p) { return p.UpperLeftNestedErrors.capacity() < entries; };
    auto forEachPatch = [&](auto&& visit) {
        for (auto& patch : sparePatches_)
            visit(*patch);
        for (const auto& bucket : buckets_)
            for (const TCacheEntry& entry : bucket)
                if (entry.Tile->ClientObject)
                    visit(*static_cast<TGLROAMPatch*>(entry.Tile->ClientObject));
    };
    std::size_t count = 0;
    forEachPatch([&](const TGLROAMPatch& p) { count += lacking(p); });
    if (count == 0)
        return;
    errorSlabs_.push_back(std::make_unique<TErrorTableSlab>(2 * count, entries));
    TErrorTableSlab& slab = *errorSlabs_.back();
    forEachPatch([&](TGLROAMPatch& p) {
        if (lacking(p)) {
            p.UpperLeftNestedErrors.Lend(slab.TakeSlot(), entries);
            p.LowerRightNestedErrors.Lend(slab.TakeSlot(), entries);
        }
    });
}

} // namespace terrain
