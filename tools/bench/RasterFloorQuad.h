// The raster floor's stand-in for the landscape: one full-screen quad drawn
// with the terrain renderer's own material (its texture, mip-mapped, in
// decal mode), in place of the terrain pass. A frame with this quad instead
// of the terrain costs what the program pays with no terrain geometry at
// all: the clear, the panorama, one textured full-screen layer and the
// cockpit panel. The benchmark adds it to the scene hidden and shows it only
// for the reference frames.
#pragma once

#include "scene/BaseSceneObject.h"
#include "scene/Material.h"

namespace tools {

class TRasterFloorQuad : public scene::TGLBaseSceneObject {
public:
    // Borrows `material` (not owned; the terrain renderer's).
    void SetMaterial(scene::TGLMaterial* material) { material_ = material; }

    // Draws the quad over the whole viewport at mid depth, the texture
    // repeated four times each way, with both matrices put back as found.
    void Render(scene::TRenderContextInfo& rci) override;

private:
    scene::TGLMaterial* material_ = nullptr; // not owned
};

} // namespace tools
