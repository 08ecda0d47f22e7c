// Xvfb, the program under test, XTest input and screenshots.
#include "XSession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace e2e {

namespace {

// Xlib's default handlers end the process with exit() on any error, which
// would skip every destructor of the test. Errors about windows and pixmaps
// that went away are normal here (the program creates and destroys windows
// while the test lists them); others are printed. Either way the request
// that caused the error just fails.
int OnXError(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "e2e: X error %s (request %d)\n", text, error->request_code);
    return 0;
}

// The connection to Xvfb broke: Xlib ends the process after this returns;
// the exit handler of ChildProcess kills the children.
int OnXIoError(Display*)
{
    std::fprintf(stderr, "e2e: lost the connection to Xvfb\n");
    return 0;
}

// Reads Xvfb's display number from `fd`, waiting at most `seconds`.
int ReadDisplayNumber(int fd, double seconds)
{
    // The deadline is fixed once, on a clock that does not jump when the system time is set, so
    // several short waits below cannot add up to more than `seconds`.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[32] = {};
    size_t got = 0;
    // The number may arrive in pieces, so reading goes on until a newline is in the buffer. At
    // most 31 of the 32 bytes are filled and the last stays zero, which keeps the text terminated
    // for atoi: "99\n" gives got = 3 and the result 99.
    while (got < sizeof buffer - 1 && !std::memchr(buffer, '\n', got)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        const ssize_t n = read(fd, buffer + got, sizeof buffer - 1 - got);
        if (n <= 0)
            return -1; // Xvfb ended without a display
        got += static_cast<size_t>(n);
    }
    return std::memchr(buffer, '\n', got) ? std::atoi(buffer) : -1;
}

} // namespace

XSession::XSession(int width, int height, const std::vector<std::string>& xvfbArguments)
    : width_(width), height_(height)
{
    // Both handlers apply to the whole process, not to one connection, and are in place before
    // XOpenDisplay makes the first request.
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIoError);
    // Xvfb chooses a free display number itself and writes it to descriptor 3
    // once it accepts connections.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> arguments{"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    arguments.insert(arguments.end(), xvfbArguments.begin(), xvfbArguments.end());
    xvfb_ = std::make_unique<ChildProcess>("Xvfb", arguments, std::vector<std::string>{}, fds[1]);
    // The parent must give up its own copy of the write end: while it stayed open, read() could
    // not report end of file if Xvfb died, and the wait would last the full 30 seconds.
    close(fds[1]);
    displayNumber_ = ReadDisplayNumber(fds[0], 30);
    close(fds[0]);
    if (displayNumber_ < 0) {
        std::fprintf(stderr, "e2e: Xvfb did not start: %s\n", xvfb_->Stderr().c_str());
        return;
    }
    display_ = XOpenDisplay(DisplayName().c_str());
    if (display_)
        netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
}

XSession::~XSession()
{
    program_.reset(); // killed first: it would only lose its display
    // Xvfb is stopped after the connection is closed: XCloseDisplay still talks to the server, and
    // a broken connection would end the process through Xlib's I/O error path.
    if (display_)
        XCloseDisplay(display_);
    if (xvfb_)
        xvfb_->Stop(5);
}

void XSession::Launch(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment)
{
    std::vector<std::string> env{"DISPLAY=" + DisplayName(), "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    env.insert(env.end(), environment.begin(), environment.end());
    program_ = std::make_unique<ChildProcess>(program, arguments, env);
}

std::optional<int> XSession::WaitForExit(double seconds)
{
    return program_ ? program_->WaitForExit(seconds) : std::nullopt;
}

bool XSession::Running()
{
    return program_ && program_->Running();
}

std::string XSession::ProgramStdout() const
{
    return program_ ? program_->Stdout() : std::string();
}

std::string XSession::ProgramStderr() const
{
    return program_ ? program_->Stderr() : std::string();
}

std::vector<std::string> XSession::WindowNames()
{
    std::vector<std::string> names;
    if (!display_ || !program_)
        return names;
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count))
        return names;
    for (unsigned i = 0; i < count; ++i) {
        // Any of these requests fails (and returns nothing) when the window
        // has gone meanwhile.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands out 32-bit property values as an array of long, which takes 8 bytes per item
        // on 64-bit Linux, hence the cast to unsigned long. A window without the property still
        // yields Success, but with format 0 and no items, so the later checks reject it.
        const bool ours = XGetWindowProperty(display_, children[i], netWmPid_, 0, 1, False, XA_CARDINAL, &type,
                                             &format, &items, &after, &data) == Success &&
                          data && format == 32 && items == 1 &&
                          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == program_->Pid();
        if (data)
            XFree(data);
        if (!ours)
            continue;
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
    // The names are looked at before the clock, so a window already there is found even with
    // `seconds` at 0. An invalid pattern throws std::regex_error before the loop.
    do {
        for (const std::string& n : WindowNames())
            if (std::regex_match(n, re))
                return n;
        if (!Running())
            return std::nullopt;
        SleepSeconds(0.02);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

// Maps a keysym name such as "Escape" to the key that carries it. Shift is not part of the result:
// "a" and "A" usually give the same key code, so a capital needs Shift held with KeyDown. An
// unknown name ends up as code 0.
static KeyCode Code(Display* d, const char* keysym)
{
    return XKeysymToKeycode(d, XStringToKeysym(keysym));
}

void XSession::KeyDown(const char* keysym)
{
    XTestFakeKeyEvent(display_, Code(display_, keysym), True, 0);
    // Xlib queues requests; without the flush the event could wait there while the test sleeps.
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
    // The pause keeps the key down long enough for a program that samples the keyboard once per
    // frame.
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
    // Waits until the server has handled the requests sent so far; False keeps queued events. It
    // does not wait for the program to react.
    XSync(display_, False);
}

std::vector<Rgb> XSession::Screenshot()
{
    // Black pixels at full size, so a failed capture still returns a vector that At() can index.
    std::vector<Rgb> pixels(static_cast<size_t>(width_) * height_);
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            // The shifts expect red in bits 16 to 23, as on the 24-bit screen: 0xFF8000 becomes
            // {255, 128, 0}.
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
    // The header takes its size from the session, so `shot` must come from a screen of the same
    // size.
    std::fprintf(f, "P6\n%d %d\n255\n", width_, height_);
    for (const Rgb& p : shot) {
        const unsigned char c[3] = {static_cast<unsigned char>(p.r), static_cast<unsigned char>(p.g),
                                    static_cast<unsigned char>(p.b)};
        std::fwrite(c, 1, 3, f);
    }
    std::fclose(f);
}

} // namespace e2e
