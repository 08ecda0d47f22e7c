// Message loop, timers and the error box.
#include "platform/Application.h"

#include <SDL.h>

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Window.h"

namespace platform {

// Runs the program's one loop on top of SDL's event queue. Run calls the idle handler or sleeps
// until an event or timer is near, then ProcessMessages passes each event other than a quit to
// every window, fires timers and paints. Windows and timers are held as plain pointers, so they
// must be removed before they die; TTimer does this itself.
TApplication& Application()
{
    static TApplication app;
    return app;
}

void TApplication::AddWindow(TWindow* window) { windows_.push_back(window); }
void TApplication::RemoveWindow(TWindow* window) { windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end()); }
void TApplication::AddTimer(TTimer* timer) { timers_.push_back(timer); }
void TApplication::RemoveTimer(TTimer* timer) { timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end()); }

void TApplication::ShowException(const std::exception& e)
{
    const std::string text = std::string(e.what()) + ".";
    if (reporter_) {
        reporter_(Title, text);
        return;
    }
    SDL_Window* parent = nullptr;
    if (!windows_.empty())
        parent = SDL_GetWindowFromID(windows_.front()->WindowId());
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title.c_str(), text.c_str(), parent) != 0)
        SDL_Log("%s: %s", Title.c_str(), text.c_str());
}

void TApplication::Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TApplication::FireTimers()
{
    const double now = PerformanceCounterSeconds();
    // Indexed because a handler may create or destroy timers, which would invalidate iterators
    // into the vector.
    for (size_t i = 0; i < timers_.size(); ++i)
        timers_[i]->FireIfDue(now);
}

int TApplication::MillisecondsToNextTimer() const
{
    const double now = PerformanceCounterSeconds();
    // Caps the wait at 100 ms. A timer due in 30 ms gives about 30, one due in 250 ms gives 100,
    // an overdue one 0.
    double next = now + 0.1;
    for (const TTimer* t : timers_)
        if (t->Enabled())
            next = std::min(next, t->NextDue());
    return std::max(0, static_cast<int>((next - now) * 1000.0));
}

bool TApplication::QuitRequested() const
{
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void TApplication::ProcessMessages()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            Terminate();
            continue;
        }
        for (size_t i = 0; i < windows_.size(); ++i)
            windows_[i]->HandleEvent(&event);
    }
    FireTimers();
    for (size_t i = 0; i < windows_.size(); ++i)
        if (windows_[i]->Invalidated())
            windows_[i]->Paint();
}

void TApplication::Run()
{
    // Timers count from the start of the loop, so that start-up work does not
    // make them fire at once.
    const double start = PerformanceCounterSeconds();
    for (TTimer* t : timers_)
        t->Restart(start);
    while (!terminated_) {
        if (idle_ && idle_())
            continue;
        if (terminated_)
            break;
        // With a null event SDL leaves what arrived in the queue for ProcessMessages. The minimum
        // of 1 ms keeps a remainder rounded down to 0 from spinning the loop.
        SDL_WaitEventTimeout(nullptr, std::max(1, MillisecondsToNextTimer()));
        ProcessMessages();
    }
}

// Calling Application() here completes the application object before a static timer, so it is
// destroyed after it.
TTimer::TTimer() : nextDue_(PerformanceCounterSeconds() + Interval / 1000.0)
{
    Application().AddTimer(this);
}

TTimer::~TTimer()
{
    Application().RemoveTimer(this);
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled && !enabled_)
        nextDue_ = PerformanceCounterSeconds() + Interval / 1000.0;
    enabled_ = enabled;
}

void TTimer::FireIfDue(double now)
{
    if (!enabled_ || now < nextDue_)
        return;
    // Set before OnTimer, so a handler that processes messages is not entered again at once.
    // Counting from `now` drops missed firings: due at 5.0 s but run at 7.3 s, a 1000 ms timer
    // fires once, then at 8.3 s.
    nextDue_ = now + Interval / 1000.0;
    if (OnTimer)
        Application().Guard(OnTimer);
}

} // namespace platform
