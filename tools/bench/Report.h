// The benchmark's results per preset and how they are written: a readable
// table on stdout and one JSON object (to a file).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/FrameStatistics.h"
#include "tools/bench/NetworkCounts.h"
#include "tools/bench/PixelErrorCurve.h"
#include "tools/bench/QualityMeasure.h"

namespace tools {

struct TPresetResult {
    int Preset = 0;
    std::vector<TFrameSample> FlyThrough;  // measured frames (warm-up left out)
    std::vector<TFrameSample> RasterFloor; // the same frames, no terrain geometry
    std::vector<TFrameSample> BruteForce;  // the same frames, every tile at full resolution
    TFrameSample FirstFrame;               // the first frame after the preset was loaded
    std::vector<TFrameSample> Flown;       // every fly-through frame, warm-up and first frame included
    // The preset loaded again after every preset was flown once (the GL
    // driver's shader variants made, recycled storage at hand):
    TFrameSample RevisitFirstFrame;
    bool HasRevisit = false;
    double LoadPresetSeconds = 0;
    std::vector<TCameraPose> QualityPoses; // where the picture is compared
    TQualityResult Quality; // the picture against brute force, by precision
    bool HasQuality = false;
    std::vector<TCameraPose> CurvePoses;   // fly-through poses the pixel-error curve draws
    TPixelErrorCurveResult PixelErrorCurve; // --pixel-error-curve
    bool HasPixelErrorCurve = false;
    // Ground or imagery from servers: what was fetched while the preset was
    // loaded and flown (its references' frames left out; fetches finish on
    // workers, so one may be counted in the next span), and during the
    // references.
    bool Remote = false;
    TNetworkCounts Fetched, ReferencesFetched;
};

struct TRunInfo {
    std::string Renderer;      // GL_RENDERER
    int Cores = 0;
    int ViewWidth = 0, ViewHeight = 0;
    double DeltaTime = 0;
    int FramesPerPreset = 0;   // scripted frames, warm-up included
    bool AllocationsCounted = false;
    double WallSeconds = 0;
    double FirstPictureSeconds = 0; // from the program's start to its first frame drawn
    std::string LoadAverage;   // the machine's 1/5/15-minute load at the end (other work slows frames)
    bool PanelShown = false;   // the live panel was drawn over every frame (--panel)
    // The options the flight was measured with (map, rule, refine thread,
    // window, view), as given; the targets hold for these.
    std::string Configuration;
    // Ground or imagery from servers: what opening it fetched (headers, the
    // value range, the coarse picture begun), before any preset was flown.
    bool Remote = false;
    TNetworkCounts OpeningFetched;
};

// What a preset's frames add up to, against the targets.
struct TPresetFigures {
    TSummary Fly, Floor, Brute;         // frame seconds
    // Of those, issuing the frame on the frame loop's thread, and waiting
    // for the raster after that (the GL driver's threads).
    TSummary FlyIssue, FlyRasterWait, FloorIssue, FloorRasterWait;
    double FpsMedian = 0;
    double SpikeRatio = 0;              // p95 / median of the fly-through
    int SlowFrames = 0;                 // fly-through frames above 1.5 × the median
    int SlowFramesWithArrivals = 0;     //   of which a tile or patch arrived
    // Waiting for the height source's worker to read a tile (maps read on
    // the worker; 0 elsewhere): per frame, the frames that waited at all,
    // and the frames over twice the median that waited.
    TSummary TileWait;                  // seconds
    int FramesWaiting = 0;
    int TailFramesWaiting = 0;
    // Over a remote height map: fly-through frames that drew a tile from a
    // coarser level (or flat), and the tiles so drawn.
    int CoarseFrames = 0;
    std::int64_t StandInTiles = 0;
    double FloorRatio = 0, BruteRatio = 0; // fly-through median / reference median
    TSummary Pass, Scan, Refine, Draw;  // terrain pass seconds
    double PassShare = 0;               // terrain pass time / frame time (sums)
    TSummary Triangles, BruteTriangles, Requested, Dropped, Patches;
    // Steady frames: no tile entered or left the cache and no patch was
    // made (new ground comes into view only on the other frames).
    int SteadyFrames = 0;
    TSummary SteadyNew, SteadyMalloc;   // allocations per steady frame
    TSummary ArrivalNew;                // operator new per frame with tile or patch arrivals
    TSummary AllNew, AllMalloc;         // allocations per measured frame
    // Every flown frame but the first after the preset change, warm-up included:
    TSummary LaterOurs, LaterDriver;    // blocks our code / other libraries asked for
    int LaterFramesWithOurs = 0;        // frames in which our code allocated
};

TPresetFigures Figures(const TPresetResult& r);

void PrintTable(std::FILE* out, const TRunInfo& info, const std::vector<TPresetResult>& results);
std::string Json(const TRunInfo& info, const std::vector<TPresetResult>& results);
// Every frame as one CSV row (preset, mode, segment name, figures).
std::string Csv(const std::vector<TPresetResult>& results, const std::vector<std::string>& segmentNames);

} // namespace tools
