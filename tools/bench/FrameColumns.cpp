// The list of per-frame measures.
#include "tools/bench/FrameColumns.h"

#include "platform/Exception.h"

namespace tools {

namespace {

// Holds one table that ties each measure's id to its CSV name, its scale and a function reading it
// from a frame sample. Writers walk the whole table through FrameColumns, and FrameColumn picks
// out a single entry by id.
constexpr double cMs = 1000.0;

const TFrameColumn cColumns[] = {
    {TFrameColumnId::Seconds, "ms", cMs, [](const TFrameSample& s) { return s.Seconds; }},
    {TFrameColumnId::Issue, "issueMs", cMs, [](const TFrameSample& s) { return s.IssueSeconds; }},
    {TFrameColumnId::Pass, "passMs", cMs, [](const TFrameSample& s) { return s.PassSeconds; }},
    {TFrameColumnId::Scan, "scanMs", cMs, [](const TFrameSample& s) { return s.ScanSeconds; }},
    {TFrameColumnId::Refine, "refineMs", cMs, [](const TFrameSample& s) { return s.RefineSeconds; }},
    {TFrameColumnId::Draw, "drawMs", cMs, [](const TFrameSample& s) { return s.DrawSeconds; }},
    {TFrameColumnId::Triangles, "triangles", 1, [](const TFrameSample& s) { return double(s.Triangles); }},
    {TFrameColumnId::FullResolutionPatches, "fullResolutionPatches", 1,
     [](const TFrameSample& s) { return double(s.FullResolutionPatches); }},
    {TFrameColumnId::TilesRequested, "tilesRequested", 1, [](const TFrameSample& s) { return double(s.TilesRequested); }},
    {TFrameColumnId::TilesDropped, "tilesDropped", 1, [](const TFrameSample& s) { return double(s.TilesDropped); }},
    {TFrameColumnId::PatchesCreated, "patchesCreated", 1, [](const TFrameSample& s) { return double(s.PatchesCreated); }},
    {TFrameColumnId::TileWaits, "tileWaits", 1, [](const TFrameSample& s) { return double(s.TileWaits); }},
    {TFrameColumnId::TileWait, "tileWaitMs", cMs, [](const TFrameSample& s) { return s.TileWaitSeconds; }},
    {TFrameColumnId::NewBlocks, "newBlocks", 1, [](const TFrameSample& s) { return double(s.NewBlocks); }},
    {TFrameColumnId::MallocBlocks, "mallocBlocks", 1, [](const TFrameSample& s) { return double(s.MallocBlocks); }},
};

} // namespace

// The span views the static table, so it stays valid after the call.
std::span<const TFrameColumn> FrameColumns()
{
    return cColumns;
}

const TFrameColumn& FrameColumn(TFrameColumnId id)
{
    for (const TFrameColumn& c : cColumns)
        if (c.Id == id)
            return c;
    // Reached when an id has no row, for instance an enumerator added without its table entry.
    throw platform::EAssertionFailed("FrameColumn: no column for that measure");
}

} // namespace tools
