// The application object: the message loop, timers, the error box and the
// list of windows. Everything runs on the GUI thread.
//
// ProcessMessages handles every pending window event (keys, clicks, resizes,
// quit requests), fires due timers, then paints the windows that were
// invalidated. Run repeats until Terminate: while an idle handler is set and
// asks for it (the frame clock in back-to-back mode), it is called without
// waiting; otherwise the loop waits for the next event or timer.
//
// An exception escaping a handler is shown in the error box (its message
// with a full stop added, the application's title as caption) and the
// program carries on.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class TWindow;
class TTimer;

class TApplication {
public:
    using TErrorReporter = std::function<void(const std::string& title, const std::string& text)>;
    using TIdleHandler = std::function<bool()>; // returns true to be called again at once

    std::string Title = "Terrain fly-through";

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Clears the terminated state (for tests that run several loops).
    void Reset() { terminated_ = false; }

    void ProcessMessages();
    void Run();
    // True while a quit request (the window closed, or SIGINT or SIGTERM
    // sent to the program) waits among the pending events; it stays there.
    // For loops of their own that do not call ProcessMessages.
    bool QuitRequested() const;

    void SetIdleHandler(TIdleHandler handler) { idle_ = std::move(handler); }

    // Shows `e` in the error box.
    void ShowException(const std::exception& e);
    // Replaces the error box (tests install one that records instead of
    // blocking); null restores the standard box.
    void SetErrorReporter(TErrorReporter reporter) { reporter_ = std::move(reporter); }

    // Runs `handler`, showing any exception it raises in the error box.
    void Guard(const std::function<void()>& handler);

    // Registration of windows and timers (done by their constructors).
    void AddWindow(TWindow* window);
    void RemoveWindow(TWindow* window);
    void AddTimer(TTimer* timer);
    void RemoveTimer(TTimer* timer);

private:
    void FireTimers();
    int MillisecondsToNextTimer() const;

    bool terminated_ = false;
    TIdleHandler idle_;
    TErrorReporter reporter_;
    std::vector<TWindow*> windows_; // not owned
    std::vector<TTimer*> timers_;   // not owned
};

// The one application object.
TApplication& Application();

// A repeating timer on the GUI thread: OnTimer runs every Interval
// milliseconds from the message loop while Enabled.
class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    int Interval = 1000; // milliseconds
    std::function<void()> OnTimer;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // For the message loop: fires when due; returns ms until the next firing.
    void FireIfDue(double now);
    double NextDue() const { return nextDue_; }
    // Next firing one Interval after `now`.
    void Restart(double now) { nextDue_ = now + Interval / 1000.0; }

private:
    bool enabled_ = true;
    double nextDue_;
};

} // namespace platform
