// The segments of the scripted flight and how the frames are shared out.
#include "tools/bench/FlightScript.h"

#include <algorithm>

#include "platform/Input.h"

namespace tools {

// Builds one pass as segments to be played in order, each starting from the speed and attitude the
// one before it left. ScriptFrames gives the pass's real length, which can differ from the number
// asked for.
std::vector<TFlightSegment> FlightScript(int frames)
{
    using namespace platform;
    // Fixed ramps: 10 + 25 + 50 + 75 + 25 frames.
    constexpr int cRampFrames = 185;
    // Shares of the remaining frames, in tenths.
    const int rest = std::max(frames - cRampFrames, 9 * 10);
    // Division truncates: 1000 frames leave 815 to share, "level" gets 135 and the pass totals
    // 995.
    auto share = [rest](int tenths) { return std::max(10, rest * tenths / 90); };

    std::vector<TFlightSegment> s;
    s.push_back({"stop", 10, {VK_SPACE}, 0, 0, false});
    s.push_back({"accelerate", 25, {VK_UP, 'Z'}});
    s.push_back({"level", share(15), {}});
    s.push_back({"turn left", share(12), {VK_LEFT}});
    s.push_back({"climb", share(10), {'Q', 'X'}});
    s.push_back({"turn right", share(10), {VK_RIGHT}});
    // The three pitch changes cancel out, 50·3 - 75·3 + 25·3 = 0, so changing one means adjusting
    // another.
    s.push_back({"pitch down", 50, {}, 0, 3});
    s.push_back({"pitched", share(8), {}});
    s.push_back({"dive", share(10), {'A', 'Z'}});
    s.push_back({"low level", share(12), {}});
    s.push_back({"pitch up", 75, {}, 0, -3});
    s.push_back({"hard turn", share(13), {VK_LEFT, 'C'}});
    s.push_back({"level out", 25, {}, 0, 3});
    return s;
}

int ScriptFrames(const std::vector<TFlightSegment>& script)
{
    int n = 0;
    for (const TFlightSegment& segment : script)
        n += segment.Frames;
    return n;
}

} // namespace tools
