// The terrain selector: the scan square worked out from the camera, then the
// scan itself, tile by tile (TerrainSelector.h says what it chooses).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <type_traits>

#include "terrain/TerrainSelector.h"

#include "heightdata/HeightDataSource.h"
#include "terrain/PixelErrorRule.h"
#include "terrain/ROAMPatch.h"
#include "terrain/TerrainTileCache.h"

namespace terrain {

using heightdata::THeightData;
using scene::TAffineVector;

namespace {

// Tile index nearest to v / tileSize − 0.5 (halves to even).
double TileIndex(double v, double tileSize)
{
    return std::nearbyint(v / tileSize - 0.5);
}

} // namespace

// Where a pass scans. Local frame: x, y in samples, z in sample/128.
struct TTerrainSelector::TScanSquare {
    scene::TMatrix4f Absolute;     // the renderer's absolute matrix (local to world)
    TAffineVector Observer;        // the camera, local
    TAffineVector LocalDirection;  // the camera's direction, local
    bool ScanTiles = false;        // false: no tiles out there (no fold)
    double FoldedX = 0, FoldedY = 0; // the observer folded near the origin
    double ShiftX = 0, ShiftY = 0;   // observer − folded observer
    float Extent = 0;              // half side of the unnarrowed square, local samples
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0; // centres of the edge tiles (folded)
    float TileRadius = 0;          // world units: a tile with the whole 16-bit height range
    float QualityThreshold = -1;   // world distance below which tiles are full resolution; −1: none
    const scene::TClippingInfo* Clipping = nullptr; // the camera's; not owned
    // Far from the origin (folded or not): tiles are culled against the
    // camera-relative frustum, from their offset to the camera (world
    // units, in double).
    bool CullRelative = false;
    double CameraX = 0, CameraY = 0, CameraZ = 0; // the camera, world units
    // For culling blocks of tiles: the world length of a local unit along
    // x and along y, and the length of each culling plane's normal.
    double LengthX = 0, LengthY = 0;
    std::array<double, 6> NormalLength{};
};

TTerrainSelector::TScanSquare TTerrainSelector::ScanSquareFor(const TTerrainCamera& camera) const
{
    TScanSquare q;
    q.Clipping = &camera.Clipping;
    q.Absolute = settings_.Absolute;
    const scene::TMatrix4f inverse = scene::MatrixInvert(q.Absolute);
    q.Observer = scene::PointTransform(scene::Affine(camera.Position), inverse);
    q.LocalDirection = scene::DirectionTransform(scene::Affine(camera.Direction), inverse);

    const int T = cache_.TileSize();
    const double halfTile = T * 0.5;

    // Far out on a repeating landscape the scan runs where the same place
    // repeats near the origin: from cNearFoldLimit samples on (or one
    // repetition, if that is longer) the local coordinates are folded into
    // ±that limit, so that tile origins and vertices stay small numbers
    // exact in a float; fold shift = observer − folded observer, a whole
    // number of repetitions and tiles, is added back for culling and
    // drawing, both then made relative to the camera. Nearer the origin the
    // shift is 0 and the pass works in the renderer's own coordinates. A
    // landscape that does not repeat is scanned where it is (within ±2^30,
    // so that tile origins stay 32-bit); beyond that, or not finite, there
    // is nothing to scan.
    using heightdata::THeightDataSource;
    const std::int32_t period = cache_.Source()->RepeatPeriod();
    const double nearLimit = std::max(cNearFoldLimit, double(std::lcm<std::int64_t>(std::max(period, 0), T)));
    auto fold = [&](double v, double& folded) {
        return THeightDataSource::FoldCoordinate(v, period, T, folded, nearLimit) ||
               THeightDataSource::FoldCoordinate(v, period, T, folded);
    };
    q.ScanTiles = fold(q.Observer.x, q.FoldedX) && fold(q.Observer.y, q.FoldedY);
    q.ShiftX = q.ScanTiles ? double(q.Observer.x) - q.FoldedX : 0.0;
    q.ShiftY = q.ScanTiles ? double(q.Observer.y) - q.FoldedY : 0.0;
    q.CullRelative = q.ShiftX != 0.0 || q.ShiftY != 0.0 ||
                     std::max(std::fabs(double(q.Observer.x)), std::fabs(double(q.Observer.y))) >= nearLimit;
    const scene::TVector4f &ax = q.Absolute.row[0], &ay = q.Absolute.row[1];
    q.LengthX = std::sqrt(double(ax.x) * ax.x + double(ax.y) * ax.y + double(ax.z) * ax.z);
    q.LengthY = std::sqrt(double(ay.x) * ay.x + double(ay.y) * ay.y + double(ay.z) * ay.z);
    const auto& planes = q.CullRelative ? camera.Clipping.relativeFrustum : camera.Clipping.frustum;
    static_assert(std::extent_v<std::remove_reference_t<decltype(planes)>> == 6, "six culling planes");
    for (std::size_t i = 0; i < 6; ++i)
        q.NormalLength[i] = std::sqrt(double(planes[i].a) * planes[i].a + double(planes[i].b) * planes[i].b +
                                      double(planes[i].c) * planes[i].c);
    q.CameraX = camera.Position.x;
    q.CameraY = camera.Position.y;
    q.CameraZ = camera.Position.z;
    const double cameraTileCentreX = TileIndex(q.FoldedX, T) * T + halfTile;
    const double cameraTileCentreY = TileIndex(q.FoldedY, T) * T + halfTile;

    // World-unit radius of a sphere holding a tile with the source's height
    // range (±HeightBound local units; 256, the whole 16-bit range, unless
    // the owner knows better).
    const scene::TVector4f& scale = settings_.Scale;
    const double halfX = T * 0.5 * scale.x, halfY = T * 0.5 * scale.y;
    const float halfDiagonal = std::sqrt(float(halfX * halfX + halfY * halfY));
    const double heightRadius = double(settings_.HeightBound) * scale.z;
    q.TileRadius = float(std::sqrt(double(float(heightRadius * heightRadius + double(halfDiagonal) * halfDiagonal))));

    // Half the side of the scanned square, a whole number of tiles (local
    // units) within the budget: a small spacing or a long view distance
    // leaves the far ground out rather than asking for a larger square.
    float extent = (camera.Clipping.farClippingDistance + halfDiagonal) / scale.x;
    extent = float(std::nearbyint(double(extent) * cache_.InverseTileSize() + 1.0) * T);
    const float budget = float(std::min(double(cMaxScanHalfTiles) * T, cMaxScanExtent));
    if (!(extent <= budget))
        extent = budget;
    q.Extent = extent;
    q.MinX = cameraTileCentreX - extent;
    q.MaxX = cameraTileCentreX + extent;
    q.MinY = cameraTileCentreY - extent;
    q.MaxY = cameraTileCentreY + extent;

    q.QualityThreshold =
        settings_.QualityDistance > 0 ? settings_.QualityDistance + q.TileRadius * 0.5f : -1.0f;

    // The owner may narrow the square (in its own, unfolded coordinates);
    // r and t act as exclusive edges.
    if (settings_.Bounds && *settings_.Bounds) {
        float l = float(q.MinX + q.ShiftX), t = float(q.MaxY + q.ShiftY);
        float r = float(q.MaxX + q.ShiftX), b = float(q.MinY + q.ShiftY);
        (*settings_.Bounds)(l, t, r, b);
        q.MaxX = std::min(q.MaxX, TileIndex(r, T) * T - halfTile - q.ShiftX);
        q.MaxY = std::min(q.MaxY, TileIndex(t, T) * T - halfTile - q.ShiftY);
        q.MinX = std::max(q.MinX, TileIndex(l, T) * T + halfTile - q.ShiftX);
        q.MinY = std::max(q.MinY, TileIndex(b, T) * T + halfTile - q.ShiftY);
    }
    return q;
}

void TTerrainSelector::Select(const TTerrainCamera& camera, TTerrainSelection& selection)
{
    selection.Clear();
    if (!cache_.Source())
        return;
    TROAMContext& roam = cache_.ROAMContext();
    roam.Pool.Reset(settings_.MaxCLODTriangles);
    roam.PixelError = settings_.PixelError > 0.0f
                          ? MakePixelErrorView(settings_.PixelError, camera.Clipping, camera.Direction,
                                               camera.ViewportHeight, settings_.Absolute)
                          : TPixelErrorView{};
    const TScanSquare square = ScanSquareFor(camera);
    const int T = cache_.TileSize();
    selection.ShiftX = square.ShiftX;
    selection.ShiftY = square.ShiftY;
    selection.CameraRelative = square.ShiftX != 0.0 || square.ShiftY != 0.0;
    selection.RefineLag = static_cast<int>(std::lrint(2.0 * square.Extent / T)) + 2;

    const int nx = square.ScanTiles ? static_cast<int>(std::lrint((square.MaxX - square.MinX) / T)) : -1;
    const int ny = square.ScanTiles ? static_cast<int>(std::lrint((square.MaxY - square.MinY) / T)) : -1;
    if (nx >= 0 && ny >= 0) {
        selection.Columns = nx + 1;
        selection.Rows = ny + 1;
        selection.Reserve(std::size_t(nx + 1), std::size_t(ny + 1));
        // The node pool: room for every patch of a square a column and a
        // row wider on each side (a moving camera's square varies by one)
        // refined down to unit triangles, the most a pass can ask for, so
        // that no later pass allocates nodes whatever the ground and the
        // rule. Reserved before the first pass refines; address space until
        // used.
        const std::int64_t nodes = std::int64_t(nx + 3) * (ny + 3) * TGLROAMPatch::MaxTreeNodes(T) + 1;
        roam.Pool.Reserve(static_cast<int>(std::min<std::int64_t>(nodes, TTrianglePool::cMaxReservedNodes)));
    }

    // The square by its corner tiles' origins: when the cache holds it
    // whole, as after the last pass over it, the culled tiles need no
    // look-up and the marks stay as that pass left them.
    auto originOf = [T](double centre) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(TileIndex(centre, T)) * T);
    };
    squareHeld_ = false;
    if (nx >= 0 && ny >= 0) {
        const std::int32_t x0 = originOf(square.MinX), y0 = originOf(square.MinY);
        const std::int32_t x1 = originOf(square.MaxX), y1 = originOf(square.MaxY);
        squareHeld_ = cache_.SquareHeld(x0, y0, x1, y1);
        cache_.NoteScannedSquare(x0, y0, x1, y1);
    }
    culledRequests_ = !squareHeld_ && cache_.CachedTileCount() == 0 ? 0 : 2 * (nx + ny + 3);
    if (!squareHeld_)
        cache_.ClearTouchMarks();
    const TPassTimer timer(settings_.Statistics, &TTerrainPassStatistics::ScanSeconds);

    // From behind the camera forwards along both axes, in blocks of B x B
    // tiles of that order; a block wholly outside the frustum is passed over
    // as culled tiles, the others tile by tile.
    const float stepX = square.LocalDirection.x >= 0 ? float(T) : -float(T);
    const float stepY = square.LocalDirection.y >= 0 ? float(T) : -float(T);
    const double startX = stepX > 0 ? square.MinX : square.MaxX;
    const double startY = stepY > 0 ? square.MinY : square.MaxY;

    if (settings_.QueueAheadTiles > 0 && square.ScanTiles) {
        // The first round queues the square itself: the tiles in view first.
        if (cache_.AheadRoundStarts() && nx >= 0 && ny >= 0) {
            double a[3];
            for (int row = 0; row <= ny; ++row)
                for (int k = 0; k <= nx; ++k)
                    selection.InView.push_back(
                        !TileCulled(square, startX + double(k) * stepX, startY + double(row) * stepY, a));
        }
        cache_.QueueTilesAhead(settings_.QueueAheadTiles, square.MinX, square.MaxX, square.MinY, square.MaxY,
                               square.LocalDirection.x >= 0, square.LocalDirection.y >= 0, &selection.InView);
    }
    const int B = std::max(1, settings_.ScanBlockTiles);
    for (int row = 0; row <= ny; ++row) {
        const double cy = startY + double(row) * stepY;
        if (row % B == 0) {
            const int lastRow = std::min(ny, row + B - 1);
            selection.BlockPlanes.clear();
            for (int k0 = 0; k0 <= nx; k0 += B) {
                const int k1 = std::min(nx, k0 + B - 1);
                selection.BlockPlanes.push_back(static_cast<unsigned char>(
                    B > 1 ? BlockPlanes(square, startX + double(k0) * stepX, cy, startX + double(k1) * stepX,
                                        startY + double(lastRow) * stepY)
                          : TTerrainSelection::cAllPlanes));
            }
        }
        TGLROAMPatch* previous = nullptr;
        for (int k0 = 0; k0 <= nx; k0 += B) {
            const int k1 = std::min(nx, k0 + B - 1);
            const unsigned planes = selection.BlockPlanes[std::size_t(k0 / B)];
            if (planes == TTerrainSelection::cBlockCulled) {
                // The block's tiles in this row, culled together.
                if (!squareHeld_)
                    for (int k = k0; k <= k1; ++k)
                        KeepCulledTile(startX + double(k) * stepX, cy);
                selection.CulledTiles += k1 - k0 + 1;
                // One at a time: a few entries, in room reserved for the row.
                for (int k = k0; k <= k1; ++k)
                    selection.CurrentRow.push_back(nullptr);
                previous = nullptr;
                continue;
            }
            for (int k = k0; k <= k1; ++k) {
                previous = SelectTile(square, startX + double(k) * stepX, cy, k, previous, planes, selection);
                selection.CurrentRow.push_back(previous);
            }
        }
        std::swap(selection.PreviousRow, selection.CurrentRow);
        selection.CurrentRow.clear();
    }
    selection.PreviousRow.clear();
}

