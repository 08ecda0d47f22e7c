// terrain-film: a recorded or keyframed path rendered offscreen, frame by
// frame at a fixed rate and size, by the program's own main form (the same
// headless form as terrain-shot's), into an MP4 (H.264) and/or a numbered
// PNG sequence. The view fills the frame; the cockpit is off unless asked
// for. With --follow FILE the path is the chase camera behind a track's
// moving point (app/FollowTrack.h), the point marked on the ground. Frame i
// shows the path's pose at i / FPS seconds, kept a clearance
// above the ground as terrain-fly's replay keeps it (the same pose for the
// same path and time), so the same path and options give the same frames,
// byte for byte.
//
// Its options are the rows of FilmOptionTable (terrain-film --help).
//
// A frame is rendered while the frames before it are compressed (PNG, on
// worker threads) and encoded (MP4, on a thread of its own): a bounded
// pipeline of frames (FramePipeline.h). A progress bar (frames done, frames
// per second, time left) is drawn on the terminal, a line of the same
// figures every few seconds where standard error is not one. Ctrl-C stops after the frame being made and completes the
// MP4, which then plays with the frames done (exit status 130).
#include <signal.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/GeoCamera.h"
#include "app/OwnTerrain.h"
#include "app/Options.h"
#include "app/TrackFiles.h"
#include "navigation/CameraPath.h"
#include "platform/Allocator.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "tools/bench/HeadlessForm.h"
#include "tools/film/FilmWriter.h"
#include "tools/film/FramePipeline.h"

namespace {

struct TOptions {
    std::string Path;
    std::string Out;       // MP4 file; empty: none
    std::string FramesTo;  // PNG folder; empty: none
    bool Overwrite = false; // --overwrite: an existing film or pictures replaced
    int Width = 1920, Height = 1080;
    int Fps = 30;
    std::optional<double> Duration;
    bool Ease = false;
    bool Cockpit = false;
    int Preset = 1;
    std::optional<float> Clearance; // --clearance METRES; unset: the flight's own
    std::vector<std::string> Tracks; // --track FILE, repeatable
    app::TTerrainFileOptions Terrain;
    app::TFollowOptions Follow; // --follow FILE in place of the path file
    int Threads = 0; // --threads N: threads compressing pictures; 0: the cores
};

app::TOptionTable FilmOptionTable(TOptions& o)
{
    app::TOptionTable t;
    t.Program = "terrain-film";
    t.Summary = "a path of the terrain fly-through rendered offscreen into a film";
    t.Operands = "[PATHFILE]";
    t.Description = "Renders a path (a recording made with terrain-fly's F9, or a file of views,\n"
                    "one --camera value a line) offscreen into a film: an MP4 and/or numbered PNG\n"
                    "pictures, frame i showing the path's pose at i / FPS seconds. With --follow,\n"
                    "a track's moving point filmed by a chase camera, at the track's times.\n";
    app::TOptionGroup film;
    film.Rows = {
        app::Text("out", "FILM.mp4", "an MP4 of H.264 video", o.Out, "film file"),
        app::Text("frames-to", "DIR",
                  "numbered PNG pictures frame-000001.png ... in DIR\n"
                  "(at least one of --out and --frames-to)",
                  o.FramesTo, "folder"),
        app::Flag("overwrite",
                  "replace an existing film, or pictures in DIR (an\n"
                  "earlier film's frames past the new last one are\n"
                  "removed; an output is never written through a\n"
                  "symbolic link)",
                  o.Overwrite),
        {"size", app::TArgument::Required, "WIDTHxHEIGHT",
         "frame size in pixels, even, 64x64 to 7680x4320\n"
         "(default 1920x1080); the view fills the frame",
         [&o](const char* v) {
             if (!app::ParseSize(v, 64, 7680, o.Width, o.Height) || o.Height > 4320 || o.Width % 2 || o.Height % 2)
                 return app::BadValue("size", v, "WIDTHxHEIGHT, even, 64x64 to 7680x4320");
             return std::string();
         }},
        app::Integer("fps", "N", "frames per second, 1 to 240 (default 30)", o.Fps, 1, 240, "frame rate", "1 to 240"),
        app::DurationOption(o.Duration,
                            "time to fly a file of views (default 3 s from one\n"
                            "view to the next)"),
        app::EaseOption(o.Ease),
        app::Flag("cockpit", "the cockpit picture over the view (default: off)", o.Cockpit),
        app::PresetOption(o.Preset, "the preset's sky, colours and fog (1, 2 or 3;\ndefault 1)"),
        app::ClearanceOption(o.Clearance,
                             "the height above the ground the camera never\n"
                             "goes below, as terrain-fly takes it (default 1.5\n"
                             "world units)"),
        app::TrackOption(o.Tracks),
        app::Integer("threads", "N",
                     "threads compressing the PNG pictures, 1 to 256\n"
                     "(default: the cores; the pictures are the same)",
                     o.Threads, 1, 256, "thread count", "1 to 256"),
    };
    t.Groups = {std::move(film), app::TerrainGroup(o.Terrain),
                app::FollowGroup(o.Follow, "film the chase behind a track's moving point\n"
                                           "instead of a path file: a GPX, KML, GeoJSON ...\n"
                                           "file's first track or route, laid on a\n"
                                           "georeferenced --heightmap")};
    t.TakeOperands = [&o](const std::vector<std::string>& operands) {
        if (operands.empty())
            return std::string();
        if (operands.size() > 1)
            return "unexpected argument '" + operands[1] + "'";
        o.Path = operands[0];
        return std::string();
    };
    t.Check = [&o] {
        if (std::string error = app::CheckFollowOptions(o.Follow, o.Tracks); !error.empty())
            return error;
        if (o.Path.empty() && o.Follow.File.empty())
            return std::string("no path file given (or --follow FILE, or --follow-track)");
        if (!o.Path.empty() && !o.Follow.File.empty())
            return "a path file and --follow exclude each other: '" + o.Path + "'";
        if (o.Out.empty() && o.FramesTo.empty())
            return std::string("nowhere to put the film: --out FILM.mp4 and/or --frames-to DIR");
        return app::CheckTerrainOptions(o.Terrain);
    };
    return t;
}

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int)
{
    gInterrupted = 1;
}

