// SDL video start-up shared by windows, GL contexts and the input backend.
//
// Unless a video driver is asked for (SDL_VIDEODRIVER, as the tests and
// tools do with "offscreen"), only the drivers that show something on a
// screen are tried: SDL would otherwise fall back to its headless drivers
// when no display can be opened, and the program would run unseen for ever.
// Start-up then fails with ENoDisplay saying why. The Wayland driver is left
// out when there is no runtime folder to find a compositor in, where its
// library would only print a confusing line of its own.
#include "platform/SdlVideo.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>

#include "platform/Exception.h"

namespace platform {

namespace {
int gUsers = 0;

constexpr const char* cNeedsDisplay = "this program needs a graphical display (X11 or Wayland)";

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// SDL's drivers that can show a window, comma-separated in SDL's order of
// preference.
std::string DisplayDrivers()
{
    const bool wayland = IsSet("XDG_RUNTIME_DIR") || IsSet("WAYLAND_SOCKET") ||
                         (IsSet("WAYLAND_DISPLAY") && std::getenv("WAYLAND_DISPLAY")[0] == '/');
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev" || (name == "wayland" && !wayland))
            continue;
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

// Why no display opened, from the variables that name one.
std::string NoDisplayMessage()
{
    std::string why;
    if (IsSet("DISPLAY"))
        why = std::string("cannot open the display \"") + std::getenv("DISPLAY") + "\"";
    else if (IsSet("WAYLAND_DISPLAY"))
        why = std::string("cannot open the Wayland display \"") + std::getenv("WAYLAND_DISPLAY") + "\"";
    else
        why = "no display to open (DISPLAY is not set)";
    return why + "; " + cNeedsDisplay;
}
} // namespace

void KeepLoadedLibrariesUntilExit()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // Opening a loaded library again with RTLD_NODELETE marks it to
            // stay; the handle is never closed.
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

SdlVideoUse::SdlVideoUse()
{
    if (gUsers == 0) {
        const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (requested && *requested) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
                throw ENoDisplay(std::string("cannot start the video driver \"") + requested + "\" (" +
                                 SDL_GetError() + "); " + cNeedsDisplay);
        } else {
            const std::string drivers = DisplayDrivers();
            if (drivers.empty())
                throw ENoDisplay(std::string("no video driver for a screen; ") + cNeedsDisplay);
            SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
            const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
            if (!started)
                throw ENoDisplay(NoDisplayMessage());
        }
    }
    ++gUsers;
}

SdlVideoUse::~SdlVideoUse()
{
    if (--gUsers == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

} // namespace platform
