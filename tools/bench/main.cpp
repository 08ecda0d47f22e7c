// terrain-bench: flies the scripted path over the built-in presets in the
// program's own main form, headless, and reports frame times, the terrain
// pass's CPU split, triangles, tile traffic (and, for a map read on the
// height source's worker, the frame's waits for tiles still being read) and
// heap allocations per frame,
// with two references drawn from the same camera poses (raster floor and
// brute force), as a table on stdout and a JSON object in a file.
//
// Its options are the rows of BenchOptionTable (terrain-bench --help).
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/OwnTerrain.h"
#include "app/Options.h"
#include "app/TrackFiles.h"
#include "heightdata/RemotePath.h"
#include "platform/Allocator.h"
#include "platform/Exception.h"
#include "terrain/RefineWorker.h"
#include "tools/bench/AllocationCounter.h"
#include "tools/bench/BenchRunner.h"
#include "tools/bench/FilmCost.h"
#include "tools/bench/FlightScript.h"
#include "tools/bench/HeadlessForm.h"
#include "tools/bench/NetworkCounts.h"
#include "tools/bench/QualityMeasure.h"
#include "tools/bench/ProcessMetrics.h"
#include "tools/bench/Report.h"
#include "tools/bench/RecolourCost.h"
#include "tools/bench/Soak.h"

