// terrain-bench: flies the scripted path over the built-in presets in the
// program's own main form, headless, and reports frame times, the terrain
// pass's CPU split, triangles, tile traffic and heap allocations per frame,
// with two references drawn from the same camera poses (raster floor and
// brute force), as a table on stdout and a JSON object in a file.
//
//   terrain-bench [--preset N] [--frames N] [--brute-every K] [--no-references]
//                 [--panel] [--quality-poses N] [--quality-png PREFIX] [--out FILE] [--csv FILE]
//   terrain-bench --soak MINUTES [--soak-turn-frames N] [--out FILE]
//
// --preset    only preset N (1..3); default: all three, in turn
// --frames    scripted frames per preset (default 600, warm-up included)
// --brute-every  draw the brute-force reference for every K-th frame only
//             (default 4: it is by far the slowest of the three)
// --out       JSON file (default terrain-bench.json; "-" for stdout)
// --csv       also writes every frame's figures to FILE
// --no-references  flies the path only (for profiling the fly-through)
// --panel     shows the live panel over every frame of the fly-through (its
//             figures come from the benchmark's own pass record)
// --quality-poses  camera poses of the flight (evenly spaced) at which the
//             picture is compared with the brute-force frame, for the
//             renderer's CLODPrecision and 25, 50, 100, 200, 400
//             (default 12; 0: no quality measure)
// --quality-png    writes PREFIX-presetN.png: the pose that differs most
//             at the renderer's own precision, its frame, the brute-force
//             frame and the differing pixels
// --soak-turn-frames  frames per preset turn of the soak (default 3600,
//             a minute of flight; a slow machine may take shorter turns,
//             the warm-up, growth and trend then count turns; the trend is
//             still given per hour of flight)
// --soak      flies for MINUTES of wall time, loading the next preset after
//             every minute of flight (3600 frames of 1/60 s; the flight
//             starts over from the origin), and reports resident memory and
//             the heap in use at the first frame of every minute, their
//             growth after a warm-up of one minute per preset, and the
//             largest frame time
#include <GL/gl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/OwnTerrain.h"
#include "platform/Exception.h"
#include "tools/bench/AllocationCounter.h"
#include "tools/bench/BenchRunner.h"
#include "tools/bench/FlightScript.h"
#include "tools/bench/HeadlessForm.h"
#include "tools/bench/QualityMeasure.h"
#include "tools/bench/Report.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TOptions {
    int Preset = 0; // 0: all
    int Frames = 600;
    int BruteEvery = 4;
    bool References = true;
    bool Panel = false;
    int QualityPoses = 12;
    std::string QualityPng;
    double SoakMinutes = 0;
    int SoakTurnFrames = 3600; // frames flown over one preset before the next
    std::string Out = "terrain-bench.json";
    std::string Csv;
    app::TTerrainFileOptions Terrain; // a height map of the user's, as terrain-fly takes it
};

// When the program started, and how long until its first picture was done.
const Clock::time_point gProgramStart = Clock::now();
double gFirstPictureSeconds = -1;

[[noreturn]] void Usage(const char* message)
{
    if (message)
        std::fprintf(stderr, "terrain-bench: %s\n", message);
    std::fprintf(stderr,
                 "usage: terrain-bench [--preset N] [--frames N] [--brute-every K] [--no-references]\n"
                 "                     [--panel] [--quality-poses N] [--quality-png PREFIX]\n"
                 "                     [--out FILE] [--csv FILE]\n"
                 "       terrain-bench --soak MINUTES [--soak-turn-frames N] [--out FILE]\n"
                 "       either with --heightmap FILE [own-terrain options of terrain-fly]\n");
    std::exit(message ? 2 : 0);
}

