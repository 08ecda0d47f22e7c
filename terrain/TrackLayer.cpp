// The track layer: the files' lines cut at the sample spacing once, their
// heights taken from the ground, the pieces' ladders of thinned lines made
// and put in a vertex buffer; each pass the pieces in view drawn at their
// levels, the markers, and the names beside the markers, with the eye's pull.
#include "terrain/TrackLayer.h"
#include "terrain/LayerGLState.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cmath>

#include "scene/GLContextState.h"
#include "scene/PixelFont.h"

namespace terrain {

namespace {

constexpr int cColourCount = int(sizeof cTrackColours / sizeof cTrackColours[0]);

// GL state of the layer: no textures on either unit, no lighting, fog or
// blending; depth tested, not written. Put back by glPopAttrib.
void BeginTrackState()
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_LINE_BIT |
                 GL_POINT_BIT | GL_TRANSFORM_BIT | GL_FOG_BIT | GL_SCISSOR_BIT);
    DisableLayerTexturing();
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

// Distance of p from the segment a..b, all x, y, z.
double DistanceToSegment(const float* p, const float* a, const float* b)
{
    const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    const double t = len2 > 0 ? std::clamp((ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2, 0.0, 1.0) : 0.0;
    const double d[3] = {ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The font texture: cFontColumns x cFontRows cells of cCellWidth x
// cCellHeight texels, the cell of character c at (c - 32) in rows of
// cFontColumns from the top; luminance and alpha, the glyph white, its
// outline (a texel all round) dark, the rest clear.
constexpr int cCellWidth = scene::cGlyphWidth * cNameScale + 2, cCellHeight = scene::cGlyphHeight * cNameScale + 2;
constexpr int cFontColumns = 16, cFontRows = 6;
constexpr int cFontWidth = 256, cFontHeight = 128; // texels, powers of two
static_assert(cFontColumns * cCellWidth <= cFontWidth && cFontRows * cCellHeight <= cFontHeight);

unsigned MakeFontTexture()
{
    static std::uint8_t texels[cFontWidth * cFontHeight * 2]; // made once per context, on the render thread
    std::fill(std::begin(texels), std::end(texels), std::uint8_t(0));
    auto lit = [](const std::uint8_t* rows, int x, int y) { // cell texel (x, y), y from the top
        x -= 1, y -= 1;
        if (x < 0 || y < 0 || x >= scene::cGlyphWidth * cNameScale || y >= scene::cGlyphHeight * cNameScale)
            return false;
        return (rows[y / cNameScale] & (0x10 >> (x / cNameScale))) != 0;
    };
    for (int c = 32; c < 128; ++c) {
        const std::uint8_t* rows = scene::GlyphRows(char(c));
        if (!rows)
            continue;
        const int cx = (c - 32) % cFontColumns * cCellWidth, cy = (c - 32) / cFontColumns * cCellHeight;
        for (int y = 0; y < cCellHeight; ++y)
            for (int x = 0; x < cCellWidth; ++x) {
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        near = near || lit(rows, x + dx, y + dy);
                if (!near)
                    continue;
                // Rows of the texture from its bottom (t = 0).
                std::uint8_t* t = &texels[(std::size_t(cFontHeight - 1 - (cy + y)) * cFontWidth + std::size_t(cx + x)) * 2];
                const float* colour = lit(rows, x, y) ? cNameColour : cNameOutline;
                t[0] = std::uint8_t(std::lround(255.0f * colour[0]));
                t[1] = 255;
            }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, cFontWidth, cFontHeight, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, texels);
    return texture;
}

// Vertices of a piece of `count` vertices at a level keeping every
// `step`-th and the last.
unsigned LevelVertices(std::size_t count, std::size_t step)
{
    const std::size_t segments = count - 1;
    return unsigned(segments / step + 1 + (segments % step != 0 ? 1 : 0));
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
                nameFirst_.push_back(names_.size());
                for (std::size_t c = 0; c < w.Name.size() && c < cMaxNameCharacters; ++c)
                    names_.push_back(w.Name[c]);
            }
        marker.Count = vertices_.size() / 3 - marker.First;
        if (marker.Count > 0)
            markers_.push_back(marker);
    }
    nameFirst_.push_back(names_.size());

    // The strips' pieces, each sharing its first vertex with the last of
    // the one before, and where their levels lie in the ladder: each
    // strip's line at each level in turn, its pieces' thinned lines one
    // after the other sharing their joints, so that neighbouring pieces
    // drawn at one level are one range.
    std::size_t ladderVertices = 0;
    for (const TStrip& strip : strips_) {
        const std::size_t firstPiece = pieces_.size();
        for (std::size_t start = strip.First; start + 1 < strip.First + strip.Count; start += cPieceSegments) {
            TPiece piece;
            piece.First = start;
            piece.Count = std::min(cPieceSegments + 1, strip.First + strip.Count - start);
            piece.Colour = strip.Colour;
            for (int level = 0; level < cPieceLevels; ++level)
                piece.LevelCount[level] = LevelVertices(piece.Count, std::size_t(1) << level);
            pieces_.push_back(piece);
        }
        for (int level = 0; level < cPieceLevels; ++level) {
            for (std::size_t i = firstPiece; i < pieces_.size(); ++i) {
                pieces_[i].LevelFirst[level] = unsigned(ladderVertices);
                ladderVertices += pieces_[i].LevelCount[level] - 1;
            }
            ++ladderVertices; // the strip's last vertex
        }
    }
    ladderMarkers_ = ladderVertices;
    const std::size_t markerVertices = markers_.empty() ? 0 : vertices_.size() / 3 - markers_.front().First;
    ladder_.assign(3 * (ladderVertices + markerVertices), 0.0f);
    drawFirst_.assign(pieces_.size(), 0);
    drawCount_.assign(pieces_.size(), 0);
    if (names_.size() > 0) {
        std::size_t longest = 0;
        for (std::size_t i = 0; i + 1 < nameFirst_.size(); ++i)
            longest = std::max(longest, nameFirst_[i + 1] - nameFirst_[i]);
        const std::size_t shown = std::min(cMaxNamesShown, nameFirst_.size() - 1);
        nameQuads_.assign(16 * shown * longest, 0.0f);
    }
}

TTrackLayer::~TTrackLayer()
{
    if (glGetString(GL_VERSION) == nullptr)
        return; // the context has gone, and its objects with it
    if (buffer_ != 0) {
        const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
        if (e.VertexBufferObjects)
            e.DeleteBuffers(1, &buffer_);
    }
    if (fontTexture_ != 0)
        glDeleteTextures(1, &fontTexture_);
}

void TTrackLayer::BuildLadder()
{
    for (TPiece& piece : pieces_) {
        const float* v = &vertices_[3 * piece.First];
        float lo[3] = {v[0], v[1], v[2]}, hi[3] = {v[0], v[1], v[2]};
        for (std::size_t i = 1; i < piece.Count; ++i)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v[3 * i + a]);
                hi[a] = std::max(hi[a], v[3 * i + a]);
            }
        double r2 = 0;
        for (int a = 0; a < 3; ++a)
            piece.Centre[a] = 0.5f * (lo[a] + hi[a]);
        for (std::size_t i = 0; i < piece.Count; ++i) {
            const double d[3] = {v[3 * i] - piece.Centre[0], v[3 * i + 1] - piece.Centre[1], v[3 * i + 2] - piece.Centre[2]};
            r2 = std::max(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
        piece.Radius = float(std::sqrt(r2)) * 1.001f + 1e-3f;
        for (int level = 0; level < cPieceLevels; ++level) {
            const std::size_t step = std::size_t(1) << level;
            float* out = &ladder_[3 * std::size_t(piece.LevelFirst[level])];
            double error = 0;
            std::size_t kept = 0;
            for (std::size_t i = 0;; i = std::min(i + step, piece.Count - 1)) {
                std::copy(v + 3 * i, v + 3 * i + 3, out);
                out += 3;
                if (i > 0)
                    for (std::size_t j = kept + 1; j < i; ++j)
                        error = std::max(error, DistanceToSegment(v + 3 * j, v + 3 * kept, v + 3 * i));
                kept = i;
                if (i == piece.Count - 1)
                    break;
            }
            piece.LevelError[level] = float(error);
        }
    }
    if (!markers_.empty())
        std::copy(vertices_.begin() + std::ptrdiff_t(3 * markers_.front().First), vertices_.end(),
                  ladder_.begin() + std::ptrdiff_t(3 * ladderMarkers_));
}

void TTrackLayer::TakeHeights(TGroundQuery& ground)
{
    for (std::size_t i = 0; i < vertices_.size(); i += 3)
        vertices_[i + 1] = ground.GroundHeightAt(scene::TVector4f{vertices_[i], 0.0f, vertices_[i + 2], 1.0f});
}

void TTrackLayer::DrawLines(const scene::TRenderContextInfo& rci, const double projection[16], bool buffered)
{
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    // Pixels a world unit across the line of sight spans at unit depth,
    // with room for the wider spread towards the view's edges.
    const double pixels = 0.5 * double(rci.viewPortHeight) * projection[5] * 1.5;
    const double eye[3] = {rci.cameraPosition.x, rci.cameraPosition.y, rci.cameraPosition.z};
    const double forward[3] = {rci.cameraDirection.x, rci.cameraDirection.y, rci.cameraDirection.z};
    const scene::TClippingInfo& clip = rci.rcci;
    std::size_t n = 0;
    int colour = -1;
    auto flush = [&] {
        if (n == 0)
            return;
        const float* c = cTrackColours[colour];
        glColor4f(c[0], c[1], c[2], 1.0f);
        if (e.MultiDrawArrays && buffered) {
            e.MultiDrawArraysEXT(GL_LINE_STRIP, drawFirst_.data(), drawCount_.data(), GLsizei(n));
        } else {
            for (std::size_t i = 0; i < n; ++i)
                glDrawArrays(GL_LINE_STRIP, drawFirst_[i], drawCount_[i]);
        }
        n = 0;
    };
    piecesDrawn_ = verticesDrawn_ = 0;
    for (const TPiece& piece : pieces_) {
        int level = 0;
        if (thinning_) {
            // Outside a side or the near plane: not drawn. The far plane is
            // left out: the eye's pull brings points beyond it back in.
            const double rel[3] = {piece.Centre[0] - clip.origin.x, piece.Centre[1] - clip.origin.y,
                                   piece.Centre[2] - clip.origin.z};
            bool outside = false;
            for (int plane = 0; plane < 5 && !outside; ++plane) {
                const scene::TFrustumPlane& f = clip.relativeFrustum[plane];
                outside = f.a * rel[0] + f.b * rel[1] + f.c * rel[2] + f.d < -double(piece.Radius);
            }
            if (outside)
                continue;
            const double depth = (piece.Centre[0] - eye[0]) * forward[0] + (piece.Centre[1] - eye[1]) * forward[1] +
                                 (piece.Centre[2] - eye[2]) * forward[2] - double(piece.Radius);
            if (depth > 0)
                while (level + 1 < cPieceLevels &&
                       double(piece.LevelError[level + 1]) * pixels / depth <= cMaxPixelDeviation)
                    ++level;
        }
        if (piece.Colour != colour) {
            flush();
            colour = piece.Colour;
        }
        const int first = int(piece.LevelFirst[level]), count = int(piece.LevelCount[level]);
        if (n > 0 && drawFirst_[n - 1] + drawCount_[n - 1] - 1 == first) {
            drawCount_[n - 1] += count - 1; // the piece before at the same level: one line
        } else {
            drawFirst_[n] = first;
            drawCount_[n] = count;
            ++n;
        }
        ++piecesDrawn_;
        verticesDrawn_ += piece.LevelCount[level];
    }
    flush();
}

void TTrackLayer::DrawNames(const double view[16], const double projection[16])
{
    namesShown_ = 0;
    if (names_.empty())
        return;
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] <= 0 || vp[3] <= 0)
        return;
    std::size_t quads = 0;
    std::size_t name = 0;
    for (const TStrip& s : markers_)
        for (std::size_t i = s.First; i < s.First + s.Count; ++i, ++name) {
            const std::size_t first = nameFirst_[name], last = nameFirst_[name + 1];
            if (first == last || namesShown_ == cMaxNamesShown)
                continue;
            const double p[4] = {vertices_[3 * i], vertices_[3 * i + 1], vertices_[3 * i + 2], 1.0};
            double eye[4], c[4];
            for (int r = 0; r < 4; ++r)
                eye[r] = view[r] * p[0] + view[4 + r] * p[1] + view[8 + r] * p[2] + view[12 + r] * p[3];
            for (int r = 0; r < 4; ++r)
                c[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                       projection[12 + r] * eye[3];
            // In front of the eye, within the near and far planes, inside the view.
            if (!(c[3] > 0) || std::abs(c[0]) > c[3] || std::abs(c[1]) > c[3] || std::abs(c[2]) > c[3])
                continue;
            const double wx = vp[0] + (c[0] / c[3] + 1.0) * 0.5 * vp[2];
            const double wy = vp[1] + (c[1] / c[3] + 1.0) * 0.5 * vp[3];
            // The first cell's left edge and all cells' bottom, window pixels.
            const int left = int(std::floor(wx + 0.5 * (cWaypointSize + 4.0f))) + cNameGap - 1;
            const int bottom = int(std::floor(wy)) - cCellHeight / 2;
            for (std::size_t k = first; k < last; ++k) {
                const int code = static_cast<unsigned char>(names_[k]);
                if (code <= 32 || code >= 128 || !scene::GlyphRows(char(code)))
                    continue;
                const int x = left + int(k - first) * scene::cGlyphAdvance * cNameScale;
                const int cx = (code - 32) % cFontColumns * cCellWidth, cy = (code - 32) / cFontColumns * cCellHeight;
                const float s0 = float(cx) / cFontWidth, s1 = float(cx + cCellWidth) / cFontWidth;
                const float t1 = float(cFontHeight - cy) / cFontHeight,
                            t0 = float(cFontHeight - cy - cCellHeight) / cFontHeight;
                const float x0 = float(x), x1 = float(x + cCellWidth), y0 = float(bottom),
                            y1 = float(bottom + cCellHeight);
                const float corners[16] = {x0, y0, s0, t0, x1, y0, s1, t0, x1, y1, s1, t1, x0, y1, s0, t1};
                std::copy(corners, corners + 16, &nameQuads_[16 * quads]);
                ++quads;
            }
            ++namesShown_;
        }
    if (quads == 0)
        return;
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
    GLint clientUnit = GL_TEXTURE0_ARB;
    if (e.ARB_multitexture) {
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientUnit);
        e.ActiveTexture(GL_TEXTURE0_ARB);
        e.ClientActiveTexture(GL_TEXTURE0_ARB);
    }
    if (fontTexture_ == 0)
        fontTexture_ = MakeFontTexture();
    glBindTexture(GL_TEXTURE_2D, fontTexture_);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0], vp[1], vp[2], vp[3]);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), nameQuads_.data());
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), nameQuads_.data() + 2);
    glDrawArrays(GL_QUADS, 0, GLsizei(4 * quads));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (e.ARB_multitexture)
        e.ClientActiveTexture(static_cast<GLenum>(clientUnit));
    glPopAttrib();
}

