// The screen-space error of a refined patch: the drawn surface above each
// sample found by walking the patch's triangles over the grid points they
// cover, then both points projected to pixels.
#include "terrain/ScreenSpaceError.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Exception.h"
#include "scene/Camera.h"
#include "terrain/ROAMPatch.h"
#include "terrain/TerrainRenderer.h"

namespace terrain {

// ---- Tally ----

int TPixelErrorTally::BinOf(double pixels)
{
    if (pixels <= 0.0)
        return 0;
    if (pixels < 1.0)
        return 1 + std::min(cBinsBelowOnePixel - 1, static_cast<int>(pixels * cBinsBelowOnePixel));
    const double octaves = std::log2(pixels);
    if (octaves >= double(cOctaves))
        return cBins - 1;
    return 1 + cBinsBelowOnePixel + std::min(cOctaves * cBinsPerOctave - 1, static_cast<int>(octaves * cBinsPerOctave));
}

double TPixelErrorTally::BinUpperEdge(int bin)
{
    if (bin <= 0)
        return 0.0;
    if (bin <= cBinsBelowOnePixel)
        return double(bin) / cBinsBelowOnePixel;
    if (bin >= cBins - 1)
        return std::numeric_limits<double>::infinity();
    return std::exp2(double(bin - cBinsBelowOnePixel) / cBinsPerOctave);
}

void TPixelErrorTally::Add(double pixels)
{
    platform::Assert(pixels >= 0.0, "a pixel error is a distance: 0 or more");
    ++bins_[std::size_t(BinOf(pixels))];
    ++count_;
    largest_ = std::max(largest_, pixels);
}

void TPixelErrorTally::Merge(const TPixelErrorTally& other)
{
    for (std::size_t i = 0; i < bins_.size(); ++i)
        bins_[i] += other.bins_[i];
    count_ += other.count_;
    largest_ = std::max(largest_, other.largest_);
}

void TPixelErrorTally::Clear()
{
    bins_.fill(0);
    count_ = 0;
    largest_ = 0;
}

double TPixelErrorTally::Percentile(double share) const
{
    platform::Assert(share > 0.0 && share <= 1.0, "a percentile's share lies in (0, 1]");
    if (count_ == 0)
        return 0.0;
    // The rank of the error asked for, 1-based: the smallest that at least
    // `share` of the errors do not exceed.
    const auto rank = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(share * double(count_))));
    std::int64_t seen = 0;
    for (int bin = 0; bin < cBins; ++bin) {
        seen += bins_[std::size_t(bin)];
        if (seen >= rank)
            return std::min(BinUpperEdge(bin), largest_);
    }
    return largest_;
}

// ---- Projection ----

namespace {

using TMatrix4d = double[4][4];

void ToDouble(const scene::TMatrix4f& m, TMatrix4d& out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = double((&m.row[i].x)[j]);
}

// out = a · b (row vectors: a applies first).
void Multiply(const TMatrix4d& a, const TMatrix4d& b, TMatrix4d& out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[i][k] * b[k][j];
            out[i][j] = sum;
        }
}

} // namespace

TScreenProjection MakeScreenProjection(const scene::TMatrix4f& localToWorld, const scene::TMatrix4f& worldToEye,
                                       const scene::TMatrix4f& projection, int viewportWidth, int viewportHeight)
{
    // In double, so that positions far from the origin keep their precision.
    TMatrix4d local, eye, clip, worldToClip;
    ToDouble(localToWorld, local);
    ToDouble(worldToEye, eye);
    ToDouble(projection, clip);
    Multiply(eye, clip, worldToClip);
    TScreenProjection p;
    Multiply(local, worldToClip, p.LocalToClip);
    p.ViewportWidth = viewportWidth;
    p.ViewportHeight = viewportHeight;
    return p;
}

TScreenProjection ViewProjection(const TGLTerrainRenderer& renderer, const scene::TGLCamera& camera,
                                 int viewportWidth, int viewportHeight)
{
    return MakeScreenProjection(renderer.AbsoluteMatrix(), camera.ViewMatrix(),
                                camera.ProjectionMatrix(viewportWidth, viewportHeight), viewportWidth, viewportHeight);
}

TPatchPlacement PlacementOf(const TGLROAMPatch& patch, double shiftX, double shiftY)
{
    // The pass draws grid point (x, y) at VertexShift + (x, y) − T/2 plus
    // the fold shift, with T the tile size, the patch's grid size.
    const double half = patch.GridSize * 0.5;
    return {double(patch.VertexShift.x) - half + shiftX, double(patch.VertexShift.y) - half + shiftY};
}

