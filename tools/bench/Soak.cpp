// The soak run of the benchmark.
#include "tools/bench/Soak.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/Application.h"
#include "scene/TexelBuffers.h"
#include "tools/bench/AllocationCounter.h"
#include "tools/bench/BenchRunner.h"
#include "tools/bench/FlightScript.h"
#include "tools/bench/ProcessMetrics.h"

namespace tools {

namespace {

// One memory sample of the soak, taken right after the first frame of a
// preset's minute (flown from the origin).
struct TSoakSample {
    int Minute = 0;
    int Preset = 0;
    long long Resident = 0;        // bytes
    THeapInUse Heap;               // the whole process
    long long AllocatorHeld = 0;   // bytes the C allocator holds from the system (arenas + mapped blocks)
    long long AllocatorFree = 0;   //   of which free, kept for reuse
    long long SpareTexels = 0;     // bytes of spare texel buffers kept (scene/TexelBuffers.h)
};

TSoakSample SoakSample(int minute, int preset)
{
    const struct mallinfo2 info = mallinfo2();
    return {minute, preset, ResidentBytes(), HeapInUse(), static_cast<long long>(info.arena + info.hblkhd),
            static_cast<long long>(info.fordblks), static_cast<long long>(scene::SpareTexelBytes())};
}

// One minute of flight: 3600 frames of 1/60 s.
constexpr int cFramesPerMinute = 3600;
// (A soak on a slow machine may fly shorter turns: --soak-turn-frames.)

// What a soak flew and measured.
struct TSoakRun {
    std::vector<TSoakSample> Samples;
    double MaxFrame = 0, MaxSteadyFrame = 0; // seconds; steady: not the two frames after a preset change
    long long Frames = 0;
    int Turns = 0;                           // preset changes (turns flown - 1)
    long long ResidentStart = 0, ResidentEnd = 0; // bytes
    THeapInUse HeapEnd;
    double WallMinutes = 0;
    bool StoppedEarly = false; // by a quit request (SIGINT, SIGTERM) between two turns
};

// Warm-up: the first turn of each preset. Every turn flies the same frames
// from the origin, so the samples of one preset after the warm-up find the
// same tiles and patches cached: any difference between them is growth.
constexpr int cWarmUpMinutes = 3;

// Growth and trend of memory after the warm-up.
struct TSoakGrowth {
    bool Compared = false;           // some preset was sampled twice after warm-up
    double ResidentGrowthMiB = 0, HeapGrowthMiB = 0; // largest, same preset, same frame
    double ResidentSlope = 0, HeapSlope = 0;         // MiB per hour of flight (least squares)
    double ResidentLow = 0, ResidentHigh = 0;        // MiB
};

TSoakRun FlySoak(THeadlessForm& form, const TSoakOptions& options)
{
    TSoakRun run;
    TBenchRunner runner(form);
    const std::vector<TFlightSegment> script = FlightScript(options.ScriptFrames);
    const double totalSeconds = options.Minutes * 60.0;

    // TF_BENCH_LARGE_BLOCKS=KIB: the blocks of at least that many KiB made
    // after the warm-up and still held at the end are printed to standard
    // error with their backtraces.
    const char* largeBlocks = std::getenv("TF_BENCH_LARGE_BLOCKS");
    const std::size_t logFrom = largeBlocks ? std::size_t(std::max(1L, std::atol(largeBlocks))) * 1024 : 0;

    const Clock::time_point start = Clock::now();
    int minute = 0, preset = 1, frameInMinute = 0;
    std::size_t segment = 0;
    int frameInSegment = 0;
    runner.StartPreset(preset);
    run.ResidentStart = ResidentBytes();
    while (Seconds(start) < totalSeconds) {
        const TFrameSample s = runner.FlyFrame(script[segment]);
        ++run.Frames;
        ++frameInMinute;
        run.MaxFrame = std::max(run.MaxFrame, s.Seconds);
        // The first frames of a minute fetch a new square of tiles.
        if (frameInMinute > 2)
            run.MaxSteadyFrame = std::max(run.MaxSteadyFrame, s.Seconds);
        if (frameInMinute == 1)
            run.Samples.push_back(SoakSample(minute, preset));
        if (++frameInSegment >= script[segment].Frames) {
            frameInSegment = 0;
            segment = (segment + 1) % script.size();
        }
        if (frameInMinute == options.TurnFrames) {
            // Asked to stop: the turns flown so far are reported.
            if (platform::Application().QuitRequested()) {
                run.StoppedEarly = true;
                break;
            }
            // The next preset, as its digit key would load it; the flight
            // starts over from the origin.
            ++minute;
            preset = preset % 3 + 1;
            if (logFrom && minute >= cWarmUpMinutes)
                TrackLargeBlocksFrom(logFrom, minute);
            runner.StartPreset(preset);
            segment = 0;
            frameInSegment = 0;
            frameInMinute = 0;
        }
    }
    if (logFrom)
        PrintLargeBlocksHeld(stderr);
    run.ResidentEnd = ResidentBytes();
    run.HeapEnd = HeapInUse();
    run.Turns = minute;
    run.WallMinutes = Seconds(start) / 60.0;
    return run;
}

TSoakGrowth AnalyseSoak(const std::vector<TSoakSample>& samples, int turnFrames)
{
    TSoakGrowth g;
    // Growth: for each preset, its last sample after warm-up minus its first.
    for (int p = 1; p <= 3; ++p) {
        const TSoakSample* first = nullptr;
        const TSoakSample* last = nullptr;
        for (const TSoakSample& sample : samples) {
            if (sample.Preset != p || sample.Minute < cWarmUpMinutes)
                continue;
            if (!first)
                first = &sample;
            last = &sample;
        }
        if (first && last != first) {
            g.Compared = true;
            g.ResidentGrowthMiB = std::max(g.ResidentGrowthMiB, double(last->Resident - first->Resident) / 1048576.0);
            g.HeapGrowthMiB = std::max(g.HeapGrowthMiB, double(last->Heap.Bytes - first->Heap.Bytes) / 1048576.0);
        }
    }

    // Trend after warm-up: least-squares slope over every sample, in MiB
    // per hour of flight, and the range the samples span.
    {
        double n = 0, sx = 0, sy = 0, sh = 0, sxx = 0, sxy = 0, sxh = 0;
        for (const TSoakSample& sample : samples) {
            if (sample.Minute < cWarmUpMinutes)
                continue;
            // Minutes of flight at the sample.
            const double x = sample.Minute * double(turnFrames) / cFramesPerMinute,
                         y = sample.Resident / 1048576.0, h = sample.Heap.Bytes / 1048576.0;
            g.ResidentLow = n == 0 ? y : std::min(g.ResidentLow, y);
            g.ResidentHigh = n == 0 ? y : std::max(g.ResidentHigh, y);
            n += 1;
            sx += x;
            sy += y;
            sh += h;
            sxx += x * x;
            sxy += x * y;
            sxh += x * h;
        }
        const double d = n * sxx - sx * sx;
        if (n >= 2 && d > 0) {
            g.ResidentSlope = 60.0 * (n * sxy - sx * sy) / d;
            g.HeapSlope = 60.0 * (n * sxh - sx * sh) / d;
        }
    }
    return g;
}

void PrintSoak(const TSoakRun& run, const TSoakGrowth& g, const TSoakOptions& options)
{
    const bool counted = AllocationCountingAvailable();
    std::printf("terrain-bench soak: %.1f minutes of wall time, %d turns of flight (%d frames of 1/60 s each), "
                "%lld frames, %d preset changes\n",
                run.WallMinutes, run.Turns + 1, options.TurnFrames, run.Frames, run.Turns);
    if (run.StoppedEarly)
        std::printf("stopped early, between two turns, by a quit request (of %.1f minutes asked for)\n",
                    options.Minutes);
    std::printf("resident memory: start %.1f MiB, end %.1f MiB\n", run.ResidentStart / 1048576.0, run.ResidentEnd / 1048576.0);
    if (counted)
        std::printf("heap in use at the end: %.1f MiB in %lld blocks\n", run.HeapEnd.Bytes / 1048576.0,
                    static_cast<long long>(run.HeapEnd.Blocks));
    std::printf("at the first frame of each minute: minute, preset, resident MiB, heap in use MiB / blocks, "
                "allocator holds MiB (free in it), spare texel buffers MiB\n");
    for (const TSoakSample& sample : run.Samples)
        std::printf("  %3d  %d  %7.1f  %7.2f / %lld  %7.1f (%.1f)  %5.2f\n", sample.Minute, sample.Preset,
                    sample.Resident / 1048576.0, sample.Heap.Bytes / 1048576.0,
                    static_cast<long long>(sample.Heap.Blocks), sample.AllocatorHeld / 1048576.0,
                    sample.AllocatorFree / 1048576.0, sample.SpareTexels / 1048576.0);
    if (g.Compared) {
        std::printf("largest growth after warm-up (%d minutes), same preset, same frame: resident %.3f MiB "
                    "(target < 1 MiB: %s)",
                    cWarmUpMinutes, g.ResidentGrowthMiB, g.ResidentGrowthMiB < 1.0 ? "met" : "MISSED");
        if (counted)
            std::printf(", heap in use %.3f MiB", g.HeapGrowthMiB);
        std::printf("\n");
        std::printf("after warm-up: resident between %.1f and %.1f MiB; trend %+.2f MiB per hour of flight",
                    g.ResidentLow, g.ResidentHigh, g.ResidentSlope);
        if (counted)
            std::printf(" (heap in use %+.2f MiB per hour)", g.HeapSlope);
        std::printf("\n");
    } else {
        std::printf("growth after warm-up: not measured (needs %d minutes of flight)\n", cWarmUpMinutes + 4);
    }
    std::printf("largest frame time: %.1f ms (%.1f ms leaving out the two frames after each preset change)\n",
                run.MaxFrame * 1000.0, run.MaxSteadyFrame * 1000.0);
    std::printf("machine load average at the end: %s\n", LoadAverage().c_str());
}

std::string SoakJson(const TSoakRun& run, const TSoakGrowth& g, const TSoakOptions& options)
{
    std::ostringstream json;
    json.precision(6);
    json << "{\n  \"tool\": \"terrain-bench\",\n  \"soak\": {\"wallMinutes\": " << run.WallMinutes
         << ", \"flightMinutes\": " << run.Turns + 1 << ", \"frames\": " << run.Frames << ", \"presetChanges\": " << run.Turns
         << ", \"stoppedEarly\": " << (run.StoppedEarly ? "true" : "false")
         << ",\n    \"residentMiB\": {\"start\": " << run.ResidentStart / 1048576.0 << ", \"end\": "
         << run.ResidentEnd / 1048576.0 << "},\n    \"samples\": [";
    for (std::size_t i = 0; i < run.Samples.size(); ++i)
        json << (i ? ",\n      " : "\n      ") << "{\"minute\": " << run.Samples[i].Minute << ", \"preset\": "
             << run.Samples[i].Preset << ", \"residentMiB\": " << run.Samples[i].Resident / 1048576.0
             << ", \"heapMiB\": " << run.Samples[i].Heap.Bytes / 1048576.0 << ", \"heapBlocks\": " << run.Samples[i].Heap.Blocks
             << ", \"allocatorHeldMiB\": " << run.Samples[i].AllocatorHeld / 1048576.0
             << ", \"allocatorFreeMiB\": " << run.Samples[i].AllocatorFree / 1048576.0 << "}";
    json << "],\n    \"warmUpMinutes\": " << cWarmUpMinutes << ", \"residentGrowthAfterWarmUpMiB\": ";
    if (g.Compared)
        json << g.ResidentGrowthMiB << ", \"heapGrowthAfterWarmUpMiB\": " << g.HeapGrowthMiB
             << ", \"growthUnder1MiB\": " << (g.ResidentGrowthMiB < 1.0 ? "true" : "false")
             << ",\n    \"residentRangeAfterWarmUpMiB\": [" << g.ResidentLow << ", " << g.ResidentHigh
             << "], \"residentTrendMiBPerFlightHour\": " << g.ResidentSlope
             << ", \"heapTrendMiBPerFlightHour\": " << g.HeapSlope;
    else
        json << "null, \"heapGrowthAfterWarmUpMiB\": null, \"growthUnder1MiB\": null";
    json << ",\n    \"maxFrameMs\": " << run.MaxFrame * 1000.0 << ", \"maxFrameMsAwayFromPresetChanges\": "
         << run.MaxSteadyFrame * 1000.0 << ",\n    \"loadAverage\": \"" << LoadAverage() << "\"}\n}\n";
    return json.str();
}

} // namespace

int RunSoak(THeadlessForm& form, const TSoakOptions& options)
{
    const TSoakRun run = FlySoak(form, options);
    const TSoakGrowth growth = AnalyseSoak(run.Samples, options.TurnFrames);
    PrintSoak(run, growth, options);
    WriteOutput(options.Out, SoakJson(run, growth, options), "JSON");
    return form.ErrorCount() == 0 ? 0 : 1;
}

} // namespace tools
