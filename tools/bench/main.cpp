// terrain-bench: flies the scripted path over the built-in presets in the
// program's own main form, headless, and reports frame times, the terrain
// pass's CPU split, triangles, tile traffic (and, for a map read on the
// height source's worker, the frame's waits for tiles still being read) and
// heap allocations per frame,
// with two references drawn from the same camera poses (raster floor and
// brute force), as a table on stdout and a JSON object in a file.
//
//   terrain-bench [--preset N] [--frames N] [--brute-every K] [--no-references]
//                 [--panel] [--quality-poses N] [--quality-png PREFIX] [--out FILE] [--csv FILE]
//                 [--pixel-error PX] [--pixel-error-curve]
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
//             picture is compared with the brute-force frame, and the drawn
//             surface's error in pixels measured, for the renderer's
//             CLODPrecision and 25, 50, 100, 200, 400
//             (default 12; 0: no quality measure)
// --quality-png    writes PREFIX-presetN.png: the pose that differs most
//             at the renderer's own precision, its frame, the brute-force
//             frame and the differing pixels
// --pixel-error  the whole run refined for at most PX pixels of screen-space
//             error instead of by each preset's CLODPrecision (as terrain-fly's
//             option of that name)
// --pixel-error-curve  after the flights, per preset: every BruteEvery-th
//             measured pose drawn with CLODPrecision and at 1, 2 and 4
//             pixels (triangles, frame, issue, pass and refine medians) and
//             the picture error in pixels measured at the quality poses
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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/OwnTerrain.h"
#include "platform/Allocator.h"
#include "platform/Exception.h"
#include "tools/bench/AllocationCounter.h"
#include "tools/bench/BenchRunner.h"
#include "tools/bench/FlightScript.h"
#include "tools/bench/HeadlessForm.h"
#include "tools/bench/QualityMeasure.h"
#include "tools/bench/ProcessMetrics.h"
#include "tools/bench/Report.h"
#include "tools/bench/Soak.h"

namespace {

using tools::Clock;
using tools::LoadAverage;
using tools::PeakResidentBytes;
using tools::ResidentBytes;
using tools::Seconds;
using tools::ThreadCpuSeconds;
using tools::WriteOutput;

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
    float PixelError = 0;     // --pixel-error PX: the flight refined by pixels; 0: by CLODPrecision
    bool PixelErrorCurve = false; // --pixel-error-curve
    bool RefineThread = false;    // --refine-thread: refinement beside the drawing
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
                 "                     [--out FILE] [--csv FILE] [--pixel-error PX] [--pixel-error-curve]\n"
                 "                     [--refine-thread]\n"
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
        } else if (a == "--pixel-error") {
            std::string error;
            if (!app::ParsePixelError(value(), o.PixelError, error))
                Usage(error.c_str());
        } else if (a == "--pixel-error-curve") {
            o.PixelErrorCurve = true;
        } else if (a == "--refine-thread") {
            o.RefineThread = true;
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
    if (options.PixelErrorCurve)
        for (std::size_t i = 0; i < measuredPoses.size(); i += std::size_t(options.BruteEvery))
            r.CurvePoses.push_back(measuredPoses[i]);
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
    for (tools::TPresetResult& r : results) {
        if (!options.PixelErrorCurve || r.CurvePoses.empty())
            continue;
        std::fprintf(stderr, "preset %d: pixel-error curve ...\n", r.Preset);
        runner.StartPreset(r.Preset);
        r.PixelErrorCurve = tools::MeasurePixelErrorCurve(form, runner, r.CurvePoses, r.QualityPoses,
                                                           tools::cPixelErrorCurve);
        r.HasPixelErrorCurve = true;
    }
    info.WallSeconds = Seconds(start);
    if (std::getenv("TF_BENCH_TRACE"))
        tools::PrintOurCallSites(stderr);
    info.LoadAverage = LoadAverage();
    tools::PrintTable(stdout, info, results);
    for (const tools::TPresetResult& r : results)
        if (r.HasPixelErrorCurve) {
            const std::string label = "preset " + std::to_string(r.Preset);
            tools::PrintPixelErrorCurve(stdout, label.c_str(), r.PixelErrorCurve);
        }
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

} // namespace

int main(int argc, char** argv)
{
    platform::KeepLargeBlocksApart();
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
        form.Form().terrainRenderer->PixelError = options.PixelError;
        form.Form().terrainRenderer->RefineOnWorker = options.RefineThread;
        // Only the frame loop's own thread is counted (not the height
        // source's worker nor the GL driver's rasteriser threads).
        tools::CountAllocationsOnThisThread();
        if (options.SoakMinutes > 0)
            return tools::RunSoak(form, {options.SoakMinutes, options.SoakTurnFrames, options.Frames, options.Out});
        return RunBenchmark(form, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-bench: %s\n", e.what());
        return 1;
    }
}
