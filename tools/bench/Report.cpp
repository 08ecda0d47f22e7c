// The benchmark's table and JSON object.
#include "tools/bench/Report.h"

#include "tools/bench/FrameColumns.h"

#include <algorithm>
#include <cinttypes>
#include <sstream>

namespace tools {

namespace {

// Targets the fly-through is held to.
constexpr double cMaxSpikeRatio = 1.5;    // p95 / median frame time
// Compared with a ratio of means, whereas the other frame-time limits here compare against a
// median.
constexpr double cMaxPassShare = 0.30;    // terrain pass / frame time
constexpr double cMaxFloorRatio = 1.0;    // fly-through / raster floor
constexpr double cMaxTailRatio = 2.0;     // largest fly-through frame / median
constexpr double cMaxBruteRatio = 0.5;    // fly-through / brute force

// Sample times are held in seconds throughout; they become milliseconds only where they are
// written out.
double Ms(double seconds)
{
    return seconds * 1000.0;
}

// Only words the outcome: the caller makes the comparison, so each row decides for itself what
// counts as met.
const char* Verdict(bool ok)
{
    return ok ? "met" : "MISSED";
}

// The summary of one listed measure over `frames`.
TSummary Summary(const std::vector<TFrameSample>& frames, TFrameColumnId id)
{
    return Summarise(Column(frames, FrameColumn(id).Value));
}

} // namespace

// Reduces one preset's raw samples to the numbers that both the table and the JSON print, so the
// two outputs agree. Ratios whose divisor is not positive are set to 0, which keeps infinities and
// NaN out of the output.
TPresetFigures Figures(const TPresetResult& r)
{
    TPresetFigures f;
    f.Fly = Summary(r.FlyThrough, TFrameColumnId::Seconds);
    f.Floor = Summary(r.RasterFloor, TFrameColumnId::Seconds);
    f.Brute = Summary(r.BruteForce, TFrameColumnId::Seconds);
    f.FlyIssue = Summary(r.FlyThrough, TFrameColumnId::Issue);
    // The wait is worked out frame by frame and then summarised. Its median is therefore a median
    // of differences, and need not equal the frame median minus the issue median.
    f.FlyRasterWait = Summarise(Column(r.FlyThrough, [](auto& s) { return s.Seconds - s.IssueSeconds; }));
    f.FloorIssue = Summary(r.RasterFloor, TFrameColumnId::Issue);
    f.FloorRasterWait = Summarise(Column(r.RasterFloor, [](auto& s) { return s.Seconds - s.IssueSeconds; }));
    // The rate is the reciprocal of the median frame time, not a mean of per-frame rates: a median
    // of 0.02 s gives 50.
    f.FpsMedian = f.Fly.Median > 0 ? 1.0 / f.Fly.Median : 0;
    f.SpikeRatio = f.Fly.Median > 0 ? f.Fly.P95 / f.Fly.Median : 0;
    f.FloorRatio = f.Floor.Median > 0 ? f.Fly.Median / f.Floor.Median : 0;
    f.BruteRatio = f.Brute.Median > 0 ? f.Fly.Median / f.Brute.Median : 0;
    f.Pass = Summary(r.FlyThrough, TFrameColumnId::Pass);
    f.Scan = Summary(r.FlyThrough, TFrameColumnId::Scan);
    f.Refine = Summary(r.FlyThrough, TFrameColumnId::Refine);
    f.Draw = Summary(r.FlyThrough, TFrameColumnId::Draw);
    // Both means cover the same fly-through frames, so their ratio is the pass's part of the whole
    // flight time. A pass mean of 4 ms in a frame mean of 16 ms gives 0.25.
    f.PassShare = f.Fly.Mean > 0 ? f.Pass.Mean / f.Fly.Mean : 0;
    f.Triangles = Summary(r.FlyThrough, TFrameColumnId::Triangles);
    f.BruteTriangles = Summary(r.BruteForce, TFrameColumnId::Triangles);
    f.Requested = Summary(r.FlyThrough, TFrameColumnId::TilesRequested);
    f.Dropped = Summary(r.FlyThrough, TFrameColumnId::TilesDropped);
    f.Patches = Summary(r.FlyThrough, TFrameColumnId::PatchesCreated);
    // Each fly-through frame goes into exactly one of the two lists. It is steady only if it
    // requested no tile, dropped none and created no patch; one such event makes it an arrival
    // frame, whose heap blocks are summarised apart.
    std::vector<TFrameSample> steady, arrivals;
    for (const TFrameSample& s : r.FlyThrough)
        (s.TilesRequested == 0 && s.TilesDropped == 0 && s.PatchesCreated == 0 ? steady : arrivals).push_back(s);
    f.ArrivalNew = Summary(arrivals, TFrameColumnId::NewBlocks);
    f.TileWait = Summary(r.FlyThrough, TFrameColumnId::TileWait);
    // This loop needs f.Fly filled in already, since its thresholds are multiples of the median.
    for (const TFrameSample& s : r.FlyThrough) {
        // Counts frames, not waits: a frame with five waits adds one.
        f.FramesWaiting += s.TileWaits > 0 ? 1 : 0;
        f.CoarseFrames += s.StandInTiles > 0 ? 1 : 0;
        // Summed over frames, so a tile that is stood in for during ten frames adds ten.
        f.StandInTiles += s.StandInTiles;
        // The && binds tighter than the conditional, so a frame counts only if it both waited and
        // exceeded twice the median. With a median of 16 ms that means over 32 ms.
        f.TailFramesWaiting += s.TileWaits > 0 && s.Seconds > cMaxTailRatio * f.Fly.Median ? 1 : 0;
        // With a median of 16 ms a frame is slow above 24 ms; one of exactly 24 ms is not.
        if (s.Seconds > cMaxSpikeRatio * f.Fly.Median) {
            ++f.SlowFrames;
            // This is the exact opposite of the steady test above. The two conditions must change
            // together, or slow frames would be tied to arrivals by another rule than the
            // allocation figures use.
            if (s.TilesRequested > 0 || s.TilesDropped > 0 || s.PatchesCreated > 0)
                ++f.SlowFramesWithArrivals;
        }
    }
    f.SteadyFrames = static_cast<int>(steady.size());
    f.SteadyNew = Summary(steady, TFrameColumnId::NewBlocks);
    f.SteadyMalloc = Summary(steady, TFrameColumnId::MallocBlocks);
    f.AllNew = Summary(r.FlyThrough, TFrameColumnId::NewBlocks);
    f.AllMalloc = Summary(r.FlyThrough, TFrameColumnId::MallocBlocks);
    // Leaves out the first flown frame. The size check comes first because begin() + 1 is invalid
    // on an empty vector; with no frame or just one, the list stays empty.
    std::vector<TFrameSample> later(r.Flown.size() > 1 ? r.Flown.begin() + 1 : r.Flown.end(), r.Flown.end());
    f.LaterOurs = Summarise(Column(later, [](auto& s) { return s.OurBlocks; }));
    f.LaterDriver = Summarise(Column(later, [](auto& s) { return s.DriverBlocks; }));
    // Complements the maximum: it tells a single allocating frame from a flight that allocates all
    // the time.
    for (const TFrameSample& s : later)
        f.LaterFramesWithOurs += s.OurBlocks > 0 ? 1 : 0;
    return f;
}

namespace {

// The curve's point of `precision`; null when it was not measured.
const TQualityPoint* CurvePoint(const TQualityResult& quality, int precision)
{
    // A plain search from the front, so the first point wins if a precision is listed twice. The
    // pointer leads into the caller's curve and is valid only as long as that is unchanged.
    for (const TQualityPoint& p : quality.Curve)
        if (p.Precision == precision)
            return &p;
    return nullptr;
}

// The table: one column per preset, one row per figure. Each group of rows
// is a method; `row` prints a label and one cell per preset.
class TTablePrinter {
public:
    // Keeps references to the run info and the results, so both must outlive the printer.
    TTablePrinter(std::FILE* out, const TRunInfo& info, const std::vector<TPresetResult>& results)
        : out(out), info(info), results(results)
    {
        // The figures are worked out once, in the order of the results. That shared order is what
        // lets result() find its way back from one to the other.
        for (const TPresetResult& r : results)
            fig.push_back(Figures(r));
    }

