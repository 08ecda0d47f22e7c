// Fuzz target: SRTM .hgt tiles, read the way the program reads them: the
// input is written to a file named *.hgt and opened with THeightFile::Open
// (mapped, size checked, rows read from the mapping). Any input must be
// read or raise platform::Exception; reading every row and the range pass
// must stay inside the data.
#include "heightdata/HeightFile.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& InputPath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-hgt-" + std::to_string(::getpid()) + ".hgt";
    }();
    return path;
}

bool WriteInput(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteInput(data, size))
        return 0;
    try {
        heightdata::THeightFileRequest request;
        request.Path = InputPath();
        const auto file = heightdata::THeightFile::Open(request);
        std::vector<int16_t> row(static_cast<std::size_t>(file->Width()));
        for (int y = 0; y < file->Height(); ++y)
            file->ReadRow(y, 0, file->Width(), row.data());
        int16_t lowest = 0, highest = 0;
        file->SampleRange(0, file->Height(), lowest, highest);
        if (lowest != heightdata::THeightFile::cNoData && lowest > highest)
            __builtin_trap();
    } catch (const platform::Exception&) {
    }
    return 0;
}
