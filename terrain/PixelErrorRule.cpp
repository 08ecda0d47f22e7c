// The pixel-error rule: the view it works with, the nested error tables and
// the refinement of one tree (see PixelErrorRule.h for the bound).
#include "terrain/PixelErrorRule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace terrain {

float PixelsPerTangent(const scene::TClippingInfo& clipping, const scene::TVector4f& direction, int viewportHeight)
{
    // The bottom and top planes' inward normals lean towards the view
    // direction by the sine of their half-angles.
    const scene::TFrustumPlane& bottom = clipping.relativeFrustum[2];
    const scene::TFrustumPlane& top = clipping.relativeFrustum[3];
    auto tangent = [&](const scene::TFrustumPlane& p) {
        const double length = std::sqrt(double(p.a) * p.a + double(p.b) * p.b + double(p.c) * p.c);
        if (!(length > 0.0))
            return 0.0;
        const double s = (p.a * double(direction.x) + p.b * double(direction.y) + p.c * double(direction.z)) / length;
        return s > 0.0 && s < 1.0 ? s / std::sqrt(1.0 - s * s) : 0.0;
    };
    const double span = tangent(bottom) + tangent(top);
    return viewportHeight > 0 && span > 0.0 ? float(viewportHeight / span) : 0.0f;
}

TPixelErrorView MakePixelErrorView(float pixels, const scene::TClippingInfo& clipping,
                                   const scene::TVector4f& direction, int viewportHeight,
                                   const scene::TMatrix4f& absolute)
{
    TPixelErrorView view;
    view.Pixels = pixels > 0.0f ? pixels : 0.0f;
    view.PixelsPerTangent = PixelsPerTangent(clipping, direction, viewportHeight);
    const scene::TVector4f& ax = absolute.row[0];
    const scene::TVector4f& ay = absolute.row[1];
    const scene::TVector4f& az = absolute.row[2];
    const float lx = scene::VectorLength(ax), ly = scene::VectorLength(ay), lz = scene::VectorLength(az);
    view.WorldPerSampleX = lx;
    view.WorldPerSampleY = ly;
    view.WorldPerRawSample = float(lz * cLocalZPerSample);
    // A world vector's components along the local axes, at world lengths.
    auto local = [&](const scene::TVector4f& v) {
        auto along = [&](const scene::TVector4f& axis, float length) {
            return length > 0.0f ? scene::DotProduct(v, axis) / length : 0.0f;
        };
        return scene::TAffineVector{along(ax, lx), along(ay, ly), along(az, lz)};
    };
    view.Direction = local(direction);
    // Left, right, bottom, top: through the camera (their d is 0 with the
    // camera at the origin), so only their normals count.
    for (int k = 0; k < 4; ++k) {
        const scene::TFrustumPlane& p = clipping.relativeFrustum[k];
        view.SidePlanes[k] = local({p.a, p.b, p.c, 0.0f});
    }
    // The near plane faces along the view direction; its distance from the
    // camera is −d of the camera-relative plane.
    const scene::TFrustumPlane& nearPlane = clipping.relativeFrustum[4];
    const double facing = nearPlane.a * double(direction.x) + nearPlane.b * double(direction.y) +
                          nearPlane.c * double(direction.z);
    view.NearDepth = facing > 0.999 ? float(std::max(0.0, -double(nearPlane.d) / facing)) : 0.0f;
    return view;
}

namespace {

struct TNestedErrorBuilder {
    const std::int16_t* const* Rows;
    std::int32_t Limit;
    std::int32_t* Table;

    // The largest vertical distance, in half raw samples rounded up, from
    // the flat triangle (l, r, a) to the samples on or inside it.
    std::int32_t Deviation(std::int32_t lx, std::int32_t ly, std::int32_t rx, std::int32_t ry, std::int32_t ax,
                           std::int32_t ay) const
    {
        const std::int64_t hl = Rows[ly][lx], hr = Rows[ry][rx], ha = Rows[ay][ax];
        std::int64_t area = std::int64_t(rx - lx) * (ay - ly) - std::int64_t(ry - ly) * (ax - lx);
        const std::int64_t sign = area < 0 ? -1 : 1;
        area *= sign;
        std::int64_t largest = 0; // |sample · area − plane · area|
        for (std::int32_t y = std::min({ly, ry, ay}); y <= std::max({ly, ry, ay}); ++y) {
            const std::int16_t* row = Rows[y];
            for (std::int32_t x = std::min({lx, rx, ax}); x <= std::max({lx, rx, ax}); ++x) {
                // Barycentric weights times the area, all at least 0 inside.
                const std::int64_t wl = sign * (std::int64_t(rx - x) * (ay - y) - std::int64_t(ry - y) * (ax - x));
                const std::int64_t wr = sign * (std::int64_t(ax - x) * (ly - y) - std::int64_t(ay - y) * (lx - x));
                const std::int64_t wa = area - wl - wr;
                if (wl < 0 || wr < 0 || wa < 0)
                    continue;
                const std::int64_t d = row[x] * area - (wl * hl + wr * hr + wa * ha);
                largest = std::max(largest, d < 0 ? -d : d);
            }
        }
        return std::int32_t((2 * largest + area - 1) / area);
    }

