// A virtual X display (Xvfb) and the real program running on it, driven with
// real key and mouse events (XTest) and read back through its window names,
// screenshots, standard streams and exit status. Used by the end-to-end tests
// only.
//
// Only the program's own top-level windows are looked at (by the process id
// the program stores on them, _NET_WM_PID). X errors do not end the test:
// a window can go away between listing it and asking for its name, which is
// normal while the program starts or quits. Xvfb and the program are child
// processes that never outlive the test (see ChildProcess.h).
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace e2e {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class XSession {
public:
    // Starts Xvfb with a screen of width x height pixels (24-bit) and
    // connects to it. `xvfbArguments` go to Xvfb as well (for example
    // {"-extension", "GLX"}: a display without OpenGL).
    XSession(int width, int height, const std::vector<std::string>& xvfbArguments = {});
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Ok() const { return display_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // ":N", the display's name for DISPLAY.
    std::string DisplayName() const { return ":" + std::to_string(displayNumber_); }

    // Starts `program` with `arguments` on this display. `environment` as for
    // ChildProcess ("NAME=value" sets, "NAME" removes); DISPLAY is set and
    // SDL_VIDEODRIVER removed first. One program per session at a time.
    void Launch(const std::string& program, const std::vector<std::string>& arguments = {},
                const std::vector<std::string>& environment = {});
    // The running (or ended) program; null before Launch.
    ChildProcess* Program() { return program_.get(); }
    // Waits up to `seconds` for the program to end; its exit status, or
    // nothing when it is still running.
    std::optional<int> WaitForExit(double seconds);
    bool Running();
    std::string ProgramStdout() const;
    std::string ProgramStderr() const;

    // Names of the program's own top-level windows.
    std::vector<std::string> WindowNames();
    // Waits up to `seconds` for a window name of the program matching
    // `pattern` (ECMAScript regex, whole name). Gives up early when the
    // program ends.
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
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> program_;
    Display* display_ = nullptr;
    Atom netWmPid_ = 0;
};

} // namespace e2e