// Progress: on a terminal a bar redrawn at every frame (frames done of all,
// frames per second so far, the time left at that rate); otherwise (a log,
// a pipe) a line of the same figures after the first frame, every few
// seconds, and at the end.
class TProgress {
public:
    TProgress(int total, bool terminal) : total_(total), terminal_(terminal) {}

    void Show(int done)
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        if (terminal_) {
            constexpr int cBarWidth = 30;
            const int filled = total_ > 0 ? done * cBarWidth / total_ : cBarWidth;
            char bar[cBarWidth + 1];
            for (int i = 0; i < cBarWidth; ++i)
                bar[i] = i < filled ? '#' : '-';
            bar[cBarWidth] = '\0';
            std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %.0f s left ", bar, done, total_, Rate(done, seconds),
                         Left(done, seconds));
            std::fflush(stderr);
            return;
        }
        if (done != 1 && now < next_)
            return;
        next_ = now + cLineEvery;
        Line(done, seconds);
    }

    // After the last frame: the bar's line ended, or the last line.
    void End(int done)
    {
        if (terminal_)
            std::fputc('\n', stderr);
        else if (done > 1)
            Line(done, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    static constexpr std::chrono::seconds cLineEvery{2};

    double Rate(int done, double seconds) const { return seconds > 0 ? done / seconds : 0.0; }
    double Left(int done, double seconds) const
    {
        const double rate = Rate(done, seconds);
        return rate > 0 ? (total_ - done) / rate : 0.0;
    }
    void Line(int done, double seconds) const
    {
        std::fprintf(stderr, "terrain-film: %d/%d frames, %.1f fps, %.0f s left\n", done, total_,
                     Rate(done, seconds), Left(done, seconds));
        std::fflush(stderr);
    }

    int total_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next_ = start_;
};

// Times at most that a frame over a remote map is drawn again for its tiles.
constexpr int cMaxSettleFrames = 2000;

// The line for a film whose ground stopped arriving at frame `frame` (1 on).
std::string StalledGround(const app::TForm1& form, int frame)
{
    return "the ground from the server did not arrive within " +
           std::to_string(int(form.RemoteSettleSeconds)) + " s (is it answering?): the film stops at frame " +
           std::to_string(frame);
}

} // namespace

