// The soak run of the benchmark.
#include "tools/bench/Soak.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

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
};

TSoakSample SoakSample(int minute, int preset)
{
    const struct mallinfo2 info = mallinfo2();
    return {minute, preset, ResidentBytes(), HeapInUse(), static_cast<long long>(info.arena + info.hblkhd),
            static_cast<long long>(info.fordblks)};
}

// One minute of flight: 3600 frames of 1/60 s.
constexpr int cFramesPerMinute = 3600;
// (A soak on a slow machine may fly shorter turns: --soak-turn-frames.)

} // namespace

int RunSoak(THeadlessForm& form, const TSoakOptions& options)
{
    TBenchRunner runner(form);
    const std::vector<TFlightSegment> script = FlightScript(options.ScriptFrames);
    const double totalSeconds = options.Minutes * 60.0;
    // Warm-up: the first minute of each preset. Every minute flies the same
    // frames from the origin, so the samples of one preset after the
    // warm-up find the same tiles and patches cached: any difference
    // between them is growth.
    constexpr int cWarmUpMinutes = 3;

    const Clock::time_point start = Clock::now();
    std::vector<TSoakSample> samples;
    double maxFrame = 0, maxSteadyFrame = 0;
    long long frames = 0;
    int minute = 0, preset = 1, frameInMinute = 0;
    std::size_t segment = 0;
    int frameInSegment = 0;
    runner.StartPreset(preset);
    const long long residentStart = ResidentBytes();
    while (Seconds(start) < totalSeconds) {
        const TFrameSample s = runner.FlyFrame(script[segment]);
        ++frames;
        ++frameInMinute;
        maxFrame = std::max(maxFrame, s.Seconds);
        // The first frames of a minute fetch a new square of tiles.
        if (frameInMinute > 2)
            maxSteadyFrame = std::max(maxSteadyFrame, s.Seconds);
        if (frameInMinute == 1)
            samples.push_back(SoakSample(minute, preset));
        if (++frameInSegment >= script[segment].Frames) {
            frameInSegment = 0;
            segment = (segment + 1) % script.size();
        }
        if (frameInMinute == options.TurnFrames) {
            // The next preset, as its digit key would load it; the flight
            // starts over from the origin.
            ++minute;
            preset = preset % 3 + 1;
            runner.StartPreset(preset);
            segment = 0;
            frameInSegment = 0;
            frameInMinute = 0;
        }
    }
    const long long residentEnd = ResidentBytes();
    const THeapInUse heapEnd = HeapInUse();

    // Growth: for each preset, its last sample after warm-up minus its first.
    double residentGrowthMiB = 0, heapGrowthMiB = 0;
    bool compared = false;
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
            compared = true;
            residentGrowthMiB = std::max(residentGrowthMiB, double(last->Resident - first->Resident) / 1048576.0);
            heapGrowthMiB = std::max(heapGrowthMiB, double(last->Heap.Bytes - first->Heap.Bytes) / 1048576.0);
        }
    }
    const bool counted = AllocationCountingAvailable();

    // Trend after warm-up: least-squares slope over every sample, in MiB
    // per hour of flight, and the range the samples span.
    double residentSlope = 0, heapSlope = 0, residentLow = 0, residentHigh = 0;
    {
        double n = 0, sx = 0, sy = 0, sh = 0, sxx = 0, sxy = 0, sxh = 0;
        for (const TSoakSample& sample : samples) {
            if (sample.Minute < cWarmUpMinutes)
                continue;
            // Minutes of flight at the sample.
            const double x = sample.Minute * double(options.TurnFrames) / cFramesPerMinute,
                         y = sample.Resident / 1048576.0, h = sample.Heap.Bytes / 1048576.0;
            residentLow = n == 0 ? y : std::min(residentLow, y);
            residentHigh = n == 0 ? y : std::max(residentHigh, y);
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
            residentSlope = 60.0 * (n * sxy - sx * sy) / d;
            heapSlope = 60.0 * (n * sxh - sx * sh) / d;
        }
    }

    std::printf("terrain-bench soak: %.1f minutes of wall time, %d turns of flight (%d frames of 1/60 s each), "
                "%lld frames, %d preset changes\n",
                options.Minutes, minute + 1, options.TurnFrames, frames, minute);
    std::printf("resident memory: start %.1f MiB, end %.1f MiB\n", residentStart / 1048576.0, residentEnd / 1048576.0);
    if (counted)
        std::printf("heap in use at the end: %.1f MiB in %lld blocks\n", heapEnd.Bytes / 1048576.0,
                    static_cast<long long>(heapEnd.Blocks));
    std::printf("at the first frame of each minute: minute, preset, resident MiB, heap in use MiB / blocks, "
                "allocator holds MiB (free in it)\n");
    for (const TSoakSample& sample : samples)
        std::printf("  %3d  %d  %7.1f  %7.2f / %lld  %7.1f (%.1f)\n", sample.Minute, sample.Preset,
                    sample.Resident / 1048576.0, sample.Heap.Bytes / 1048576.0,
                    static_cast<long long>(sample.Heap.Blocks), sample.AllocatorHeld / 1048576.0,
                    sample.AllocatorFree / 1048576.0);
    if (compared) {
        std::printf("largest growth after warm-up (%d minutes), same preset, same frame: resident %.3f MiB "
                    "(target < 1 MiB: %s)",
                    cWarmUpMinutes, residentGrowthMiB, residentGrowthMiB < 1.0 ? "met" : "MISSED");
        if (counted)
            std::printf(", heap in use %.3f MiB", heapGrowthMiB);
        std::printf("\n");
        std::printf("after warm-up: resident between %.1f and %.1f MiB; trend %+.2f MiB per hour of flight",
                    residentLow, residentHigh, residentSlope);
        if (counted)
            std::printf(" (heap in use %+.2f MiB per hour)", heapSlope);
        std::printf("\n");
    } else {
        std::printf("growth after warm-up: not measured (needs %d minutes of flight)\n", cWarmUpMinutes + 4);
    }
    std::printf("largest frame time: %.1f ms (%.1f ms leaving out the two frames after each preset change)\n",
                maxFrame * 1000.0, maxSteadyFrame * 1000.0);
    std::printf("machine load average at the end: %s\n", LoadAverage().c_str());

    std::ostringstream json;
    json.precision(6);
    json << "{\n  \"tool\": \"terrain-bench\",\n  \"soak\": {\"wallMinutes\": " << options.Minutes
         << ", \"flightMinutes\": " << minute + 1 << ", \"frames\": " << frames << ", \"presetChanges\": " << minute
         << ",\n    \"residentMiB\": {\"start\": " << residentStart / 1048576.0 << ", \"end\": "
         << residentEnd / 1048576.0 << "},\n    \"samples\": [";
    for (std::size_t i = 0; i < samples.size(); ++i)
        json << (i ? ",\n      " : "\n      ") << "{\"minute\": " << samples[i].Minute << ", \"preset\": "
             << samples[i].Preset << ", \"residentMiB\": " << samples[i].Resident / 1048576.0
             << ", \"heapMiB\": " << samples[i].Heap.Bytes / 1048576.0 << ", \"heapBlocks\": " << samples[i].Heap.Blocks
             << ", \"allocatorHeldMiB\": " << samples[i].AllocatorHeld / 1048576.0
             << ", \"allocatorFreeMiB\": " << samples[i].AllocatorFree / 1048576.0 << "}";
    json << "],\n    \"warmUpMinutes\": " << cWarmUpMinutes << ", \"residentGrowthAfterWarmUpMiB\": ";
    if (compared)
        json << residentGrowthMiB << ", \"heapGrowthAfterWarmUpMiB\": " << heapGrowthMiB
             << ", \"growthUnder1MiB\": " << (residentGrowthMiB < 1.0 ? "true" : "false")
             << ",\n    \"residentRangeAfterWarmUpMiB\": [" << residentLow << ", " << residentHigh
             << "], \"residentTrendMiBPerFlightHour\": " << residentSlope
             << ", \"heapTrendMiBPerFlightHour\": " << heapSlope;
    else
        json << "null, \"heapGrowthAfterWarmUpMiB\": null, \"growthUnder1MiB\": null";
    json << ",\n    \"maxFrameMs\": " << maxFrame * 1000.0 << ", \"maxFrameMsAwayFromPresetChanges\": "
         << maxSteadyFrame * 1000.0 << ",\n    \"loadAverage\": \"" << LoadAverage() << "\"}\n}\n";
    WriteOutput(options.Out, json.str(), "JSON");
    return form.ErrorCount() == 0 ? 0 : 1;
}

} // namespace tools
