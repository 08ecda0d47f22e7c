// TGLCadencer: the frame clock. In cmASAP mode the application runs its ticks
// back to back between window messages. A tick:
//   1. processes all pending window messages (the view repaints what the
//      previous tick invalidated; keys and clicks are dispatched);
//   2. newTime := seconds of the high-resolution counter since the clock was
//      armed (at construction) times TimeMultiplier;
//      deltaTime := newTime - time of the previous tick;
//   3. runs the scene's per-object progress (TGLScene::Progress; nothing in
//      this program moves by itself);
//   4. calls OnProgress(deltaTime, newTime).
// When more than 5000 ticks in a row fall within one millisecond of the
// system clock, the clock waits 1 ms once. An error inside a tick is reported
// once through the application's error box and switches the clock off for
// good. While the application is terminating the clock does not tick.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Component.h"
#include "scene/Scene.h"

namespace scene {

enum class TGLCadencerMode { cmASAP, cmManual };

class TGLCadencer : public platform::TComponent {
public:
    using TProgressEvent = std::function<void(double deltaTime, double newTime)>;

    TGLCadencer();
    ~TGLCadencer() override;

    TGLScene* Scene = nullptr; // not owned
    TGLCadencerMode Mode = TGLCadencerMode::cmASAP;
    double TimeMultiplier = 1.0;
    TProgressEvent OnProgress;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // Seconds since the clock was armed, times TimeMultiplier, at the last tick.
    double CurrentTime() const { return currentTime_; }

    // One tick as described above (runs steps 2 to 4 after step 1).
    void Tick();
    // Steps 2 to 4 with a given deltaTime (a fixed-step driver: tools, tests).
    void Progress(double deltaTime, double newTime);

private:
    bool enabled_ = true;
    double armedAt_ = 0;
    double currentTime_ = 0;
    std::uint32_t lastTickCount_ = 0;
    int ticksInSameMillisecond_ = 0;
};

} // namespace scene
