// THeadUpDisplay: the heads-up display over the view (--hud, F6): the
// ground's elevation under the camera and the camera's height above it,
// the speed, the distance travelled, the followed track's clock time, a
// small elevation profile of the track with the current point, a scale bar
// and a north arrow. The form fills its readout (THudReadout) each frame;
// the display only draws it.
//
// It is a scene object drawn after the cockpit (it reports itself blended,
// as the cockpit does, so it comes after it in the scene's order), in the
// view's pixels, so that every program that draws the scene (the flight,
// terrain-shot, terrain-film) shows it without a step of its own, and the
// live panel is still drawn over it. Text is a 5 x 7 pixel font of our own
// (PixelFont.h), each font pixel a small square; everything is drawn in
// immediate mode from fixed-size buffers: no heap allocation in a frame.
//
// Units: metres, km/h, seconds since 1970-01-01T00:00Z for the clock,
// degrees clockwise from north for the heading; pixels on the screen.
#pragma once

#include <cstddef>

#include "scene/SceneObject.h"

namespace hud {

struct THudReadout {
    double ElevationMetres = 0; // the ground under the camera, above sea level (world units on a map without metres)
    double HeightMetres = 0;    // the camera above that ground
    double SpeedKmh = 0;        // the camera's, or the followed track's
    double DistanceMetres = 0;  // flown, or along the followed track
    bool HasClock = false;      // following a track with times
    double ClockSeconds = 0;    // the track's clock, seconds since 1970-01-01T00:00Z (UTC)
    // The followed track's elevation profile: ProfileCount elevations
    // (metres) at even distances along it, and where the current point is
    // (0 the start, 1 the end); none when ProfileCount < 2.
    const float* Profile = nullptr;
    std::size_t ProfileCount = 0;
    double ProfileAt = 0;
    // Metres a pixel spans on the ground at the view's centre; 0: no scale bar.
    double MetresPerPixel = 0;
    double HeadingDegrees = 0; // where the view looks, clockwise from north
};

// Most characters a line of the display holds.
inline constexpr std::size_t cHudLineChars = 32;
inline constexpr std::size_t cHudLines = 5;

// The display's lines of text for `r` (upper case, as the font has it),
// written into `lines`; returns how many: "ELEV 1234 M", "AGL 25 M",
// "SPEED 4.8 KM/H", "DIST 3.25 KM", and with a clock "TIME 08:15:00".
std::size_t FormatHudLines(const THudReadout& r, char (&lines)[cHudLines][cHudLineChars]);

// The scale bar's length for `metresPerPixel`: the round distance (1, 2 or
// 5 times a power of ten, metres) whose bar is closest below `maxPixels`.
double ScaleBarMetres(double metresPerPixel, double maxPixels);

class THeadUpDisplay : public scene::TGLSceneObject {
public:
    THudReadout& Readout() { return readout_; }
    const THudReadout& Readout() const { return readout_; }

    bool IsBlended() const override { return true; }
    // Draws the display (nothing when hidden or drawing for picking), then
    // the children; every matrix and GL state it changes is put back.
    void Render(scene::TRenderContextInfo& rci) override;

private:
    THudReadout readout_;
};

} // namespace hud