namespace {

struct TClipPoint {
    double x, y, z, w;
};

TClipPoint ToClip(const TScreenProjection& p, double x, double y, double z)
{
    const auto& m = p.LocalToClip;
    return {x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0], x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
            x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2], x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3]};
}

// Inside the view frustum (GL's clip volume), the near plane's edge included.
bool InsideView(const TClipPoint& c)
{
    return c.w > 0.0 && std::abs(c.x) <= c.w && std::abs(c.y) <= c.w && std::abs(c.z) <= c.w;
}

// In front of the near plane.
bool InFrontOfNearPlane(const TClipPoint& c)
{
    return c.w > 0.0 && c.z >= -c.w;
}

} // namespace

// ---- Meter ----

void TScreenSpaceErrorMeter::AddLastPass(const TGLTerrainRenderer& renderer, const TScreenProjection& projection,
                                         TPixelErrorTally& tally)
{
    const TTerrainSelection& selection = renderer.LastSelection();
    for (TGLROAMPatch* patch : selection.Refined) {
        if (patch->EmittedTriangles == 0)
            continue;
        AddPatch(*patch, PlacementOf(*patch, selection.ShiftX, selection.ShiftY), projection, tally);
    }
}

void TScreenSpaceErrorMeter::AddPatch(TGLROAMPatch& patch, const TPatchPlacement& placement,
                                      const TScreenProjection& projection, TPixelErrorTally& tally)
{
    if (patch.FullResolution)
        return;
    vertices_.Flush();
    indices_.Flush();
    texCoords_.Flush();
    patch.AppendTriangles(vertices_, indices_, texCoords_);
    AddTriangles(vertices_.List(), indices_.List(), indices_.Count(), patch.SampleRows, patch.GridSize, placement,
                 projection, tally);
}

void TScreenSpaceErrorMeter::AddTriangles(const scene::TAffineVector* vertices, const std::int32_t* indices,
                                          int indexCount, const std::int16_t* const* sampleRows, std::int32_t gridSize,
                                          const TPatchPlacement& placement, const TScreenProjection& projection,
                                          TPixelErrorTally& tally)
{
    const std::int32_t n = gridSize + 1;
    drawnHeights_.assign(std::size_t(n) * std::size_t(n), std::numeric_limits<float>::quiet_NaN());

    // The drawn height at every grid point a triangle covers (edges
    // included: a point on a shared edge gets the same height from both
    // sides, since the mesh has no T-junctions). Barycentric weights from
    // edge functions, exact on the integer grid.
    for (int t = 0; t + 2 < indexCount; t += 3) {
        const scene::TAffineVector& a = vertices[indices[t]];
        const scene::TAffineVector& b = vertices[indices[t + 1]];
        const scene::TAffineVector& c = vertices[indices[t + 2]];
        const double area = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
        if (area == 0.0)
            continue;
        const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(gridSize, int(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(gridSize, int(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Weight of each corner: the signed area of the triangle
                // the point makes with the opposite edge, over the whole.
                const double wa = ((double(b.x) - x) * (double(c.y) - y) - (double(b.y) - y) * (double(c.x) - x)) / area;
                const double wb = ((double(c.x) - x) * (double(a.y) - y) - (double(c.y) - y) * (double(a.x) - x)) / area;
                const double wc = 1.0 - wa - wb;
                if (wa < 0.0 || wb < 0.0 || wc < 0.0)
                    continue;
                drawnHeights_[std::size_t(y) * std::size_t(n) + std::size_t(x)] =
                    float(wa * a.z + wb * b.z + wc * c.z);
            }
    }

    const double halfWidth = projection.ViewportWidth * 0.5;
    const double halfHeight = projection.ViewportHeight * 0.5;
    for (std::int32_t y = 0; y <= gridSize; ++y) {
        const std::int16_t* row = sampleRows[y];
        const double ly = y + placement.OffsetY;
        for (std::int32_t x = 0; x <= gridSize; ++x) {
            const float drawn = drawnHeights_[std::size_t(y) * std::size_t(n) + std::size_t(x)];
            if (std::isnan(drawn))
                continue;
            const double lx = x + placement.OffsetX;
            const TClipPoint truth = ToClip(projection, lx, ly, row[x] * TGLTerrainRenderer::cLocalZPerSample);
            if (!InsideView(truth))
                continue;
            const TClipPoint shown = ToClip(projection, lx, ly, drawn * TGLTerrainRenderer::cLocalZPerSample);
            if (!InFrontOfNearPlane(shown))
                continue;
            const double dx = (shown.x / shown.w - truth.x / truth.w) * halfWidth;
            const double dy = (shown.y / shown.w - truth.y / truth.w) * halfHeight;
            tally.Add(std::hypot(dx, dy));
        }
    }
}

} // namespace terrain
