// What a scene object learns about the frame being drawn: the camera in
// world coordinates, the clipping information (frustum planes in world
// coordinates, a point being inside a plane when a·x + b·y + c·z + d >= 0,
// with (a, b, c) of unit length so values are world distances), the viewport
// in pixels, the render resolution and a few drawing switches.
#pragma once

#include "scene/VectorGeometry.h"

namespace scene {

struct TFrustumPlane {
    float a = 0, b = 0, c = 0, d = 0;
    float Value(const TAffineVector& p) const { return a * p.x + b * p.y + c * p.z + d; }
};

// Order of the planes: left, right, bottom, top, near, far.
struct TClippingInfo {
    TAffineVector origin;              // the camera position, world units
    float farClippingDistance = 0;     // near-plane distance + DepthOfView, world units
    TFrustumPlane frustum[6];
    // The same planes with the camera at the origin (world axes): a point p
    // is inside when a·(p − origin) + b·… + d >= 0. Their d values stay
    // exact however far the camera is from the world origin, where those of
    // `frustum` lose the precision of a float.
    TFrustumPlane relativeFrustum[6];

    // True when the sphere lies wholly outside at least one plane.
    bool SphereOutside(const TAffineVector& centre, float radius) const
    {
        for (const TFrustumPlane& p : frustum)
            if (p.Value(centre) < -radius)
                return true;
        return false;
    }
};

struct TRenderContextInfo {
    TVector4f cameraPosition;   // world, w = 1
    TVector4f cameraDirection;  // world, unit length, w = 0
    TVector4f cameraUp;         // world, unit length, w = 0
    TClippingInfo rcci;
    int viewPortWidth = 0;      // pixels
    int viewPortHeight = 0;     // pixels
    float renderDPI = 96.0f;    // dots per inch of the render target
    bool ignoreMaterials = false;  // drawing for picking: no materials, HUD objects skip themselves
    int lightingDisabledCounter = 0;
    bool fogEnabled = false;    // the buffer's fog switch for this frame
    TMatrix4f baseProjectionMatrix = IdentityMatrix(); // projection before the camera's own
};

} // namespace scene
