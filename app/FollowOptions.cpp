// The rows of following a track.
#include "app/FollowOptions.h"

#include "app/CommandLine.h"

namespace app {

// Builds the option rows for flying behind a track and checks them together once they are filled
// in. Each row's function writes into the caller's options, which must therefore outlive the
// group. The rows that make sense only with a track also note their name, and CheckFollowOptions
// later turns that note into an error if there is no track to follow.
TOptionGroup FollowGroup(TFollowOptions& o, const char* followHelp)
{
    // Keeps only the first name. The rows capture this lambda by copy, so it still works after the
    // function returns.
    auto needing = [&o](const char* name) {
        if (o.FirstNeedingFollow.empty())
            o.FirstNeedingFollow = std::string("--") + name;
    };
    TOptionGroup g;
    g.Title = "Following a track";
    g.Rows = {
        Text("follow", "FILE", followHelp, o.File, "track file"),
        Flag("follow-track", "follow the first --track file (in place of\n--follow FILE)", o.FirstTrack),
        {"speedup", TArgument::Required, "N",
         "the film's clock N times the track's, above 0, at\n"
         "most 100000 (default 1: a 3-hour hike at 60 lasts\n"
         "3 minutes)",
         [&o, needing](const char* v) {
             needing("speedup");
             float value = 0;
             if (!ParsePositiveFloat(v, float(cMaxSpeedup), value))
                 return BadValue("speed-up", v, "above 0, at most 100000");
             o.Speedup = value;
             return std::string();
         }},
        {"speed", TArgument::Required, "KMH",
         "km/h along a track without times, above 0, at\n"
         "most 100000 (default 5)",
         [&o, needing](const char* v) {
             needing("speed");
             float value = 0;
             if (!ParsePositiveFloat(v, float(cMaxSpeedKmh), value))
                 return BadValue("speed", v, "km/h above 0, at most 100000");
             o.SpeedKmh = value;
             return std::string();
         }},
        {"chase", TArgument::Required, "DISTANCE,HEIGHT",
         "the camera DISTANCE metres behind the moving point\n"
         "and HEIGHT above it, each 0 to 100000 (default\n"
         "60,25)",
         [&o, needing](const char* v) {
             needing("chase");
             float values[2] = {0, 0};
             // ParseFloatList accepts minus signs, so the range is tested here: "0,0" is allowed,
             // "60,-1" is not.
             if (!ParseFloatList(v, values, 2) || !(values[0] >= 0) || !(values[1] >= 0) ||
                 values[0] > cMaxChaseMetres || values[1] > cMaxChaseMetres)
                 return BadValue("chase", v, "DISTANCE,HEIGHT in metres, each 0 to 100000");
             o.ChaseDistance = values[0];
             o.ChaseHeight = values[1];
             return std::string();
         }},
        Flag("hud",
             "the heads-up display at start (F6 in flight):\n"
             "heights, speed, distance, the track's clock and\n"
             "profile, a scale bar and a north arrow",
             o.Hud),
    };
    // Rows 2 to 4 are speedup, speed and chase; hud stays usable without a track.
    for (std::size_t i = 2; i <= 4; ++i)
        g.Rows[i].Needs = "follow";
    return g;
}

// Run it once per command line: it fills `File` for --follow-track, and a second run would take
// that for a --follow conflict.
std::string CheckFollowOptions(TFollowOptions& o, const std::vector<std::string>& tracks)
{
    if (o.FirstTrack) {
        if (!o.File.empty())
            return "--follow and --follow-track exclude each other (each names the track to follow)";
        if (tracks.empty())
            return "'--follow-track' needs --track";
        o.File = tracks.front();
    }
    // Tested after the fill above, so --follow-track satisfies --speedup and the others as
    // --follow does.
    if (o.File.empty() && !o.FirstNeedingFollow.empty())
        return "'" + o.FirstNeedingFollow + "' needs --follow";
    return {};
}

} // namespace app
