// The terrain renderer component: property setters, the tile cache with its
// use marks and eviction, the making of a tile's patch with its texture
// mapping, removal notification, release of GL objects, the ground-height
// query and ray intersection. The per-frame pass is in TerrainPass.cpp.
#include "terrain/TerrainRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/Exception.h"

namespace terrain {

using heightdata::THeightData;
using scene::TAffineVector;
using scene::TVector4f;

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

TGLTerrainRenderer::TGLTerrainRenderer()
{
    // The scene calls BuildList (the terrain pass) every frame; nothing of
    // the geometry is kept in a display list of the object.
}

TGLTerrainRenderer::~TGLTerrainRenderer()
{
    DropAllTiles();
}

// ---- Properties ----

void TGLTerrainRenderer::SetHeightDataSource(heightdata::THeightDataSource* value)
{
    if (value == heightDataSource_)
        return;
    if (heightDataSource_) {
        heightdata::THeightDataSource* old = heightDataSource_;
        RemoveFreeNotification(old);
        DropAllTiles();
        old->DiscardAllTiles();
    }
    heightDataSource_ = value;
    reservedTiles_ = 0; // the new source has reserved nothing yet
    aheadQueued_ = false;
    if (value)
        FreeNotification(value);
    StructureChanged();
}

void TGLTerrainRenderer::SetTileSize(int value)
{
    if (value == tileSize_)
        return;
    tileSize_ = value < 8 ? 8 : PowerOfTwoAtLeast(value);
    inverseTileSize_ = 1.0f / static_cast<float>(tileSize_);
    // Even when the size rounds to the current one: the cache goes.
    DropAllTiles();
    reservedTiles_ = 0; // spare patches need tables for the new size
    StructureChanged();
}

void TGLTerrainRenderer::SetTilesPerTexture(float value)
{
    if (value == tilesPerTexture_)
        return;
    tilesPerTexture_ = value;
    StructureChanged();
}

void TGLTerrainRenderer::SetMaterialLibrary(scene::TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_)
        RemoveFreeNotification(materialLibrary_);
    materialLibrary_ = value;
    if (value)
        FreeNotification(value);
    StructureChanged();
}

void TGLTerrainRenderer::SetQualityStyle(TTerrainHighResStyle value)
{
    if (value == qualityStyle_)
        return;
    qualityStyle_ = value;
    StructureChanged();
}

void TGLTerrainRenderer::SetCLODPrecision(int value)
{
    if (value == clodPrecision_)
        return;
    clodPrecision_ = value <= 0 ? 1 : value;
    // The error tables depend on the precision: every patch goes. The tiles
    // are released with them, so that the next pass, which requests them
    // again, does not register a second use of the same tile.
    DropAllTiles();
}

void TGLTerrainRenderer::SetErrorScale(float value)
{
    platform::Assert(value > 0.0f && std::isfinite(value));
    if (value == errorScale_)
        return;
    errorScale_ = value;
    // Like the precision: the error tables depend on it.
    DropAllTiles();
}

void TGLTerrainRenderer::SetOcclusionFrameSkip(int value)
{
    if (value < 0)
        value = 0;
    if (value == occlusionFrameSkip_)
        return;
    occlusionFrameSkip_ = value;
    for (const auto& bucket : tileCache_)
        for (const TCacheEntry& entry : bucket)
            if (entry.Tile->ClientObject)
                static_cast<TGLROAMPatch*>(entry.Tile->ClientObject)->SetQueryInterval(value);
    NotifyChange();
}

// ---- Removal notification and GL objects ----

void TGLTerrainRenderer::Notification(platform::TComponent* component, platform::TOperation operation)
{
    if (operation == platform::TOperation::opRemove) {
        if (component == heightDataSource_)
            SetHeightDataSource(nullptr);
        else if (component == materialLibrary_)
            SetMaterialLibrary(nullptr);
    }
    scene::TGLSceneObject::Notification(component, operation);
}

void TGLTerrainRenderer::DestroyHandles()
{
    scene::TGLSceneObject::DestroyHandles();
    DropAllTiles();
    if (heightDataSource_)
        heightDataSource_->DiscardAllTiles();
}

// ---- Tile cache ----

