// The three cockpit panels, 740 x 480: the window area, and every pixel
// outside the cockpit's structure, is exactly magenta (255, 0, 255), the
// key colour the overlay makes transparent; the top-left and bottom-left
// pixels are always magenta. Panel parts are drawn with hard edges, so no
// pixel mixes the key colour with the panel.
#pragma once

#include "Image.h"

namespace assetgen {

inline constexpr Rgb kKeyColour{255, 0, 255};

// PAN3: a helicopter cabin: bubble canopy frame, overhead console, centre
// post, instrument console with gauges, chin windows at the lower corners,
// a collective lever at the left beside the console.
Image MakeHelicopterPanel();
// PAN5: a heavy rover or lander cabin: armoured hull round an octagonal
// window, a heading readout overhead, hazard striping, amber and green
// displays, gauges.
Image MakeRoverPanel();
// PAN6: a light aircraft: cream cabin ceiling with a compass, slanted
// windscreen pillars, black dashboard with six flight instruments, radio
// stack, engine gauges, switches and a control yoke.
Image MakeLightAircraftPanel();

} // namespace assetgen
