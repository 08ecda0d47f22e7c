// The terrain pass's statistics record and the scoped timer that fills it.
// One record serves every reader: the benchmark and the live panel attach
// theirs to the renderer's Statistics pointer and read the same fields.
//
// With no record attached the timer reads no clock and the pass counts
// nothing, so the measurements cost nothing outside the benchmark and the
// shown panel.
#pragma once

#include "platform/Clock.h"

namespace terrain {

// Measurements of terrain passes. Times are seconds of the performance
// counter (platform/Clock.h) summed over the passes since the record was
// last cleared.
struct TTerrainPassStatistics {
    double TotalSeconds = 0;  // whole passes, entry to return
    double ScanSeconds = 0;   // selection: tile scan and culling (no drawing)
    double RefineSeconds = 0; // ROAM refinement of the refined patches (with the refine worker:
                              //   its refinement and emission, beside this thread, not in TotalSeconds)
    double DrawSeconds = 0;   // emission and GL draws: full-resolution, refined, flushes
    double TileRequestSeconds = 0; // of the scan: asking the source for tiles (preparation included)
    double PatchSetupSeconds = 0;  // of the scan: making patches, their error tables included
    int Passes = 0;
    int WorkerPasses = 0;     // of them, passes refined on the refine worker
    int TilesRequested = 0;   // tiles asked of the source (cache misses)
    int TilesDropped = 0;     // tiles released by the end-of-pass eviction
    int PatchesCreated = 0;   // patches made for tiles drawn for the first time
    int FullResolutionPatches = 0; // patches drawn at full resolution
    int RefinedTriangles = 0;      // triangles emitted by the refined patches
};

// Adds the time spent in a scope, or in the laps within it, to fields of a
// record (none: no clock is read).
class TPassTimer {
public:
    using TField = double TTerrainPassStatistics::*;

    // Starts timing; `whole` (if given) receives the time from here to the
    // timer's end.
    explicit TPassTimer(TTerrainPassStatistics* record, TField whole = nullptr)
        : record_(record), whole_(whole), start_(record ? Now() : 0.0), mark_(start_)
    {
    }
    TPassTimer(const TPassTimer&) = delete;
    TPassTimer& operator=(const TPassTimer&) = delete;
    ~TPassTimer()
    {
        if (record_ && whole_)
            record_->*whole_ += Now() - start_;
    }

    // Adds the time since the last lap (or the start) to `field`.
    void Lap(TField field)
    {
        if (!record_)
            return;
        const double now = Now();
        record_->*field += now - mark_;
        mark_ = now;
    }

    // The record being filled, or none.
    TTerrainPassStatistics* Record() const { return record_; }

private:
    static double Now() { return platform::PerformanceCounterSeconds(); }

    TTerrainPassStatistics* record_; // not owned
    TField whole_;
    double start_; // seconds of the performance counter
    double mark_;  // end of the last lap
};

} // namespace terrain
