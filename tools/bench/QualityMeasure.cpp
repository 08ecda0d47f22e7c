// The picture-quality measure of the benchmark: frames drawn the way the
// screenshot tool draws them (the view's viewport and scissor, the scene
// rendered into the back buffer and read back before any swap), the
// cockpit panel hidden so that only the landscape and the sky are compared.
#include "tools/bench/QualityMeasure.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

#include "formats/PngWriter.h"

namespace tools {

namespace {

// Draws the view from `pose` into the back buffer and reads it back;
// returns the triangles the terrain pass drew.
std::int64_t DrawAndRead(THeadlessForm& headless, TBenchRunner& runner, const TCameraPose& pose, bool bruteForce,
                         std::vector<std::uint8_t>& rgb)
{
    app::TForm1& form = headless.Form();
    runner.SetPose(pose);
    if (bruteForce)
        form.SetFullResolutionEverywhere(true);
    terrain::TTerrainPassStatistics stats;
    terrain::TTerrainPassStatistics* const ownStats = form.GroundStatistics();
    form.SetGroundStatistics(&stats);

    headless.RenderView();
    ReadView(headless, rgb);

    form.SetGroundStatistics(ownStats);
    form.SetFullResolutionEverywhere(false);
    // A full-resolution tile of side G is one strip of 2·G² + 2·G − 2 triangles.
    const std::int64_t g = form.GroundTileSize();
    return stats.RefinedTriangles + std::int64_t(stats.FullResolutionPatches) * (2 * g * g + 2 * g - 2);
}

// The fly-through frame, the brute-force frame and their difference side
// by side, top row first, for the README.
void WriteDifferencePicture(const std::string& path, int width, int height, const std::vector<std::uint8_t>& lod,
                            const std::vector<std::uint8_t>& brute)
{
    const int outWidth = 3 * width;
    std::vector<std::uint8_t> out(std::size_t(outWidth) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        const std::size_t src = std::size_t(height - 1 - y) * std::size_t(width) * 3; // bottom row first
        std::uint8_t* row = out.data() + std::size_t(y) * std::size_t(outWidth) * 3;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* a = lod.data() + src + std::size_t(x) * 3;
            const std::uint8_t* b = brute.data() + src + std::size_t(x) * 3;
            std::copy_n(a, 3, row + std::size_t(x) * 3);
            std::copy_n(b, 3, row + std::size_t(width + x) * 3);
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(a[c]) - int(b[c])));
            std::uint8_t* p = row + std::size_t(2 * width + x) * 3;
            if (d > cDifferenceThreshold) {
                p[0] = 255;
                p[1] = 0;
                p[2] = 0;
            } else {
                // The frame dimmed to a third, in grey, so the red stands out.
                const auto grey = std::uint8_t((int(a[0]) + int(a[1]) + int(a[2])) / 9);
                p[0] = p[1] = p[2] = grey;
            }
        }
    }
    formats::WritePng(path, outWidth, height, out);
}

} // namespace

TImageDifference CompareImages(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    TImageDifference d;
    const std::size_t pixels = std::min(a.size(), b.size()) / 3;
    if (pixels == 0)
        return d;
    std::size_t differing = 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        int largest = 0;
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(int(a[3 * i + c]) - int(b[3 * i + c]));
            sum += std::uint64_t(diff);
            largest = std::max(largest, diff);
        }
        if (largest > cDifferenceThreshold)
            ++differing;
    }
    d.DifferingShare = double(differing) / double(pixels);
    d.MeanDifference = double(sum) / double(pixels * 3);
    return d;
}

void ReadView(THeadlessForm& form, std::vector<std::uint8_t>& rgb)
{
    const app::TViewRect view = form.Form().ViewRect();
    rgb.resize(std::size_t(view.Width) * std::size_t(view.Height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(form.ViewGLX(), form.ViewGLY(), view.Width, view.Height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

TQualityResult MeasureQuality(THeadlessForm& headless, TBenchRunner& runner, const std::vector<TCameraPose>& poses,
                              std::vector<int> precisions, const std::string& pngPath)
{
    app::TForm1& form = headless.Form();
    TQualityResult result;
    result.OwnPrecision = form.CLODPrecision();
    result.Poses = static_cast<int>(poses.size());
    precisions.push_back(result.OwnPrecision);
    std::sort(precisions.begin(), precisions.end());
    precisions.erase(std::unique(precisions.begin(), precisions.end()), precisions.end());

    const bool panelShown = form.CockpitVisible();
    form.SetCockpitVisible(false);
    const TCameraPose resume = runner.CurrentPose();

    // The brute-force frames do not depend on the precision: drawn once.
    std::vector<std::vector<std::uint8_t>> brute(poses.size());
    double bruteTriangles = 0;
    for (std::size_t i = 0; i < poses.size(); ++i)
        bruteTriangles += double(DrawAndRead(headless, runner, poses[i], true, brute[i]));
    result.BruteTriangles = poses.empty() ? 0 : bruteTriangles / double(poses.size());

    std::vector<std::uint8_t> frame, worstFrame;
    double worstShare = -1;
    std::size_t worstPose = 0;
    TPixelErrorMeasure pixelError;
    terrain::TPixelErrorTally allPoses, onePose;
    for (const int precision : precisions) {
        form.SetCLODPrecision(precision);
        TQualityPoint point;
        point.Precision = form.CLODPrecision();
        double triangles = 0;
        allPoses.Clear();
        for (std::size_t i = 0; i < poses.size(); ++i) {
            triangles += double(DrawAndRead(headless, runner, poses[i], false, frame));
            onePose.Clear();
            pixelError.AddLastFrame(form, onePose);
            allPoses.Merge(onePose);
            point.PixelErrorPerPose.push_back(FiguresOf(onePose));
            const TImageDifference d = CompareImages(frame, brute[i]);
            point.PerPose.push_back(d);
            point.DifferingShare += d.DifferingShare;
            point.MeanDifference += d.MeanDifference;
            point.MaxDifferingShare = std::max(point.MaxDifferingShare, d.DifferingShare);
            if (precision == result.OwnPrecision && d.DifferingShare > worstShare) {
                worstShare = d.DifferingShare;
                worstPose = i;
                worstFrame = frame;
            }
        }
        if (!poses.empty()) {
            point.Triangles = triangles / double(poses.size());
            point.DifferingShare /= double(poses.size());
            point.MeanDifference /= double(poses.size());
        }
        point.PixelError = FiguresOf(allPoses);
        result.Curve.push_back(std::move(point));
    }
    form.SetCLODPrecision(result.OwnPrecision);
    form.SetCockpitVisible(panelShown);
    runner.SetPose(resume);

    if (!pngPath.empty() && worstShare >= 0) {
        const app::TViewRect view = form.ViewRect();
        WriteDifferencePicture(pngPath, view.Width, view.Height, worstFrame, brute[worstPose]);
    }
    return result;
}

} // namespace tools
