// Reference-counted start-up of SDL's video subsystem: every window-owning
// object holds one SdlVideoUse, and SDL video stops with the last of them.
// Internal to platform/.
#pragma once

namespace platform {

// Keeps every shared library loaded now in memory until the process ends.
// Called once a GL context exists: SDL and the GL driver load the windowing
// and driver libraries themselves and would unload them when video stops,
// taking along the driver's own lasting allocations (which then look like
// leaks to a leak checker) and making a later start load them all again.
void KeepLoadedLibrariesUntilExit();

class SdlVideoUse {
public:
    SdlVideoUse();
    ~SdlVideoUse();
    SdlVideoUse(const SdlVideoUse&) = delete;
    SdlVideoUse& operator=(const SdlVideoUse&) = delete;
};

} // namespace platform