    // The order of these calls is the order of the rows in the table. Each method writes straight
    // to the stream, so nothing can be rearranged afterwards.
    void Print()
    {
        Header();
        FrameTimeRows();
        TerrainPassRows();
        NetworkRows();
        SteadyAllocationRows();
        ReferenceRows();
        FirstFrameRows();
        LaterFrameRows();
        QualityRows();
    }

private:
    std::FILE* out;
    const TRunInfo& info;
    const std::vector<TPresetResult>& results;
    // Parallel to results: element i belongs to results[i]. It is filled in the constructor and
    // must not be reordered or filtered, as result() relies on positions.
    std::vector<TPresetFigures> fig;

    template <typename Cell>
    void row(const char* label, Cell cell)
    {
        // The label is padded to 44 characters and each cell right-aligned in 24. Header() uses
        // the same widths for its column titles, so a change here needs one there.
        std::fprintf(out, "%-44s", label);
        for (const TPresetFigures& f : fig) {
            // Each cell is formatted in this local buffer and printed at once. The callbacks get
            // its size and use snprintf, so a text too long for it is cut at 63 characters.
            char text[64];
            cell(f, text, sizeof text);
            std::fprintf(out, "%24s", text);
        }
        std::fprintf(out, "\n");
    }
    // The preset result whose figures `f` are.
    const TPresetResult& result(const TPresetFigures& f) const
    {
        // The index comes from the address: the third element of fig lies 2 past its start and
        // gives results[2]. So `f` must be a reference into fig, never a copy, which is why the
        // row callbacks take their figures by reference.
        return results[static_cast<std::size_t>(&f - fig.data())];
    }

    void Header()
    {
    // The time step is shown as a fraction, so its reciprocal is printed: 0.02 appears as 1/50 s.
    std::fprintf(out, "terrain-bench: view %d x %d, %s, %d cores, deltaTime 1/%.0f s, %d frames per preset, %.0f s\n",
                 info.ViewWidth, info.ViewHeight, info.Renderer.c_str(), info.Cores, 1.0 / info.DeltaTime,
                 info.FramesPerPreset, info.WallSeconds);
    std::fprintf(out, "measured with: %s\n", info.Configuration.c_str());
    if (info.PanelShown)
        std::fprintf(out, "live panel shown over every frame\n");
    std::fprintf(out, "machine load average at the end: %s\n", info.LoadAverage.c_str());
    if (info.Remote) {
        const TNetworkCounts& c = info.OpeningFetched;
        // Megabytes are millions of bytes here and in the network rows, not multiples of 1024.
        std::fprintf(out, "fetched at opening: %.2f MB in %lld reads through the disk cache", c.CacheBytes / 1e6,
                     static_cast<long long>(c.CacheReads));
        // Left out altogether when GDAL kept no counts, so that a printed zero is a counted zero.
        if (c.GdalCounted)
            std::fprintf(out, "; GDAL: %.2f MB in %lld HTTP requests", c.GdalBytes / 1e6,
                         static_cast<long long>(c.GdalRequests));
        std::fprintf(out, "; tile services: %.2f MB in %lld tiles\n", c.ServiceBytes / 1e6,
                     static_cast<long long>(c.ServiceTiles));
    }
    std::fprintf(out, "\n");
    std::fprintf(out, "%-44s", "");
    // The padded word, a space and a one-digit preset number take 22 + 1 + 1 = 24 characters, the
    // width of a cell in row().
    for (const TPresetResult& r : results)
        std::fprintf(out, "%22s %d", "preset", r.Preset);
    std::fprintf(out, "\n");
    }