void TTrackLayer::Draw(const TDrapedLayerContext& context)
{
    if (vertices_.empty())
        return;
    if (!placed_ || context.Scale.z != heightScale_ || context.Position.y != heightPosition_) {
        TakeHeights(context.Ground);
        BuildLadder();
        bufferFilled_ = false;
        heightScale_ = context.Scale.z;
        heightPosition_ = context.Position.y;
        placed_ = true;
    }
    BeginTrackState();
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    const bool buffered = e.VertexBufferObjects;
    if (buffered) {
        if (buffer_ == 0)
            e.GenBuffers(1, &buffer_);
        e.BindBuffer(GL_ARRAY_BUFFER_ARB, buffer_);
        if (!bufferFilled_) {
            e.BufferData(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(ladder_.size() * sizeof(float)), ladder_.data(),
                         GL_STATIC_DRAW_ARB);
            bufferFilled_ = true;
        }
    }
    double projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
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
    glVertexPointer(3, GL_FLOAT, 0, buffered ? nullptr : ladder_.data());
    glLineWidth(cTrackLineWidth);
    DrawLines(context.RenderContext, projection, buffered);
    // Markers: a dark square with the file's colour inside.
    const std::ptrdiff_t markerShift =
        markers_.empty() ? 0 : std::ptrdiff_t(ladderMarkers_) - std::ptrdiff_t(markers_.front().First);
    for (const TStrip& s : markers_) {
        const GLint first = GLint(std::ptrdiff_t(s.First) + markerShift);
        glPointSize(cWaypointSize + 4.0f);
        glColor4f(0.05f, 0.05f, 0.05f, 1.0f);
        glDrawArrays(GL_POINTS, first, GLsizei(s.Count));
        glPointSize(cWaypointSize);
        const float* c = cTrackColours[s.Colour];
        glColor4f(c[0], c[1], c[2], 1.0f);
        glDrawArrays(GL_POINTS, first, GLsizei(s.Count));
    }
    if (buffered)
        e.BindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    DrawNames(view, projection);
    glPopClientAttrib();
    glPopMatrix();
    glPopAttrib();
}

} // namespace terrain
