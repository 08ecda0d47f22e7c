// Tracks on the ground, a draped layer (DrapedLayer.h): the lines of the
// files of tracks (heightdata/TrackFile.h) follow the terrain between their
// points, in a constant width of pixels and one colour per file, and each
// waypoint is a marker on the ground.
//
// Draping: each segment is cut at the map's sample spacing and every cut
// stands on the ground's height there (the renderer's ground query: its
// full-resolution heights), so a line rises and falls with the ground
// between its points instead of cutting through a hill. The heights are
// taken at the first pass and again whenever the renderer's vertical scale
// or position changes (a change of exaggeration); a steady frame only
// draws the arrays. So that no line hides under the drawn surface (coarser
// than the full one far away) nor flickers with it, the layer draws with
// the eye's coordinates scaled by (1 − cEyePull): every vertex moves
// towards the eye along its own line of sight, so its pixel is where the
// placement projects it and only its depth shrinks, in proportion to its
// distance, as the refinement's error in pixels does. A hill between the
// eye and a line still hides it.
//
// Cost: the lines are cut into pieces of at most cPieceSegments segments,
// each with a bounding sphere, and every vertex inside a piece is given an
// importance when the heights are taken: the distance from the line it lies
// at when the piece is simplified by splitting at the farthest vertex first
// (a vertex never above the one whose split made its span), so that the
// vertices of importance above any distance form a line that no left-out
// vertex strays from by more. Each pass draws only the pieces whose sphere
// meets the view's side and near planes, each with the vertices whose
// importance projects to more than cMaxPixelDeviation pixels at the
// sphere's nearest depth, as separate segments indexed into one vertex
// buffer of every vertex (one glDrawElements of GL_LINES per run of pieces
// of one colour, the indices written into an array sized once: llvmpipe
// sets up every segment of a strip as a line of its own anyway, and one
// draw costs less than one per range). The buffer is filled when the
// heights are taken. Without vertex buffer objects the same segments are
// drawn from the client array.
//
// Names: each waypoint's name (at most cMaxNameCharacters characters, in
// the pixel font of scene/PixelFont.h at cNameScale pixels a font pixel,
// white with a dark outline, one textured quad a character from a texture
// of the outlined glyphs made at the first pass) is written right of its marker, when the
// marker's point is in front of the eye, within the far plane and inside
// the view; at most cMaxNamesShown a pass. The names are drawn last in the
// layer, over the ground (no depth test) as on a map, clipped to the view
// by a scissor box; they belong to the ground's layers, so the cockpit and
// the heads-up display are drawn over them, and the headless form's films
// and screenshots show them as the flight does.
//
// World frame: x east, z south, y up, world units, through the placement's
// latitude and longitude to world. Threads: the thread that renders.
#pragma once

#include <cstddef>
#include <vector>

#include "heightdata/MapPlacement.h"
#include "heightdata/TrackFile.h"
#include "terrain/DrapedLayer.h"

namespace terrain {

// Fraction of its distance each vertex is pulled towards the eye.
inline constexpr double cEyePull = 0.004;
// Width of the lines, pixels; side of a waypoint's marker, pixels.
inline constexpr float cTrackLineWidth = 3.0f, cWaypointSize = 9.0f;
// The most vertices the draped lines of all files may have: beyond it the
// segments are cut coarser than the sample spacing.
inline constexpr std::size_t cMaxDrapedVertices = 8u << 20;
// Segments of a piece of line.
inline constexpr std::size_t cPieceSegments = 32;
// The most a thinned piece may stray from the whole line on the screen, pixels.
inline constexpr double cMaxPixelDeviation = 0.5;
// Names beside the markers: characters kept of a name, names written in a
// pass, pixels per font pixel, pixels between the marker's edge and the text.
inline constexpr std::size_t cMaxNameCharacters = 24, cMaxNamesShown = 256;
inline constexpr int cNameScale = 2, cNameGap = 4;
// A name is hidden by what lies in front of its marker: it is drawn at the
// marker's depth pulled this share of its distance towards the eye, so that
// the ground just beside the marker does not cut it.
inline constexpr double cNameDepthPull = 0.05;
inline constexpr float cNameColour[3] = {1.0f, 1.0f, 1.0f};
inline constexpr float cNameOutline[3] = {0.05f, 0.05f, 0.05f};
// Colours of the files in order (r, g, b in 0..1), then again.
inline constexpr float cTrackColours[][3] = {
    {0.95f, 0.15f, 0.1f}, {0.1f, 0.35f, 1.0f}, {1.0f, 0.85f, 0.1f},
    {0.9f, 0.1f, 0.9f},   {0.1f, 0.9f, 0.9f},  {0.1f, 0.8f, 0.2f},
};

class TTrackLayer : public TDrapedLayer {
public:
    // The files' lines and waypoints placed on the map; points that the
    // placement cannot turn into world points are left out.
    TTrackLayer(const std::vector<heightdata::TTrackFile>& files, const heightdata::TMapPlacement& placement);

