// SRTM .hgt tiles: size check and the file's sample layout.
#include "heightdata/HgtReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "heightdata/HeightFileMessages.h"
#include "platform/Exception.h"
#include "platform/ReadableFile.h"

namespace heightdata {

// Recognises a tile by the ending of its name and works out its layout from nothing but the length
// of the open file. ReadHgt sends the size through HgtSideForBytes, treats 0 as refusal, and hands
// the side, the sample spacing and ownership of the file to THeightFile. No sample value is
// examined along the way.
bool IsHgtName(const std::string& path)
{
    static const std::string tail = ".hgt";
    if (path.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), path.end() - std::ptrdiff_t(tail.size()),
                      [](char t, char c) { return std::tolower(static_cast<unsigned char>(c)) == t; });
}

int HgtSideForBytes(std::size_t bytes)
{
    if (bytes % 2 != 0)
        return 0;
    // The root is only a guess until it is squared again in integers. 2884802 bytes hold 1442401
    // samples, side 1201; 2884800 bytes also round to 1201, but 1201 * 1201 * 2 differs from them,
    // so the result is 0.
    const auto samples = static_cast<double>(bytes / 2);
    const auto side = static_cast<std::size_t>(std::llround(std::sqrt(samples)));
    if (side < 2 || side > std::size_t(THeightFile::cMaxSide) || side * side * 2 != bytes)
        return 0;
    return static_cast<int>(side);
}

double HgtSampleMetres(int side)
{
    // A tile of n samples has n - 1 steps, so side must be at least 2, which HgtSideForBytes
    // ensures for ReadHgt.
    return 108000.0 / (side - 1);
}

std::unique_ptr<THeightFile> ReadHgt(const std::string& path, std::unique_ptr<platform::TReadableFile> file)
{
    const std::size_t size = file->Size();
    const int side = HgtSideForBytes(size);
    if (side == 0)
        throw platform::Exception(file->Name() + ": truncated or not an SRTM tile: " + ByteCount(size) +
                                  ", expected side x side 16-bit samples (2884802 bytes for 1201 x 1201, "
                                  "25934402 for 3601 x 3601)");
    THeightFile::TFileWords words;
    words.File = std::move(file);
    words.Width = words.Height = side;
    words.BigEndian = true;
    words.HasNoData = true;
    words.HgtSampleMetres = HgtSampleMetres(side);
    return THeightFile::FromFileWords(path, THeightFileFormat::Hgt, std::move(words));
}

} // namespace heightdata
