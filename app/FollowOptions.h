// The options of following a track (--follow FILE or --follow-track,
// --speedup, --speed, --chase, --hud), shared by terrain-fly and terrain-film: their values and
// their rows. What they do is in app/FollowTrack.h.
#pragma once

#include <string>
#include <vector>

#include "app/Options.h"

namespace app {

struct TFollowOptions {
    std::string File;            // --follow FILE, or the first --track after --follow-track; empty: none
    bool FirstTrack = false;     // --follow-track: follow the first --track's file
    double Speedup = 1.0;        // --speedup N: the film's clock over the track's
    double SpeedKmh = 5.0;       // --speed KMH: a track without times, km/h along the ground
    double ChaseDistance = 60.0; // --chase DISTANCE,HEIGHT: metres behind the moving point
    double ChaseHeight = 25.0;   // and above it
    bool Hud = false;            // --hud: the heads-up display shown at start (F6 toggles)
    // The first of --speedup, --speed and --chase given, with its dashes;
    // empty when none was.
    std::string FirstNeedingFollow;
};

// The bounds --speedup, --speed and --chase take.
inline constexpr double cMaxSpeedup = 100000.0;
inline constexpr double cMaxSpeedKmh = 100000.0;
inline constexpr double cMaxChaseMetres = 100000.0;

// --follow, --follow-track, --speedup, --speed, --chase and --hud, shared by
// terrain-fly and terrain-film; `followHelp` is --follow's help (what it
// replaces differs).
TOptionGroup FollowGroup(TFollowOptions& options, const char* followHelp);
// Once every option is applied: with --follow-track, sets `File` to the
// first of `tracks` (the --track files in order). Empty, or the error:
// --follow-track without --track or with --follow, or --speedup, --speed or
// --chase without either: "'--speedup' needs --follow".
std::string CheckFollowOptions(TFollowOptions& options, const std::vector<std::string>& tracks);

} // namespace app