unsigned TTerrainSelector::BlockPlanes(const TScanSquare& square, double x0, double y0, double x1, double y1) const
{
    // The block's centre in the world (as a tile's, below), and how far any
    // of its tile centres can lie from it: half its extent along each local
    // axis times the length of that axis in the world.
    const scene::TVector4f &ax = square.Absolute.row[0], &ay = square.Absolute.row[1], &at = square.Absolute.row[3];
    const double x = (x0 + x1) * 0.5 + square.ShiftX, y = (y0 + y1) * 0.5 + square.ShiftY;
    const double a[3] = {x * ax.x + y * ay.x + at.x, x * ax.y + y * ay.y + at.y, x * ax.z + y * ay.z + at.z};
    const double reach = std::fabs(x1 - x0) * 0.5 * square.LengthX + std::fabs(y1 - y0) * 0.5 * square.LengthY;
    const double r[3] = {a[0] - square.CameraX, a[1] - square.CameraY, a[2] - square.CameraZ};
    const double* p = square.CullRelative ? r : a;
    const scene::TClippingInfo& clipping = *square.Clipping;
    const auto& planes = square.CullRelative ? clipping.relativeFrustum : clipping.frustum;
    unsigned outside = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        // A tile centre within `reach` of the block's lies at most
        // |normal| * reach nearer the plane's inside, or farther from it;
        // the margin covers the rounding of both sums, so that no tile its
        // own test keeps is culled, and no tile its own test culls is left
        // untested.
        const scene::TFrustumPlane& plane = planes[i];
        const double normal = square.NormalLength[i];
        const double distance = double(plane.a) * p[0] + double(plane.b) * p[1] + double(plane.c) * p[2] + plane.d;
        const double bound = double(square.TileRadius) + normal * reach;
        const double size = normal * (std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]) + reach);
        const double margin = 1e-9 * (size + std::fabs(plane.d) + bound);
        if (distance < -(bound + margin))
            return TTerrainSelection::cBlockCulled;
        // Every tile centre is then at least TileRadius inside: its own test
        // of this plane cannot cull it.
        if (!(distance - normal * reach > margin - double(square.TileRadius)))
            outside |= 1u << i;
    }
    return outside;
}

