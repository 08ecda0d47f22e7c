// The track layer: the files' lines cut at the sample spacing once, their
// heights taken from the ground, and each pass the line strips and the
// markers drawn from those arrays with the eye's pull.
#include "terrain/TrackLayer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "scene/GLContextState.h"

namespace terrain {

namespace {

constexpr int cColourCount = int(sizeof cTrackColours / sizeof cTrackColours[0]);

// GL state of the layer: no textures on either unit, no lighting, fog or
// blending; depth tested, not written. Put back by glPopAttrib.
void BeginTrackState()
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_LINE_BIT |
                 GL_POINT_BIT | GL_TRANSFORM_BIT | GL_FOG_BIT);
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    if (e.ARB_multitexture && e.ActiveTexture) {
        GLint unit = GL_TEXTURE0_ARB;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
        e.ActiveTexture(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        e.ActiveTexture(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_2D);
        e.ActiveTexture(static_cast<GLenum>(unit));
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
}

// The world to the eye (as the viewer's camera looks), each eye coordinate
// then scaled by `scale`: column-major for glLoadMatrixd.
void PulledViewMatrix(const scene::TRenderContextInfo& rci, double scale, double m[16])
{
    const double e[3] = {rci.cameraPosition.x, rci.cameraPosition.y, rci.cameraPosition.z};
    double f[3] = {rci.cameraDirection.x, rci.cameraDirection.y, rci.cameraDirection.z};
    const double up[3] = {rci.cameraUp.x, rci.cameraUp.y, rci.cameraUp.z};
    auto normalise = [](double v[3]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 0)
            for (int i = 0; i < 3; ++i)
                v[i] /= l;
    };
    normalise(f);
    double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    normalise(s);
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const double* rows[3] = {s, u, f};
    const double sign[3] = {1, 1, -1};
    for (int r = 0; r < 3; ++r) {
        double t = 0;
        for (int c = 0; c < 3; ++c) {
            m[c * 4 + r] = scale * sign[r] * rows[r][c];
            t += rows[r][c] * e[c];
        }
        m[12 + r] = -scale * sign[r] * t;
    }
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
}

} // namespace

TTrackLayer::TTrackLayer(const std::vector<heightdata::TTrackFile>& files, const heightdata::TMapPlacement& placement)
{
    using heightdata::TGroundPoint;
    using heightdata::TLatLon;
    // The world points of the lines and their length, to choose the step.
    std::vector<std::vector<TGroundPoint>> lines;
    std::vector<int> lineColours;
    double length = 0;
    std::size_t corners = 0;
    for (std::size_t f = 0; f < files.size(); ++f)
        for (const heightdata::TTrackLine& line : files[f].Lines) {
            std::vector<TGroundPoint> points;
            points.reserve(line.Points.size());
            for (const heightdata::TTrackPoint& p : line.Points)
                if (const auto w = placement.LatLonToWorld(TLatLon{p.Latitude, p.Longitude})) {
                    if (!points.empty())
                        length += std::hypot(w->X - points.back().X, w->Z - points.back().Z);
                    points.push_back(*w);
                }
            if (points.size() < 2)
                continue;
            corners += points.size();
            lines.push_back(std::move(points));
            lineColours.push_back(int(f % cColourCount));
        }
    // Cut at the sample spacing, coarser only when that would pass the limit.
    double step = std::min(placement.SpacingX(), placement.SpacingY());
    if (corners < cMaxDrapedVertices && length / step > double(cMaxDrapedVertices - corners))
        step = length / double(cMaxDrapedVertices - corners);
    std::size_t total = corners;
    for (const auto& points : lines)
        for (std::size_t i = 1; i < points.size(); ++i)
            total += std::size_t(std::hypot(points[i].X - points[i - 1].X, points[i].Z - points[i - 1].Z) / step);
    vertices_.reserve(3 * std::min(total, cMaxDrapedVertices + corners));
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto& points = lines[l];
        TStrip strip;
        strip.First = vertices_.size() / 3;
        strip.Colour = lineColours[l];
        auto add = [this](double x, double z) {
            vertices_.push_back(float(x));
            vertices_.push_back(0.0f);
            vertices_.push_back(float(z));
        };
        add(points[0].X, points[0].Z);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const double dx = points[i].X - points[i - 1].X, dz = points[i].Z - points[i - 1].Z;
            const int cuts = int(std::min(std::hypot(dx, dz) / step, 1e6));
            for (int c = 1; c <= cuts; ++c) {
                const double t = double(c) / double(cuts + 1);
                add(points[i - 1].X + t * dx, points[i - 1].Z + t * dz);
            }
            add(points[i].X, points[i].Z);
        }
        strip.Count = vertices_.size() / 3 - strip.First;
        strips_.push_back(strip);
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        TStrip marker;
        marker.First = vertices_.size() / 3;
        marker.Colour = int(f % cColourCount);
        for (const heightdata::TWaypoint& w : files[f].Points)
            if (const auto g = placement.LatLonToWorld(TLatLon{w.Latitude, w.Longitude})) {
                vertices_.push_back(float(g->X));
                vertices_.push_back(0.0f);
                vertices_.push_back(float(g->Z));
            }
        marker.Count = vertices_.size() / 3 - marker.First;
        if (marker.Count > 0)
            markers_.push_back(marker);
    }
}

void TTrackLayer::TakeHeights(TGroundQuery& ground)
{
    for (std::size_t i = 0; i < vertices_.size(); i += 3)
        vertices_[i + 1] = ground.GroundHeightAt(scene::TVector4f{vertices_[i], 0.0f, vertices_[i + 2], 1.0f});
}

void TTrackLayer::Draw(const TDrapedLayerContext& context)
{
    if (vertices_.empty())
        return;
    if (!placed_ || context.Scale.z != heightScale_ || context.Position.y != heightPosition_) {
        TakeHeights(context.Ground);
        heightScale_ = context.Scale.z;
        heightPosition_ = context.Position.y;
        placed_ = true;
    }
    BeginTrackState();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    double view[16];
    PulledViewMatrix(context.RenderContext, 1.0 - cEyePull, view);
    glLoadMatrixd(view);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices_.data());
    glLineWidth(cTrackLineWidth);
    for (const TStrip& s : strips_) {
        const float* c = cTrackColours[s.Colour];
        glColor4f(c[0], c[1], c[2], 1.0f);
        glDrawArrays(GL_LINE_STRIP, GLint(s.First), GLsizei(s.Count));
    }
    // Markers: a dark square with the file's colour inside.
    for (const TStrip& s : markers_) {
        glPointSize(cWaypointSize + 4.0f);
        glColor4f(0.05f, 0.05f, 0.05f, 1.0f);
        glDrawArrays(GL_POINTS, GLint(s.First), GLsizei(s.Count));
        glPointSize(cWaypointSize);
        const float* c = cTrackColours[s.Colour];
        glColor4f(c[0], c[1], c[2], 1.0f);
        glDrawArrays(GL_POINTS, GLint(s.First), GLsizei(s.Count));
    }
    glPopClientAttrib();
    glPopMatrix();
    glPopAttrib();
}

} // namespace terrain