TOptions ParseOptions(int argc, char** argv)
{
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--preset") {
            if (!app::ParseInteger(value(), 1, 3, o.Preset))
                Usage("--preset takes 1, 2 or 3");
        } else if (a == "--frames") {
            if (!app::ParseInteger(value(), 1, std::numeric_limits<int>::max(), o.Frames))
                Usage("--frames takes a positive count");
        } else if (a == "--brute-every") {
            if (!app::ParseInteger(value(), 1, std::numeric_limits<int>::max(), o.BruteEvery))
                Usage("--brute-every takes a positive count");
        } else if (a == "--no-references") {
            o.References = false;
        } else if (a == "--panel") {
            o.Panel = true;
        } else if (a == "--quality-poses") {
            if (!app::ParseInteger(value(), 0, std::numeric_limits<int>::max(), o.QualityPoses))
                Usage("--quality-poses takes a count, 0 or more");
        } else if (a == "--quality-png") {
            o.QualityPng = value();
        } else if (a == "--soak") {
            if (float minutes = 0; app::ParsePositiveFloat(value(), minutes))
                o.SoakMinutes = minutes;
            else
                Usage("--soak takes a positive number of minutes");
        } else if (a == "--soak-turn-frames") {
            if (!app::ParseInteger(value(), 10, std::numeric_limits<int>::max(), o.SoakTurnFrames))
                Usage("--soak-turn-frames takes a count of at least 10");
        } else if (a == "--out") {
            o.Out = value();
        } else if (a == "--csv") {
            o.Csv = value();
        } else if (bool takesValue = false; app::IsTerrainOption(a, takesValue)) {
            std::string error;
            if (!app::ApplyTerrainOption(a, takesValue ? value() : nullptr, o.Terrain, error))
                Usage(error.c_str());
        } else if (a == "--help" || a == "-h") {
            Usage(nullptr);
        } else {
            Usage(("unknown option " + a).c_str());
        }
    }
    if (const std::string error = app::CheckTerrainOptions(o.Terrain); !error.empty())
        Usage(error.c_str());
    return o;
}

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time of the calling thread, seconds.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Resident set size of this process, bytes.
long long ResidentBytes()
{
    long long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Largest resident set size of this process so far (VmHWM), bytes.
long long PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

// The machine's load averages, as /proc/loadavg gives them.
std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void WriteOutput(const std::string& path, const std::string& text, const char* what)
{
    if (path == "-") {
        std::fputs(text.c_str(), stdout);
        return;
    }
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file)
        throw platform::Exception("Cannot write " + path);
    std::printf("%s written to %s\n", what, path.c_str());
}

tools::TPresetResult RunPreset(tools::THeadlessForm& form, tools::TBenchRunner& runner, int preset,
                               const TOptions& options)
{
    tools::TPresetResult r;
    r.Preset = preset;
    const Clock::time_point loadStart = Clock::now();
    runner.StartPreset(preset);
    r.LoadPresetSeconds = Seconds(loadStart);

    const std::vector<tools::TFlightSegment> script = tools::FlightScript(options.Frames);
    const int frames = tools::ScriptFrames(script);
    r.FlyThrough.reserve(std::size_t(frames));
    r.RasterFloor.reserve(std::size_t(frames));
    r.BruteForce.reserve(std::size_t(frames));
    r.Flown.reserve(std::size_t(frames));
    std::vector<tools::TCameraPose> poses, measuredPoses;
    poses.reserve(std::size_t(frames));
    measuredPoses.reserve(std::size_t(frames));
    bool first = true;
    for (std::size_t index = 0; index < script.size(); ++index) {
        const tools::TFlightSegment& segment = script[index];
        const int segmentIndex = static_cast<int>(index);
        poses.clear();
        for (int i = 0; i < segment.Frames; ++i) {
            tools::TFrameSample s = runner.FlyFrame(segment, &poses);
            s.Segment = segmentIndex;
            if (first)
                r.FirstFrame = s;
            if (gFirstPictureSeconds < 0)
                gFirstPictureSeconds = std::chrono::duration<double>(Clock::now() - gProgramStart).count();
            first = false;
            tools::TraceOurCallSites(std::getenv("TF_BENCH_TRACE") != nullptr);
            r.Flown.push_back(s);
            if (segment.Measured)
                r.FlyThrough.push_back(s);
        }
        if (segment.Measured)
            measuredPoses.insert(measuredPoses.end(), poses.begin(), poses.end());
        if (!segment.Measured || !options.References)
            continue;
        // The references, interleaved segment by segment, on the same poses.
        const tools::TCameraPose end = runner.CurrentPose();
        for (const tools::TCameraPose& pose : poses) {
            r.RasterFloor.push_back(runner.ReferenceFrame(tools::TDrawMode::RasterFloor, pose));
            r.RasterFloor.back().Segment = segmentIndex;
        }
        for (std::size_t i = 0; i < poses.size(); i += std::size_t(options.BruteEvery)) {
            r.BruteForce.push_back(runner.ReferenceFrame(tools::TDrawMode::BruteForce, poses[i]));
            r.BruteForce.back().Segment = segmentIndex;
        }
        runner.SetPose(end);
    }
    tools::TraceOurCallSites(false);
    // Poses for the quality measure, which runs after every preset was
    // flown (it changes the precision, which empties the tile cache).
    if (options.QualityPoses > 0 && !measuredPoses.empty()) {
        const std::size_t n = std::min(std::size_t(options.QualityPoses), measuredPoses.size());
        for (std::size_t i = 0; i < n; ++i)
            r.QualityPoses.push_back(measuredPoses[(2 * i + 1) * measuredPoses.size() / (2 * n)]);
    }
    return r;
}