    // The fly-through's frame times and their spread.
    void FrameTimeRows()
    {
    row("fly-through fps (median)", [](auto& f, char* t, size_t n) { std::snprintf(t, n, "%.1f", f.FpsMedian); });
    row("frame time median / p95 / max (ms)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f / %.2f / %.2f", Ms(f.Fly.Median), Ms(f.Fly.P95), Ms(f.Fly.Max));
    });
    row("  p99 (ms)", [](auto& f, char* t, size_t n) { std::snprintf(t, n, "%.2f", Ms(f.Fly.P99)); });
    // The limit in the label is plain text. It has to be edited along with cMaxSpikeRatio, as do
    // the other labels that quote a target and the JSON keys that spell one out.
    row("  p95 / median (target <= 1.5)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f %s", f.SpikeRatio, Verdict(f.SpikeRatio <= cMaxSpikeRatio));
    });
    row("  largest / median (target <= 2)", [](auto& f, char* t, size_t n) {
        // This ratio is not among the stored figures, so it is worked out here with the same guard
        // against a zero median.
        const double ratio = f.Fly.Median > 0 ? f.Fly.Max / f.Fly.Median : 0;
        std::snprintf(t, n, "%.2f %s", ratio, Verdict(ratio <= cMaxTailRatio));
    });
    // The number in brackets is part of the one before it: 7 (5) means that five of seven slow
    // frames also had tile or patch traffic.
    row("  frames over 1.5 x median (with arrivals)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%d (%d)", f.SlowFrames, f.SlowFramesWithArrivals);
    });
    // The mean runs over all fly-through frames, including those that did not wait, so a few long
    // waits show mainly in the maximum.
    row("waiting for tile reads (ms, mean / max)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.3f / %.2f", Ms(f.TileWait.Mean), Ms(f.TileWait.Max));
    });
    row("  frames that waited (of them over 2 x median)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%d (%d)", f.FramesWaiting, f.TailFramesWaiting);
    });
    }

    // What a flight over ground from servers fetched, and the frames that
    // showed a coarser level while tiles were on their way.
    void NetworkRows()
    {
    // One remote preset is enough to print the rows, and they then have a cell for every preset.
    // Without a remote one the whole group is dropped.
    bool remote = false, gdal = false;
    for (const TPresetResult& r : results) {
        remote = remote || r.Remote;
        gdal = gdal || r.Fetched.GdalCounted;
    }
    if (!remote)
        return;
    // The network counts are not part of the figures, so these callbacks capture `this` and look
    // up the preset result. A dash marks counts that GDAL did not keep, as opposed to a zero.
    row("fetched by the flight (MB): cache / GDAL", [this](auto& f, char* t, size_t n) {
        const TNetworkCounts& c = result(f).Fetched;
        if (c.GdalCounted)
            std::snprintf(t, n, "%.2f / %.2f", c.CacheBytes / 1e6, c.GdalBytes / 1e6);
        else
            std::snprintf(t, n, "%.2f / -", c.CacheBytes / 1e6);
    });
    row("  requests: cache reads / GDAL HTTP", [this](auto& f, char* t, size_t n) {
        const TNetworkCounts& c = result(f).Fetched;
        if (c.GdalCounted)
            std::snprintf(t, n, "%lld / %lld", static_cast<long long>(c.CacheReads),
                          static_cast<long long>(c.GdalRequests));
        else
            std::snprintf(t, n, "%lld / -", static_cast<long long>(c.CacheReads));
    });
    row("  tile services: MB / tiles", [this](auto& f, char* t, size_t n) {
        const TNetworkCounts& c = result(f).Fetched;
        std::snprintf(t, n, "%.2f / %lld", c.ServiceBytes / 1e6, static_cast<long long>(c.ServiceTiles));
    });
    row("  blocks read from the disk cache", [this](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%lld", static_cast<long long>(result(f).Fetched.CacheHitBlocks));
    });
    // Both numbers switch source together: GDAL's bytes and requests if they were counted,
    // otherwise the bytes and reads of the disk cache. The pair thus never mixes the two.
    row("  during the references (MB, GDAL requests)", [this](auto& f, char* t, size_t n) {
        const TNetworkCounts& c = result(f).ReferencesFetched;
        std::snprintf(t, n, "%.2f, %lld", (c.GdalCounted ? c.GdalBytes : c.CacheBytes) / 1e6,
                      static_cast<long long>(c.GdalCounted ? c.GdalRequests : c.CacheReads));
    });
    row("frames showing a coarser level (tiles)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%d (%lld)", f.CoarseFrames, static_cast<long long>(f.StandInTiles));
    });
    // Explains the dashes, and is printed only if no preset at all has GDAL counts.
    if (!gdal)
        std::fprintf(out, "  (GDAL's network statistics not kept: its own columns show -)\n");
    }

    // The terrain pass, its triangles and its tile traffic.
    void TerrainPassRows()
    {
    row("terrain pass (ms, median)", [](auto& f, char* t, size_t n) { std::snprintf(t, n, "%.2f", Ms(f.Pass.Median)); });
    // Each stage has its own median, possibly taken from different frames, so the three need not
    // add up to the pass median above.
    row("  scan+cull / refine / emit+draw (ms, median)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f / %.2f / %.2f", Ms(f.Scan.Median), Ms(f.Refine.Median), Ms(f.Draw.Median));
    });
    // The share is stored as a fraction and multiplied by 100 only for display; the verdict
    // compares the fraction, so 0.25 prints as 25.0 % and is met.
    row("  share of frame time (target <= 30 %)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.1f %% %s", f.PassShare * 100.0, Verdict(f.PassShare <= cMaxPassShare));
    });
    row("triangles per frame (mean / max)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.0f / %.0f", f.Triangles.Mean, f.Triangles.Max);
    });
    row("tiles requested per frame (mean / max)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f / %.0f", f.Requested.Mean, f.Requested.Max);
    });
    row("tiles dropped per frame (mean / max)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f / %.0f", f.Dropped.Mean, f.Dropped.Max);
    });
    row("patches made per frame (mean / max)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f / %.0f", f.Patches.Mean, f.Patches.Max);
    });
    }

    // Heap blocks of steady frames and of frames with arrivals.
    void SteadyAllocationRows()
    {
    // The second number is the count of all fly-through frames, so the difference is the number of
    // arrival frames.
    row("steady frames (no tile or patch arrival)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%d of %d", f.SteadyFrames, f.Fly.Count);
    });
    // operator new serves the GL driver's shader compiler (C++) as well:
    // the blocks of our own code are the "later frames" rows below.
    row("steady frames: operator new, all code (max)", [&](auto& f, char* t, size_t n) {
        // Says in words that nothing was counted, so that a 0 in this cell is always a measured
        // one. The other allocation rows do the same.
        if (!info.AllocationsCounted)
            std::snprintf(t, n, "not counted");
        else
            std::snprintf(t, n, "%.0f", f.SteadyNew.Max);
    });
    row("  malloc incl. GL driver (mean / max)", [&](auto& f, char* t, size_t n) {
        if (!info.AllocationsCounted)
            std::snprintf(t, n, "not counted");
        else
            std::snprintf(t, n, "%.2f / %.0f", f.SteadyMalloc.Mean, f.SteadyMalloc.Max);
    });
    row("arrival frames: operator new, all (mean / max)", [&](auto& f, char* t, size_t n) {
        if (!info.AllocationsCounted)
            std::snprintf(t, n, "not counted");
        else
            std::snprintf(t, n, "%.1f / %.0f", f.ArrivalNew.Mean, f.ArrivalNew.Max);
    });
    }

    // The two references and the fly-through against them.
    void ReferenceRows()
    {
    // The floor and brute-force medians are printed before the ratios that divide by them, so a
    // surprising ratio can be traced to its divisor.
    row("raster floor frame time median (ms)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f", Ms(f.Floor.Median));
    });
    row("brute force frame time median (ms)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f", Ms(f.Brute.Median));
    });
    row("brute force triangles per frame (mean)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.0f", f.BruteTriangles.Mean);
    });
    // A ratio of medians: 12 ms against a floor of 16 ms gives 0.75 and is met.
    row("fly-through / raster floor (target <= 1)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f %s", f.FloorRatio, Verdict(f.FloorRatio <= cMaxFloorRatio));
    });
    // This row and the next split the two frame times alike, which shows whether a gap to the
    // floor comes from issuing the commands or from waiting for the raster.
    row("  issue / raster wait, fly-through (ms, median)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f / %.2f", Ms(f.FlyIssue.Median), Ms(f.FlyRasterWait.Median));
    });
    row("  issue / raster wait, raster floor (ms, median)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f / %.2f", Ms(f.FloorIssue.Median), Ms(f.FloorRasterWait.Median));
    });
    row("fly-through / brute force (target <= 0.5)", [](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.2f %s", f.BruteRatio, Verdict(f.BruteRatio <= cMaxBruteRatio));
    });
    }

    // The first frame after a preset was loaded, split.
    void FirstFrameRows()
    {
    // The first frame is a single sample, so this group prints plain values with no median or
    // maximum.
    row("first frame after loading (ms, tiles)", [&](auto& f, char* t, size_t n) {
        const TPresetResult& r = result(f);
        std::snprintf(t, n, "%.1f, %d", Ms(r.FirstFrame.Seconds), r.FirstFrame.TilesRequested);
    });
    // The return type is spelled out because a lambda would otherwise deduce a plain value and
    // copy the whole sample for each cell.
    auto first = [&](const TPresetFigures& f) -> const TFrameSample& {
        return result(f).FirstFrame;
    };
    // The last number is what remains of the pass: 80 ms with 50 ms for tiles and 20 ms for
    // patches leaves 10 ms. It relies on both parts having been timed inside the pass.
    row("  tiles / patches / other pass (ms)", [&](auto& f, char* t, size_t n) {
        const TFrameSample& s = first(f);
        std::snprintf(t, n, "%.1f / %.1f / %.1f", Ms(s.TileRequestSeconds), Ms(s.PatchSetupSeconds),
                      Ms(s.PassSeconds - s.TileRequestSeconds - s.PatchSetupSeconds));
    });
    // A part of the tile time in the row above, not an addition to it.
    row("  of the tiles: waiting for reads (ms, requests)", [&](auto& f, char* t, size_t n) {
        const TFrameSample& s = first(f);
        std::snprintf(t, n, "%.1f, %d", Ms(s.TileWaitSeconds), s.TileWaits);
    });
    // These times are not subtracted in the "rest of the frame" row below; only the texture wait
    // and upload are.
    row("  texture pixels: convert / resample / mip (ms)", [&](auto& f, char* t, size_t n) {
        const TFrameSample& s = first(f);
        std::snprintf(t, n, "%.1f / %.1f / %.1f", Ms(s.TextureConvertSeconds), Ms(s.TextureResampleSeconds),
                      Ms(s.TextureMipmapSeconds));
    });
    row("  textures in the frame: wait / upload (ms)", [&](auto& f, char* t, size_t n) {
        const TFrameSample& s = first(f);
        std::snprintf(t, n, "%.1f / %.1f", Ms(s.TextureWaitSeconds), Ms(s.TextureUploadSeconds));
    });
    // The remainder after the pass, the texture wait and the upload: 120 - 80 - 5 - 15 leaves 20
    // ms. A new timed part outside the pass has to be subtracted here too, or it would be reported
    // as rest.
    row("  rest of the frame (ms)", [&](auto& f, char* t, size_t n) {
        const TFrameSample& s = first(f);
        std::snprintf(t, n, "%.1f", Ms(s.Seconds - s.PassSeconds - s.TextureWaitSeconds - s.TextureUploadSeconds));
    });
    // A preset that was not loaded a second time shows a dash, since it has no such frame.
    row("  loaded again later: first frame (ms)", [&](auto& f, char* t, size_t n) {
        const TPresetResult& r = result(f);
        if (r.HasRevisit)
            std::snprintf(t, n, "%.1f", Ms(r.RevisitFirstFrame.Seconds));
        else
            std::snprintf(t, n, "-");
    });
    row("LoadPreset (ms)", [&](auto& f, char* t, size_t n) {
        std::snprintf(t, n, "%.1f", Ms(result(f).LoadPresetSeconds));
    });
    }

    // Heap blocks of every frame after a preset's first.
    void LaterFrameRows()
    {
    // The target is zero, not merely few: one block in one later frame is enough to miss it. The
    // second number tells how many frames allocated.
    row("later frames: our heap blocks (max, frames)", [&](auto& f, char* t, size_t n) {
        if (!info.AllocationsCounted)
            std::snprintf(t, n, "not counted");
        else
            std::snprintf(t, n, "%.0f, %d %s", f.LaterOurs.Max, f.LaterFramesWithOurs, Verdict(f.LaterOurs.Max == 0));
    });
    row("  other libraries' blocks (mean / max)", [&](auto& f, char* t, size_t n) {
        if (!info.AllocationsCounted)
            std::snprintf(t, n, "not counted");
        else
            std::snprintf(t, n, "%.2f / %.0f", f.LaterDriver.Mean, f.LaterDriver.Max);
    });
    }

    // The quality curve: one row per precision any preset measured.
    void QualityRows()
    {
    // Gathers every precision found in any preset's curve, each one once, so that all columns
    // share one set of rows even if the presets were measured at different precisions.
    bool anyQuality = false;
    std::vector<int> precisions;
    for (const TPresetResult& r : results) {
        anyQuality = anyQuality || r.HasQuality;
        for (const TQualityPoint& p : r.Quality.Curve)
            if (std::find(precisions.begin(), precisions.end(), p.Precision) == precisions.end())
                precisions.push_back(p.Precision);
    }
    if (!anyQuality)
        return;
    // The list was built in order of discovery; sorting puts the rows in ascending precision
    // whatever the order of the curves.
    std::sort(precisions.begin(), precisions.end());
    std::fprintf(out, "picture against brute force (pixels differing > %d levels, mean difference in levels):\n",
                 cDifferenceThreshold);
    row("  poses compared; brute-force triangles", [&](auto& f, char* t, size_t n) {
        const TPresetResult& r = result(f);
        std::snprintf(t, n, "%d; %.0f", r.Quality.Poses, r.Quality.BruteTriangles);
    });
    for (const int precision : precisions) {
        // This label is made at run time. row() prints it before returning, so a buffer that lasts
        // one turn of the loop is enough.
        char label[64];
        std::snprintf(label, sizeof label, "  CLODPrecision %d: triangles, share, mean", precision);
        row(label, [&](auto& f, char* t, size_t n) {
            const TPresetResult& r = result(f);
            // Null if this preset was not measured at the precision, which gives a dash. The star
            // is added where the precision equals the preset's own.
            const TQualityPoint* point = CurvePoint(r.Quality, precision);
            if (!point)
                std::snprintf(t, n, "-");
            else
                std::snprintf(t, n, "%.0f, %.2f %%, %.2f%s", point->Triangles, point->DifferingShare * 100.0,
                              point->MeanDifference, precision == r.Quality.OwnPrecision ? " *" : "");
        });
    }
    std::fprintf(out, "  (* the preset's own precision)\n");
    std::fprintf(out, "picture error in pixels of the view (drawn surface against full resolution, over the poses):\n");
    // Goes through the same sorted list again, so the rows of this block match those of the block
    // above one for one.
    for (const int precision : precisions) {
        char label[64];
        std::snprintf(label, sizeof label, "  CLODPrecision %d: largest, 99th pct, samples", precision);
        // Reads the same curve points as above, but their pixel errors. The sample count is given
        // in millions: 2500000 prints as 2.5M.
        row(label, [&](auto& f, char* t, size_t n) {
            const TPresetResult& r = result(f);
            const TQualityPoint* point = CurvePoint(r.Quality, precision);
            if (!point)
                std::snprintf(t, n, "-");
            else
                std::snprintf(t, n, "%.2f, %.2f, %.1fM%s", point->PixelError.Largest, point->PixelError.P99,
                              double(point->PixelError.Points) / 1.0e6,
                              precision == r.Quality.OwnPrecision ? " *" : "");
        });
    }
    }
};

} // namespace

