// The film measure of the benchmark (terrain-bench --film).
#include "tools/bench/FilmCost.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "navigation/CameraPath.h"
#include "platform/Exception.h"
#include "tools/bench/HeadlessForm.h"
#include "tools/bench/ProcessMetrics.h"
#include "tools/film/FilmWriter.h"
#include "tools/film/FramePipeline.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// Five views over preset 1's hills (docs/film-tour.txt's), 2 s apart.
constexpr const char* cTour = "--camera 0,600,0,0,-6\n"
                              "--camera 900,640,-2600,25,-8\n"
                              "--camera 2600,700,-4200,70,-10\n"
                              "--camera 4800,820,-4000,120,-12\n"
                              "--camera 6000,900,-2500,200,-10\n";

// Starts a new peak of resident memory for the phase that follows (Linux:
// clear_refs 5 resets VmHWM to the current resident size).
void StartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5\n";
}

// One phase's figures, with the load average at its end.
void Print(std::FILE* out, const char* what, int frames, double seconds)
{
    std::fprintf(out, "%-34s %6.1f fps  (%d frames in %.2f s; peak memory %.0f MiB; load %s)\n", what,
                 frames / seconds, frames, seconds, PeakResidentBytes() / 1048576.0, LoadAverage().c_str());
}

// Synthetic frame `index`: smooth colour bands moving across, with a
// little texture, so that the encoder has motion and detail to code.
void Synthetic(std::vector<std::uint8_t>& rgb, int width, int height, int index)
{
    rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    std::uint8_t* p = rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3) {
            const int u = x + 4 * index, v = y + 2 * index;
            p[0] = std::uint8_t(u / 3 + ((u * v) >> 9 & 15));
            p[1] = std::uint8_t(v / 2 + ((x ^ y) & 7));
            p[2] = std::uint8_t((u + v) / 5);
        }
}

// Frames to `sinks` through the film tool's pipeline, `make` filling frame i.
template <typename TMake>
double RunFilm(const std::vector<film::IFrameSink*>& sinks, int frames, TMake make)
{
    const int workers = film::TFramePipeline::Workers(sinks, 0);
    film::TFramePipeline pipeline(sinks, workers, film::TFramePipeline::Depth(workers));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        make(i, pipeline.NextFrame());
        pipeline.Submit();
    }
    pipeline.Drain();
    pipeline.Stop();
    for (film::IFrameSink* sink : sinks)
        sink->Finish();
    return Seconds(start);
}

} // namespace

void MeasureFilmCost(std::FILE* out, const TFilmCostSettings& s)
{
    const fs::path folder = fs::temp_directory_path() / ("terrain-bench-film-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct TRemove {
        fs::path Folder;
        ~TRemove()
        {
            std::error_code ignored;
            fs::remove_all(Folder, ignored);
        }
    } remove{folder};
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    std::fprintf(out, "film %d x %d at %d fps, %d frames, %d cores\n", s.Width, s.Height, s.Fps, s.Frames, cores);

    // The encoder alone, fed as the film feeds it.
    double encoderFps = 0;
    {
        StartPeak();
        auto mp4 = film::OpenMp4(folder / "synthetic.mp4", s.Width, s.Height, s.Fps, true);
        const double seconds = RunFilm({mp4.get()}, s.Frames, [&](int i, std::vector<std::uint8_t>& rgb) {
            Synthetic(rgb, s.Width, s.Height, i);
        });
        encoderFps = s.Frames / seconds;
        Print(out, "MP4 encoder alone, synthetic:", s.Frames, seconds);
    }

    std::ofstream(folder / "tour.txt") << cTour;
    const auto path = navigation::LoadCameraPath(folder / "tour.txt", double(s.Frames) / s.Fps, false);
    app::TFormSettings settings;
    settings.Windowed = true;
    settings.WindowWidth = s.Width;
    settings.WindowHeight = s.Height;
    settings.Fill = true;
    settings.Preset = 1;
    THeadlessForm headless(std::move(settings));
    app::TForm1& form = headless.Form();
    // The frame thread's own time: drawing (until the frame is finished)
    // and reading the view back, seconds over the frames since the last report.
    double drawSeconds = 0, readSeconds = 0;
    int drawn = 0;
    auto draw = [&](int i, std::vector<std::uint8_t>& rgb) {
        const Clock::time_point start = Clock::now();
        form.ShowPathPose(*path, double(i) / s.Fps);
        headless.RenderView();
        const Clock::time_point read = Clock::now();
        form.ReadViewPixels(rgb);
        drawSeconds += std::chrono::duration<double>(read - start).count();
        readSeconds += Seconds(read);
        ++drawn;
    };
    auto frameThread = [&] {
        std::fprintf(out, "%-34s draw %.1f ms, read back %.1f ms a frame\n", "  the frame thread:",
                     1000.0 * drawSeconds / std::max(1, drawn), 1000.0 * readSeconds / std::max(1, drawn));
        drawSeconds = readSeconds = 0;
        drawn = 0;
    };

    double filmFps = 0;
    {
        StartPeak();
        auto mp4 = film::OpenMp4(folder / "tour.mp4", s.Width, s.Height, s.Fps, true);
        const double seconds = RunFilm({mp4.get()}, s.Frames, draw);
        filmFps = s.Frames / seconds;
        Print(out, "film to MP4:", s.Frames, seconds);
        frameThread();
    }
    double pngFps = 0;
    {
        StartPeak();
        auto png = film::OpenPngSequence(folder / "frames", s.Width, s.Height, true);
        const double seconds = RunFilm({png.get()}, s.Frames, draw);
        pngFps = s.Frames / seconds;
        Print(out, "film to PNG:", s.Frames, seconds);
        frameThread();
    }
    double oneCoreFps = 0;
    {
        // A frame of the film compressed again and again on this thread.
        StartPeak();
        auto png = film::OpenPngSequence(folder / "one-core", s.Width, s.Height, true);
        std::vector<std::uint8_t> rgb, prepared;
        draw(s.Frames / 2, rgb);
        constexpr int cRuns = 10;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < cRuns; ++i)
            png->Prepare(rgb, prepared);
        const double seconds = Seconds(start);
        oneCoreFps = cRuns / seconds;
        Print(out, "PNG compression on one core:", cRuns, seconds);
    }
    std::fprintf(out, "MP4: film / encoder alone %.2f; PNG: film / (one core x %d cores) %.2f\n",
                 filmFps / encoderFps, cores, pngFps / (oneCoreFps * cores));
}

} // namespace tools
