// Fuzz target: height files read in place (SRTM .hgt tiles and raw 16-bit
// samples), read the way the program reads them: the input is written to a
// file and opened with THeightFile::Open. Any input must be read or raise
// platform::Exception; reading every row and the range pass must stay
// inside the data.
//
// Then the file is cut short while it is open, at a point the input's last
// byte chooses, as another program truncating it during a flight would: the
// reads must go on without a signal, every sample the file still holds must
// read as before, and every one it lost as no data.
#include "heightdata/HeightFile.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One file per fuzzing process and name, rewritten for every input.
std::string InputPath(const char* extension)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-hgt-" + std::to_string(::getpid()) + extension;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::vector<int16_t> AllSamples(const heightdata::THeightFile& file)
{
    std::vector<int16_t> all(std::size_t(file.Width()) * std::size_t(file.Height()));
    for (int y = 0; y < file.Height(); ++y)
        file.ReadRow(y, 0, file.Width(), all.data() + std::size_t(y) * std::size_t(file.Width()));
    return all;
}

// Opens `path` as asked, reads it whole, cuts it to `cut` bytes and reads
// it again.
void ReadAndCut(const heightdata::THeightFileRequest& request, std::size_t cut)
{
    const auto file = heightdata::THeightFile::Open(request);
    const std::vector<int16_t> before = AllSamples(*file);
    int16_t lowest = 0, highest = 0;
    file->SampleRange(0, file->Height(), lowest, highest);
    if (lowest != heightdata::THeightFile::cNoData && lowest > highest)
        __builtin_trap();

    if (::truncate(request.Path.c_str(), off_t(cut)) != 0)
        return;
    const std::vector<int16_t> after = AllSamples(*file);
    file->SampleRange(0, file->Height(), lowest, highest);
    const std::size_t kept = cut / 2; // whole 16-bit words left in the file
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i < kept ? after[i] != before[i] : after[i] != heightdata::THeightFile::cNoData)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Where the file is cut once open: the last byte's share of its length.
    const std::size_t cut = size == 0 ? 0 : size * data[size - 1] / 255;
    const std::string hgt = InputPath(".hgt");
    if (WriteInput(hgt, data, size)) {
        try {
            ReadAndCut({hgt, 0, 0, false}, cut);
        } catch (const platform::Exception&) {
        }
    }
    // The same bytes as one column of raw samples.
    const std::string raw = InputPath(".raw");
    if (size % 2 == 0 && size / 2 <= std::size_t(heightdata::THeightFile::cMaxSide) && WriteInput(raw, data, size)) {
        try {
            ReadAndCut({raw, 1, int(size / 2), (size & 4) != 0}, cut);
        } catch (const platform::Exception&) {
        }
    }
    ::unlink(hgt.c_str());
    ::unlink(raw.c_str());
    return 0;
}
