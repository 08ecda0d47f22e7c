// The pixel-error curve: the same poses drawn for each pixel error, then
// the measured error at the quality poses.
#include "tools/bench/PixelErrorCurve.h"

namespace tools {

// Takes the settings in the order given: each is applied, warmed up with one discarded frame,
// timed over the poses and then measured for error while still in force. Every column is
// summarised separately, so the medians in one point need not come from the same frame. With no
// poses the error is still measured, from summaries of empty columns.
TPixelErrorCurveResult MeasurePixelErrorCurve(THeadlessForm& headless, TBenchRunner& runner,
                                              const std::vector<TCameraPose>& poses,
                                              const std::vector<TCameraPose>& errorPoses,
                                              const std::vector<float>& pixels)
{
    app::TForm1& form = headless.Form();
    const float own = form.PixelError();
    const TCameraPose resume = runner.CurrentPose();
    TPixelErrorCurveResult result;
    result.Frames = static_cast<int>(poses.size());
    result.ErrorPoses = static_cast<int>(errorPoses.size());
    // Reused for every setting: clear() keeps the reserved capacity, so storing samples between
    // timed frames does not reallocate.
    std::vector<TFrameSample> frames;
    frames.reserve(poses.size());
    for (const float px : pixels) {
        form.SetPixelError(px);
        frames.clear();
        // The guard matters because front() on an empty vector is undefined. The first pose is
        // therefore drawn twice, and only its second frame is recorded.
        if (!poses.empty())
            runner.ReferenceFrame(TDrawMode::FlyThrough, poses.front());
        for (const TCameraPose& pose : poses)
            frames.push_back(runner.ReferenceFrame(TDrawMode::FlyThrough, pose));
        TPixelErrorCurvePoint point;
        point.Pixels = px;
        point.Triangles = Summarise(Column(frames, [](const TFrameSample& f) { return f.Triangles; }));
        point.Seconds = Summarise(Column(frames, [](const TFrameSample& f) { return f.Seconds; }));
        point.IssueSeconds = Summarise(Column(frames, [](const TFrameSample& f) { return f.IssueSeconds; }));
        point.PassSeconds = Summarise(Column(frames, [](const TFrameSample& f) { return f.PassSeconds; }));
        point.RefineSeconds = Summarise(Column(frames, [](const TFrameSample& f) { return f.RefineSeconds; }));
        // Kept after the timed loop because it draws frames of its own, which stay out of the
        // samples.
        point.Measured = MeasurePixelError(headless, runner, errorPoses);
        result.Points.push_back(point);
    }
    form.SetPixelError(own);
    // MeasurePixelError puts back only the pose it found when called, after the timed frames, so
    // the caller's pose has to be restored here.
    runner.SetPose(resume);
    return result;
}

void PrintPixelErrorCurve(std::FILE* out, const char* label, const TPixelErrorCurveResult& curve)
{
    std::fprintf(out, "%s: pixel-error curve over %d poses (medians; error measured at %d poses)\n", label,
                 curve.Frames, curve.ErrorPoses);
    std::fprintf(out, "  %-16s %10s %9s %9s %9s %9s %12s %10s\n", "refined by", "triangles", "frame ms",
                 "issue ms", "pass ms", "refine ms", "largest px", "p99 px");
    for (const TPixelErrorCurvePoint& p : curve.Points) {
        char name[32];
        // %g drops trailing zeros, so 2.0 is labelled "2 px" and 0.5 "0.5 px"; zero takes the
        // other branch.
        if (p.Pixels > 0)
            std::snprintf(name, sizeof name, "%g px", double(p.Pixels));
        else
            std::snprintf(name, sizeof name, "CLODPrecision");
        // The widths repeat those of the heading above, so a change to one needs the same change
        // in the other. A median of 0.0125 s prints as 12.50.
        std::fprintf(out, "  %-16s %10.0f %9.2f %9.3f %9.3f %9.3f %12.2f %10.2f\n", name, p.Triangles.Median,
                     p.Seconds.Median * 1000.0, p.IssueSeconds.Median * 1000.0, p.PassSeconds.Median * 1000.0,
                     p.RefineSeconds.Median * 1000.0, p.Measured.Largest, p.Measured.P99);
    }
}

} // namespace tools
