// What a film costs against the machine's own limits, in one run: the
// MP4 encoder alone (the film tool's settings) on synthetic frames of the
// film's size, the real film (a built-in tour over preset 1 drawn by the
// headless form, as terrain-film draws it) to an MP4 and to PNG pictures,
// and PNG compression of one of its frames on one core. Prints frames per
// second, their ratios (the film's MP4 rate to the encoder's; the PNG rate
// to one core's times the cores), each phase's peak resident memory and the
// load average beside each figure. The outputs go to a temporary folder,
// removed at the end.
#pragma once

#include <cstdio>

namespace tools {

struct TFilmCostSettings {
    int Width = 1920, Height = 1080; // pixels
    int Fps = 30;                    // frames per second of the film
    int Frames = 300;                // frames of each measure (10 s at 30 fps)
};

// Runs the measures and prints them to `out`. Throws platform::Exception
// when an output cannot be made.
void MeasureFilmCost(std::FILE* out, const TFilmCostSettings& settings);

} // namespace tools
