// TGLCylinder: a tube along the object's local +Y axis, centred on its
// position, drawn with a GLU quadric (16 slices, 4 stacks by default) with
// texture coordinates (s once around, t from bottom to top) and smooth
// normals pointing outward or inward. Only the parts in Parts are drawn.
#pragma once

#include "scene/SceneObject.h"

struct GLUquadric;

namespace scene {

enum TCylinderPart : unsigned { cySides = 1u << 0, cyBottom = 1u << 1, cyTop = 1u << 2 };
enum class TNormalDirection { ndOutside, ndInside };

class TGLCylinder : public TGLSceneObject {
public:
    TGLCylinder();
    ~TGLCylinder() override;

    float BottomRadius = 0.5f; // world units (before Scale)
    float TopRadius = 0.5f;
    float Height = 1.0f;
    int Slices = 16;
    int Stacks = 4;
    unsigned Parts = cySides | cyBottom | cyTop;
    TNormalDirection NormalDirection = TNormalDirection::ndOutside;

    void BuildList(TRenderContextInfo& rci) override;

private:
    GLUquadric* quadric_ = nullptr; // made at the first draw
};

} // namespace scene