int main(int argc, char** argv)
{
    platform::KeepLargeBlocksApart();
    TOptions options;
    const app::TParsedCommandLine commandLine = app::ParseOptions(FilmOptionTable(options), argc, argv);
    std::fputs(commandLine.Out.c_str(), stdout);
    std::fputs(commandLine.Err.c_str(), stderr);
    if (commandLine.ExitStatus)
        return *commandLine.ExitStatus;

    // Everything that can be wrong with the inputs is found before any
    // rendering starts.
    std::unique_ptr<navigation::TCameraPath> path;
    std::optional<app::TOwnTerrain> ownTerrain;
    std::vector<heightdata::TTrackFile> tracks;
    std::optional<app::TFollowTrack> follow;
    double duration = 0; // seconds of film
    try {
        if (!options.Terrain.HeightMap.empty())
            ownTerrain = app::LoadOwnTerrain(options.Terrain);
        tracks = app::LoadTrackFiles(options.Tracks, ownTerrain ? &ownTerrain->Placement : nullptr, "terrain-film");
        if (!options.Follow.File.empty()) {
            follow = app::LoadFollowTrack(options.Follow,
                                          ownTerrain ? ownTerrain->Placement : heightdata::TMapPlacement{});
            for (const std::string& note : follow->Notes)
                std::fprintf(stderr, "terrain-film: %s\n", note.c_str());
            duration = (follow->Points.back().Time - follow->Points.front().Time) / follow->Speedup;
        } else {
            const app::TPlacementGeoFrame geoFrame(ownTerrain ? &ownTerrain->Placement : nullptr);
            path = navigation::LoadCameraPath(options.Path, options.Duration, options.Ease, &geoFrame);
            duration = path->Duration();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-film: %s\n", e.what());
        return 1;
    }
    // The film lasts as long as the path: frame i at i / fps seconds. At
    // most a day (a recording's times are bounded so; a file of views may
    // be longer at 3 s a segment), so the count fits an int at any rate.
    if (!(duration <= navigation::cMaxPathSeconds)) {
        if (follow)
            std::fprintf(stderr, "terrain-film: %s: the track lasts %.0f s at --speedup %g, longer than a film may "
                                 "(86400 s, a day; a larger --speedup shortens it)\n",
                         platform::EscapedFileName(options.Follow.File).c_str(), duration, options.Follow.Speedup);
        else
            std::fprintf(stderr, "terrain-film: %s: the path lasts %.0f s, longer than a film may (86400 s, a day; "
                                 "--duration sets a file of views' length)\n",
                         platform::EscapedFileName(options.Path).c_str(), duration);
        return 1;
    }
    const int frames = std::max(1, static_cast<int>(std::lround(duration * double(options.Fps))));

    // The folder first: it makes no file, so when it is refused no film
    // has been begun.
    std::vector<std::unique_ptr<film::IFrameSink>> sinks;
    try {
        if (!options.FramesTo.empty())
            sinks.push_back(film::OpenPngSequence(options.FramesTo, options.Width, options.Height, options.Overwrite));
        if (!options.Out.empty())
            sinks.push_back(film::OpenMp4(options.Out, options.Width, options.Height, options.Fps, options.Overwrite));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-film: %s\n", e.what());
        return 1;
    }

    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    int done = 0;
    std::optional<film::TFramePipeline> pipeline;
    try {
        // The program's form in a window of the film's size, the view filling it.
        app::TFormSettings settings;
        settings.Windowed = true;
        settings.WindowWidth = options.Width;
        settings.WindowHeight = options.Height;
        settings.Fill = true;
        settings.Preset = options.Preset;
        settings.Cockpit = options.Cockpit;
        settings.Clearance = options.Clearance;
        settings.OwnMap = std::move(ownTerrain);
        settings.Tracks = std::move(tracks);
        settings.Follow = std::move(follow);
        settings.Hud = options.Follow.Hud;
        tools::THeadlessForm headless(std::move(settings));
        app::TForm1& form = headless.Form();
        const app::TViewRect view = form.ViewRect();
        if (view.Width != options.Width || view.Height != options.Height)
            throw platform::Exception("the offscreen view is " + std::to_string(view.Width) + " x " +
                                      std::to_string(view.Height) + ", not the film's size");

        const navigation::TCameraPath& shown =
            path ? *path : static_cast<const navigation::TCameraPath&>(*form.FollowPath());
        std::vector<film::IFrameSink*> outputs;
        for (auto& sink : sinks)
            outputs.push_back(sink.get());
        const int workers = film::TFramePipeline::Workers(outputs, options.Threads);
        pipeline.emplace(outputs, workers, film::TFramePipeline::Depth(workers));
        TProgress progress(frames, terminal);
        for (; done < frames && !gInterrupted; ++done) {
            form.ShowPathPose(shown, double(done) / options.Fps);
            headless.RenderView();
            // Over a map on a server the frame is made again (the pose too:
            // its lift above the ground) until no tile it shows is a
            // stand-in, so that it is the frame the local file gives.
            for (int again = 0; again < cMaxSettleFrames && !form.RemoteGroundSettled(); ++again) {
                if (form.RemoteGroundStalled())
                    throw std::runtime_error(StalledGround(form, done + 1));
                form.ShowPathPose(shown, double(done) / options.Fps);
                headless.RenderView();
            }
            form.ReadViewPixels(pipeline->NextFrame());
            pipeline->Submit();
            progress.Show(done + 1);
        }
        pipeline->Drain();
        pipeline->Stop();
        for (auto& sink : sinks)
            sink->Finish();
        progress.End(done);
        if (headless.ErrorCount() != 0)
            return 1;
    } catch (const std::exception& e) {
        if (terminal)
            std::fputc('\n', stderr);
        // No worker touches an output any more.
        if (pipeline)
            pipeline->Stop();
        // Each output is left whole up to its last whole frame, or removed
        // where it cannot be completed; the one line says which.
        std::string left;
        for (auto& sink : sinks)
            left += "; " + sink->Salvage();
        std::fprintf(stderr, "terrain-film: %s%s\n", e.what(), left.c_str());
        return 1;
    }

    const std::string where = !options.Out.empty() ? options.Out : options.FramesTo;
    if (gInterrupted) {
        std::fprintf(stderr, "terrain-film: interrupted: %d of %d frames in %s\n", done, frames,
                     platform::EscapedFileName(where).c_str());
        return 130;
    }
    std::printf("%d frames, %d x %d, %d fps, %.3f s: %s\n", done, options.Width, options.Height, options.Fps,
                double(done) / options.Fps, platform::EscapedFileName(where).c_str());
    return 0;
}
