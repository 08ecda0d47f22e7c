// The soak: the fly-through flown for a stated wall time, loading the next
// preset after every turn of flight, with memory sampled at the first frame
// of each turn; it reports resident memory and the heap in use, their
// growth after a warm-up, their trend per hour of flight, and the largest
// frame time.
#pragma once

#include <string>

#include "tools/bench/HeadlessForm.h"

namespace tools {

struct TSoakOptions {
    double Minutes = 0;       // wall time to fly
    int TurnFrames = 3600;    // frames flown over one preset before the next
    int ScriptFrames = 600;   // frames of the scripted path (it repeats)
    std::string Out;          // JSON file ("-": standard output)
};

// Runs the soak on `form`; returns the program's exit status.
int RunSoak(THeadlessForm& form, const TSoakOptions& options);

} // namespace tools
