// What the benchmark reads of its own process and of the machine: wall and
// thread CPU time, resident memory now and at its peak, the load average,
// and writing a result file.
#pragma once

#include <chrono>
#include <string>

namespace tools {

using Clock = std::chrono::steady_clock;

// Seconds of wall time since `from`.
double Seconds(Clock::time_point from);
// CPU time of the calling thread, seconds.
double ThreadCpuSeconds();
// Resident set size of this process, bytes.
long long ResidentBytes();
// Largest resident set size of this process so far (VmHWM), bytes.
long long PeakResidentBytes();
// The machine's 1, 5 and 15-minute load averages, as /proc/loadavg gives them.
std::string LoadAverage();
// Writes `text` to `path` ("-": standard output) and says so; throws
// platform::Exception "Cannot write PATH" when it cannot.
void WriteOutput(const std::string& path, const std::string& text, const char* what);

} // namespace tools
