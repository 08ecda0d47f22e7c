// TGLTerrainBaseHDS: tiles read from "tbase.bin", one open per tile and one
// read per contiguous run of a row.
#include "heightdata/TerrainBaseHDS.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace heightdata {

namespace {

// Non-negative remainder, so negative coordinates repeat the grid too.
inline int32_t Wrap(int64_t v, int32_t n)
{
    const auto m = static_cast<int32_t>(v % n);
    return m < 0 ? m + n : m;
}

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

TGLTerrainBaseHDS::~TGLTerrainBaseHDS()
{
    BeginDestroy();
}

void TGLTerrainBaseHDS::PrepareTile(THeightData* tile)
{
    std::error_code ec;
    if (!std::filesystem::exists(cFileName, ec))
        return;
    // Reading only; others may read and write the file meanwhile. Closed on
    // every way out.
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(cFileName, "rb"));
    if (!file)
        throw platform::Exception(std::string("Cannot open file ") + cFileName);

    const THeightSampleType requested = tile->SampleType;
    tile->AllocateSamples(hstSmallInt);
    const int32_t side = tile->Side;
    std::vector<uint8_t> run(static_cast<std::size_t>(std::min(side, cColumns)) * 2);
    for (int32_t y = 0; y < side; ++y) {
        const int64_t fileRow = Wrap(int64_t(tile->OriginY) + y, cRows);
        int16_t* dst = tile->SmallIntRows[y];
        int32_t x = 0;
        int32_t fileCol = Wrap(tile->OriginX, cColumns);
        while (x < side) {
            // Columns up to the file's right edge are contiguous on disk.
            const int32_t n = std::min(side - x, cColumns - fileCol);
            const long offset = static_cast<long>((fileRow * cColumns + fileCol) * 2);
            const auto bytes = static_cast<std::size_t>(n) * 2;
            if (std::fseek(file.get(), offset, SEEK_SET) != 0 ||
                std::fread(run.data(), 1, bytes, file.get()) != bytes)
                throw platform::Exception("Stream read error");
            for (int32_t i = 0; i < n; ++i) {
                const auto v = static_cast<int16_t>(static_cast<uint16_t>(run[2 * i] | (run[2 * i + 1] << 8)));
                dst[x + i] = v < 0 ? int16_t{0} : v;
            }
            x += n;
            fileCol = 0;
        }
    }
    if (requested != hstSmallInt)
        tile->ChangeSampleType(requested);
    THeightDataSource::PrepareTile(tile);
}

} // namespace heightdata
