// SRTM .hgt tiles: size check and the file's sample layout.
#include "heightdata/HgtReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "heightdata/HeightFileMessages.h"
#include "platform/Exception.h"
#include "platform/ReadableFile.h"

namespace heightdata {

// Recognises an .hgt tile and wraps the open file for later reading. ReadHgt gets the side from
// the byte count alone and throws if it fits no square, then hands the file and its sample layout
// to THeightFile. The name adds only the corner, and a name that gives none does not stop the
// reading.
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
    const auto samples = static_cast<double>(bytes / 2);
    // The rounded root is multiplied back, so only an exact square passes: 2884802 bytes are
    // 1442401 samples, side 1201. One sample fewer still rounds to 1201, but the product differs
    // and the result is 0.
    const auto side = static_cast<std::size_t>(std::llround(std::sqrt(samples)));
    if (side < 2 || side > std::size_t(THeightFile::cMaxSide) || side * side * 2 != bytes)
        return 0;
    return static_cast<int>(side);
}

bool HgtCornerOfName(const std::string& path, int& south, int& west)
{
    // The last 11 characters: [NS]dd[EW]ddd.hgt, after a folder separator
    // or nothing.
    if (!IsHgtName(path) || path.size() < 11)
        return false;
    const std::string_view name = std::string_view(path).substr(path.size() - 11, 7);
    if (path.size() > 11 && path[path.size() - 12] != '/')
        return false;
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    auto digits = [&](std::size_t from, std::size_t count, int& value) {
        value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i])))
                return false;
            value = value * 10 + (name[i] - '0');
        }
        return true;
    };
    const char ns = upper(name[0]), ew = upper(name[3]);
    int lat = 0, lon = 0;
    // The digits are parsed before the ranges are tested. The corner is the south-west one and a
    // tile spans a degree, so N89 and E179 are the last to the north and east, while S90 and W180
    // are valid.
    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') || !digits(1, 2, lat) || !digits(4, 3, lon) ||
        lat > (ns == 'N' ? 89 : 90) || lon > (ew == 'E' ? 179 : 180))
        return false;
    // Written only on success; after false the caller's values are unchanged.
    south = ns == 'N' ? lat : -lat;
    west = ew == 'E' ? lon : -lon;
    return true;
}

double HgtSampleMetres(int side)
{
    // Needs a side of at least 2, which HgtSideForBytes ensures for ReadHgt.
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
    words.HgtCornerKnown = HgtCornerOfName(path, words.HgtSouth, words.HgtWest);
    return THeightFile::FromFileWords(path, THeightFileFormat::Hgt, std::move(words));
}

} // namespace heightdata
