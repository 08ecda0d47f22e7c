// The reader of SRTM .hgt tiles: side x side big-endian signed 16-bit
// metres, row 0 the northern edge, -32768 where there is no data; the
// tile's place on the Earth comes from its name. The side
// is told by the file's size (1201 for 3 arc-second tiles, 3601 for 1 arc
// second; any square of at least 2 is read). The file stays open and is
// read a row piece at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "heightdata/HeightFile.h"

namespace heightdata {

// True when `path` ends with ".hgt" in any letter case.
bool IsHgtName(const std::string& path);

// The tile side for a file of `bytes` bytes (side * side 16-bit samples), or
// 0 when no square side of at least 2 fits exactly.
int HgtSideForBytes(std::size_t bytes);

// The south-west corner (whole degrees, north and east positive) that an
// .hgt file's name gives, as SRTM names its tiles: "N46E007.hgt" is 46, 7,
// "S12W077.hgt" -12, -77 (any letter case, any folder before it). False
// for any other name.
bool HgtCornerOfName(const std::string& path, int& south, int& west);

// Metres between samples of a tile of that side: 3 arc seconds (about 90 m)
// over 1200 steps, so 90 for 1201 and 30 for 3601.
double HgtSampleMetres(int side);

// Checks the open file and wraps it. Throws platform::Exception
// "PATH: truncated or not an SRTM tile: ..." when its size is no square.
std::unique_ptr<THeightFile> ReadHgt(const std::string& path, std::unique_ptr<platform::TReadableFile> file);

} // namespace heightdata
