// The benchmark's scripted flight: a fixed sequence of segments, each a
// number of frames with keys held and the cursor pushed away from the screen
// centre (mouse look), played with a fixed deltaTime so that every run
// draws the same frames. One pass of the script:
//   stop          Space held: the speed goes to 0 (the first frame after a
//                 preset load fetches the whole square of tiles)
//   accelerate    Up with Z held: +60 world units/s per frame, to 1500
//   level         straight and level at speed
//   turn left     Left held: 150 degrees/s
//   climb         Q with X held: 2000 world units/s upwards
//   turn right    Right held, high above the ground
//   pitch down    mouse look, nose down 30 degrees
//   pitched       flying on, looking down
//   dive          A with Z held: 3000 world units/s down onto the ground clamp
//   low level     skimming the ground at 1.5 units, still looking down
//   pitch up      mouse look, nose up 45 degrees (15 above the horizon)
//   hard turn     Left with C held: 300 degrees/s, looking up
//   level out     mouse look, nose down 15 degrees: level again
// The ramps (stop, accelerate and the three pitch changes) have a fixed
// length; the other segments share the rest of the frames, so that a pass
// of any length covers every kind of flight. A pass ends level with the
// speed it reached, and the next pass starts with a stop.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct TFlightSegment {
    std::string Name;
    int Frames = 0;
    std::vector<int> Keys; // virtual-key codes held (letters as upper-case codes)
    int CursorDX = 0;      // cursor displacement from the screen centre per frame, pixels
    int CursorDY = 0;      //   (y down: positive lowers the nose)
    bool Measured = true;  // false: warm-up, left out of the figures
};

// Seconds per frame of the scripted flight.
inline constexpr double cScriptDeltaTime = 1.0 / 60.0;

// One pass of the script with about `frames` frames in all (never fewer
// than the ramps need).
std::vector<TFlightSegment> FlightScript(int frames);
// Frames of the whole pass.
int ScriptFrames(const std::vector<TFlightSegment>& script);

} // namespace tools
