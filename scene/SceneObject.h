// TGLSceneObject: a scene object with a material. Its render operation
// applies the material, draws the geometry (once per material pass) and
// restores the material before the children are drawn.
#pragma once

#include "scene/BaseSceneObject.h"
#include "scene/Material.h"

namespace scene {

class TGLSceneObject : public TGLBaseSceneObject {
public:
    TGLMaterial& Material() { return material_; }
    const TGLMaterial& Material() const { return material_; }

    void Render(TRenderContextInfo& rci) override;
    bool IsBlended() const override { return material_.Blended(); }
    void DestroyHandles() override { material_.DestroyHandles(); }

private:
    TGLMaterial material_;
};

} // namespace scene
