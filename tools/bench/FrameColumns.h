// The per-frame measures the benchmark reports, as one list: the CSV writes
// one column for each (in this order), and the per-preset summaries that the
// table and the JSON print are made from the same entries, so a measure is
// named, scaled and read in one place.
#pragma once

#include <span>

#include "tools/bench/FrameStatistics.h"

namespace tools {

enum class TFrameColumnId {
    Seconds,              // the whole frame
    Issue,                // issuing the frame on the frame loop's thread
    Pass,                 // the terrain pass
    Scan,                 //   scan and cull
    Refine,               //   ROAM refinement
    Draw,                 //   emission and draws
    Triangles,
    FullResolutionPatches,
    TilesRequested,
    TilesDropped,
    PatchesCreated,
    TileWaits,            // requests that waited for the worker's read
    TileWait,             //   and the time they waited
    NewBlocks,            // operator new on the frame loop's thread
    MallocBlocks,         // C allocations on that thread
};

struct TFrameColumn {
    TFrameColumnId Id;
    const char* CsvName; // the CSV header's name; "...Ms" columns are scaled to milliseconds
    double CsvScale;     // CSV value = Value(sample) * CsvScale
    double (*Value)(const TFrameSample& sample); // seconds, or a count
};

// Every column, in the CSV's order.
std::span<const TFrameColumn> FrameColumns();
// The column of `id`.
const TFrameColumn& FrameColumn(TFrameColumnId id);

} // namespace tools