void PrintTable(std::FILE* out, const TRunInfo& info, const std::vector<TPresetResult>& results)
{
    // The temporary works out all figures in its constructor and lives until Print() returns, so
    // the references it holds stay valid for as long as they are used.
    TTablePrinter(out, info, results).Print();
}

namespace {

// Writes one named object and no comma around it, so the callers place the separators. `scale`
// applies to every statistic but not to the count: 1000 turns seconds into milliseconds, 1 leaves
// block and triangle counts as they are.
void JsonSummary(std::ostringstream& o, const char* name, const TSummary& s, double scale)
{
    o << "\"" << name << "\": {\"mean\": " << s.Mean * scale << ", \"median\": " << s.Median * scale
      << ", \"p95\": " << s.P95 * scale << ", \"p99\": " << s.P99 * scale << ", \"max\": " << s.Max * scale
      << ", \"count\": " << s.Count << "}";
}

std::string Escape(const std::string& s)
{
    std::string e;
    for (char c : s) {
        // Quotes and backslashes get a backslash in front, as JSON strings require.
        if (c == '"' || c == '\\')
            e += '\\';
        // Control characters are dropped rather than escaped, so a line break in the text
        // disappears. The cast matters where char is signed: bytes from 0x80 up would be negative
        // there and would be dropped too, breaking UTF-8 text.
        if (static_cast<unsigned char>(c) >= 0x20)
            e += c;
    }
    return e;
}

} // namespace

