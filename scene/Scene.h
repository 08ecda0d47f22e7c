// TGLScene: the root of the scene tree. Objects added to it are drawn from
// the root in stored order, with blended objects after the others at each
// level of the tree.
#pragma once

#include "platform/Component.h"
#include "scene/BaseSceneObject.h"

namespace scene {

class TGLScene : public platform::TComponent {
public:
    TGLBaseSceneObject& Objects() { return root_; }
    const TGLBaseSceneObject& Objects() const { return root_; }

    // Draws every object below the root.
    void Render(TRenderContextInfo& rci) { root_.RenderChildren(rci); }
    // The per-object progress of a frame clock tick, from the root down
    // (seconds since the previous tick / since the clock was armed).
    void Progress(double deltaTime, double newTime) { root_.DoProgress(deltaTime, newTime); }
    // Releases the GL objects of the whole tree (they are made again when drawn).
    void DestroyHandles() { root_.DestroyHandlesRecursive(); }

private:
    TGLBaseSceneObject root_;
};

} // namespace scene
