// The frame clock and its hook into the application's message loop.
#include "scene/Cadencer.h"

#include "platform/Application.h"
#include "platform/Clock.h"

namespace scene {

// Drives the program's time from the application's idle handler, which calls Tick while the clock
// is enabled and in cmASAP mode. Tick pumps messages, turns the performance counter into scaled
// time and hands it to Progress, which records it and runs the scene and OnProgress. The handler
// captures this, so the destructor has to remove it.
TGLCadencer::TGLCadencer() : armedAt_(platform::PerformanceCounterSeconds())
{
    platform::Application().SetIdleHandler([this] {
        if (enabled_ && Mode == TGLCadencerMode::cmASAP)
            Tick();
        return enabled_ && Mode == TGLCadencerMode::cmASAP;
    });
}

TGLCadencer::~TGLCadencer()
{
    platform::Application().SetIdleHandler(nullptr);
}

void TGLCadencer::Tick()
{
    platform::TApplication& app = platform::Application();
    app.ProcessMessages();
    if (app.Terminated()) {
        enabled_ = false;
        return;
    }
    // A handler run by ProcessMessages may have just switched the clock off.
    if (!enabled_)
        return;
    const std::uint32_t tick = platform::TickCount();
    if (tick == lastTickCount_) {
        if (++ticksInSameMillisecond_ > 5000) {
            ticksInSameMillisecond_ = 0;
            platform::Sleep(1);
        }
    } else {
        lastTickCount_ = tick;
        ticksInSameMillisecond_ = 0;
    }
    const double newTime = (platform::PerformanceCounterSeconds() - armedAt_) * TimeMultiplier;
    try {
        // currentTime_ still holds the previous tick's time here; Progress overwrites it.
        Progress(newTime - currentTime_, newTime);
    } catch (const std::exception& e) {
        enabled_ = false;
        app.ShowException(e);
    }
}

void TGLCadencer::Progress(double deltaTime, double newTime)
{
    currentTime_ = newTime;
    // The scene's objects first, then the clock's own handler.
    if (Scene)
        Scene->Progress(deltaTime, newTime);
    if (OnProgress)
        OnProgress(deltaTime, newTime);
}

} // namespace scene
