// TGLDummyCube: an invisible grouping node. It draws nothing itself; its
// children are drawn in its frame. CubeSize is only a design-time extent.
#pragma once

#include "scene/BaseSceneObject.h"

namespace scene {

class TGLDummyCube : public TGLBaseSceneObject {
public:
    float CubeSize = 1.0f;
};

} // namespace scene
