// A virtual X display (Xvfb) and the real program running on it, driven with
// real key and mouse events (XTest) and read back through window names and
// screenshots. Used by the end-to-end tests only.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class XSession {
public:
    // Starts Xvfb with a screen of width x height pixels.
    XSession(int width, int height);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Ok() const { return display_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Starts `program` on this display with the given extra environment.
    void Launch(const std::string& program, const std::vector<std::string>& environment);
    // Waits up to `seconds` for the program to end; its exit status, or
    // nothing when it is still running.
    std::optional<int> WaitForExit(double seconds);
    bool Running();

    // Names of the top-level windows of the program's display.
    std::vector<std::string> WindowNames();
    // Waits up to `seconds` for a window name matching `pattern` (ECMAScript regex).
    std::optional<std::string> WaitForWindowName(const std::string& pattern, double seconds);

    void KeyDown(const char* keysym);
    void KeyUp(const char* keysym);
    void Tap(const char* keysym);
    void MoveMouse(int x, int y);
    void Click(int button, int x, int y);
    void MousePosition(int& x, int& y);

    // The whole screen, row-major RGB.
    std::vector<Rgb> Screenshot();
    Rgb At(const std::vector<Rgb>& shot, int x, int y) const { return shot[static_cast<size_t>(y) * width_ + x]; }
    // Writes a screenshot as a binary PPM (for looking at failures).
    void SavePpm(const std::vector<Rgb>& shot, const std::string& path) const;

    void Sync();

private:
    int width_, height_;
    int displayNumber_ = -1;
    pid_t xvfb_ = -1;
    pid_t program_ = -1;
    std::optional<int> programStatus_;
    Display* display_ = nullptr;
};

void SleepSeconds(double seconds);

} // namespace e2e
