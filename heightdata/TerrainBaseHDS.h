// TGLTerrainBaseHDS: a height source that reads the fixed grid of the file
// "tbase.bin" in the current directory.
//
// File format: no header; 2160 rows of 4320 signed 16-bit little-endian
// samples, row 0 first; sample (column c, row r) at byte offset
// (r * 4320 + c) * 2. Height-map column c reads file column c mod 4320 and
// row r file row r mod 2160, taking the non-negative remainder, so the grid
// repeats in every direction. Negative values read as 0. Samples are heights
// in the file's own units (16-bit samples on the common height scale).
#pragma once

#include <cstdint>

#include "heightdata/HeightDataSource.h"

namespace heightdata {

class TGLTerrainBaseHDS : public THeightDataSource {
public:
    static constexpr const char* cFileName = "tbase.bin";
    static constexpr int32_t cColumns = 4320;
    static constexpr int32_t cRows = 2160;

    TGLTerrainBaseHDS() = default;
    ~TGLTerrainBaseHDS() override;

    // Opens the file once and reads the tile's rows from it; without the
    // file the tile is left untouched. A read error propagates.
    void PrepareTile(THeightData* tile) override;
};

} // namespace heightdata
