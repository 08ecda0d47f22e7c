// The pixel-error rule: a second way for a ROAM patch to decide where to
// split, asked for with a largest screen-space error in pixels instead of
// the precision number. A node splits when the error it may show, projected
// to the screen from where it stands relative to the camera, could exceed
// that many pixels.
//
// The bound has two halves:
//   - Nested errors, built once per patch: a node's entry bounds how far the
//     full-resolution surface under the node lies, vertically, from the
//     node's flat triangle: the largest distance of any sample on or inside
//     the triangle from its plane, or the larger of its children's entries
//     where that is more, so that an entry never grows down the tree.
//     Units: half raw 16-bit samples, rounded up.
//   - A projection that does not understate: a vertical error e at a point
//     at eye depth z and distance r from the camera moves its picture by at
//     most K · e · r / z² pixels (K = pixels per unit of tangent, the view's
//     height in pixels over the height of its frustum at unit depth). Over a
//     node, r is bounded above and z below through a sphere around the
//     node's triangle widened by its error; a node wholly behind the camera,
//     or wholly outside a side of the view, shows nothing and does not
//     split, one reaching the camera's plane splits while it has any error.
//
// Frames and units: positions in the patch's grid (samples, raw samples for
// heights); every distance compared is in world units, through the world
// lengths of a sample step along x and y and of a raw sample step upward.
//
// Cost: the nested tables are one 32-bit entry per node, like the precision
// rule's tables; building them visits every sample once per level of the
// tree (about 22000 samples for a tile of 32 × 32 cells). Per node refined,
// about thirty multiplications and three square roots; the node's table
// entry is the read that most often misses the processor's cache (the
// tables of a few hundred patches do not stay there). No heap work per
// frame.
#pragma once

#include <cstdint>

#include "scene/RenderContextInfo.h"
#include "scene/VectorGeometry.h"
#include "terrain/LocalUnits.h"
#include "terrain/TrianglePool.h"

namespace terrain {

// What one pass's pixel-error refinement works with, the same for all its
// patches.
struct TPixelErrorView {
    // The largest error wanted, in pixels; 0: the rule is off and the
    // precision rule holds.
    float Pixels = 0.0f;
    // Pixels per unit of tangent: the view's height in pixels over the
    // tangents of the frustum's top and bottom half-angles added up.
    float PixelsPerTangent = 0.0f;
    // World units per step of the grid along local x and along local y,
    // and per raw 16-bit sample upward.
    float WorldPerSampleX = 1.0f;
    float WorldPerSampleY = 1.0f;
    float WorldPerRawSample = float(cLocalZPerSample);
    // The camera's unit view direction in the local axes scaled to world
    // lengths (x along local x, y along local y, z upward).
    scene::TAffineVector Direction{0.0f, 0.0f, -1.0f};
    // Depth of the near clipping plane (world units): nothing nearer is
    // drawn, so no error nearer shows.
    float NearDepth = 0.0f;
    // The frustum's left, right, bottom and top planes, which pass through
    // the camera: their inward unit normals in the same local axes as
    // Direction. A node wholly outside one of them shows nothing, so its
    // error needs no split. Zero normals (the default) cut nothing.
    scene::TAffineVector SidePlanes[4] = {};

    bool On() const { return Pixels > 0.0f && PixelsPerTangent > 0.0f; }
};

// Pixels per unit of tangent of a view `viewportHeight` pixels high whose
// frustum is `clipping`, looking along `direction` (world, unit length):
// the bottom and top planes' half-angles come from their normals. 0 when
// the planes do not make a view (no height, or planes not set).
float PixelsPerTangent(const scene::TClippingInfo& clipping, const scene::TVector4f& direction, int viewportHeight);

// The view for a pass: `pixels` wanted, the camera's frustum and direction
// (world), the view's height in pixels and the renderer's absolute matrix
// (local to world; local z is raw samples / 128). Its rows give the world
// lengths of the local axes; they are taken as orthogonal. The side planes
// come from the frustum's camera-relative planes.
TPixelErrorView MakePixelErrorView(float pixels, const scene::TClippingInfo& clipping,
                                   const scene::TVector4f& direction, int viewportHeight,
                                   const scene::TMatrix4f& absolute);

// Fills `table` (NodeIndexLimit entries, index 0 unused) with the nested
// error of every node of the tree whose root has corners left, right and
// apex (grid samples), in half raw samples.
void BuildNestedErrors(const std::int16_t* const* rows, std::int32_t nodeIndexLimit, std::int32_t* table,
                       std::int32_t lx, std::int32_t ly, std::int32_t rx, std::int32_t ry, std::int32_t ax,
                       std::int32_t ay);

// A corner of a bintree node: its grid sample and that sample's height (raw
// 16-bit sample). Children share three of their corners with their parent,
// so the heights travel down the tree instead of being read again.
struct TNodeCorner {
    std::int32_t X = 0, Y = 0;
    std::int32_t H = 0;
};

// Refines one tree by the pixel rule, splitting through the pool (so forced
// splits keep the mesh crack-free).
struct TPixelErrorRefinement {
    TTrianglePool& Pool;
    const std::int16_t* const* Rows;
    const std::int32_t* Errors; // nested errors, half raw samples
    std::int32_t NodeIndexLimit;
    // The camera in the grid: x, y in samples, z in raw samples.
    double CameraX = 0, CameraY = 0, CameraZ = 0;
    // From the view: world lengths and direction.
    double Sx = 1, Sy = 1, Sz = 1, Radius = 1; // Radius: world length of a grid step at the larger of Sx, Sy
    double Dx = 0, Dy = 0, Dz = -1;
    double NearDepth = 0;
    double Sides[4][3] = {}; // the view's side planes' inward normals (see TPixelErrorView)
    // Pixels wanted over pixels per unit of tangent: a node splits when
    // e · r > Ratio · z².
    double Ratio = 0;

    TPixelErrorRefinement(TTrianglePool& pool, const std::int16_t* const* rows, const std::int32_t* errors,
                          std::int32_t nodeIndexLimit, const TPixelErrorView& view, double cameraX,
                          double cameraY, double cameraZ);

    // Whether node `i` with these corners may show more than the pixels
    // wanted.
    bool NeedsSplit(std::int32_t i, const TNodeCorner& left, const TNodeCorner& right, const TNodeCorner& apex) const;

    // Refines the tree whose root, `root`, has these corners (grid samples).
    void RefineTree(TTriangleIndex root, std::int32_t lx, std::int32_t ly, std::int32_t rx, std::int32_t ry,
                    std::int32_t ax, std::int32_t ay);

    void RefineTriangle(TTriangleIndex node, std::int32_t i, const TNodeCorner& left, const TNodeCorner& right,
                        const TNodeCorner& apex);
};

} // namespace terrain