namespace {

// One network count as a JSON object (GDAL's figures null when it kept none).
void JsonNetworkCounts(std::ostringstream& o, const char* name, const TNetworkCounts& c)
{
    o << "\"" << name << "\": {\"cacheBytes\": " << c.CacheBytes << ", \"cacheReads\": " << c.CacheReads
      << ", \"cacheHitBlocks\": " << c.CacheHitBlocks << ", \"serviceTiles\": " << c.ServiceTiles
      << ", \"serviceBytes\": " << c.ServiceBytes << ", \"gdalRequests\": ";
    // Both GDAL keys are written either way. Null tells a reader that nothing was counted, which a
    // zero would not.
    if (c.GdalCounted)
        o << c.GdalRequests << ", \"gdalBytes\": " << c.GdalBytes << "}";
    else
        o << "null, \"gdalBytes\": null}";
}

// The run's description: tool, renderer, machine, view and units.
void JsonRunInfo(std::ostringstream& o, const TRunInfo& info)
{
    // Opens the outermost object and leaves it open; Json() closes it. The last member written
    // here ends in a comma, so another member has to follow.
    o << "{\n  \"tool\": \"terrain-bench\",\n";
    o << "  \"renderer\": \"" << Escape(info.Renderer) << "\",\n";
    o << "  \"cores\": " << info.Cores << ",\n";
    o << "  \"view\": [" << info.ViewWidth << ", " << info.ViewHeight << "],\n";
    o << "  \"deltaTime\": " << info.DeltaTime << ",\n";
    o << "  \"framesPerPreset\": " << info.FramesPerPreset << ",\n";
    o << "  \"allocationsCounted\": " << (info.AllocationsCounted ? "true" : "false") << ",\n";
    o << "  \"wallSeconds\": " << info.WallSeconds << ",\n";
    o << "  \"firstPictureMs\": " << info.FirstPictureSeconds * 1000.0 << ",\n";
    o << "  \"loadAverage\": \"" << Escape(info.LoadAverage) << "\",\n";
    o << "  \"configuration\": \"" << Escape(info.Configuration) << "\",\n";
    o << "  \"panelShown\": " << (info.PanelShown ? "true" : "false") << ",\n";
    // The key is missing altogether when the run was not remote, so readers must treat it as
    // optional.
    if (info.Remote) {
        o << "  ";
        JsonNetworkCounts(o, "fetchedAtOpening", info.OpeningFetched);
        o << ",\n";
    }
    o << "  \"units\": {\"times\": \"ms\", \"allocations\": \"blocks per frame\"},\n";
}

// What a flight over ground from servers fetched, and its frames that
// showed a coarser level.
void JsonFetched(std::ostringstream& o, const TPresetResult& r, const TPresetFigures& f)
{
    // Starts with a comma because it continues an object that already has members; it must not be
    // called first in a preset.
    o << ",\n      \"network\": {";
    JsonNetworkCounts(o, "flight", r.Fetched);
    o << ", ";
    JsonNetworkCounts(o, "references", r.ReferencesFetched);
    o << ", \"framesShowingCoarserLevel\": " << f.CoarseFrames << ", \"standInTiles\": " << f.StandInTiles << "}";
}

// One preset's frame figures: frame times and their split, tile waits, the
// terrain pass, triangles, tiles, allocations and the references.
void JsonFrameFigures(std::ostringstream& o, const TPresetFigures& f)
{
    // The caller has already written the preset number and its comma, so this part starts without
    // one. It also ends without one, and each part that follows brings its own.
    o << "      \"fpsMedian\": " << f.FpsMedian << ",\n      ";
    JsonSummary(o, "frameTime", f.Fly, 1000.0);
    o << ",\n      ";
    JsonSummary(o, "issue", f.FlyIssue, 1000.0);
    o << ", ";
    JsonSummary(o, "rasterWait", f.FlyRasterWait, 1000.0);
    o << ",\n      \"p95OverMedian\": " << f.SpikeRatio;
    o << ",\n      \"framesOver1_5Median\": " << f.SlowFrames << ", \"ofThemWithArrivals\": " << f.SlowFramesWithArrivals;
    o << ",\n      ";
    JsonSummary(o, "tileWait", f.TileWait, 1000.0);
    o << ", \"framesWaitingForTiles\": " << f.FramesWaiting
      << ", \"framesOver2MedianWaitingForTiles\": " << f.TailFramesWaiting;
    // The nested objects are opened and closed by hand in the separator strings. This one closes
    // after shareOfFrameTime, so a new pass figure has to go before that.
    o << ",\n      \"terrainPass\": {";
    JsonSummary(o, "total", f.Pass, 1000.0);
    o << ", ";
    JsonSummary(o, "scanCull", f.Scan, 1000.0);
    o << ", ";
    JsonSummary(o, "refine", f.Refine, 1000.0);
    o << ", ";
    JsonSummary(o, "emitDraw", f.Draw, 1000.0);
    o << ", \"shareOfFrameTime\": " << f.PassShare << "},\n      ";
    // From here on counts are written as well as times; counts take a scale of 1.
    JsonSummary(o, "triangles", f.Triangles, 1.0);
    o << ",\n      ";
    JsonSummary(o, "tilesRequested", f.Requested, 1.0);
    o << ",\n      ";
    JsonSummary(o, "tilesDropped", f.Dropped, 1.0);
    o << ",\n      ";
    JsonSummary(o, "patchesCreated", f.Patches, 1.0);
    // These summaries are written even when allocations were not counted. A reader has to look at
    // allocationsCounted in the run's description before trusting the numbers.
    o << ",\n      \"allocations\": {\"steadyFrames\": " << f.SteadyFrames << ", ";
    JsonSummary(o, "steadyNew", f.SteadyNew, 1.0);
    o << ", ";
    JsonSummary(o, "steadyMalloc", f.SteadyMalloc, 1.0);
    o << ", ";
    JsonSummary(o, "arrivalFrameNew", f.ArrivalNew, 1.0);
    o << ", ";
    // The figures over all fly-through frames, steady and arrival alike, appear only in the JSON;
    // the table has no row for them.
    JsonSummary(o, "allNew", f.AllNew, 1.0);
    o << ", ";
    JsonSummary(o, "allMalloc", f.AllMalloc, 1.0);
    o << "},\n      \"rasterFloor\": {";
    JsonSummary(o, "frameTime", f.Floor, 1000.0);
    o << ", ";
    JsonSummary(o, "issue", f.FloorIssue, 1000.0);
    o << ", ";
    JsonSummary(o, "rasterWait", f.FloorRasterWait, 1000.0);
    o << "},\n      \"bruteForce\": {";
    JsonSummary(o, "frameTime", f.Brute, 1000.0);
    o << ", ";
    JsonSummary(o, "triangles", f.BruteTriangles, 1.0);
    o << "},\n      \"flyThroughOverRasterFloor\": " << f.FloorRatio;
    o << ",\n      \"flyThroughOverBruteForce\": " << f.BruteRatio;
}

// The first frame after loading, its revisit and the later frames' blocks.
void JsonFirstFrames(std::ostringstream& o, const TPresetResult& r, const TPresetFigures& f)
{
    const TFrameSample& ff = r.FirstFrame;
    // The pass time is written whole, with its tile and patch parts beside it. The remainders that
    // the table prints are left for the reader to subtract.
    o << ",\n      \"firstFrame\": {\"ms\": " << Ms(ff.Seconds) << ", \"tilesRequested\": " << ff.TilesRequested
      << ", \"patchesCreated\": " << ff.PatchesCreated << ", \"passMs\": " << Ms(ff.PassSeconds)
      << ", \"tileRequestMs\": " << Ms(ff.TileRequestSeconds) << ", \"patchSetupMs\": " << Ms(ff.PatchSetupSeconds)
      << ", \"textureConvertMs\": " << Ms(ff.TextureConvertSeconds)
      << ", \"textureResampleMs\": " << Ms(ff.TextureResampleSeconds)
      << ", \"textureMipmapMs\": " << Ms(ff.TextureMipmapSeconds)
      << ", \"textureWaitMs\": " << Ms(ff.TextureWaitSeconds)
      << ", \"textureUploadMs\": " << Ms(ff.TextureUploadSeconds) << ", \"ourBlocks\": " << ff.OurBlocks
      << ", \"driverBlocks\": " << ff.DriverBlocks << "}";
    // Present only if the preset was loaded a second time, unlike the table, which prints a dash.
    if (r.HasRevisit)
        o << ",\n      \"revisitFirstFrame\": {\"ms\": " << Ms(r.RevisitFirstFrame.Seconds)
          << ", \"tilesRequested\": " << r.RevisitFirstFrame.TilesRequested
          << ", \"ourBlocks\": " << r.RevisitFirstFrame.OurBlocks << "}";
    o << ",\n      \"laterFrames\": {";
    JsonSummary(o, "ourBlocks", f.LaterOurs, 1.0);
    o << ", \"framesWithOurBlocks\": " << f.LaterFramesWithOurs << ", ";
    JsonSummary(o, "driverBlocks", f.LaterDriver, 1.0);
    o << "}";
}

// The picture against brute force and the picture error, per precision.
void JsonQuality(std::ostringstream& o, const TQualityResult& q)
{
    o << ",\n      \"quality\": {\"threshold\": " << cDifferenceThreshold << ", \"ownPrecision\": " << q.OwnPrecision
      << ", \"poses\": " << q.Poses << ", \"bruteTriangles\": " << q.BruteTriangles << ", \"curve\": [";
    for (std::size_t i = 0; i < q.Curve.size(); ++i) {
        const TQualityPoint& p = q.Curve[i];
        // The separator goes before each element but the first, so the array has no trailing
        // comma, which JSON forbids. The other arrays here are built the same way.
        o << (i ? ",\n        " : "\n        ") << "{\"precision\": " << p.Precision
          << ", \"triangles\": " << p.Triangles << ", \"differingShare\": " << p.DifferingShare
          << ", \"maxDifferingShare\": " << p.MaxDifferingShare
          << ", \"meanDifference\": " << p.MeanDifference << ", \"perPose\": [";
        // Each pose is a bare pair, differing share then mean difference, so the order is part of
        // the format.
        for (std::size_t k = 0; k < p.PerPose.size(); ++k)
            o << (k ? ", " : "") << "[" << p.PerPose[k].DifferingShare << ", " << p.PerPose[k].MeanDifference
              << "]";
        o << "],\n         \"pixelError\": {\"points\": " << p.PixelError.Points
          << ", \"largest\": " << p.PixelError.Largest << ", \"p99\": " << p.PixelError.P99
          << ", \"perPose\": [";
        // Again positional pairs, this time the largest error and then the 99th percentile.
        for (std::size_t k = 0; k < p.PixelErrorPerPose.size(); ++k)
            o << (k ? ", " : "") << "[" << p.PixelErrorPerPose[k].Largest << ", "
              << p.PixelErrorPerPose[k].P99 << "]";
        o << "]}}";
    }
    o << "]}";
}

// Triangles, cost and measured error at the pixel errors of the curve.
void JsonPixelErrorCurve(std::ostringstream& o, const TPixelErrorCurveResult& c)
{
    o << ",\n      \"pixelErrorCurve\": {\"frames\": " << c.Frames << ", \"errorPoses\": " << c.ErrorPoses
      << ", \"points\": [";
    for (std::size_t i = 0; i < c.Points.size(); ++i) {
        const TPixelErrorCurvePoint& p = c.Points[i];
        // Of the summarised measures only the medians are written, with times in milliseconds; the
        // measured errors stay in pixels.
        o << (i ? ",\n        " : "\n        ") << "{\"pixels\": " << p.Pixels
          << ", \"trianglesMedian\": " << p.Triangles.Median << ", \"frameMsMedian\": " << Ms(p.Seconds.Median)
          << ", \"issueMsMedian\": " << Ms(p.IssueSeconds.Median)
          << ", \"passMsMedian\": " << Ms(p.PassSeconds.Median)
          << ", \"refineMsMedian\": " << Ms(p.RefineSeconds.Median)
          << ", \"measuredLargest\": " << p.Measured.Largest << ", \"measuredP99\": " << p.Measured.P99
          << "}";
    }
    o << "]}";
}

} // namespace