namespace {

using tools::Clock;
using tools::LoadAverage;
using tools::PeakResidentBytes;
using tools::ResidentBytes;
using tools::Seconds;
using tools::ThreadCpuSeconds;
using tools::WriteOutput;

// What the command line asks for. The setters in BenchOptionTable write straight into one object
// of this type, so a member keeps its initial value here when its option is not given. The help
// texts repeat several of these defaults by hand (600 frames, every 4th frame, 12 poses, 3600 turn
// frames), so a change here needs the same change there.
struct TOptions {
    int Preset = 0; // 0: all
    // Serves both modes: the length of the script flown per preset in the benchmark, and in the
    // soak the length of the script that repeats within a turn.
    int Frames = 600;
    // Also the spacing of the poses kept for the pixel-error curve, so a larger value makes that
    // measure shorter too.
    int BruteEvery = 4;
    bool References = true;
    bool Panel = false;
    int QualityPoses = 12;
    std::string QualityPng;
    double SoakMinutes = 0;
    int SoakTurnFrames = 3600; // frames flown over one preset before the next
    // Written by the benchmark or by the soak, whichever ran.
    std::string Out = "terrain-bench.json";
    std::string Csv;
    app::TTerrainFileOptions Terrain; // a height map of the user's, as terrain-fly takes it
    float PixelError = 0;     // --pixel-error PX: the flight refined by pixels; 0: by CLODPrecision
    bool PixelErrorCurve = false; // --pixel-error-curve
    bool RecolourCost = false;    // --recolour-cost
    bool Film = false;            // --film
    bool RefineThread = false;    // --refine-thread: refinement beside the drawing
    app::TProgramOptions Form;    // --windowed=WxH, --fill: the form's window and view
    std::vector<std::string> Tracks; // --track FILE, repeatable: drawn over the own map
};

// Some ground or imagery is read from a server (a tile service included).
bool ReadsFromServers(const TOptions& o)
{
    // Starts as a copy of the further height maps, then takes in the main map and the imagery, so
    // that one loop tests them all. One remote name is enough: the network counters are then read
    // for the whole run, even if the other files are local.
    std::vector<std::string> names = o.Terrain.MoreHeightMaps;
    names.push_back(o.Terrain.HeightMap);
    names.insert(names.end(), o.Terrain.Imagery.begin(), o.Terrain.Imagery.end());
    for (const std::string& name : names)
        if (heightdata::IsRemoteName(name) || name.find("://") != std::string::npos)
            return true;
    return false;
}

// Frames drawn at most after a flight over ground from servers until what
// it asked for has arrived.
constexpr int cSettleFrames = 100;

// When the program started, and how long until its first picture was done.
const Clock::time_point gProgramStart = Clock::now();
// Negative until a first frame has been drawn. RunPreset sets it once, after the first frame of
// the first preset flown, and later presets leave it alone because it is no longer below zero.
double gFirstPictureSeconds = -1;

// Builds the table that parses the command line and prints the help. The rows and the check hold
// references to `o`, so `o` must outlive the returned table, and parsing fills it as a side
// effect.
app::TOptionTable BenchOptionTable(TOptions& o)
{
    // Upper bound for counts that have no natural limit, so the accepted range ends where int
    // does.
    constexpr int cMost = std::numeric_limits<int>::max();
    app::TOptionTable t;
    t.Program = "terrain-bench";
    t.Summary = "the terrain fly-through's benchmark";
    t.Description =
        "Flies the scripted path over the built-in presets (or your own map) in the\n"
        "program's own main form, headless, and reports frame times, the terrain\n"
        "pass's CPU split, triangles, tile traffic and heap allocations per frame,\n"
        "with two references drawn from the same camera poses (raster floor and brute\n"
        "force), as a table on standard output and a JSON object in a file.\n";

    app::TOptionGroup flight;
    // Each row binds an option name to the member it sets. A flag row stores true unless told
    // otherwise: --no-references passes false, since References starts out true.
    flight.Rows = {
        app::PresetOption(o.Preset, "only preset N (1, 2 or 3; default: all three, in turn)"),
        app::Integer("frames", "N", "scripted frames per preset (default 600, warm-up\nincluded)", o.Frames, 1, cMost,
                     "frame count", "a whole number above 0"),
        app::Integer("brute-every", "K",
                     "draw the brute-force reference for every K-th\n"
                     "frame only (default 4: it is by far the slowest)",
                     o.BruteEvery, 1, cMost, "count", "a whole number above 0"),
        app::Flag("no-references", "flies the path only (for profiling the fly-through)", o.References, false),
        app::Flag("panel",
                  "shows the live panel over every frame of the\n"
                  "fly-through (its figures from the benchmark's record)",
                  o.Panel),
        app::Integer("quality-poses", "N",
                     "camera poses of the flight (evenly spaced) at which\n"
                     "the picture is compared with the brute-force frame\n"
                     "and the drawn surface's error in pixels measured,\n"
                     "for CLODPrecision and 25, 50, 100, 200, 400\n"
                     "(default 12; 0: no quality measure)",
                     o.QualityPoses, 0, cMost, "pose count", "a whole number, 0 or more"),
        app::Text("quality-png", "PREFIX",
                  "writes PREFIX-presetN.png: the pose that differs\n"
                  "most at the renderer's own precision, its frame,\n"
                  "the brute-force frame and the differing pixels",
                  o.QualityPng, "picture prefix"),
        app::Text("out", "FILE", "the JSON file (default terrain-bench.json; - for\nstandard output)", o.Out,
                  "output file"),
        app::Text("csv", "FILE", "also writes every frame's figures to FILE", o.Csv, "output file"),
        app::TrackOption(o.Tracks),
        app::Flag("recolour-cost",
                  "measures only the colouring of a 4096 x 4096 ground\n"
                  "texture again for a new sun (the live panel's) and\n"
                  "its pixels, and prints the medians",
                  o.RecolourCost),
        app::Flag("film",
                  "measures only films of 1920 x 1080 at 30 fps: the\n"
                  "MP4 encoder alone on synthetic frames, a tour to an\n"
                  "MP4 and to PNG pictures, PNG compression on one\n"
                  "core, and prints their rates and ratios",
                  o.Film),
    };

    app::TOptionGroup rendering;
    rendering.Title = "Rendering";
    // The shared rendering rows come first and the benchmark's own are appended, so the help lists
    // them in that order.
    rendering.Rows = app::RenderingRows(o.PixelError, o.RefineThread);
    rendering.Rows.push_back({"windowed", app::TArgument::Optional, "WIDTHxHEIGHT",
                              "the form's window of that size (default: its design\n"
                              "size, 760 x 498; with the option alone 1024x768),\n"
                              "the 740 x 480 view centred in it",
                              [&o](const char* v) {
                                  // The size is optional, so `v` is null for a bare --windowed.
                                  // Windowed is then set and the width and height keep their
                                  // initial values; only a given text is parsed. An empty string
                                  // returned means the value was accepted, any other is the error
                                  // message.
                                  o.Form.Windowed = true;
                                  if (v != nullptr && !app::ParseSize(v, app::cMinWindowSide, app::cMaxWindowSide,
                                                                      o.Form.WindowWidth, o.Form.WindowHeight))
                                      return app::BadValue("window size", v, "WIDTHxHEIGHT, each 200 to 16384");
                                  return std::string();
                              }});
    rendering.Rows.push_back(app::Flag("fill", "the view fills the whole window (as terrain-fly's\noption)",
                                       o.Form.Fill));
    rendering.Rows.push_back(app::Flag("pixel-error-curve",
                                       "after the flights, per preset: every K-th measured\n"
                                       "pose drawn with CLODPrecision and at 1, 2 and 4\n"
                                       "pixels (triangles, frame, issue, pass and refine\n"
                                       "medians) and the picture error at the quality poses",
                                       o.PixelErrorCurve));

    app::TOptionGroup soak;
    soak.Title = "Soak";
    soak.Rows = {
        {"soak", app::TArgument::Required, "MINUTES",
         "flies for MINUTES of wall time, loading the next\n"
         "preset after every minute of flight, and reports\n"
         "resident memory and the heap in use at the first\n"
         "frame of every minute, their growth after a warm-up\n"
         "of one minute per preset, and the largest frame time",
         [&o](const char* v) {
             // Parsed as a float and widened to the double SoakMinutes. Zero stays reserved for
             // "no soak": main runs the soak only when the value is above 0, and the parser turns
             // away anything else before it is stored.
             float minutes = 0;
             if (!app::ParsePositiveFloat(v, minutes))
                 return app::BadValue("soak time", v, "minutes above 0");
             o.SoakMinutes = minutes;
             return std::string();
         }},
        app::Integer("soak-turn-frames", "N",
                     "frames per preset turn of the soak (default 3600,\n"
                     "a minute of flight; a slow machine may take shorter\n"
                     "turns)",
                     o.SoakTurnFrames, 10, cMost, "turn length", "frames, at least 10"),
    };
    // Ties --soak-turn-frames to --soak. It addresses the last row, so a row added after that one
    // would receive the requirement instead; put new rows before it or move this line.
    soak.Rows.back().Needs = "soak";

    // The groups are moved out of the locals, which must not be used below this point. Their order
    // here is their order in the table.
    t.Groups = {std::move(flight), std::move(rendering), std::move(soak), app::TerrainGroup(o.Terrain)};
    // Captures `o` by reference, so the check sees the values present when it is called and not
    // the defaults present while the table is built.
    t.Check = [&o] { return app::CheckTerrainOptions(o.Terrain); };
    return t;
}

// The options that change what the flight draws or how: what the targets
// were measured with.
std::string Configuration(const TOptions& o)
{
    // Collects the options as they would be typed, separated by single spaces. For a map at 2
    // pixels with the refine thread, this gives "--heightmap NAME --pixel-error 2
    // --refine-thread". File names pass through RedactedName first, because the text ends up in
    // the report.
    std::string c;
    auto add = [&](const std::string& option) { c += (c.empty() ? "" : " ") + option; };
    if (!o.Terrain.HeightMap.empty())
        add("--heightmap " + heightdata::RedactedName(o.Terrain.HeightMap));
    for (const std::string& imagery : o.Terrain.Imagery)
        add("--imagery " + heightdata::RedactedName(imagery));
    if (o.PixelError > 0) {
        // Room enough: the prefix takes 14 characters, %g of a positive float at most 11, and the
        // terminating zero one more, 26 in all. %g also drops trailing zeros, so 2.0 is written as
        // 2.
        char text[32];
        std::snprintf(text, sizeof text, "--pixel-error %g", double(o.PixelError));
        add(text);
    }
    if (o.RefineThread)
        add("--refine-thread");
    if (o.Form.Windowed)
        add("--windowed=" + std::to_string(o.Form.WindowWidth) + "x" + std::to_string(o.Form.WindowHeight));
    if (o.Form.Fill)
        add("--fill");
    if (o.Panel)
        add("--panel");
    // An empty text means that nothing above applied, so the defaults are spelled out instead of
    // leaving the field blank.
    return c.empty() ? "built-in presets, CLODPrecision, refined on the frame thread, view centred" : c;
}

// Loads one preset and flies the script over it, segment by segment, drawing the references for
// each measured segment before the next is flown. It returns the samples together with the poses
// that the quality and curve measures use later; those measures are not run here.
tools::TPresetResult RunPreset(tools::THeadlessForm& form, tools::TBenchRunner& runner, int preset,
                               const TOptions& options)
{
    tools::TPresetResult r;
    r.Preset = preset;
    r.Remote = ReadsFromServers(options);
    // The baseline is read before StartPreset, so what loading the preset fetches is counted in
    // Fetched.
    tools::TNetworkCounts counted = r.Remote ? tools::NetworkCounts() : tools::TNetworkCounts{};
    // What was fetched since the last reading, added to `sum`.
    auto countFetched = [&](tools::TNetworkCounts& sum) {
        if (!r.Remote)
            return;
        const tools::TNetworkCounts now = tools::NetworkCounts();
        // The counters run on for the whole process, so each reading adds only the difference and
        // becomes the next baseline. With readings of 100, 160 and 175, the flight gets 60 and the
        // references 15. Each span must therefore end with its own call, or its bytes fall to the
        // next sum.
        sum += now - counted;
        counted = now;
    };
    const Clock::time_point loadStart = Clock::now();
    runner.StartPreset(preset);
    r.LoadPresetSeconds = Seconds(loadStart);

    const std::vector<tools::TFlightSegment> script = tools::FlightScript(options.Frames);
    const int frames = tools::ScriptFrames(script);
    // Room for the whole script, warm-up included, is reserved in each list, so adding a sample
    // does not reallocate in the middle of the flight.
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
        // Holds the poses of the current segment only, since the references below redraw just that
        // segment. clear() keeps the reserved capacity.
        poses.clear();
        for (int i = 0; i < segment.Frames; ++i) {
            // The very first frame after the load goes through FlyFrame even if its segment is
            // measured; from then on, measured segments use FlyMeasuredFrame and the warm-up
            // FlyFrame.
            tools::TFrameSample s = segment.Measured && !first ? runner.FlyMeasuredFrame(segment, &poses)
                                                               : runner.FlyFrame(segment, &poses);
            s.Segment = segmentIndex;
            if (first)
                r.FirstFrame = s;
            if (gFirstPictureSeconds < 0)
                gFirstPictureSeconds = std::chrono::duration<double>(Clock::now() - gProgramStart).count();
            first = false;
            // Called after the frame, so the first frame following the load is not traced. Once
            // on, tracing lasts through the reference frames too, until it is switched off after
            // the last segment.
            tools::TraceOurCallSites(std::getenv("TF_BENCH_TRACE") != nullptr);
            r.Flown.push_back(s);
            if (segment.Measured)
                r.FlyThrough.push_back(s);
        }
        // Closes the flight's span before any reference is drawn; the call after the references
        // closes theirs.
        countFetched(r.Fetched);
        if (segment.Measured)
            measuredPoses.insert(measuredPoses.end(), poses.begin(), poses.end());
        if (!segment.Measured || !options.References)
            continue;
        // The references, interleaved segment by segment, on the same poses.
        const tools::TCameraPose end = runner.CurrentPose();
        // Drawing a reference moves the camera to the given pose, which is why the flight's own
        // pose was saved in `end` just above.
        for (const tools::TCameraPose& pose : poses) {
            r.RasterFloor.push_back(runner.ReferenceFrame(tools::TDrawMode::RasterFloor, pose));
            r.RasterFloor.back().Segment = segmentIndex;
        }
        // Takes poses 0, K, 2K and so on, starting anew in each segment. With 10 poses and K = 4
        // these are 0, 4 and 8, so a measured segment with any poses gets at least one brute-force
        // frame.
        for (std::size_t i = 0; i < poses.size(); i += std::size_t(options.BruteEvery)) {
            r.BruteForce.push_back(runner.ReferenceFrame(tools::TDrawMode::BruteForce, poses[i]));
            r.BruteForce.back().Segment = segmentIndex;
        }
        // Puts the camera back where the flight left it. Without this, the next segment would
        // continue from the last reference pose and the path would depend on whether references
        // were drawn.
        runner.SetPose(end);
        countFetched(r.ReferencesFetched);
    }
    tools::TraceOurCallSites(false);
    // Over ground from servers, the pages and tiles the flight's last frames
    // asked for and had not yet received are waited for at the last pose
    // (frames drawn, not measured, until nothing more is asked for): their
    // bytes are the flight's, and the disk cache then holds all the flight
    // showed, as a second run finds it.
    if (r.Remote) {
        // The test comes before the drawing, so nothing is drawn if all has already arrived, and
        // the cap ends the wait if a server never answers.
        for (int i = 0; i < cSettleFrames && !form.Form().ImagerySettled(); ++i)
            form.Form().PaintView();
        countFetched(r.Fetched);
    }
    // Poses for the quality measure, which runs after every preset was
    // flown (it changes the precision, which empties the tile cache).
    if (options.PixelErrorCurve)
        for (std::size_t i = 0; i < measuredPoses.size(); i += std::size_t(options.BruteEvery))
            r.CurvePoses.push_back(measuredPoses[i]);
    if (options.QualityPoses > 0 && !measuredPoses.empty()) {
        // Capped at the number of measured poses so that no pose is picked twice. The flight is
        // cut into n equal parts and the middle of each is taken: 3 picks from 10 poses give 10/6,
        // 30/6 and 50/6, which are indices 1, 5 and 8. With n equal to the pose count, each index
        // is picked once.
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
    // HasQuality stays false in this case, which is how a result without a measure is told from a
    // measured one.
    if (r.QualityPoses.empty())
        return;
    runner.StartPreset(r.Preset);
    // One picture per preset, so with the prefix "diff" preset 2 gives diff-preset2.png. An empty
    // name means that no picture was asked for.
    const std::string png =
        options.QualityPng.empty() ? std::string() : options.QualityPng + "-preset" + std::to_string(r.Preset) + ".png";
    // These precisions are also listed in the help text of --quality-poses; keep the two in step.
    r.Quality = tools::MeasureQuality(form, runner, r.QualityPoses, {25, 50, 100, 200, 400}, png);
    r.HasQuality = true;
    if (!png.empty())
        std::fprintf(stderr, "difference picture written to %s\n", png.c_str());
}

// Runs the measures in passes over all presets: the flights first, then the revisits, then
// quality, then the pixel-error curve. The flights come first so that the later passes, which
// reload presets and change how they are refined, cannot disturb their timings. Reports are
// written only after the last pass.
int RunBenchmark(tools::THeadlessForm& form, const TOptions& options, const tools::TNetworkCounts& opening)
{
    const Clock::time_point start = Clock::now();
    tools::TBenchRunner runner(form);
    tools::TRunInfo info;
    // Needs the form's GL context to be current: glGetString returns null without one, and a
    // std::string cannot be made from null.
    info.Renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    info.Cores = static_cast<int>(std::thread::hardware_concurrency());
    info.ViewWidth = form.Form().ViewRect().Width;
    info.ViewHeight = form.Form().ViewRect().Height;
    info.DeltaTime = tools::cScriptDeltaTime;
    // Summed from the script itself, as RunPreset does, so the report gives the frames really
    // flown.
    info.FramesPerPreset = tools::ScriptFrames(tools::FlightScript(options.Frames));
    info.AllocationsCounted = tools::AllocationCountingAvailable();
    info.Configuration = Configuration(options);
    info.Remote = ReadsFromServers(options);
    info.OpeningFetched = opening;
    // Shown once the runner's record is attached, so the panel reads that one.
    if (options.Panel) {
        form.Form().SetPanelVisible(true);
        // Read back from the form, so the report tells what it shows and not merely what was asked
        // for.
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
            // Flies the same opening segment as the first flight did, so this frame can be set
            // beside FirstFrame. With a single preset there is nothing to come back from, and
            // HasRevisit stays false.
            r.RevisitFirstFrame = runner.FlyFrame(script.front());
            r.HasRevisit = true;
        }
    }
    for (tools::TPresetResult& r : results)
        MeasurePresetQuality(form, runner, r, options);
    for (tools::TPresetResult& r : results) {
        // No curve poses exist when the option is off or no segment was measured.
        if (!options.PixelErrorCurve || r.CurvePoses.empty())
            continue;
        std::fprintf(stderr, "preset %d: pixel-error curve ...\n", r.Preset);
        runner.StartPreset(r.Preset);
        r.PixelErrorCurve = tools::MeasurePixelErrorCurve(form, runner, r.CurvePoses, r.QualityPoses,
                                                           tools::cPixelErrorCurve);
        r.HasPixelErrorCurve = true;
    }
    // Covers the flights and all measures after them, but not the writing of the reports below.
    info.WallSeconds = Seconds(start);
    if (std::getenv("TF_BENCH_TRACE"))
        tools::PrintOurCallSites(stderr);
    info.LoadAverage = LoadAverage();
    info.FirstPictureSeconds = gFirstPictureSeconds;
    tools::PrintTable(stdout, info, results);
    for (const tools::TPresetResult& r : results)
        if (r.HasPixelErrorCurve) {
            const std::string label = "preset " + std::to_string(r.Preset);
            tools::PrintPixelErrorCurve(stdout, label.c_str(), r.PixelErrorCurve);
        }
    std::printf("start to first picture: %.0f ms; resident memory at the end %.1f MiB, peak %.1f MiB\n",
                gFirstPictureSeconds * 1000.0, ResidentBytes() / 1048576.0, PeakResidentBytes() / 1048576.0);
    // Printed only when the form states a budget for imagery textures.
    if (const app::TForm1::TImageryMemory m = form.Form().ImageryMemory(); m.Budget > 0)
        std::printf("imagery texture memory: %.1f MiB at the end, peak %.1f MiB, budget %.1f MiB\n",
                    m.Resident / 1048576.0, m.Peak / 1048576.0, m.Budget / 1048576.0);
    std::printf("\n");
    WriteOutput(options.Out, tools::Json(info, results), "JSON");
    if (!options.Csv.empty()) {
        // The samples carry a segment index, not a name. The script is built again from the same
        // frame count, so position i in this list is the segment that RunPreset numbered i.
        std::vector<std::string> names;
        for (const tools::TFlightSegment& segment : tools::FlightScript(options.Frames))
            names.push_back(segment.Name);
        WriteOutput(options.Csv, tools::Csv(results, names), "Frames");
    }
    // GL or form errors counted during the run make the exit status 1, though the reports have
    // been written by then.
    return form.ErrorCount() == 0 ? 0 : 1;
}

} // namespace

