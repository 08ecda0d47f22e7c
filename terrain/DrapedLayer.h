// TDrapedLayer: something drawn on the ground. After the ground and before
// the cockpit, the terrain renderer draws an ordered list of layers (the
// wireframe overlay is the first, WireframeOverlay.h); each is given the
// frame's selection, the renderer's placement, the camera and the ground
// query, and puts back every GL state it changes. A new overlay is a new
// layer registered with TGLTerrainRenderer::AddDrapedLayer, not a branch
// in the pass.
//
// GL state on entry to Draw: the modelview holds the pass's vertex
// transform (patch vertices, in samples with raw 16-bit heights and each
// tile's half-tile shift, to the eye; camera-relative far out), the vertex
// and texture-coordinate arrays are on, the renderer's own material is
// applied. A layer that draws in world coordinates loads its own modelview
// from the render context's and the placement.
//
// Threads: the thread that renders, within its terrain pass.
#pragma once

#include "scene/RenderContextInfo.h"
#include "scene/VectorGeometry.h"
#include "terrain/TerrainSelection.h"

namespace terrain {

// The ground height under a world point (TGLTerrainRenderer::GroundHeightAt:
// along the renderer's scaled z axis plus its Position's Y, world units).
class TGroundQuery {
public:
    virtual float GroundHeightAt(const scene::TVector4f& absolutePosition) = 0;

protected:
    ~TGroundQuery() = default;
};

// The triangles of the pass's ground, to be drawn again by a layer.
class TGroundTriangles {
public:
    // Draws the triangles `selection`'s patches emitted this pass once more,
    // in the same order, with the GL state as the caller has set it (say
    // polygons as lines); counts nothing and refines nothing.
    virtual void DrawTrianglesAgain(const TTerrainSelection& selection) = 0;
    // The same for one of the selection's patches (one drawn this pass).
    virtual void DrawPatchAgain(TGLROAMPatch& patch) = 0;

protected:
    ~TGroundTriangles() = default;
};

// What a layer is given; valid only during Draw.
struct TDrapedLayerContext {
    scene::TRenderContextInfo& RenderContext; // the frame's
    const TTerrainSelection& Selection;       // what the pass drew (its patches, tiles, fold shift)
    const TTerrainCamera& Camera;             // the camera the frame is drawn from (world)
    const scene::TMatrix4f& Absolute;         // the renderer's local frame to the world
    scene::TVector4f Scale;                   // the renderer's scale, world units per local unit
    scene::TVector4f Position;                // the renderer's position, world units
    TGroundQuery& Ground;                     // the ground height under a world point
    TGroundTriangles& Triangles;              // the ground's triangles, to draw again
};

class TDrapedLayer {
public:
    virtual ~TDrapedLayer() = default;
    // Draws the layer for this pass (nothing when it is off), putting back
    // every GL state it changes.
    virtual void Draw(const TDrapedLayerContext& context) = 0;
};

} // namespace terrain
