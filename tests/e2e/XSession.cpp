// Xvfb, the program under test, XTest input and screenshots.
#include "XSession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>

namespace e2e {

void SleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

XSession::XSession(int width, int height) : width_(width), height_(height)
{
    // Xvfb chooses a free display number itself and writes it to the pipe
    // once it accepts connections.
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    xvfb_ = fork();
    if (xvfb_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    size_t got = 0;
    while (got < sizeof buffer - 1) {
        const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (std::memchr(buffer, '\n', got))
            break;
    }
    close(fds[0]);
    if (got == 0)
        return;
    displayNumber_ = std::atoi(buffer);
    display_ = XOpenDisplay((":" + std::to_string(displayNumber_)).c_str());
}

XSession::~XSession()
{
    if (program_ > 0 && !programStatus_) {
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
    }
    if (display_)
        XCloseDisplay(display_);
    if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
    }
}

void XSession::Launch(const std::string& program, const std::vector<std::string>& environment)
{
    program_ = fork();
    if (program_ == 0) {
        setenv("DISPLAY", (":" + std::to_string(displayNumber_)).c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        for (const std::string& kv : environment)
            putenv(strdup(kv.c_str()));
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        _exit(127);
    }
}

std::optional<int> XSession::WaitForExit(double seconds)
{
    if (programStatus_)
        return programStatus_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        if (waitpid(program_, &status, WNOHANG) == program_) {
            programStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return programStatus_;
        }
        SleepSeconds(0.02);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

bool XSession::Running()
{
    return !WaitForExit(0).has_value();
}

std::vector<std::string> XSession::WindowNames()
{
    std::vector<std::string> names;
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count))
        return names;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return names;
}

std::optional<std::string> XSession::WaitForWindowName(const std::string& pattern, double seconds)
{
    const std::regex re(pattern);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        for (const std::string& n : WindowNames())
            if (std::regex_match(n, re))
                return n;
        SleepSeconds(0.02);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

static KeyCode Code(Display* d, const char* keysym)
{
    return XKeysymToKeycode(d, XStringToKeysym(keysym));
}

void XSession::KeyDown(const char* keysym)
{
    XTestFakeKeyEvent(display_, Code(display_, keysym), True, 0);
    XFlush(display_);
}

void XSession::KeyUp(const char* keysym)
{
    XTestFakeKeyEvent(display_, Code(display_, keysym), False, 0);
    XFlush(display_);
}

void XSession::Tap(const char* keysym)
{
    KeyDown(keysym);
    SleepSeconds(0.05);
    KeyUp(keysym);
}

void XSession::MoveMouse(int x, int y)
{
    XTestFakeMotionEvent(display_, 0, x, y, 0);
    XFlush(display_);
}

void XSession::Click(int button, int x, int y)
{
    MoveMouse(x, y);
    SleepSeconds(0.05);
    XTestFakeButtonEvent(display_, button, True, 0);
    XFlush(display_);
    SleepSeconds(0.05);
    XTestFakeButtonEvent(display_, button, False, 0);
    XFlush(display_);
}

void XSession::MousePosition(int& x, int& y)
{
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
}

void XSession::Sync()
{
    XSync(display_, False);
}

std::vector<Rgb> XSession::Screenshot()
{
    std::vector<Rgb> pixels(static_cast<size_t>(width_) * height_);
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            pixels[static_cast<size_t>(y) * width_ + x] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
        }
    XDestroyImage(image);
    return pixels;
}

void XSession::SavePpm(const std::vector<Rgb>& shot, const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", width_, height_);
    for (const Rgb& p : shot) {
        const unsigned char c[3] = {static_cast<unsigned char>(p.r), static_cast<unsigned char>(p.g),
                                    static_cast<unsigned char>(p.b)};
        std::fwrite(c, 1, 3, f);
    }
    std::fclose(f);
}

} // namespace e2e
