// Fuzz target: SRTM .hgt tiles. Any input must be read or raise
// platform::Exception; reading every row and the range pass must stay
// inside the data.
#include "platform/Exception.h"
#include "heightdata/HeightFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto file = heightdata::THeightFile::FromHgtBytes("fuzz.hgt", data, size);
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