// The picture against brute force at the poses RunPreset picked.
void MeasurePresetQuality(tools::THeadlessForm& form, tools::TBenchRunner& runner, tools::TPresetResult& r,
                          const TOptions& options)
{
    if (r.QualityPoses.empty())
        return;
    runner.StartPreset(r.Preset);
    const std::string png =
        options.QualityPng.empty() ? std::string() : options.QualityPng + "-preset" + std::to_string(r.Preset) + ".png";
    r.Quality = tools::MeasureQuality(form, runner, r.QualityPoses, {25, 50, 100, 200, 400}, png);
    r.HasQuality = true;
    if (!png.empty())
        std::fprintf(stderr, "difference picture written to %s\n", png.c_str());
}

int RunBenchmark(tools::THeadlessForm& form, const TOptions& options)
{
    const Clock::time_point start = Clock::now();
    tools::TBenchRunner runner(form);
    tools::TRunInfo info;
    info.Renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    info.Cores = static_cast<int>(std::thread::hardware_concurrency());
    info.ViewWidth = form.Form().viewer->Width;
    info.ViewHeight = form.Form().viewer->Height;
    info.DeltaTime = tools::cScriptDeltaTime;
    info.FramesPerPreset = tools::ScriptFrames(tools::FlightScript(options.Frames));
    info.AllocationsCounted = tools::AllocationCountingAvailable();
    // Shown once the runner's record is attached, so the panel reads that one.
    if (options.Panel) {
        form.Form().SetPanelVisible(true);
        info.PanelShown = form.Form().PanelVisible();
    }

    std::vector<tools::TPresetResult> results;
    for (int preset = 1; preset <= 3; ++preset) {
        if (options.Preset && preset != options.Preset)
            continue;
        std::fprintf(stderr, "preset %d ...\n", preset);
        results.push_back(RunPreset(form, runner, preset, options));
    }
    // Each preset once more, after all were flown: its first frame again.
    if (results.size() > 1) {
        const std::vector<tools::TFlightSegment> script = tools::FlightScript(options.Frames);
        for (tools::TPresetResult& r : results) {
            runner.StartPreset(r.Preset);
            r.RevisitFirstFrame = runner.FlyFrame(script.front());
            r.HasRevisit = true;
        }
    }
    for (tools::TPresetResult& r : results)
        MeasurePresetQuality(form, runner, r, options);
    info.WallSeconds = Seconds(start);
    if (std::getenv("TF_BENCH_TRACE"))
        tools::PrintOurCallSites(stderr);
    info.LoadAverage = LoadAverage();
    tools::PrintTable(stdout, info, results);
    std::printf("start to first picture: %.0f ms; resident memory at the end %.1f MiB, peak %.1f MiB\n",
                gFirstPictureSeconds * 1000.0, ResidentBytes() / 1048576.0, PeakResidentBytes() / 1048576.0);
    std::printf("\n");
    WriteOutput(options.Out, tools::Json(info, results), "JSON");
    if (!options.Csv.empty()) {
        std::vector<std::string> names;
        for (const tools::TFlightSegment& segment : tools::FlightScript(options.Frames))
            names.push_back(segment.Name);
        WriteOutput(options.Csv, tools::Csv(results, names), "Frames");
    }
    return form.ErrorCount() == 0 ? 0 : 1;
}

