// The pixel-error curve: what the refinement costs and shows when it is
// asked for a screen-space error in pixels (the renderer's PixelError, the
// --pixel-error option) instead of the preset's CLODPrecision. For each
// setting the benchmark draws the same fly-through poses and reports the
// triangles and the frame's cost, then measures the picture error in pixels
// that the drawn ground really has (PixelErrorMeasure.h) at the quality
// poses, so that the curve shows whether a promise of N pixels is kept.
//
// Units: times in seconds (the table prints milliseconds), errors in pixels
// of the 740 × 480 view.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/bench/BenchRunner.h"
#include "tools/bench/FrameStatistics.h"
#include "tools/bench/PixelErrorMeasure.h"

namespace tools {

// Pixel errors of the curve; 0 stands for the preset's own CLODPrecision.
inline const std::vector<float> cPixelErrorCurve{0.0f, 1.0f, 2.0f, 4.0f};

struct TPixelErrorCurvePoint {
    float Pixels = 0;       // 0: the preset's CLODPrecision
    TSummary Triangles;     // per frame
    TSummary Seconds;       // whole frame, glFinish included
    TSummary IssueSeconds;  // the frame loop's thread issuing the frame
    TSummary PassSeconds;   // the terrain pass
    TSummary RefineSeconds; // of which the refinement
    TPixelErrorFigures Measured; // over the quality poses
};

struct TPixelErrorCurveResult {
    int Frames = 0;      // poses drawn per setting
    int ErrorPoses = 0;  // poses the error was measured at
    std::vector<TPixelErrorCurvePoint> Points;
};

// Draws `poses` once per setting of `pixels` (after one unrecorded frame,
// which builds the patches' tables for the rule) and measures the error at
// `errorPoses`; the renderer's PixelError and the camera are put back.
TPixelErrorCurveResult MeasurePixelErrorCurve(THeadlessForm& form, TBenchRunner& runner,
                                              const std::vector<TCameraPose>& poses,
                                              const std::vector<TCameraPose>& errorPoses,
                                              const std::vector<float>& pixels);

// The table rows for one preset (or own map) `label`.
void PrintPixelErrorCurve(std::FILE* out, const char* label, const TPixelErrorCurveResult& curve);

} // namespace tools
