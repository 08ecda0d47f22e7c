// A camera on a navigator with a virtual up of +Y, read by a scripted input
// backend: the common ground of the tests of mouse look and of the flight
// controls. The rig installs the fake backend for its lifetime.
#pragma once

#include <cmath>

#include "navigation/Navigator.h"
#include "platform/Input.h"
#include "scene/BaseSceneObject.h"

namespace testsupport {

// Heading of a view direction, degrees to the right of -Z.
inline float YawOf(const scene::TVector4f& d)
{
    return std::atan2(d.x, -d.z) * 180.0f / 3.14159265f;
}

class TNavigationRig {
public:
    TNavigationRig()
    {
        platform::SetInputBackend(&input);
        camera.Direction().SetVector(0, 0, -1);
        navigator.SetMovingObject(&camera);
        navigator.SetUseVirtualUp(true);
        navigator.VirtualUp().SetVector(0, 1, 0, 1);
    }
    ~TNavigationRig() { platform::SetInputBackend(nullptr); }
    TNavigationRig(const TNavigationRig&) = delete;
    TNavigationRig& operator=(const TNavigationRig&) = delete;

    // The camera back at (0, height, 0), looking along -Z with up +Y.
    void ResetCamera(float height = 0)
    {
        camera.Position().SetPoint(0, height, 0);
        camera.Direction().SetVector(0, 0, -1);
        camera.Up().SetVector(0, 1, 0);
    }
    float Yaw() const { return YawOf(camera.Direction().AsVector()); }

    platform::FakeInputBackend input; // a 1024 x 768 screen
    scene::TGLBaseSceneObject camera;
    navigation::TGLNavigator navigator;
};

} // namespace testsupport