THeightData* TGLTerrainRenderer::CachedTile(std::int32_t originX, std::int32_t originY, bool canRequest)
{
    std::vector<TCacheEntry>& bucket = tileCache_[CacheBucketIndex(originX, originY)];
    // Newest entries last: they are the likeliest to be asked for again.
    for (std::size_t i = bucket.size(); i-- > 0;) {
        const TCacheEntry& entry = bucket[i];
        if (entry.OriginX == originX && entry.OriginY == originY)
            return entry.Tile;
    }
    if (!canRequest || !heightDataSource_)
        return nullptr;

    // Returns once the tile is ready or empty (the source never leaves a
    // request waiting on a tile it cannot fill).
    const TPassTimer timer(Statistics, &TTerrainPassStatistics::TileRequestSeconds);
    THeightData* tile = heightDataSource_->RequestTile(originX, originY, tileSize_ + 1, heightdata::hstSmallInt);
    tile->AddUse();
    tile->OnDestroying = [this](THeightData* sender) { TileDisposed(sender); };
    if (tile->State.load() != heightdata::htsEmpty)
        tile->ChangeSampleType(heightdata::hstSmallInt);
    bucket.push_back({originX, originY, tile});
    if (Statistics)
        ++Statistics->TilesRequested;
    return tile;
}

