// The program's top-level window as X sees it, read over a second
// connection to the session's display: place, size, decorations, whether it
// can be resized; and a resize as a user (or a window manager) would make.
// End-to-end tests only.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <vector>

#include "XSession.h"

namespace e2e {

struct WindowFacts {
    bool found = false;
    int left = 0, top = 0, width = 0, height = 0; // client area on the screen, pixels
    long decorations = -1;                        // Motif hint: 0 borderless, else decorated; -1 no hint
    bool fixedSize = false;                       // the size hints pin the size (not resizable)
    Window window = 0;
};

// A second connection to the session's display that reads the program's
// top-level window (the one carrying its process id).
class WindowReader {
public:
    explicit WindowReader(const XSession& x) : display_(XOpenDisplay(x.DisplayName().c_str()))
    {
        if (display_) {
            // SDL records decorations only in a hint whose atom exists already
            // (a window manager would have made it); make it, as one would.
            motifHints_ = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
            pid_ = XInternAtom(display_, "_NET_WM_PID", False);
            XSync(display_, False);
        }
    }
    ~WindowReader()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    WindowReader(const WindowReader&) = delete;
    WindowReader& operator=(const WindowReader&) = delete;

    bool Ok() const { return display_ != nullptr; }

    WindowFacts Read(pid_t program)
    {
        WindowFacts f;
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return f;
        for (unsigned i = 0; i < count && !f.found; ++i) {
            const std::vector<unsigned long> pid = Property(children[i], pid_, XA_CARDINAL, 1);
            if (pid.size() == 1 && static_cast<pid_t>(pid[0]) == program)
                f = Facts(children[i]);
        }
        if (children)
            XFree(children);
        return f;
    }

    void Resize(Window w, int width, int height)
    {
        XResizeWindow(display_, w, unsigned(width), unsigned(height));
        XSync(display_, False);
    }

private:
    std::vector<unsigned long> Property(Window w, Atom property, Atom type, long items)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(display_, w, property, 0, items, False, type, &actual, &format, &n, &after, &data) ==
                Success &&
            data && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
        if (data)
            XFree(data);
        return values;
    }

    WindowFacts Facts(Window w)
    {
        WindowFacts f;
        XWindowAttributes a{};
        Window child = 0;
        if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable ||
            !XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &f.left, &f.top, &child))
            return f;
        f.found = true;
        f.window = w;
        f.width = a.width;
        f.height = a.height;
        // flags, functions, decorations, input mode, status
        const std::vector<unsigned long> motif = Property(w, motifHints_, motifHints_, 5);
        if (motif.size() >= 3 && (motif[0] & 2))
            f.decorations = long(motif[2]);
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(display_, w, &hints, &supplied))
            f.fixedSize = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                          hints.min_width == hints.max_width && hints.min_height == hints.max_height;
        return f;
    }

    Display* display_;
    Atom motifHints_ = 0, pid_ = 0;
};

} // namespace e2e