// Parses the options, then runs exactly one job: the recolour measure, the film measure, the soak
// or the benchmark. The first two return before any terrain is loaded or form made. The others
// share the set-up, which must keep its order: count network traffic, load the map, load the
// tracks, make the form, start counting allocations.
int main(int argc, char** argv)
{
    platform::KeepLargeBlocksApart();
    TOptions options;
    const app::TParsedCommandLine commandLine = app::ParseOptions(BenchOptionTable(options), argc, argv);
    std::fputs(commandLine.Out.c_str(), stdout);
    std::fputs(commandLine.Err.c_str(), stderr);
    // Tests whether a status is present, not its value, so a status of 0 also ends the program
    // here, after the texts above were printed.
    if (commandLine.ExitStatus)
        return *commandLine.ExitStatus;
    if (options.RecolourCost) {
        tools::MeasureRecolourCost(stdout, 5);
        return 0;
    }
    if (options.Film) {
        try {
            tools::MeasureFilmCost(stdout, {});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terrain-bench: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    // Has to come before the map is opened, or the fetches made while opening it would be left out
    // of the opening counts.
    if (ReadsFromServers(options))
        tools::CountGdalNetworkTraffic();
    // As terrain-fly loads it: a texture made from the heights is coloured
    // while the form is made.
    std::optional<app::TOwnTerrain> ownTerrain;
    // A second owner of the texture job. The terrain is moved into the form's settings below, and
    // this pointer is still needed afterwards to print how long the colouring took.
    std::shared_ptr<app::TPendingTexture> pendingTexture;
    if (!options.Terrain.HeightMap.empty()) {
        const Clock::time_point loadStart = Clock::now();
        // CPU time is taken beside wall time, so the printed line shows how much of the opening
        // was spent waiting or done on other threads.
        const double cpuStart = ThreadCpuSeconds();
        try {
            ownTerrain = app::LoadOwnTerrain(options.Terrain, app::TTextureTiming::BesideTheWindow);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terrain-bench: %s\n", e.what());
            return 1;
        }
        pendingTexture = ownTerrain->PendingTexture;
        const heightdata::THeightFile& file = ownTerrain->Source->File();
        std::printf("own map %s: %d x %d samples, opened%s in %.0f ms (%.0f ms of CPU)\n",
                    options.Terrain.HeightMap.c_str(), file.Width(), file.Height(),
                    pendingTexture ? "" : " and textured", Seconds(loadStart) * 1000.0,
                    (ThreadCpuSeconds() - cpuStart) * 1000.0);
    }
    std::vector<heightdata::TTrackFile> tracks;
    try {
        // Must follow the loading of the map and precede the move into the settings, because it
        // reads the map's placement. With the built-in presets a null placement is passed.
        tracks = app::LoadTrackFiles(options.Tracks, ownTerrain ? &ownTerrain->Placement : nullptr, "terrain-bench");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-bench: %s\n", e.what());
        return 1;
    }
    try {
        app::TFormSettings settings;
        settings.Windowed = options.Form.Windowed;
        settings.WindowWidth = options.Form.WindowWidth;
        settings.WindowHeight = options.Form.WindowHeight;
        settings.Fill = options.Form.Fill;
        // Do not test or read `ownTerrain` after this: a moved-from std::optional still reports
        // that it holds a value.
        settings.OwnMap = std::move(ownTerrain);
        settings.Tracks = std::move(tracks);
        settings.PixelError = options.PixelError;
        settings.RefineThread = options.RefineThread;
        const Clock::time_point formStart = Clock::now();
        tools::THeadlessForm form(std::move(settings));
        if (pendingTexture)
            std::printf("own map's texture coloured in %.0f ms while the form was made (%.0f ms)\n",
                        pendingTexture->Seconds() * 1000.0, Seconds(formStart) * 1000.0);
        // Only the frame loop's own thread is counted, and the refine
        // worker, which does part of the frame's work (not the height
        // source's worker nor the GL driver's rasteriser threads).
        tools::CountAllocationsOnThisThread();
        terrain::TRefineWorker::OnThreadStart = tools::CountAllocationsOnThisThread;
        // The soak replaces the benchmark. Its options are filled by position as minutes, turn
        // frames, script frames and output file; the middle two are both int, so swapping them in
        // TSoakOptions would still compile.
        if (options.SoakMinutes > 0)
            return tools::RunSoak(form, {options.SoakMinutes, options.SoakTurnFrames, options.Frames, options.Out});
        // Counted once the form is made: its first picture of the map is begun by then.
        const tools::TNetworkCounts opening = ReadsFromServers(options) ? tools::NetworkCounts() : tools::TNetworkCounts{};
        return RunBenchmark(form, options, opening);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-bench: %s\n", e.what());
        return 1;
    }
}
