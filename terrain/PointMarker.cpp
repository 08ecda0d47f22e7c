// The moving point's marker: its world position to the eye, drawn as two
// round points (outline, fill) with every GL state it changes put back.
#include "terrain/PointMarker.h"
#include "terrain/LayerGLState.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>


namespace terrain {

float TPointMarkerLayer::DotPixels(int viewHeight)
{
    return std::max(8.0f, float(viewHeight) / 40.0f);
}

void TPointMarkerLayer::Draw(const TDrapedLayerContext& context)
{
    if (!marker_.Shown)
        return;
    const scene::TRenderContextInfo& rci = context.RenderContext;
    const float groundY =
        context.Ground.GroundHeightAt({float(marker_.X), 0.0f, float(marker_.Z), 1.0f});
    // The point relative to the camera, in double, so that it keeps its
    // precision however far from the origin the camera flies.
    const float px = float(marker_.X - double(rci.cameraPosition.x));
    const float py = float(double(groundY) - double(rci.cameraPosition.y));
    const float pz = float(marker_.Z - double(rci.cameraPosition.z));
    // The camera's rotation alone (a look-at without translation), column-major.
    const scene::TVector4f f = rci.cameraDirection;
    const scene::TVector4f u0 = rci.cameraUp;
    float sx = f.y * u0.z - f.z * u0.y, sy = f.z * u0.x - f.x * u0.z, sz = f.x * u0.y - f.y * u0.x;
    const float sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    if (!(sl > 0))
        return;
    sx /= sl, sy /= sl, sz /= sl;
    const float ux = sy * f.z - sz * f.y, uy = sz * f.x - sx * f.z, uz = sx * f.y - sy * f.x;
    const GLfloat rotation[16] = {sx, ux, -f.x, 0, sy, uy, -f.y, 0, sz, uz, -f.z, 0, 0, 0, 0, 1};

    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_POINT_BIT |
                 GL_COLOR_BUFFER_BIT);
    DisableLayerTexturing();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // Round dots: smoothed points blended over the ground.
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(rotation);
    const float dot = DotPixels(rci.viewPortHeight);
    glPointSize(dot);
    glColor4f(cMarkerOutline[0], cMarkerOutline[1], cMarkerOutline[2], 1.0f);
    glBegin(GL_POINTS);
    glVertex3f(px, py, pz);
    glEnd();
    glPointSize(dot * 0.7f);
    glColor4f(cMarkerFill[0], cMarkerFill[1], cMarkerFill[2], 1.0f);
    glBegin(GL_POINTS);
    glVertex3f(px, py, pz);
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

} // namespace terrain
