// The ruler's line: its cuts placed on the ground when the points change,
// drawn each pass relative to the camera with the eye's pull, then its ends.
#include "terrain/RulerLine.h"
#include "terrain/LayerGLState.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "terrain/TrackLayer.h"

namespace terrain {

TRulerLineLayer::TRulerLineLayer(const TRulerLine& line) : line_(line)
{
    vertices_.assign(3 * std::size_t(cMaxRulerVertices), 0.0f);
}

void TRulerLineLayer::Place(TGroundQuery& ground)
{
    const int points = std::clamp(line_.Points, 0, 2);
    if (points == 0) {
        count_ = 0;
        return;
    }
    const double dx = points == 2 ? line_.X[1] - line_.X[0] : 0.0;
    const double dz = points == 2 ? line_.Z[1] - line_.Z[0] : 0.0;
    const double step = line_.Step > 0 ? line_.Step : 1.0;
    const double wanted = std::ceil(std::hypot(dx, dz) / step);
    const int segments =
        points == 2 ? int(std::clamp(std::isfinite(wanted) ? wanted : 1.0, 1.0, double(cMaxRulerVertices - 1))) : 0;
    count_ = segments + 1;
    for (int i = 0; i < count_; ++i) {
        const double f = segments > 0 ? double(i) / segments : 0.0;
        float* v = &vertices_[3 * std::size_t(i)];
        v[0] = float(line_.X[0] + f * dx);
        v[2] = float(line_.Z[0] + f * dz);
        v[1] = ground.GroundHeightAt(scene::TVector4f{v[0], 0.0f, v[2], 1.0f});
    }
}

void TRulerLineLayer::Draw(const TDrapedLayerContext& context)
{
    if (line_.Points <= 0)
        return;
    const bool moved = line_.Points != placedFor_.Points || line_.X[0] != placedFor_.X[0] ||
                       line_.Z[0] != placedFor_.Z[0] || line_.X[1] != placedFor_.X[1] ||
                       line_.Z[1] != placedFor_.Z[1] || line_.Step != placedFor_.Step;
    if (!placed_ || moved || context.Scale.z != heightScale_ || context.Position.y != heightPosition_) {
        Place(context.Ground);
        placedFor_ = line_;
        heightScale_ = context.Scale.z;
        heightPosition_ = context.Position.y;
        placed_ = true;
    }
    const scene::TRenderContextInfo& rci = context.RenderContext;
    // The camera's rotation alone (a look-at without translation), column-major;
    // the vertices go relative to the camera in double, so that they keep
    // their precision however far out the camera flies.
    const scene::TVector4f f = rci.cameraDirection;
    const scene::TVector4f u0 = rci.cameraUp;
    double sx = f.y * u0.z - f.z * u0.y, sy = f.z * u0.x - f.x * u0.z, sz = f.x * u0.y - f.y * u0.x;
    const double sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    const double fl = std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z);
    if (!(sl > 0) || !(fl > 0))
        return;
    sx /= sl, sy /= sl, sz /= sl;
    const double fx = f.x / fl, fy = f.y / fl, fz = f.z / fl;
    const double ux = sy * fz - sz * fy, uy = sz * fx - sx * fz, uz = sx * fy - sy * fx;
    // Every eye coordinate scaled by (1 - cEyePull): the pixel stays, the depth shrinks.
    const double k = 1.0 - cEyePull;
    const GLdouble view[16] = {k * sx, k * ux, -k * fx, 0, k * sy, k * uy, -k * fy, 0,
                               k * sz, k * uz, -k * fz, 0, 0,      0,      0,       1};
    const double ex = rci.cameraPosition.x, ey = rci.cameraPosition.y, ez = rci.cameraPosition.z;

    BeginLineLayerState();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(view);
    auto vertex = [&](int i) {
        const float* v = &vertices_[3 * std::size_t(i)];
        glVertex3d(double(v[0]) - ex, double(v[1]) - ey, double(v[2]) - ez);
    };
    if (count_ >= 2) {
        glLineWidth(cRulerLineWidth + 2.0f);
        glColor4f(cRulerOutline[0], cRulerOutline[1], cRulerOutline[2], 1.0f);
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < count_; ++i)
            vertex(i);
        glEnd();
        glLineWidth(cRulerLineWidth);
        glColor4f(cRulerColour[0], cRulerColour[1], cRulerColour[2], 1.0f);
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < count_; ++i)
            vertex(i);
        glEnd();
    }
    // The ends: a dark square with the ruler's colour inside, over the ground.
    glDisable(GL_DEPTH_TEST);
    const int ends[2] = {0, count_ - 1};
    for (int pass = 0; pass < 2; ++pass) {
        glPointSize(pass == 0 ? cRulerEndSize + 4.0f : cRulerEndSize);
        const float* c = pass == 0 ? cRulerOutline : cRulerColour;
        glColor4f(c[0], c[1], c[2], 1.0f);
        glBegin(GL_POINTS);
        for (int end = 0; end < (count_ >= 2 ? 2 : 1); ++end)
            vertex(ends[end]);
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
}

} // namespace terrain