void TTerrainSelector::KeepCulledTile(double cx, double cy)
{
    const int T = cache_.TileSize();
    const auto originX = static_cast<std::int32_t>(static_cast<std::int64_t>(TileIndex(cx, T)) * T);
    const auto originY = static_cast<std::int32_t>(static_cast<std::int64_t>(TileIndex(cy, T)) * T);
    THeightData* tile = cache_.CachedTile(originX, originY, false);
    if (!tile && culledRequests_ > 0) {
        --culledRequests_;
        tile = cache_.CachedTile(originX, originY, true);
    }
    if (tile)
        tile->ClientTag = 1;
}

bool TTerrainSelector::TileCulled(const TScanSquare& square, double cx, double cy, double a[3], unsigned planes) const
{
    // The tile centre's world position and its plane values in double, so
    // that tiles stay apart however far the camera is.
    const scene::TVector4f &ax = square.Absolute.row[0], &ay = square.Absolute.row[1], &at = square.Absolute.row[3];
    const double x = cx + square.ShiftX, y = cy + square.ShiftY;
    a[0] = x * ax.x + y * ay.x + at.x;
    a[1] = x * ax.y + y * ay.y + at.y;
    a[2] = x * ax.z + y * ay.z + at.z;
    const scene::TClippingInfo& clipping = *square.Clipping;
    // Far out, against the camera-relative planes from the tile's offset to
    // the camera, both exact there; the world planes' offsets have lost the
    // float's precision (at 1e8 world units they cull every tile).
    const double r[3] = {a[0] - square.CameraX, a[1] - square.CameraY, a[2] - square.CameraZ};
    const double* p = square.CullRelative ? r : a;
    const auto& frustum = square.CullRelative ? clipping.relativeFrustum : clipping.frustum;
    for (std::size_t i = 0; i < 6; ++i) {
        const scene::TFrustumPlane& plane = frustum[i];
        if ((planes >> i & 1u) &&
            double(plane.a) * p[0] + double(plane.b) * p[1] + double(plane.c) * p[2] + plane.d < -square.TileRadius)
            return true;
    }
    return false;
}