    std::int32_t Compute(std::int32_t i, std::int32_t lx, std::int32_t ly, std::int32_t rx, std::int32_t ry,
                         std::int32_t ax, std::int32_t ay) const
    {
        const std::int32_t mx = (lx + rx) / 2;
        const std::int32_t my = (ly + ry) / 2;
        std::int32_t e = Deviation(lx, ly, rx, ry, ax, ay);
        if (2 * i < Limit)
            e = std::max({e, Compute(2 * i, ax, ay, lx, ly, mx, my), Compute(2 * i + 1, rx, ry, ax, ay, mx, my)});
        Table[i] = e;
        return e;
    }
};

} // namespace

void BuildNestedErrors(const std::int16_t* const* rows, std::int32_t nodeIndexLimit, std::int32_t* table,
                       std::int32_t lx, std::int32_t ly, std::int32_t rx, std::int32_t ry, std::int32_t ax,
                       std::int32_t ay)
{
    // 131070 half samples at most: far inside 32 bits.
    table[0] = 0;
    TNestedErrorBuilder{rows, nodeIndexLimit, table}.Compute(1, lx, ly, rx, ry, ax, ay);
}

TPixelErrorRefinement::TPixelErrorRefinement(TTrianglePool& pool, const std::int16_t* const* rows,
                                             const std::int32_t* errors, std::int32_t nodeIndexLimit,
                                             const TPixelErrorView& view, double cameraX, double cameraY,
                                             double cameraZ)
    : Pool(pool), Rows(rows), Errors(errors), NodeIndexLimit(nodeIndexLimit), CameraX(cameraX), CameraY(cameraY),
      CameraZ(cameraZ), Sx(view.WorldPerSampleX), Sy(view.WorldPerSampleY), Sz(view.WorldPerRawSample),
      Radius(std::max(view.WorldPerSampleX, view.WorldPerSampleY)), Dx(view.Direction.x), Dy(view.Direction.y),
      Dz(view.Direction.z), NearDepth(view.NearDepth), Ratio(double(view.Pixels) / view.PixelsPerTangent)
{
    for (int k = 0; k < 4; ++k) {
        Sides[k][0] = view.SidePlanes[k].x;
        Sides[k][1] = view.SidePlanes[k].y;
        Sides[k][2] = view.SidePlanes[k].z;
    }
}

bool TPixelErrorRefinement::NeedsSplit(std::int32_t i, const TNodeCorner& left, const TNodeCorner& right,
                                       const TNodeCorner& apex) const
{
    const std::int32_t halfSamples = Errors[i];
    if (halfSamples == 0)
        return false; // the node is exactly the full-resolution surface
    const double e = 0.5 * halfSamples; // raw samples
    const double low = std::min({left.H, right.H, apex.H}) - e;
    const double high = std::max({left.H, right.H, apex.H}) + e;

    // A sphere around the node's triangle widened by its error: centred on
    // the hypotenuse's midpoint, whose distance to every corner is half the
    // hypotenuse.
    const double hx = double(left.X - right.X), hy = double(left.Y - right.Y);
    const double horizontal = 0.5 * std::sqrt(hx * hx + hy * hy) * Radius;
    const double vertical = 0.5 * (high - low) * Sz;
    const double radius = std::sqrt(horizontal * horizontal + vertical * vertical);

    // From the camera to the centre, world units.
    const double vx = (0.5 * (left.X + right.X) - CameraX) * Sx;
    const double vy = (0.5 * (left.Y + right.Y) - CameraY) * Sy;
    const double vz = (0.5 * (low + high) - CameraZ) * Sz;
    const double depth = vx * Dx + vy * Dy + vz * Dz;
    if (depth + radius <= NearDepth)
        return false; // wholly before the near plane, or behind the camera: nothing of it is drawn
    for (const double(&n)[3] : Sides)
        if (vx * n[0] + vy * n[1] + vz * n[2] < -radius)
            return false; // wholly beside the view
    const double nearest = std::max(depth - radius, NearDepth);
    if (!(nearest > 0.0))
        return true; // reaches the camera's plane: any error may show large
    const double farthest = std::sqrt(vx * vx + vy * vy + vz * vz) + radius;
    return e * Sz * farthest > Ratio * nearest * nearest;
}

void TPixelErrorRefinement::RefineTree(TTriangleIndex root, std::int32_t lx, std::int32_t ly, std::int32_t rx,
                                       std::int32_t ry, std::int32_t ax, std::int32_t ay)
{
    RefineTriangle(root, 1, {lx, ly, Rows[ly][lx]}, {rx, ry, Rows[ry][rx]}, {ax, ay, Rows[ay][ax]});
}

void TPixelErrorRefinement::RefineTriangle(TTriangleIndex node, std::int32_t i, const TNodeCorner& left,
                                           const TNodeCorner& right, const TNodeCorner& apex)
{
    if (NeedsSplit(i, left, right, apex) && Pool.SplitTriangle(node) && 2 * i < NodeIndexLimit) {
        const std::int32_t mx = (left.X + right.X) / 2, my = (left.Y + right.Y) / 2;
        const TNodeCorner middle{mx, my, Rows[my][mx]};
        const TTriangleIndex rightChild = Pool[node].RightChild();
        RefineTriangle(Pool[node].LeftChild, 2 * i, apex, left, middle);
        RefineTriangle(rightChild, 2 * i + 1, right, apex, middle);
    }
}

} // namespace terrain