// One memory sample of the soak, taken right after the first frame of a
// preset's minute (flown from the origin).
struct TSoakSample {
    int Minute = 0;
    int Preset = 0;
    long long Resident = 0;        // bytes
    tools::THeapInUse Heap;        // the whole process
    long long AllocatorHeld = 0;   // bytes the C allocator holds from the system (arenas + mapped blocks)
    long long AllocatorFree = 0;   //   of which free, kept for reuse
};

TSoakSample SoakSample(int minute, int preset)
{
    const struct mallinfo2 info = mallinfo2();
    return {minute, preset, ResidentBytes(), tools::HeapInUse(), static_cast<long long>(info.arena + info.hblkhd),
            static_cast<long long>(info.fordblks)};
}

// One minute of flight: 3600 frames of 1/60 s.
constexpr int cFramesPerMinute = 3600;
// (A soak on a slow machine may fly shorter turns: --soak-turn-frames.)

int RunSoak(tools::THeadlessForm& form, const TOptions& options)
{
    tools::TBenchRunner runner(form);
    const std::vector<tools::TFlightSegment> script = tools::FlightScript(options.Frames);
    const double totalSeconds = options.SoakMinutes * 60.0;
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
        const tools::TFrameSample s = runner.FlyFrame(script[segment]);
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
        if (frameInMinute == options.SoakTurnFrames) {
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
    const tools::THeapInUse heapEnd = tools::HeapInUse();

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
    const bool counted = tools::AllocationCountingAvailable();

    // Trend after warm-up: least-squares slope over every sample, in MiB
    // per hour of flight, and the range the samples span.
    double residentSlope = 0, heapSlope = 0, residentLow = 0, residentHigh = 0;
    {
        double n = 0, sx = 0, sy = 0, sh = 0, sxx = 0, sxy = 0, sxh = 0;
        for (const TSoakSample& sample : samples) {
            if (sample.Minute < cWarmUpMinutes)
                continue;
            // Minutes of flight at the sample.
            const double x = sample.Minute * double(options.SoakTurnFrames) / cFramesPerMinute,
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
                options.SoakMinutes, minute + 1, options.SoakTurnFrames, frames, minute);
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
    json << "{\n  \"tool\": \"terrain-bench\",\n  \"soak\": {\"wallMinutes\": " << options.SoakMinutes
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

} // namespace

int main(int argc, char** argv)
{
    const TOptions options = ParseOptions(argc, argv);
    std::optional<app::TOwnTerrain> ownTerrain;
    if (!options.Terrain.HeightMap.empty()) {
        const Clock::time_point loadStart = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        try {
            ownTerrain = app::LoadOwnTerrain(options.Terrain);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terrain-bench: %s\n", e.what());
            return 1;
        }
        const heightdata::THeightFile& file = ownTerrain->Source->File();
        std::printf("own map %s: %d x %d samples, opened and textured in %.0f ms (%.0f ms of CPU)\n",
                    options.Terrain.HeightMap.c_str(), file.Width(), file.Height(), Seconds(loadStart) * 1000.0,
                    (ThreadCpuSeconds() - cpuStart) * 1000.0);
    }
    try {
        tools::THeadlessForm form;
        if (ownTerrain)
            form.Form().UseOwnTerrain(std::move(*ownTerrain));
        // Only the frame loop's own thread is counted (not the height
        // source's worker nor the GL driver's rasteriser threads).
        tools::CountAllocationsOnThisThread();
        return options.SoakMinutes > 0 ? RunSoak(form, options) : RunBenchmark(form, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-bench: %s\n", e.what());
        return 1;
    }
}