TGLROAMPatch* TTerrainSelector::SelectTile(const TScanSquare& square, double cx, double cy, int column,
                                             TGLROAMPatch* previous, unsigned planes, TTerrainSelection& selection)
{
    double a[3];
    if (TileCulled(square, cx, cy, a, planes)) {
        // Kept in the cache, so that turning does not request it again
        // (a held square has it already).
        if (!squareHeld_)
            KeepCulledTile(cx, cy);
        ++selection.CulledTiles;
        return nullptr;
    }
    const int T = cache_.TileSize();
    // Within ±(2^30 + extent): fits 32 bits.
    const auto originX = static_cast<std::int32_t>(static_cast<std::int64_t>(TileIndex(cx, T)) * T);
    const auto originY = static_cast<std::int32_t>(static_cast<std::int64_t>(TileIndex(cy, T)) * T);
    const scene::TClippingInfo& clipping = *square.Clipping;

    const float textureFactor = 1.0f / (float(T) * settings_.TilesPerTexture);
    const TAffineVector c{float(cx), float(cy), 0.0f};
    const TAffineVector relativeObserver{float(square.FoldedX - cx), float(square.FoldedY - cy), square.Observer.z};
    TGLROAMPatch* patch =
        cache_.PatchFor(cache_.CachedTile(originX, originY, true), c, relativeObserver, &selection.Tiles, textureFactor);
    if (!patch)
        return nullptr; // empty tile: no patch, and no links across it this frame

    // Tiles near the camera are drawn at full resolution, and so are those
    // whose square, widened by one sample, holds the observer, so that the
    // ground near the camera is the surface that the flight's ground clamp
    // measures (refinement may draw it coarser, above the samples). The
    // widening takes in the neighbours whose corner cells lie within a
    // sample of the camera.
    const float reachOfOwnTiles = float(T) * 0.5f + 1.0f;
    const bool holdsObserver = std::fabs(square.FoldedX - cx) <= reachOfOwnTiles &&
                               std::fabs(square.FoldedY - cy) <= reachOfOwnTiles;
    const double dx = a[0] - clipping.origin.x, dy = a[1] - clipping.origin.y, dz = a[2] - clipping.origin.z;
    patch->FullResolution = std::sqrt(dx * dx + dy * dy + dz * dz) < square.QualityThreshold ||
                            (square.QualityThreshold > 0 && holdsObserver);
    if (!patch->FullResolution)
        patch->ResetTree();

    // Links to the neighbours scanned before it: the previous patch in the
    // row and the one in the same column of the previous row.
    const bool forwardX = square.LocalDirection.x >= 0;
    const bool forwardY = square.LocalDirection.y >= 0;
    if (previous) {
        if (forwardX)
            patch->LinkLeftPatch(previous);
        else
            previous->LinkLeftPatch(patch);
    }
    if (std::size_t(column) < selection.PreviousRow.size() && selection.PreviousRow[column]) {
        TGLROAMPatch* above = selection.PreviousRow[column];
        if (forwardY)
            patch->LinkTopPatch(above);
        else
            above->LinkTopPatch(patch);
    }
    (patch->FullResolution ? selection.FullResolution : selection.Refined).push_back(patch);
    selection.Patches.push_back(patch);
    return patch;
}

} // namespace terrain
