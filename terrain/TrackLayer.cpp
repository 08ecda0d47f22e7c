// The track layer: the files' lines cut at the sample spacing once, their
// heights taken from the ground, the vertices' importances for thinning
// found and the vertices put in a vertex buffer; each pass the pieces in
// view drawn with the vertices that matter at their distance, the markers,
// and the names beside the markers, with the eye's pull.
#include "terrain/TrackLayer.h"
#include "terrain/LayerGLState.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cmath>
#include <limits>

#include "scene/GLContextState.h"
#include "scene/PixelFont.h"

namespace terrain {

namespace {

constexpr int cColourCount = int(sizeof cTrackColours / sizeof cTrackColours[0]);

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
    // the one before.
    std::size_t segments = 0;
    for (const TStrip& strip : strips_)
        for (std::size_t start = strip.First; start + 1 < strip.First + strip.Count; start += cPieceSegments) {
            TPiece piece;
            piece.First = start;
            piece.Count = std::min(cPieceSegments + 1, strip.First + strip.Count - start);
            piece.Colour = strip.Colour;
            pieces_.push_back(piece);
            segments += piece.Count - 1;
        }
    importance_.assign(vertices_.size() / 3, 0.0f);
    const std::size_t waypoints = nameFirst_.size() - 1;
    shownVertices_.assign(waypoints, 0u);
    shown_.assign(waypoints, TShown{});
    shownFirst_.assign(markers_.size() + 1, 0);
    drawSegments_.assign(2 * segments, 0u);
    if (names_.size() > 0) {
        std::size_t longest = 0;
        for (std::size_t i = 0; i + 1 < nameFirst_.size(); ++i)
            longest = std::max(longest, nameFirst_[i + 1] - nameFirst_[i]);
        const std::size_t shown = std::min(cMaxNamesShown, nameFirst_.size() - 1);
        nameQuads_.assign(20 * shown * longest, 0.0f);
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

void TTrackLayer::BuildImportance()
{
    // Pieces' ends split first; a stack of spans instead of recursion.
    struct TSpan {
        std::size_t From, To; // vertices of vertices_, both kept
        float Bound;          // the importance of the vertex that split it off
    };
    std::vector<TSpan> spans;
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

        const std::size_t last = piece.First + piece.Count - 1;
        importance_[piece.First] = importance_[last] = std::numeric_limits<float>::infinity();
        spans.clear();
        spans.push_back({piece.First, last, std::numeric_limits<float>::infinity()});
        while (!spans.empty()) {
            const TSpan span = spans.back();
            spans.pop_back();
            if (span.To - span.From < 2)
                continue;
            std::size_t farthest = span.From + 1;
            double distance = -1;
            for (std::size_t j = span.From + 1; j < span.To; ++j) {
                const double d = DistanceToSegment(&vertices_[3 * j], &vertices_[3 * span.From], &vertices_[3 * span.To]);
                if (d > distance) {
                    distance = d;
                    farthest = j;
                }
            }
            // Never above the vertex that split the span off: a vertex is
            // kept only with the vertices its span needs.
            const float kept = std::min(float(distance), span.Bound);
            importance_[farthest] = kept;
            spans.push_back({span.From, farthest, kept});
            spans.push_back({farthest, span.To, kept});
        }
    }
}

void TTrackLayer::TakeHeights(TGroundQuery& ground)
{
    for (std::size_t i = 0; i < vertices_.size(); i += 3)
        vertices_[i + 1] = ground.GroundHeightAt(scene::TVector4f{vertices_[i], 0.0f, vertices_[i + 2], 1.0f});
}

void TTrackLayer::DrawLines(const scene::TRenderContextInfo& rci, const double projection[16])
{
    // Pixels a world unit across the line of sight spans at unit depth on
    // the view's axis. Off the axis a unit spans up to sqrt(1 + tan²) times
    // that, tan that of the angle off the axis: at most cMaxOffAxis times
    // within the view.
    const double pixels = 0.5 * double(rci.viewPortHeight) * projection[5];
    constexpr double cMaxOffAxis = 1.5;
    const double eye[3] = {rci.cameraPosition.x, rci.cameraPosition.y, rci.cameraPosition.z};
    const double forward[3] = {rci.cameraDirection.x, rci.cameraDirection.y, rci.cameraDirection.z};
    const scene::TClippingInfo& clip = rci.rcci;
    std::size_t n = 0; // indices of drawSegments_ filled
    int colour = -1;
    auto flush = [&] {
        if (n == 0)
            return;
        const float* c = cTrackColours[colour];
        glColor4f(c[0], c[1], c[2], 1.0f);
        glDrawElements(GL_LINES, GLsizei(n), GL_UNSIGNED_INT, drawSegments_.data());
        n = 0;
    };
    piecesDrawn_ = verticesDrawn_ = 0;
    for (const TPiece& piece : pieces_) {
        // The largest distance a left-out vertex may lie from the drawn
        // line, world units; below 0: every vertex.
        double allowed = -1.0;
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
            const double toCentre[3] = {piece.Centre[0] - eye[0], piece.Centre[1] - eye[1], piece.Centre[2] - eye[2]};
            const double along = toCentre[0] * forward[0] + toCentre[1] * forward[1] + toCentre[2] * forward[2];
            const double depth = along - double(piece.Radius); // the sphere's nearest depth
            if (depth > 0) {
                // The sphere's farthest point off the axis, as a tangent.
                const double across = std::sqrt(std::max(
                    0.0, toCentre[0] * toCentre[0] + toCentre[1] * toCentre[1] + toCentre[2] * toCentre[2] - along * along));
                const double tangent = (across + double(piece.Radius)) / depth;
                const double spread = std::min(cMaxOffAxis, std::sqrt(1.0 + tangent * tangent));
                allowed = cMaxPixelDeviation * depth / (pixels * spread);
            }
        }
        if (piece.Colour != colour) {
            flush();
            colour = piece.Colour;
        }
        // The piece's kept vertices, each segment as the pair of its ends.
        const float* importance = importance_.data();
        const std::size_t last = piece.First + piece.Count - 1;
        unsigned from = unsigned(piece.First);
        for (std::size_t i = piece.First + 1; i <= last; ++i)
            if (double(importance[i]) > allowed) {
                drawSegments_[n++] = from;
                drawSegments_[n++] = unsigned(i);
                from = unsigned(i);
                ++verticesDrawn_;
            }
        ++verticesDrawn_; // the first
        ++piecesDrawn_;
    }
    flush();
}

void TTrackLayer::FindShownWaypoints(const double view[16], const double projection[16], const int viewport[4])
{
    std::size_t n = 0, name = 0;
    for (std::size_t f = 0; f < markers_.size(); ++f) {
        const TStrip& s = markers_[f];
        shownFirst_[f] = n;
        for (std::size_t i = s.First; i < s.First + s.Count; ++i, ++name) {
            const double p[4] = {vertices_[3 * i], vertices_[3 * i + 1], vertices_[3 * i + 2], 1.0};
            double eye[4], c[4];
            for (int r = 0; r < 4; ++r)
                eye[r] = view[r] * p[0] + view[4 + r] * p[1] + view[8 + r] * p[2] + view[12 + r] * p[3];
            for (int r = 0; r < 4; ++r)
                c[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                       projection[12 + r] * eye[3];
            // In front of the eye, within the near and far planes, inside
            // the view: where GL would draw the marker's point at all.
            if (!(c[3] > 0) || std::abs(c[0]) > c[3] || std::abs(c[1]) > c[3] || std::abs(c[2]) > c[3])
                continue;
            // The name is hidden where the ground in front of its marker
            // is: it is drawn at the marker's depth, pulled a little towards
            // the eye so that the ground beside the marker does not cut it.
            double near[4] = {eye[0] * (1 - cNameDepthPull), eye[1] * (1 - cNameDepthPull),
                              eye[2] * (1 - cNameDepthPull), 1.0};
            double cn[4];
            for (int r = 0; r < 4; ++r)
                cn[r] = projection[r] * near[0] + projection[4 + r] * near[1] + projection[8 + r] * near[2] +
                        projection[12 + r] * near[3];
            const double depth = cn[3] > 0 ? std::clamp(cn[2] / cn[3], -1.0, 1.0) : -1.0;
            shownVertices_[n] = unsigned(i);
            shown_[n] = {name, float(viewport[0] + (c[0] / c[3] + 1.0) * 0.5 * viewport[2]),
                         float(viewport[1] + (c[1] / c[3] + 1.0) * 0.5 * viewport[3]), float(depth)};
            ++n;
        }
    }
    shownFirst_[markers_.size()] = n;
}

void TTrackLayer::DrawNames(const int vp[4])
{
    namesShown_ = 0;
    if (names_.empty() || vp[2] <= 0 || vp[3] <= 0)
        return;
    std::size_t quads = 0;
    for (std::size_t k = 0; k < shownFirst_[markers_.size()] && namesShown_ < cMaxNamesShown; ++k) {
        const std::size_t name = shown_[k].Name;
        const std::size_t first = nameFirst_[name], last = nameFirst_[name + 1];
        if (first == last)
            continue;
        const double wx = shown_[k].X, wy = shown_[k].Y;
        // The first cell's left edge and all cells' bottom, window pixels.
        const int left = int(std::floor(wx + 0.5 * (cWaypointSize + 4.0f))) + cNameGap - 1;
        const int bottom = int(std::floor(wy)) - cCellHeight / 2;
        for (std::size_t j = first; j < last; ++j) {
            const int code = static_cast<unsigned char>(names_[j]);
            if (code <= 32 || code >= 128 || !scene::GlyphRows(char(code)))
                continue;
            const int x = left + int(j - first) * scene::cGlyphAdvance * cNameScale;
            const int cx = (code - 32) % cFontColumns * cCellWidth, cy = (code - 32) / cFontColumns * cCellHeight;
            const float s0 = float(cx) / cFontWidth, s1 = float(cx + cCellWidth) / cFontWidth;
            const float t1 = float(cFontHeight - cy) / cFontHeight,
                        t0 = float(cFontHeight - cy - cCellHeight) / cFontHeight;
            const float x0 = float(x), x1 = float(x + cCellWidth), y0 = float(bottom),
                        y1 = float(bottom + cCellHeight);
            // The names' projection maps z to the depth -z.
            const float z = -shown_[k].Depth;
            const float corners[20] = {x0, y0, z, s0, t0, x1, y0, z, s1, t0, x1, y1, z, s1, t1, x0, y1, z, s0, t1};
            std::copy(corners, corners + 20, &nameQuads_[20 * quads]);
            ++quads;
        }
        ++namesShown_;
    }
    if (quads == 0)
        return;
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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
    // Tested against the ground's depth, written into nothing.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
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
    glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), nameQuads_.data());
    glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), nameQuads_.data() + 3);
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
        BuildImportance();
        bufferFilled_ = false;
        heightScale_ = context.Scale.z;
        heightPosition_ = context.Position.y;
        placed_ = true;
    }
    BeginLineLayerState();
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    const bool buffered = e.VertexBufferObjects;
    if (buffered) {
        if (buffer_ == 0)
            e.GenBuffers(1, &buffer_);
        e.BindBuffer(GL_ARRAY_BUFFER_ARB, buffer_);
        if (!bufferFilled_) {
            e.BufferData(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertices_.size() * sizeof(float)), vertices_.data(),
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
    glVertexPointer(3, GL_FLOAT, 0, buffered ? nullptr : vertices_.data());
    glLineWidth(cTrackLineWidth);
    DrawLines(context.RenderContext, projection);
    // Markers: a dark square with the file's colour inside, only those in
    // view sent.
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    FindShownWaypoints(view, projection, vp);
    for (std::size_t f = 0; f < markers_.size(); ++f) {
        const std::size_t first = shownFirst_[f], count = shownFirst_[f + 1] - first;
        if (count == 0)
            continue;
        glPointSize(cWaypointSize + 4.0f);
        glColor4f(0.05f, 0.05f, 0.05f, 1.0f);
        glDrawElements(GL_POINTS, GLsizei(count), GL_UNSIGNED_INT, shownVertices_.data() + first);
        glPointSize(cWaypointSize);
        const float* c = cTrackColours[markers_[f].Colour];
        glColor4f(c[0], c[1], c[2], 1.0f);
        glDrawElements(GL_POINTS, GLsizei(count), GL_UNSIGNED_INT, shownVertices_.data() + first);
    }
    if (buffered)
        e.BindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    DrawNames(vp);
    glPopClientAttrib();
    glPopMatrix();
    glPopAttrib();
}

} // namespace terrain
