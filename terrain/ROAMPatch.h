// TGLROAMPatch: the triangulation of one square height tile, after the ROAM
// scheme (real-time optimally adapting meshes). Two binary triangle trees per
// tile are refined every frame where the tile's precomputed error is large
// compared with an integer distance metric from the observer; near the
// viewer the patch draws its whole grid from a display list compiled once.
// Neighbouring patches are linked so that refinement crosses tile borders and
// no cracks open between tiles.
//
// The node pool that every patch's trees live in, the serial counter and the
// pass's draw switches are in the TROAMContext the patch is made with.
//
// Frames and units:
//   - Grid coordinates: a patch of grid size G covers tile samples (x, y),
//     x the column and y the row, both 0 .. G; the sample at (x, y) is
//     SmallIntRows[y][x] of the tile.
//   - Emitted vertices are in tile units: (x, y, raw 16-bit sample), plus
//     VertexShift when drawn; texture points are (x, y) mapped through
//     TexScale and TexShift when drawn.
//
// Refinement and emission (ResetTree, the links, Refine, AppendTriangles,
// AppendPlacedTriangles, AppendFullGrid, BuildErrorTables) need no GL
// context. Only
// DrawFullResolution, DrawRefined and FlushBuffers call GL.
//
// Threads: patches of one context are refined one at a time (they share its
// node pool): by the thread that renders, or, during a pass, by the
// renderer's refine worker (RefineWorker.h) alone.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/ContextHandles.h"
#include "scene/VectorGeometry.h"
#include "scene/VectorLists.h"
#include "terrain/ErrorTable.h"
#include "terrain/ROAMContext.h"
#include "terrain/TrianglePool.h"

namespace heightdata {
class THeightData;
}

namespace terrain {

class TGLROAMPatch {
public:
    // Takes the context's next serial number; the patch's trees live in the
    // context's pool (not owned; it must outlive the patch). Makes the list
    // and query handle objects; their GL objects come at the first draw that
    // needs them.
    TGLROAMPatch(TROAMContext& context);
    TGLROAMPatch(const TGLROAMPatch&) = delete;
    TGLROAMPatch& operator=(const TGLROAMPatch&) = delete;

    // Grid sizes (tile Side - 1) a patch accepts: powers of two in this range.
    static constexpr std::int32_t cMinGridSize = 2;
    static constexpr std::int32_t cMaxGridSize = 1 << 14;

    // Triangulates `tile` (not owned), which must hold hstSmallInt samples on
    // a grid whose size (Side - 1) is a power of two from cMinGridSize to
    // cMaxGridSize; anything else raises EAssertionFailed.
    void AttachTile(heightdata::THeightData* tile);
    // Frames between forced visibility retests; below 0 means 0 (no tests).
    // A change drops the query's GL object.
    void SetQueryInterval(int interval);
    // Computes both error tables; `precision` (>= 1) divides the errors and
    // `errorScale` multiplies them (and the observer's height in the view
    // metric), so that a map whose heights stand in other proportions to its
    // spacing than the built-in landscape's is refined by the same rule in
    // world terms (see TGLTerrainRenderer::ErrorScale). The tables keep
    // room for a whole tree (NodeIndexLimit entries), so a recycled patch
    // builds them again without allocating.
    void BuildErrorTables(int precision, float errorScale = 1.0f);
    // The errorScale of the last BuildErrorTables.
    float ErrorScale = 1.0f;
    // Builds both nested error tables of the pixel-error rule
    // (PixelErrorRule.h), full length; Refine builds them itself the first
    // time the rule is on, so a patch that never uses the rule has none.
    void BuildNestedErrorTables();
    // Gives both error tables room for a patch of grid size `gridSize`
    // ahead of use (a patch kept spare for reuse).
    void ReserveErrorTables(std::int32_t gridSize);
    // Entries an error table of a patch of grid size `gridSize` needs: the
    // smallest power of four not below gridSize², at least 4.
    static std::int32_t ErrorTableEntries(std::int32_t gridSize);
    // Nodes the two trees of a patch of grid size `gridSize` hold at most,
    // split down to unit triangles: 2 (2 G² − 1).
    static std::int64_t MaxTreeNodes(std::int32_t gridSize)
    {
        return 2 * (2 * std::int64_t(gridSize) * gridSize - 1);
    }
    // Puts the patch back into the state of a new one, for another tile:
    // a new serial number, no tile, no trees, empty error tables (their
    // storage kept), and its display list and query GL objects deleted
    // (needs the context, as destruction does).
    void Recycle();