std::string Json(const TRunInfo& info, const std::vector<TPresetResult>& results)
{
    std::ostringstream o;
    // Six significant digits for floating-point values. Large ones switch to exponent form
    // (1234567.0 becomes 1.23457e+06), which is still a valid JSON number; integer counts are not
    // affected.
    o.precision(6);
    JsonRunInfo(o, info);
    o << "  \"presets\": [";
    // Starts true and can only turn false, so one preset that misses a target tested below settles
    // it for the run.
    bool allMet = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const TPresetResult& r = results[i];
        const TPresetFigures f = Figures(r);
        // The allocation target counts as met when allocations were not counted, so a run without
        // counting is not failed for it.
        const bool spike = f.SpikeRatio <= cMaxSpikeRatio, share = f.PassShare <= cMaxPassShare,
                   floor = f.FloorRatio <= cMaxFloorRatio, brute = f.BruteRatio <= cMaxBruteRatio,
                   alloc = !info.AllocationsCounted || f.LaterOurs.Max == 0;
        allMet = allMet && spike && share && floor && brute && alloc;
        o << (i ? ",\n" : "\n") << "    {\n      \"preset\": " << r.Preset << ",\n";
        JsonFrameFigures(o, f);
        JsonFirstFrames(o, r, f);
        o << ",\n      \"loadPresetMs\": " << Ms(r.LoadPresetSeconds);
        // Each optional section brings its own leading comma, so any of them can be absent without
        // upsetting the punctuation.
        if (r.Remote)
            JsonFetched(o, r, f);
        if (r.HasQuality)
            JsonQuality(o, r.Quality);
        if (r.HasPixelErrorCurve)
            JsonPixelErrorCurve(o, r.PixelErrorCurve);
        // The largest frame is compared by multiplying the median instead of dividing by it, so a
        // zero median needs no special case here.
        o << ",\n      \"targets\": {\"zeroOwnBlocksAfterFirstFrame\": " << (alloc ? "true" : "false")
          << ", \"p95OverMedianAtMost1_5\": " << (spike ? "true" : "false")
          << ", \"terrainPassAtMost30Percent\": " << (share ? "true" : "false")
          << ", \"atMostRasterFloor\": " << (floor ? "true" : "false")
          << ", \"largestFrameAtMostTwiceMedian\": " << (f.Fly.Max <= cMaxTailRatio * f.Fly.Median ? "true" : "false")
          << ", \"atMostHalfBruteForce\": " << (brute ? "true" : "false") << "}\n    }";
    }
    o << "\n  ],\n  \"allTargetsMet\": " << (allMet ? "true" : "false") << "\n}\n";
    return o.str();
}

