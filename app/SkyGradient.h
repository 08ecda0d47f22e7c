// The plain sky over an own map (--sky plain): a gradient from the
// horizon's haze, the fog's own colour, up to a zenith blue, painted on the
// panorama tube in place of a preset's picture, with the view's background
// (seen above the tube's top edge) the zenith's colour. A real place is
// not shown under the painted mountains of another, and the distant
// ground, faded into the fog, meets a horizon of the same colour.
//
// Colours are Windows colour values $00BBGGRR (scene::TColor). The tube
// (MainForm.cpp, FitPanoramaToView) spans from a little below the camera's
// height to about 42 degrees above the horizon; its picture's row 0 is its
// top edge.
#pragma once

#include "formats/Bitmap.h"
#include "scene/SceneViewer.h"

namespace app {

// The sky straight up over a haze of colour `haze`: a clear blue, the
// lighter the lighter the haze.
scene::TColor ZenithColour(scene::TColor haze);

// The tube's picture: cSkyGradientRows rows of one colour each (pf24bit,
// a few texels wide), `haze` over the bottom rows (the horizon at any height
// the camera flies), rising smoothly to ZenithColour(haze) at the top row.
constexpr int cSkyGradientRows = 128;
formats::TBitmap SkyGradient(scene::TColor haze);

} // namespace app