    // New roots from the pool; neighbour patches cleared.
    void ResetTree();
    // `other` lies next to this patch at lower x / lower y; nullptr = none.
    // Roots are linked only when neither patch is FullResolution.
    void LinkLeftPatch(TGLROAMPatch* other);
    void LinkTopPatch(TGLROAMPatch* other);
    // Refines both trees for the current Observer and neighbours. Distances
    // are measured from the observer's own grid position (Observer plus
    // G/2 in x and y, since the grid starts at the tile's corner), so the
    // finest triangles lie under the observer. While the context's pixel-error
    // view is on, a patch that is not full resolution splits by that rule
    // instead of by its precision tables (edges facing full-resolution
    // neighbours are split fully either way).
    void Refine();

    // Appends the leaf triangles of both trees (tile units, unshifted).
    void AppendTriangles(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                         scene::TTexPointList& texCoords);
    // Appends the leaf triangles as they are drawn: shifted by VertexShift,
    // texture points mapped through TexScale and TexShift; sets
    // EmittedTriangles.
    void AppendPlacedTriangles(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                               scene::TTexPointList& texCoords);
    // Replaces the buffers' contents with the whole grid as one triangle strip.
    void AppendFullGrid(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                        scene::TTexPointList& texCoords);

    // Draws the full-resolution geometry, compiling it into a display list on
    // first use (the buffers must be empty then). Needs a GL context, with
    // the vertex and texture-coordinate arrays enabled.
    void DrawFullResolution(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                            bool tessellatedStyle, scene::TTexPointList& texCoords);
    // Visibility decision, then appends the refined triangles (shifted and
    // texture-mapped) and flushes when a query is running or the index count
    // passes `flushThreshold`. Needs a GL context with the arrays pointing at
    // the buffers' storage.
    void DrawRefined(scene::TAffineVectorList& vertices, scene::TIntegerList& indices, int flushThreshold,
                     scene::TTexPointList& texCoords);
    // Draws the buffered triangles and empties the three buffers (capacity
    // kept).
    static void FlushBuffers(scene::TAffineVectorList& vertices, scene::TIntegerList& indices,
                             scene::TTexPointList& texCoords);

    // ---- Fields ----
    std::int32_t SerialNumber;                   // the context's counter at creation or recycling
    heightdata::THeightData* Tile = nullptr;     // the tile triangulated; not owned
    const std::int16_t* const* SampleRows = nullptr; // the tile's SmallIntRows; not owned
    TTriangleIndex UpperLeftRoot = cNoTriangle;  // pool nodes, valid until the next pool reset
    TTriangleIndex LowerRightRoot = cNoTriangle;
    TErrorTable UpperLeftErrors;                 // scaled error bound per node index (0 unused)
    TErrorTable LowerRightErrors;
    TErrorTable UpperLeftNestedErrors;           // pixel-error rule: nested bound per node,
    TErrorTable LowerRightNestedErrors;          //   half raw samples; empty until first used
    std::int32_t GridSize = 0;                   // G = tile Side - 1, in samples
    std::int32_t EmittedTriangles = 0;           // triangles emitted by the last draw
    scene::TGLListHandle CompiledList;           // full-resolution display list; owned
    scene::TAffineVector Observer;               // observer minus tile centre, renderer's local units
    TGLROAMPatch* TopPatch = nullptr;            // neighbours this frame; not owned
    TGLROAMPatch* BottomPatch = nullptr;         //   lower y, higher y,
    TGLROAMPatch* LeftPatch = nullptr;           //   lower x, higher x
    TGLROAMPatch* RightPatch = nullptr;
    bool FullResolution = false;                 // drawn at full resolution this frame
    std::int32_t NodeIndexLimit = 0;             // smallest power of four not below G^2
    scene::TAffineVector VertexShift;            // tile centre in local units, z = 0
    scene::TAffineVector TexScale;               // (u, v) = (x * TexScale.x + TexShift.x,
    scene::TAffineVector TexShift;               //          y * TexScale.y + TexShift.y)
    std::int32_t UpperLeftErrorCount = 0;        // used length of each error table
    std::int32_t LowerRightErrorCount = 0;
    scene::TGLOcclusionQueryHandle VisibilityQuery; // owned
    std::int32_t QueryInterval = 0;              // frames between forced retests; 0 = no tests
    std::int32_t QueryCountdown = 0;             // frames left until the next forced retest
    bool WasVisible = false;                     // outcome of the last visibility decision

    // Whether a pass refines the patch: it was visible last time, or its
    // forced visibility retest is due.
    bool DueForRefinement() const { return WasVisible || QueryCountdown <= 0; }

    // The context the patch was made with (not owned).
    TROAMContext& Context() const { return *context_; }

private:
    // The observer of a refinement: grid samples (rounded) and the squared
    // height term of the metric.
    struct TObserverInGrid {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        std::int32_t HeightTerm = 0;
    };
    // Integer distance metric at grid point (x, y) for a refinement.
    std::int32_t ViewMetric(std::int32_t x, std::int32_t y, const TObserverInGrid& observer) const;

    TROAMContext* context_; // not owned
};

} // namespace terrain
