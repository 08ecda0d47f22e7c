// The terrain renderer component: property setters (most handed on to the
// tile cache, TerrainTileCache.cpp), removal notification, release of GL
// objects, the selection's settings, the ground-height query and ray
// intersection. The per-frame pass is in TerrainPass.cpp.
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

TGLTerrainRenderer::TGLTerrainRenderer()
{
    // The scene calls BuildList (the terrain pass) every frame; nothing of
    // the geometry is kept in a display list of the object.
    AddDrapedLayer(&wireframeLayer_);
}

// The cache releases its tiles as it goes.
TGLTerrainRenderer::~TGLTerrainRenderer() = default;

// ---- Properties ----

void TGLTerrainRenderer::SetHeightDataSource(heightdata::THeightDataSource* value)
{
    if (value == cache_.Source())
        return;
    if (heightdata::THeightDataSource* old = cache_.Source()) {
        RemoveFreeNotification(old);
        DropAllTiles();
        old->DiscardAllTiles();
    }
    cache_.SetSource(value);
    if (value)
        FreeNotification(value);
    StructureChanged();
}

void TGLTerrainRenderer::SetTileSize(int value)
{
    if (value == cache_.TileSize())
        return;
    // Even when the size rounds to the current one: the cache goes.
    cache_.SetTileSize(value);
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
    if (value == cache_.CLODPrecision())
        return;
    // Every patch goes, and the tiles with them.
    cache_.SetCLODPrecision(value);
}

void TGLTerrainRenderer::SetErrorScale(float value)
{
    platform::Assert(value > 0.0f && std::isfinite(value));
    if (value == cache_.ErrorScale())
        return;
    // Like the precision: the error tables depend on it.
    cache_.SetErrorScale(value);
}

void TGLTerrainRenderer::SetOcclusionFrameSkip(int value)
{
    if (value < 0)
        value = 0;
    if (value == cache_.OcclusionFrameSkip())
        return;
    cache_.SetOcclusionFrameSkip(value);
    NotifyChange();
}

// ---- Removal notification and GL objects ----

void TGLTerrainRenderer::Notification(platform::TComponent* component, platform::TOperation operation)
{
    if (operation == platform::TOperation::opRemove) {
        if (component == cache_.Source())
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
    if (heightdata::THeightDataSource* source = cache_.Source())
        source->DiscardAllTiles();
}

// ---- Selection ----

void TGLTerrainRenderer::SelectTerrain(const TTerrainCamera& camera, TTerrainSelection& selection)
{
    TTerrainSelectionSettings settings;
    settings.Absolute = AbsoluteMatrix();
    settings.Scale = Scale().AsVector();
    settings.HeightBound = HeightBound;
    settings.QualityDistance = QualityDistance;
    settings.PixelError = PixelError;
    settings.MaxCLODTriangles = MaxCLODTriangles;
    settings.QueueAheadTiles = QueueAheadTiles;
    settings.TilesPerTexture = tilesPerTexture_;
    settings.Bounds = &OnGetTerrainBounds;
    settings.Statistics = Statistics;
    TTerrainSelector(cache_, settings).Select(camera, selection);
}

// ---- Queries ----

float TGLTerrainRenderer::GroundHeightAt(const TVector4f& absolutePosition)
{
    heightdata::THeightDataSource* const source = cache_.Source();
    if (!source)
        return 0.0f;
    const TAffineVector local = scene::PointTransform(scene::Affine(absolutePosition), InvAbsoluteMatrix());
    const float h = source->HeightAtPoint(local.x, local.y, cache_.TileSize() + 1);
    // Raw samples stand at 1/128 local unit each along the scaled z axis.
    return static_cast<float>(double(h) * Scale().Z() * cLocalZPerSample + Position().Y());
}

bool TGLTerrainRenderer::GroundHeightIfReady(const TVector4f& absolutePosition, float& height)
{
    heightdata::THeightDataSource* const source = cache_.Source();
    if (!source) {
        height = 0.0f;
        return true;
    }
    const TAffineVector local = scene::PointTransform(scene::Affine(absolutePosition), InvAbsoluteMatrix());
    float h;
    if (!source->HeightAtPointIfReady(local.x, local.y, cache_.TileSize() + 1, h))
        return false;
    height = static_cast<float>(double(h) * Scale().Z() * cLocalZPerSample + Position().Y());
    return true;
}

float TGLTerrainRenderer::HighestGroundNear(const TVector4f& absolutePosition, float radius)
{
    bool ready = true;
    return HighestGround(absolutePosition, radius, true, ready);
}

bool TGLTerrainRenderer::HighestGroundNearIfReady(const TVector4f& absolutePosition, float radius, float& height)
{
    bool ready = true;
    const float h = HighestGround(absolutePosition, radius, false, ready);
    if (ready)
        height = h;
    return ready;
}

float TGLTerrainRenderer::HighestGround(const TVector4f& absolutePosition, float radius, bool wait, bool& ready)
{
    heightdata::THeightDataSource* const source = cache_.Source();
    if (!source)
        return 0.0f;
    const TAffineVector local = scene::PointTransform(scene::Affine(absolutePosition), InvAbsoluteMatrix());
    // The circle's half-extents in samples along local x and y.
    const double rx = std::fabs(double(radius) / Scale().X());
    const double ry = std::fabs(double(radius) / Scale().Y());
    // Far out, the same place of a repeating landscape where the cells'
    // corners are whole floats (below 2^23), else within the 32-bit tile
    // origins: the loops below then step through distinct cells and end.
    // No tiles out there: the fallback.
    const std::int32_t period = source->RepeatPeriod();
    auto fold = [&](double v, double& folded) {
        using heightdata::THeightDataSource;
        return THeightDataSource::FoldCoordinate(v, period, cache_.TileSize(), folded, 8388608.0) ||
               THeightDataSource::FoldCoordinate(v, period, cache_.TileSize(), folded);
    };
    double x, y;
    if (!fold(local.x, x) || !fold(local.y, y))
        return static_cast<float>(double(source->FallbackHeight) * Scale().Z() * cLocalZPerSample +
                                  Position().Y());
    const int side = cache_.TileSize() + 1;
    const bool bothDiagonals = qualityStyle_ == hrsTesselated;
    auto sample = [&](double c, double r) {
        if (wait)
            return double(source->HeightAtPoint(float(c), float(r), side));
        // Every sample is asked for even after a miss: all the tiles the
        // bound needs are queued at once.
        float h = 0.0f;
        if (!source->HeightAtPointIfReady(float(c), float(r), side, h))
            ready = false;
        return double(h);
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
    heightdata::THeightDataSource* const source = cache_.Source();
    if (!source)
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
        // from it, can never meet the ground, unless it has already passed
        // through it (a map whose samples span the whole 16-bit range has
        // its lowest or highest ground at the band's edge): then it is
        // refined back onto the ground.
        const bool crossed = above ? g > a : g < a;
        if (!crossed &&
            ((rising && a - Position().Y() > groundBound) || (!rising && a - Position().Y() < -groundBound)))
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
