// The wireframe overlay's draw and its line state. The state is pushed as
// whole attribute groups, so that whatever a material had set (textures on
// either unit, lighting, colour material, fog, depth writes) comes back
// exactly as it was.
#include "terrain/WireframeOverlay.h"
#include "terrain/LayerGLState.h"

#include <GL/gl.h>
#include <GL/glext.h>


namespace terrain {

namespace {

void BeginWireframeLines()
{
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
    DisableLayerTexturing();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(-1.0f, -2.0f);
    glDepthMask(GL_FALSE);
    glColor4f(cWireframeColor[0], cWireframeColor[1], cWireframeColor[2], 1.0f);
}

void EndWireframeLines()
{
    glPopAttrib();
}

} // namespace

void TWireframeLayer::Draw(const TDrapedLayerContext& context)
{
    if (!on_)
        return;
    BeginWireframeLines();
    context.Triangles.DrawTrianglesAgain(context.Selection);
    EndWireframeLines();
}

} // namespace terrain
