// The terrain pass, run by the scene once per frame: it takes the camera into
// the renderer's local frame, scans the square of tiles the view distance can
// reach (from behind the camera forwards), culls each tile's bounding sphere
// against the view frustum, draws near tiles at full resolution, refines the
// others as ROAM patches and draws each only after every patch that can
// still force splits into it has been refined, switches library materials
// per tile, fires the post-render events and releases the tiles that left
// the square.
//
// Cost: per scanned tile a bucket lookup, one point transform and a
// six-plane sphere test; the lists of the pass are members whose storage is
// kept, so a steady frame allocates nothing.
//
// GL state: the modelview stack, the client arrays and the texture-
// coordinate routing are left as found (pushed and popped).
//
// Inspection modes: Wireframe draws every batch again as lines; FreezeDetail
// makes the scan, culling and refinement follow a held camera instead of the
// frame's.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "scene/GLExtensions.h"
#include "scene/TexCoordRouting.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/WireframeOverlay.h"

namespace terrain {

using heightdata::THeightData;
using scene::TAffineVector;

namespace {

const std::string cOwnMaterial; // empty name: the renderer's own material

// Tile index nearest to v / tileSize − 0.5 (halves to even).
double TileIndex(double v, double tileSize)
{
    return std::nearbyint(v / tileSize - 0.5);
}

// Seconds of the steady clock; read only while statistics are recorded.
double ClockSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int ClampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

} // namespace

void TGLTerrainRenderer::SetArrayPointers()
{
    glVertexPointer(3, GL_FLOAT, 0, vertexBuffer_.List());
    scene::TexCoordPointer(texCoordBuffer_.List());
}

int TGLTerrainRenderer::RefinedVertexRoom(int flushThreshold) const
{
    // Before a refined patch appends, at most flushThreshold indices are
    // buffered; a patch adds two vertices more than triangles and has at
    // least two triangles, so those hold at most 2/3 as many vertices. A
    // patch then adds up to 2·G² + 2 vertices.
    const std::int64_t g = tileSize_;
    return ClampToInt(std::int64_t(flushThreshold) * 2 / 3 + 2 * g * g + 3);
}

void TGLTerrainRenderer::SwitchTileMaterial(scene::TRenderContextInfo& rci, const std::string& name)
{
    if (!materialLibrary_ || name == currentMaterialName_)
        return;
    // What is buffered was meant for the current material.
    TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
    if (currentMaterialName_.empty()) {
        while (Material().UnApply(rci)) {
        }
    } else if (scene::TGLLibMaterial* current = materialLibrary_->LibMaterialByName(currentMaterialName_)) {
        while (current->Material.UnApply(rci)) {
        }
    }
    if (name.empty())
        Material().Apply(rci);
    else if (scene::TGLLibMaterial* next = materialLibrary_->LibMaterialByName(name))
        next->Material.Apply(rci);
    currentMaterialName_ = name;
}

void TGLTerrainRenderer::RenderTerrain(scene::TRenderContextInfo& rci)
{
    if (IsDesigning() || !heightDataSource_)
        return;
    currentMaterialName_.clear();
    // Benchmark measurements: clock reads only while a record is attached.
    TTerrainPassStatistics* const stats = Statistics;
    const double passStart = stats ? ClockSeconds() : 0.0;
    double fullResolutionSeconds = 0.0; // draws inside the scan, taken out of its time

    // The camera the level of detail follows: this frame's, or the one held
    // since the detail was frozen.
    const TDetailCamera current{rci.cameraPosition, rci.cameraDirection, rci.rcci};
    if (!FreezeDetail) {
        frozenCameraHeld_ = false;
    } else if (!frozenCameraHeld_) {
        frozenCamera_ = current;
        frozenCameraHeld_ = true;
    }
    const TDetailCamera& detailCamera = FreezeDetail ? frozenCamera_ : current;

    // The camera in the local frame (x, y in samples, z in sample/128).
    const scene::TMatrix4f absolute = AbsoluteMatrix();
    const scene::TMatrix4f inverse = scene::MatrixInvert(absolute);
    const TAffineVector observer = scene::PointTransform(scene::Affine(detailCamera.Position), inverse);
    const TAffineVector localDirection = scene::DirectionTransform(scene::Affine(detailCamera.Direction), inverse);

    const int T = tileSize_;
    const double halfTile = T * 0.5;

    // Far out on a repeating landscape the scan runs where the same place
    // repeats near the origin (folded local coordinates, within ±2^30 so
    // that tile origins stay 32-bit and tile centres are exact in double);
    // fold shift = observer − folded observer, a whole number of repetitions
    // and tiles, is added back for culling and drawing. Near the origin the
    // shift is 0 and nothing changes. Without a fold (not finite, or far out
    // on a landscape that does not repeat) there is nothing to scan.
    const std::int32_t period = heightDataSource_->RepeatPeriod();
    double foldedX = 0.0, foldedY = 0.0;
    const bool scanTiles = heightdata::THeightDataSource::FoldCoordinate(observer.x, period, T, foldedX) &&
                           heightdata::THeightDataSource::FoldCoordinate(observer.y, period, T, foldedY);
    const double shiftX = scanTiles ? double(observer.x) - foldedX : 0.0;
    const double shiftY = scanTiles ? double(observer.y) - foldedY : 0.0;
    const double cameraTileCentreX = TileIndex(foldedX, T) * T + halfTile;
    const double cameraTileCentreY = TileIndex(foldedY, T) * T + halfTile;

    // World-unit radius of a sphere holding a tile with the whole 16-bit
    // height range (±256 local units).
    const scene::TVector4f& scale = Scale().AsVector();
    const double halfX = T * 0.5 * scale.x, halfY = T * 0.5 * scale.y;
    const float halfDiagonal = std::sqrt(float(halfX * halfX + halfY * halfY));
    const double heightRadius = 256.0 * scale.z;
    const float tileRadius = float(std::sqrt(double(float(heightRadius * heightRadius + double(halfDiagonal) * halfDiagonal))));

    // Half the side of the scanned square, a whole number of tiles (local
    // units); bounded so that the square stays within 32-bit tile origins.
    float extent = (detailCamera.Clipping.farClippingDistance + halfDiagonal) / scale.x;
    extent = float(std::nearbyint(double(extent) * inverseTileSize_ + 1.0) * T);
    if (!(extent <= float(cMaxScanExtent)))
        extent = float(cMaxScanExtent);
    double minX = cameraTileCentreX - extent, maxX = cameraTileCentreX + extent;
    double minY = cameraTileCentreY - extent, maxY = cameraTileCentreY + extent;

    const float textureFactor = 1.0f / (float(T) * tilesPerTexture_);
    const scene::TClippingInfo& clipping = detailCamera.Clipping;
    // World distance below which a tile is drawn at full resolution.
    const float qualityThreshold = QualityDistance > 0 ? QualityDistance + tileRadius * 0.5f : -1.0f;

    // Whether the square of the tile centred at c, widened by one sample,
    // holds the observer: such tiles are drawn at full resolution, so the
    // ground near the camera is the surface that the flight's ground clamp
    // measures (refinement may draw it coarser, above the samples). The
    // widening takes in the neighbours whose corner cells lie within a
    // sample of the camera.
    const float reachOfOwnTiles = halfTile + 1.0f;
    auto HoldsObserver = [&](double cx, double cy) { // a tile centre, folded like the observer
        return std::fabs(foldedX - cx) <= reachOfOwnTiles && std::fabs(foldedY - cy) <= reachOfOwnTiles;
    };

    // Node pool and vertex buffers sized once, before their storage goes to GL.
    ResetTrianglePool(MaxCLODTriangles);
    const int vertexCapacity = std::max({ClampToInt(2 * std::int64_t(MaxCLODTriangles)),
                                         ClampToInt(2 * std::int64_t(T + 1) * (T + 1)),
                                         RefinedVertexRoom(indexBuffer_.Capacity() / 8)});
    vertexBuffer_.Flush();
    texCoordBuffer_.Flush();
    indexBuffer_.Flush();
    vertexBuffer_.SetCapacity(vertexCapacity);
    texCoordBuffer_.SetCapacity(vertexCapacity);

    // GL set-up. Texture coordinates go to units 0 and 1 where there are two.
    const int savedRouting = scene::SetTexCoordRouting(2);
    SetWireframeOverlay(Wireframe);
    // Frozen, every held patch is refined and drawn: a visibility test from
    // wherever the camera is now would drop some of them.
    SetVisibilityTests(!FreezeDetail);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glPushMatrix();
    // Raw samples to local heights; the half-tile shift undoes each patch's
    // VertexShift (a tile centre), so grid point (x, y) of the tile at
    // (OriginX, OriginY) lands at local (OriginX + x, OriginY + y).
    glScalef(1.0f, 1.0f, 0.0078125f);
    // Far out, patches are drawn at their folded place moved back by the
    // fold shift (whole multiples of 2^31 or so, exact in float).
    if (shiftX != 0.0 || shiftY != 0.0)
        glTranslatef(float(shiftX), float(shiftY), 0.0f);
    glTranslatef(-T * 0.5f, -T * 0.5f, 0.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    scene::EnableTexCoordArray(true);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    SetArrayPointers();

    // Puts the GL stacks back when a tile request or a handler raises.
    struct TUnwindGuard {
        TGLTerrainRenderer* renderer;
        int savedRouting;
        bool matrixPushed = true;
        bool clientPushed = true;
        ~TUnwindGuard()
        {
            SetWireframeOverlay(false);
            SetVisibilityTests(true);
            scene::SetTexCoordRouting(savedRouting);
            if (clientPushed)
                glPopClientAttrib();
            if (matrixPushed)
                glPopMatrix();
            if (clientPushed || matrixPushed) {
                renderer->vertexBuffer_.Flush();
                renderer->texCoordBuffer_.Flush();
                renderer->indexBuffer_.Flush();
                renderer->currentMaterialName_.clear();
            }
        }
    } guard{this, savedRouting};

    // The owner may narrow the square (in its own, unfolded coordinates);
    // r and t act as exclusive edges.
    if (OnGetTerrainBounds) {
        float l = float(minX + shiftX), t = float(maxY + shiftY), r = float(maxX + shiftX), b = float(minY + shiftY);
        OnGetTerrainBounds(l, t, r, b);
        maxX = std::min(maxX, TileIndex(r, T) * T - halfTile - shiftX);
        maxY = std::min(maxY, TileIndex(t, T) * T - halfTile - shiftY);
        minX = std::max(minX, TileIndex(l, T) * T + halfTile - shiftX);
        minY = std::max(minY, TileIndex(b, T) * T + halfTile - shiftY);
    }

    const int nx = scanTiles ? static_cast<int>(std::lrint((maxX - minX) / T)) : -1;
    const int ny = scanTiles ? static_cast<int>(std::lrint((maxY - minY) / T)) : -1;
    trianglesDrawn_ = 0;
    // Storage is kept across frames: reserving allocates only when the
    // square grows.
    refined_.clear();
    currentRow_.clear();
    previousRow_.clear();
    if (nx >= 0 && ny >= 0) {
        refined_.reserve(std::size_t(nx + 1) * std::size_t(ny + 1));
        currentRow_.reserve(std::size_t(nx + 1));
        previousRow_.reserve(std::size_t(nx + 1));
    }
    std::vector<THeightData*>* tileList = OnHeightDataPostRender ? &frameTiles_ : nullptr;
    std::vector<TGLROAMPatch*>* patchList = OnPatchPostRender ? &framePatches_ : nullptr;
    frameTiles_.clear();
    framePatches_.clear();

    ClearTouchMarks();
    const double scanStart = stats ? ClockSeconds() : 0.0;

    // From behind the camera forwards along both axes.
    const float stepX = localDirection.x >= 0 ? float(T) : -float(T);
    const float stepY = localDirection.y >= 0 ? float(T) : -float(T);
    const double startX = stepX > 0 ? minX : maxX;
    const double startY = stepY > 0 ? minY : maxY;
    const bool tessellated = qualityStyle_ == hrsTesselated;

    // World positions of tile centres and their plane values in double, so
    // that tiles stay apart however far the camera is.
    const scene::TVector4f &ax = absolute.row[0], &ay = absolute.row[1], &at = absolute.row[3];
    auto toWorld = [&](double x, double y, double out[3]) {
        out[0] = x * ax.x + y * ay.x + at.x;
        out[1] = x * ax.y + y * ay.y + at.y;
        out[2] = x * ax.z + y * ay.z + at.z;
    };
    auto sphereOutside = [&clipping](const double a[3], double radius) {
        for (const scene::TFrustumPlane& plane : clipping.frustum)
            if (double(plane.a) * a[0] + double(plane.b) * a[1] + double(plane.c) * a[2] + plane.d < -radius)
                return true;
        return false;
    };

    for (int row = 0; row <= ny; ++row) {
        const double cy = startY + double(row) * stepY;
        // Within ±(2^30 + extent): fits 32 bits.
        const auto originY = static_cast<std::int32_t>(static_cast<std::int64_t>(TileIndex(cy, T)) * T);
        TGLROAMPatch* previous = nullptr;
        for (int k = 0; k <= nx; ++k) {
            const double cx = startX + double(k) * stepX;
            const auto originX = static_cast<std::int32_t>(static_cast<std::int64_t>(TileIndex(cx, T)) * T);
            double a[3];
            toWorld(cx + shiftX, cy + shiftY, a);
            if (sphereOutside(a, tileRadius)) {
                // Kept in the cache, so that turning does not request it again.
                if (THeightData* tile = CachedTile(originX, originY, true))
                    tile->ClientTag = 1;
                previous = nullptr;
                currentRow_.push_back(nullptr);
                continue;
            }
            const TAffineVector c{float(cx), float(cy), 0.0f};
            const TAffineVector relativeObserver{float(foldedX - cx), float(foldedY - cy), observer.z};
            TGLROAMPatch* p = PatchFor(CachedTile(originX, originY, true), c, relativeObserver, tileList, textureFactor);
            if (!p) {
                // Empty tile: no patch, and no links across it this frame.
                previous = nullptr;
                currentRow_.push_back(nullptr);
                continue;
            }
            const double dx = a[0] - clipping.origin.x, dy = a[1] - clipping.origin.y, dz = a[2] - clipping.origin.z;
            p->FullResolution = std::sqrt(dx * dx + dy * dy + dz * dz) < qualityThreshold ||
                                (qualityThreshold > 0 && HoldsObserver(cx, cy));
            if (!p->FullResolution)
                p->ResetTree();
            if (previous) {
                if (stepX > 0)
                    p->LinkLeftPatch(previous);
                else
                    previous->LinkLeftPatch(p);
            }
            if (std::size_t(k) < previousRow_.size() && previousRow_[k]) {
                TGLROAMPatch* above = previousRow_[k];
                if (stepY > 0)
                    p->LinkTopPatch(above);
                else
                    above->LinkTopPatch(p);
            }
            if (p->FullResolution) {
                SwitchTileMaterial(rci, p->Tile->LibMaterialName);
                const double drawStart = stats ? ClockSeconds() : 0.0;
                p->DrawFullResolution(vertexBuffer_, indexBuffer_, tessellated, texCoordBuffer_);
                if (stats) {
                    fullResolutionSeconds += ClockSeconds() - drawStart;
                    ++stats->FullResolutionPatches;
                }
                trianglesDrawn_ += p->EmittedTriangles;
            } else {
                refined_.push_back(p);
            }
            previous = p;
            currentRow_.push_back(p);
            if (patchList)
                patchList->push_back(p);
        }
        std::swap(previousRow_, currentRow_);
        currentRow_.clear();
    }
    if (stats) {
        stats->ScanSeconds += ClockSeconds() - scanStart - fullResolutionSeconds;
        stats->DrawSeconds += fullResolutionSeconds;
    }

    // Refine-then-draw with a lag of one row of the unnarrowed square plus
    // one: a patch is drawn only after its right neighbour and its neighbour
    // in the next row, which can still force splits into it, are refined.
    const int flushThreshold = indexBuffer_.Capacity() / 8;
    const int room = RefinedVertexRoom(flushThreshold);
    if (vertexBuffer_.Capacity() < room) {
        // The index buffer grew during the scan: make room so that the
        // arrays' storage does not move while patches append.
        vertexBuffer_.EnsureCapacity(room);
        texCoordBuffer_.EnsureCapacity(room);
        SetArrayPointers();
    }
    const int lag = static_cast<int>(std::lrint(2.0 * extent / T)) + 2;
    const int refinedCount = static_cast<int>(refined_.size());
    double mark = stats ? ClockSeconds() : 0.0; // start of the phase being timed
    for (int i = 0; i < refinedCount + lag; ++i) {
        if (i < refinedCount) {
            TGLROAMPatch* p = refined_[i];
            if (FreezeDetail || p->WasVisible || p->QueryCountdown <= 0 || OcclusionTesselate == totTesselateAlways)
                p->Refine();
            if (stats) {
                const double now = ClockSeconds();
                stats->RefineSeconds += now - mark;
                mark = now;
            }
        }
        if (i >= lag) {
            TGLROAMPatch* p = refined_[i - lag];
            SwitchTileMaterial(rci, p->Tile->LibMaterialName);
            p->DrawRefined(vertexBuffer_, indexBuffer_, flushThreshold, texCoordBuffer_);
            trianglesDrawn_ += p->EmittedTriangles;
            if (stats) {
                stats->RefinedTriangles += p->EmittedTriangles;
                const double now = ClockSeconds();
                stats->DrawSeconds += now - mark;
                mark = now;
            }
        }
    }
    TGLROAMPatch::FlushBuffers(vertexBuffer_, indexBuffer_, texCoordBuffer_);
    if (stats)
        stats->DrawSeconds += ClockSeconds() - mark;

    // Arrays and routing back as found.
    guard.clientPushed = false;
    glPopClientAttrib();

    SwitchTileMaterial(rci, cOwnMaterial);

    if (OnPatchPostRender) {
        OnPatchPostRender(rci, framePatches_);
        framePatches_.clear();
    }
    if (OnHeightDataPostRender) {
        OnHeightDataPostRender(rci, frameTiles_);
        frameTiles_.clear();
    }

    guard.matrixPushed = false;
    glPopMatrix();

    DropUntouchedTiles();
    heightDataSource_->TrimPool();
    // Storage for this square and for a new row and column on every side,
    // the most one frame of flight brings in.
    if (nx >= 0 && ny >= 0)
        ReserveForSquare((nx + 1) * (ny + 1), 2 * (nx + ny + 3));

    refined_.clear();
    previousRow_.clear();
    currentRow_.clear();
    currentMaterialName_.clear();
    if (stats) {
        stats->TotalSeconds += ClockSeconds() - passStart;
        ++stats->Passes;
    }
}

} // namespace terrain
