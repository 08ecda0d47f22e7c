// TGLCamera: the eye of the view. It looks along its absolute Direction with
// its absolute Up (the program's camera starts at the origin looking along
// -Z with up +Y).
//
// Perspective projection for a viewport of w x h pixels, M = max(w, h), at a
// render resolution of 96 dpi:
//   near = FocalLength * 2 * 96 / (25.4 * M) * NearPlaneBias     (world units)
//   the frustum spans +-w * NearPlaneBias / (2M) horizontally and
//   +-h * NearPlaneBias / (2M) vertically at the near plane;
//   far = near + DepthOfView.
// SetFieldOfView(angle, dimension): FocalLength := dimension / (2 tan(angle/2)),
// angle in degrees; a result <= 0 becomes 1.
#pragma once

#include "scene/BaseSceneObject.h"

namespace scene {

class TGLCamera : public TGLBaseSceneObject {
public:
    TGLCamera();

    float FocalLength() const { return focalLength_; }
    void SetFocalLength(float value);
    float DepthOfView() const { return depthOfView_; }
    void SetDepthOfView(float value);
    float NearPlaneBias() const { return nearPlaneBias_; }
    void SetNearPlaneBias(float value);
    void SetFieldOfView(float angleDegrees, float viewportDimension);

    // Distance of the near plane for a viewport of that size, world units.
    float NearPlane(int viewportWidth, int viewportHeight) const;
    // Distance from the eye to the corners of the near-plane rectangle, world
    // units: no point of the near plane that the view shows lies farther.
    float NearPlaneCornerDistance(int viewportWidth, int viewportHeight) const;
    // Row-vector projection matrix (stored as GL expects it).
    TMatrix4f ProjectionMatrix(int viewportWidth, int viewportHeight) const;
    // Row-vector world-to-eye matrix from the absolute position, direction and up.
    TMatrix4f ViewMatrix() const;

private:
    float focalLength_ = 50.0f;
    float depthOfView_ = 100.0f;
    float nearPlaneBias_ = 1.0f;
};

// The six frustum planes (left, right, bottom, top, near, far) of a
// world-to-clip matrix, normalised so that plane values are distances.
void ExtractFrustum(const TMatrix4f& worldToClip, TFrustumPlane (&planes)[6]);

} // namespace scene