std::string Csv(const std::vector<TPresetResult>& results, const std::vector<std::string>& segmentNames)
{
    std::ostringstream o;
    o.precision(6);
    o << "preset,mode,segment,frame";
    // The heading and the values below both walk FrameColumns(), so a column added there appears
    // in both, in the same place.
    for (const TFrameColumn& c : FrameColumns())
        o << ',' << c.CsvName;
    o << '\n';
    // Writes one line per frame for one preset and mode. The frame number starts again at 0 on
    // each call, so preset, mode and frame together identify a line.
    auto rows = [&](int preset, const char* mode, const std::vector<TFrameSample>& frames) {
        int index = 0;
        for (const TFrameSample& s : frames) {
            // The sign is tested before the cast because -1 would become a huge unsigned index. A
            // frame whose segment is negative or past the end of the names gets an empty field,
            // which keeps the columns aligned.
            const std::string segment =
                s.Segment >= 0 && std::size_t(s.Segment) < segmentNames.size() ? segmentNames[std::size_t(s.Segment)] : "";
            o << preset << ',' << mode << ',' << segment << ',' << index++;
            for (const TFrameColumn& c : FrameColumns()) {
                // Writing counts as integers avoids the six-digit rounding: 1234567 stays whole
                // instead of becoming 1.23457e+06. Other values are multiplied by their scale, so
                // 0.0163 with a scale of 1000 is written as 16.3.
                if (c.CsvScale == 1) // a count: written whole
                    o << ',' << static_cast<long long>(c.Value(s));
                else
                    o << ',' << c.Value(s) * c.CsvScale;
            }
            o << '\n';
        }
    };
    // The three modes of a preset follow one another before the next preset begins. A mode without
    // frames simply adds no lines.
    for (const TPresetResult& r : results) {
        rows(r.Preset, "fly-through", r.FlyThrough);
        rows(r.Preset, "raster-floor", r.RasterFloor);
        rows(r.Preset, "brute-force", r.BruteForce);
    }
    return o.str();
}

} // namespace tools