    ~TTrackLayer() override;
    TTrackLayer(const TTrackLayer&) = delete;
    TTrackLayer& operator=(const TTrackLayer&) = delete;

    void Draw(const TDrapedLayerContext& context) override;

    // Off: every piece is drawn whole whatever the view (for the tests'
    // reference pictures and the benchmark's comparison). On by default.
    void SetThinning(bool on) { thinning_ = on; }
    // Pieces drawn and vertices sent by the last pass (lines only).
    std::size_t PiecesDrawn() const { return piecesDrawn_; }
    std::size_t VerticesDrawn() const { return verticesDrawn_; }
    // Names written by the last pass.
    std::size_t NamesShown() const { return namesShown_; }

    // The draped vertices, world (x, y, z) after the last pass's heights;
    // for tests and the benchmark's report.
    std::size_t VertexCount() const { return vertices_.size() / 3; }
    const std::vector<float>& Vertices() const { return vertices_; }

private:
    struct TStrip {
        std::size_t First = 0, Count = 0; // vertices
        int Colour = 0;                   // index into cTrackColours
    };
    // A run of at most cPieceSegments segments of one strip.
    struct TPiece {
        std::size_t First = 0, Count = 0;        // vertices of vertices_
        int Colour = 0;
        float Centre[3] = {0, 0, 0}, Radius = 0; // bounding sphere, world
    };
    void TakeHeights(TGroundQuery& ground);
    void BuildImportance();
    void DrawLines(const scene::TRenderContextInfo& rci, const double projection[16]);
    // The waypoints in view (shownVertices_, shown_, shownFirst_), each
    // file's after the one before, in window pixels of `viewport`.
    void FindShownWaypoints(const double view[16], const double projection[16], const int viewport[4]);
    void DrawNames(const int viewport[4]);

    std::vector<float> vertices_; // x, y, z of the lines' vertices, then of the waypoints
    std::vector<TStrip> strips_;  // the lines
    std::vector<TStrip> markers_; // each file's waypoints
    std::vector<TPiece> pieces_;  // the strips' pieces in order
    // Per vertex of the lines, world units: the thinned piece keeps it while
    // the distance allowed is below this (its piece's ends: infinity).
    std::vector<float> importance_;
    // The waypoints' names: characters from nameFirst_[i] to nameFirst_[i + 1]
    // of names_ for the i-th waypoint (in the order of markers_).
    std::vector<char> names_;
    std::vector<std::size_t> nameFirst_;
    // Per pass, sized once: the segments drawn (pairs of vertices of
    // vertices_), the names' characters as quads (x, y window pixels, z
    // the marker's depth as the names' projection takes it, s, t in the
    // font texture per corner).
    std::vector<unsigned> drawSegments_;
    std::vector<float> nameQuads_;
    // Per pass, sized once: the waypoints in view, as vertices of vertices_
    // (for the markers) and as their name's index and window pixel; file f's
    // from shownFirst_[f] to shownFirst_[f + 1].
    struct TShown {
        std::size_t Name = 0;
        float X = 0, Y = 0;
        float Depth = 0; // normalised device depth of the marker pulled cNameDepthPull towards the eye
    };
    std::vector<unsigned> shownVertices_;
    std::vector<TShown> shown_;
    std::vector<std::size_t> shownFirst_;
    unsigned buffer_ = 0;   // GL vertex buffer of vertices_; 0 none yet
    unsigned fontTexture_ = 0; // GL texture of the outlined glyphs; 0 none yet
    bool bufferFilled_ = false;
    bool thinning_ = true;
    std::size_t piecesDrawn_ = 0, verticesDrawn_ = 0, namesShown_ = 0;
    float heightScale_ = 0, heightPosition_ = 0; // the renderer's Z scale and Y position the heights are for
    bool placed_ = false;
};

} // namespace terrain
