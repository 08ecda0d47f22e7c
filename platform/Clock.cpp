// Time services on std::chrono.
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

double PerformanceCounterSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The cast keeps the low 32 bits, so take intervals by unsigned subtraction, which stays right
// across a wrap.
std::uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(int milliseconds)
{
    // Zero and negative values only yield, so the call may return at once.
    if (milliseconds <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace platform
