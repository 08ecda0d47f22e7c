// The benchmark's process and machine readings.
#include "tools/bench/ProcessMetrics.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/Exception.h"

namespace tools {

// steady_clock is monotonic, so a change of the system's date cannot distort the interval.
double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Joins both fields: 1 s and 250,000,000 ns give 1.25.
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long long ResidentBytes()
{
    long long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field is the resident size in pages. If the file cannot be opened or parsed,
        // the result is 0; otherwise 2000 pages of 4096 bytes give 8,192,000.
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

long long PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives this figure in kB, hence the 1024. The offset 6 skips "VmHWM:", and atoll
    // passes over the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void WriteOutput(const std::string& path, const std::string& text, const char* what)
{
    // Standard output gets the text alone, without the closing message.
    if (path == "-") {
        std::fputs(text.c_str(), stdout);
        return;
    }
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file)
        throw platform::Exception("Cannot write " + path);
    std::printf("%s written to %s\n", what, path.c_str());
}

} // namespace tools
