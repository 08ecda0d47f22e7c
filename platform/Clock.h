// Time services: the high-resolution counter (seconds as a double), the
// millisecond tick count of the system clock, and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Seconds from an arbitrary fixed start, high resolution, monotonic.
double PerformanceCounterSeconds();
// Milliseconds of the coarse system clock (wraps after 49 days).
std::uint32_t TickCount();
// Gives up the processor for `milliseconds` (0: the rest of the time slice).
void Sleep(int milliseconds);

} // namespace platform
