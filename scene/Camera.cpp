// Camera projection, view matrix and frustum planes.
#include "scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scene {

// Turns the lens settings and the object's absolute frame into row-vector projection and view
// matrices, and splits a combined matrix into frustum planes. The setters call NotifyChange only
// when the stored value differs. ProjectionMatrix and NearPlaneCornerDistance both build on
// NearPlane, so they must be given the same viewport size to describe the same frustum.
TGLCamera::TGLCamera()
{
    Direction().SetVector(0, 0, -1);
    Up().SetVector(0, 1, 0);
}

void TGLCamera::SetFocalLength(float value)
{
    // The near distance is proportional to this value, so zero or less would put the near plane at
    // or behind the eye.
    if (value <= 0)
        value = 1;
    if (value != focalLength_) {
        focalLength_ = value;
        NotifyChange();
    }
}

void TGLCamera::SetDepthOfView(float value)
{
    if (value != depthOfView_) {
        depthOfView_ = value;
        NotifyChange();
    }
}

void TGLCamera::SetNearPlaneBias(float value)
{
    if (value <= 0)
        value = 1;
    if (value != nearPlaneBias_) {
        nearPlaneBias_ = value;
        NotifyChange();
    }
}

void TGLCamera::SetFieldOfView(float angleDegrees, float viewportDimension)
{
    // In double throughout, with π/180 to double precision (not the Single
    // the navigation uses): 160° over 740 pixels gives 65.240982, rounded to
    // Single once when stored.
    const double halfAngle = double(angleDegrees) * (std::numbers::pi / 180.0) / 2.0;
    const double focal = double(viewportDimension) / (2.0 * std::tan(halfAngle));
    // Between 180° and 360° the tangent is negative, so 200° ends up as a focal length of 1.
    SetFocalLength(focal <= 0 ? 1.0f : static_cast<float>(focal));
}

float TGLCamera::NearPlane(int viewportWidth, int viewportHeight) const
{
    // The lower bound of 1 keeps the division defined for an empty viewport.
    const float m = static_cast<float>(std::max(std::max(viewportWidth, viewportHeight), 1));
    // With focal length 50, bias 1 and a longer side of 960 pixels this is 9600 / 24384, about
    // 0.394.
    return focalLength_ * 2.0f * 96.0f / (25.4f * m) * nearPlaneBias_;
}

float TGLCamera::NearPlaneCornerDistance(int viewportWidth, int viewportHeight) const
{
    const double m = std::max(std::max(viewportWidth, viewportHeight), 1);
    const double n = NearPlane(viewportWidth, viewportHeight);
    const double halfW = viewportWidth * double(nearPlaneBias_) / (2.0 * m);
    const double halfH = viewportHeight * double(nearPlaneBias_) / (2.0 * m);
    return static_cast<float>(std::sqrt(n * n + halfW * halfW + halfH * halfH));
}

TMatrix4f TGLCamera::ProjectionMatrix(int viewportWidth, int viewportHeight) const
{
    const float m = static_cast<float>(std::max(std::max(viewportWidth, viewportHeight), 1));
    const float n = NearPlane(viewportWidth, viewportHeight);
    const float f = n + depthOfView_;
    // An 800 x 600 viewport with bias 1 gives r = 0.5 and t = 0.375.
    const float r = viewportWidth * nearPlaneBias_ / (2.0f * m), l = -r;
    const float t = viewportHeight * nearPlaneBias_ / (2.0f * m), b = -t;
    // glFrustum's matrix, transposed into row-vector form.
    TMatrix4f p{};
    p.row[0] = {2 * n / (r - l), 0, 0, 0};
    p.row[1] = {0, 2 * n / (t - b), 0, 0};
    p.row[2] = {(r + l) / (r - l), (t + b) / (t - b), -(f + n) / (f - n), -1};
    p.row[3] = {0, 0, -2 * f * n / (f - n), 0};
    return p;
}

TMatrix4f TGLCamera::ViewMatrix() const
{
    const TVector4f pos = AbsolutePosition();
    const TVector4f dir = VectorNormalize(AbsoluteDirection());
    const TVector4f right = VectorNormalize(CrossProduct(dir, AbsoluteUp()));
    // right and dir are perpendicular unit vectors, so this needs no normalising, and AbsoluteUp
    // need not be exactly perpendicular to dir.
    const TVector4f up = CrossProduct(right, dir);
    TMatrix4f v{};
    v.row[0] = {right.x, up.x, -dir.x, 0};
    v.row[1] = {right.y, up.y, -dir.y, 0};
    v.row[2] = {right.z, up.z, -dir.z, 0};
    // Moves the eye to the origin; the last dot product is positive because the eye's z axis is
    // -dir.
    v.row[3] = {-DotProduct(right, pos), -DotProduct(up, pos), DotProduct(dir, pos), 1};
    return v;
}

void ExtractFrustum(const TMatrix4f& c, TFrustumPlane (&planes)[6])
{
    // Clip coordinate j of a point p is p · column j of c.
    auto column = [&c](int j) {
        return TVector4f{(&c.row[0].x)[j], (&c.row[1].x)[j], (&c.row[2].x)[j], (&c.row[3].x)[j]};
    };
    const TVector4f x = column(0), y = column(1), z = column(2), w = column(3);
    // A visible point has -w <= x <= w, and likewise for y and z, so all six sums are non-negative
    // inside the frustum.
    const TVector4f raw[6] = {w + x, w - x, w + y, w - y, w + z, w - z};
    for (int i = 0; i < 6; ++i) {
        const float len = VectorLength(raw[i]);
        // A zero-length plane becomes all zeros instead of dividing by zero.
        const float inv = len > 0 ? 1.0f / len : 0.0f;
        planes[i] = {raw[i].x * inv, raw[i].y * inv, raw[i].z * inv, raw[i].w * inv};
    }
}

} // namespace scene
