// SDL video start-up shared by windows, GL contexts and the input backend.
#include "platform/SdlVideo.h"

#include <SDL.h>

#include <string>

#include "platform/Exception.h"

namespace platform {

namespace {
int gUsers = 0;
}

SdlVideoUse::SdlVideoUse()
{
    if (gUsers == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw Exception(std::string("Cannot start the video system: ") + SDL_GetError());
    ++gUsers;
}

SdlVideoUse::~SdlVideoUse()
{
    if (--gUsers == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

} // namespace platform
