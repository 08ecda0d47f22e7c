// What the level of detail costs in picture: the fly-through frame against
// the brute-force frame (every tile at full resolution) from the same camera
// pose, pixel by pixel over the view, for the renderer's CLODPrecision and a
// few values around it.
//
// Pixels are the view's 740 × 480 RGB bytes as read back from GL (bottom
// row first). A pixel "differs" when any of its three channels differs by
// more than cDifferenceThreshold levels (of 255); the mean difference is
// the mean absolute difference over every channel of every pixel, in levels.
//
// Beside the pixels, each fly-through frame's geometric error is measured
// in pixels of the view (PixelErrorMeasure.h): how far the drawn surface
// stands from the full-resolution one, whatever the colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bench/BenchRunner.h"
#include "tools/bench/PixelErrorMeasure.h"

namespace tools {

inline constexpr int cDifferenceThreshold = 16;

// Two pictures of the same size compared.
struct TImageDifference {
    double DifferingShare = 0; // pixels differing by more than the threshold / all pixels
    double MeanDifference = 0; // levels, over all channels of all pixels
};

// Compares two RGB pictures of equal size (3 bytes a pixel).
TImageDifference CompareImages(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// One point of the quality curve: one precision over every pose.
struct TQualityPoint {
    int Precision = 0;
    double Triangles = 0;      // mean triangles per frame
    double DifferingShare = 0; // mean over the poses
    double MaxDifferingShare = 0;
    double MeanDifference = 0; // mean over the poses, levels
    std::vector<TImageDifference> PerPose;
    TPixelErrorFigures PixelError;                // over every pose together
    std::vector<TPixelErrorFigures> PixelErrorPerPose;
};

struct TQualityResult {
    int OwnPrecision = 0;               // the renderer's setting, put back afterwards
    int Poses = 0;                      // camera poses compared
    double BruteTriangles = 0;          // mean triangles per brute-force frame
    std::vector<TQualityPoint> Curve;   // by increasing precision
};

// The view's pixels as GL holds them now (RGB, bottom row first).
void ReadView(THeadlessForm& form, std::vector<std::uint8_t>& rgb);

// Measures the curve over `poses` for the renderer's own precision and the
// `precisions` given (sorted, duplicates dropped). When `pngPath` is not
// empty, writes one picture of the pose that differs most at the own
// precision: the fly-through frame, the brute-force frame and the
// difference (differing pixels red over the dimmed frame), side by side.
TQualityResult MeasureQuality(THeadlessForm& form, TBenchRunner& runner, const std::vector<TCameraPose>& poses,
                              std::vector<int> precisions, const std::string& pngPath);

} // namespace tools
