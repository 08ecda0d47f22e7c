// The picture error in pixels: the screen-space geometric error of the drawn
// terrain against the full-resolution surface (terrain/ScreenSpaceError.h),
// measured on frames the headless form has drawn. For every height sample
// of every refined patch the last terrain pass drew, the drawn surface
// above the sample and the sample itself are projected with the view's
// camera (740 × 480 pixels); the distance between them is the error there.
// Full-resolution patches draw every sample and add nothing.
//
// The measure runs after a frame, outside the benchmark's timed frames; it
// reads the renderer's last selection, whose trees stay valid until the
// next pass. Its first use allocates the meter's buffers; later frames
// allocate nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "terrain/ScreenSpaceError.h"
#include "tools/bench/BenchRunner.h"

namespace tools {

// What a tally of errors comes to, in pixels of the view.
struct TPixelErrorFigures {
    std::int64_t Points = 0; // samples in view counted
    double Largest = 0;
    double P99 = 0;          // 99th percentile (histogram, see TPixelErrorTally)
};

TPixelErrorFigures FiguresOf(const terrain::TPixelErrorTally& tally);

class TPixelErrorMeasure {
public:
    // Adds the errors of the frame the form's view drew last to `tally`:
    // the refined patches its terrain pass drew (a patch hidden by its
    // visibility test drew nothing), seen from the view's camera.
    void AddLastFrame(app::TForm1& form, terrain::TPixelErrorTally& tally);

private:
    terrain::TScreenSpaceErrorMeter meter_;
};

// Draws the view from each pose in turn (panel hidden, as the picture
// comparison draws) and measures every frame; the camera goes back where it
// was. Returns the figures over all the poses together; `perPose`, when
// given, gets each pose's own.
TPixelErrorFigures MeasurePixelError(THeadlessForm& form, TBenchRunner& runner, const std::vector<TCameraPose>& poses,
                                     std::vector<TPixelErrorFigures>* perPose = nullptr);

} // namespace tools