bool TGLTerrainRenderer::TileOriginFor(double v, std::int32_t& origin) const
{
    // Far out on a repeating landscape: the same place near the origin.
    const std::int32_t period = heightDataSource_ ? heightDataSource_->RepeatPeriod() : 0;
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

THeightData* TGLTerrainRenderer::TileAt(const TAffineVector& localPosition, bool canRequest)
{
    std::int32_t originX, originY;
    if (!TileOriginFor(localPosition.x, originX) || !TileOriginFor(localPosition.y, originY))
        return nullptr; // far out on a landscape that does not repeat: no tile
    return CachedTile(originX, originY, canRequest);
}

void TGLTerrainRenderer::TouchTile(const TAffineVector& localPosition)
{
    if (THeightData* tile = TileAt(localPosition, true))
        tile->ClientTag = 1;
}

TGLROAMPatch* TGLTerrainRenderer::PatchForTile(const TAffineVector& centre, const TAffineVector& observer,
                                               std::vector<THeightData*>* tileList, float textureFactor)
{
    return PatchFor(TileAt(centre, true), centre, observer - centre, tileList, textureFactor);
}

TGLROAMPatch* TGLTerrainRenderer::PatchFor(THeightData* tile, const TAffineVector& centre,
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
        const TPassTimer timer(Statistics, &TTerrainPassStatistics::PatchSetupSeconds);
        // Owned by the renderer through the tile's ClientObject; freed by FreePatch.
        if (Statistics)
            ++Statistics->PatchesCreated;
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

void TGLTerrainRenderer::ClearTouchMarks()
{
    for (const auto& bucket : tileCache_)
        for (const TCacheEntry& entry : bucket)
            entry.Tile->ClientTag = 0;
}

void TGLTerrainRenderer::DropUntouchedTiles()
{
    for (auto& bucket : tileCache_) {
        for (std::size_t i = bucket.size(); i-- > 0;) {
            THeightData* tile = bucket[i].Tile;
            if (tile->ClientTag == 0) {
                if (Statistics)
                    ++Statistics->TilesDropped;
                bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
                ReleaseTile(tile);
            }
        }
    }
}

void TGLTerrainRenderer::DropAllTiles()
{
    aheadQueued_ = false; // the next pass asks for its whole square again
    for (auto& bucket : tileCache_) {
        for (std::size_t i = bucket.size(); i-- > 0;) {
            // A source whose TileReleased destroys tiles could empty more of
            // the bucket than this entry.
            if (i >= bucket.size())
                continue;
            THeightData* tile = bucket[i].Tile;
            bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
            ReleaseTile(tile);
        }
        bucket.clear();
    }
}

void TGLTerrainRenderer::ReleaseTile(THeightData* tile)
{
    // The tile is out of its bucket: TileDisposed only frees the patch.
    TileDisposed(tile);
    tile->OnDestroying = nullptr;
    tile->Release();
}

void TGLTerrainRenderer::TileDisposed(THeightData* sender)
{
    platform::Assert(sender != nullptr);
    FreePatch(sender);
    std::vector<TCacheEntry>& bucket = tileCache_[CacheBucketIndex(sender->OriginX, sender->OriginY)];
    const auto it =
        std::find_if(bucket.begin(), bucket.end(), [sender](const TCacheEntry& entry) { return entry.Tile == sender; });
    if (it != bucket.end())
        bucket.erase(it);
}

void TGLTerrainRenderer::FreePatch(THeightData* tile)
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

TGLROAMPatch* TGLTerrainRenderer::TakePatch()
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

void TGLTerrainRenderer::ReserveForSquare(int squareTiles, int arrivals, int ahead)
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
    if (heightDataSource_)
        heightDataSource_->ReserveTiles(std::max(arrivals, wanted - CachedTileCount()) + ahead, tileSize_ + 1);
    // Origins queued ahead at once: the ring, or the square and its ring.
    if (ahead > 0 && aheadOrigins_.capacity() < std::size_t(squareTiles + ahead))
        aheadOrigins_.reserve(std::size_t(squareTiles + ahead));
    // Bucket lists: however the square lies, a bucket holds at most what
    // the busiest one holds now plus the arrivals.
    std::size_t busiest = 0;
    for (const auto& bucket : tileCache_)
        busiest = std::max(busiest, bucket.size());
    for (auto& bucket : tileCache_)
        if (bucket.capacity() < busiest + std::size_t(arrivals))
            bucket.reserve(busiest + std::size_t(arrivals));
}

void TGLTerrainRenderer::LendNestedErrorTables()
{
    nestedTablesLent_ = true;
    const auto entries = static_cast<std::size_t>(TGLROAMPatch::ErrorTableEntries(tileSize_));
    auto lacking = [&](const TGLROAMPatch& p) { return p.UpperLeftNestedErrors.capacity() < entries; };
    std::size_t count = 0;
    for (const auto& patch : sparePatches_)
        count += lacking(*patch);
    if (count == 0)
        return;
    errorSlabs_.push_back(std::make_unique<TErrorTableSlab>(2 * count, entries));
    TErrorTableSlab& slab = *errorSlabs_.back();
    for (auto& patch : sparePatches_)
        if (lacking(*patch)) {
            patch->UpperLeftNestedErrors.Lend(slab.TakeSlot(), entries);
            patch->LowerRightNestedErrors.Lend(slab.TakeSlot(), entries);
        }
}

int TGLTerrainRenderer::CachedTileCount() const
{
    std::size_t count = 0;
    for (const auto& bucket : tileCache_)
        count += bucket.size();
    return static_cast<int>(count);
}

// ---- Queries ----

float TGLTerrainRenderer::GroundHeightAt(const TVector4f& absolutePosition)
{
    if (!heightDataSource_)
        return 0.0f;
    const TAffineVector local = scene::PointTransform(scene::Affine(absolutePosition), InvAbsoluteMatrix());
    const float h = heightDataSource_->HeightAtPoint(local.x, local.y, tileSize_ + 1);
    // Raw samples stand at 1/128 local unit each along the scaled z axis.
    return static_cast<float>(double(h) * Scale().Z() * cLocalZPerSample + Position().Y());
}

float TGLTerrainRenderer::HighestGroundNear(const TVector4f& absolutePosition, float radius)
{
    if (!heightDataSource_)
        return 0.0f;
    const TAffineVector local = scene::PointTransform(scene::Affine(absolutePosition), InvAbsoluteMatrix());
    // The circle's half-extents in samples along local x and y.
    const double rx = std::fabs(double(radius) / Scale().X());
    const double ry = std::fabs(double(radius) / Scale().Y());
    // Far out, the same place of a repeating landscape where the cells'
    // corners are whole floats (below 2^23), else within the 32-bit tile
    // origins: the loops below then step through distinct cells and end.
    // No tiles out there: the fallback.
    const std::int32_t period = heightDataSource_->RepeatPeriod();
    auto fold = [&](double v, double& folded) {
        using heightdata::THeightDataSource;
        return THeightDataSource::FoldCoordinate(v, period, tileSize_, folded, 8388608.0) ||
               THeightDataSource::FoldCoordinate(v, period, tileSize_, folded);
    };
    double x, y;
    if (!fold(local.x, x) || !fold(local.y, y))
        return static_cast<float>(double(heightDataSource_->FallbackHeight) * Scale().Z() * cLocalZPerSample + Position().Y());
    const int side = tileSize_ + 1;
    const bool bothDiagonals = qualityStyle_ == hrsTesselated;
    auto sample = [&](double c, double r) {
        return double(heightDataSource_->HeightAtPoint(float(c), float(r), side));
    };

    // Highest raw sample value over the circle: each triangle that the
    // circle's bounding box reaches counts with its plane's value at the
    // centre plus the plane's rise over the circle (an ellipse in samples).
    double highest = -std::numeric_limits<double>::infinity();
    auto plane = [&](bool reached, double h0, double c0, double r0, double gx, double gy) {
        if (reached)
            highest = std::max(highest, h0 + gx * (x - c0) + gy * (y - r0) +
                                            std::sqrt(gx * gx * rx * rx + gy * gy * ry * ry));
    };
    for (double r = std::floor(y - ry); r <= std::floor(y + ry); ++r) {
        for (double c = std::floor(x - rx); c <= std::floor(x + rx); ++c) {
            // The bounding box within the cell, in cell coordinates 0 .. 1.
            const double uLo = std::max(x - rx - c, 0.0), uHi = std::min(x + rx - c, 1.0);
            const double vLo = std::max(y - ry - r, 0.0), vHi = std::min(y + ry - r, 1.0);
            const double h00 = sample(c, r), h10 = sample(c + 1, r);
            const double h01 = sample(c, r + 1), h11 = sample(c + 1, r + 1);
            // Split from (c, r) to (c + 1, r + 1), the full grid's diagonal:
            // the half with u >= v, then the half with v >= u.
            plane(uHi >= vLo, h00, c, r, h10 - h00, h11 - h10);
            plane(vHi >= uLo, h00, c, r, h11 - h01, h01 - h00);
            if (bothDiagonals) {
                // Split from (c + 1, r) to (c, r + 1): u + v <= 1, then u + v >= 1.
                plane(uLo + vLo <= 1.0, h00, c, r, h10 - h00, h01 - h00);
                plane(uHi + vHi >= 1.0, h11, c + 1, r + 1, h11 - h01, h11 - h10);
            }
        }
    }
    // Raw samples stand at 1/128 local unit each along the scaled z axis.
    return static_cast<float>(highest * Scale().Z() * cLocalZPerSample + Position().Y());
}

bool TGLTerrainRenderer::IntersectRay(const TVector4f& rayStart, const TVector4f& rayVector,
                                      TVector4f* intersectPoint, TVector4f* intersectNormal)
{
    if (!heightDataSource_)
        return false;
    const scene::TMatrix4f absolute = AbsoluteMatrix();
    const TAffineVector start = scene::Affine(rayStart);
    const TAffineVector dir = scene::VectorNormalize(scene::Affine(rayVector));
    const TAffineVector up = scene::VectorNormalize(scene::DirectionTransform({0, 0, 1}, absolute));
    // Highest and lowest ground any 16-bit sample can give, world units.
    const float groundBound = 256.0f * Scale().Z();
    const bool rising = scene::DotProduct(dir, up) >= 0.0f;

    auto ground = [this](const TAffineVector& p) { return GroundHeightAt({p.x, p.y, p.z, 1.0f}); };
    // Moves p along up onto the ground.
    auto onGround = [&](const TAffineVector& p) { return p + up * (ground(p) - scene::DotProduct(up, p)); };

    float step = Scale().X() + Scale().Y();
    float d = step;
    const bool above = ground(start) - scene::DotProduct(start, up) < 0.0f;
    TAffineVector q;
    bool hit = false;
    for (int probe = 1; probe <= 1025; ++probe) {
        q = start + dir * d;
        const float g = ground(q);
        const float a = scene::DotProduct(up, q);
        if (std::fabs(g - a) < 0.1f) {
            hit = true;
            break;
        }
        // A probe past the band of possible ground heights, moving away
        // from it, can never meet the ground.
        if ((rising && a - Position().Y() > groundBound) || (!rising && a - Position().Y() < -groundBound))
            return false;
        if (above) {
            if (g < a) {
                d += step;
            } else if (g > a) {
                step *= 0.5f;
                d -= step;
            }
        } else if (g > a) {
            d += step;
        }
    }
    if (!hit)
        return false;

    q = onGround(q);
    if (intersectPoint)
        *intersectPoint = {q.x, q.y, q.z, 1.0f};
    if (intersectNormal) {
        const TAffineVector ax = scene::VectorNormalize(scene::DirectionTransform({1, 0, 0}, absolute));
        const TAffineVector ay = scene::VectorNormalize(scene::DirectionTransform({0, 1, 0}, absolute));
        const TAffineVector q1 = onGround(q + ax * 0.1f);
        const TAffineVector q2 = onGround(q + ay * 0.1f);
        TAffineVector n = scene::VectorNormalize(scene::CrossProduct(q - q1, q2 - q));
        // As computed it points into the ground on flat land; turn it towards
        // the side the ray comes from.
        if (scene::DotProduct(n, dir) > 0.0f)
            n = n * -1.0f;
        *intersectNormal = {n.x, n.y, n.z, 0.0f};
    }
    return true;
}

} // namespace terrain
