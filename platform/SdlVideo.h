// Reference-counted start-up of SDL's video subsystem: every window-owning
// object holds one SdlVideoUse, and SDL video stops with the last of them.
// Internal to platform/.
#pragma once

namespace platform {

class SdlVideoUse {
public:
    SdlVideoUse();
    ~SdlVideoUse();
    SdlVideoUse(const SdlVideoUse&) = delete;
    SdlVideoUse& operator=(const SdlVideoUse&) = delete;
};

} // namespace platform
