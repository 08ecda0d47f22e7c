// The key of the map flown over and the file its views are kept in.
#include "app/KeptViewsFile.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace app {

namespace {

// 64-bit FNV-1a: a stable hash, the same on every machine and build.
std::uint64_t Fnv1a(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    // Bytes are taken as unsigned: a signed char above 127 would sign-extend into the upper bits
    // and change the hash. The multiplication wraps modulo 2^64, as FNV expects.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Sixteen digits, filled from the lowest four bits backwards, so leading zeros stay: 255 gives
// "00000000000000ff".
std::string Hex(std::uint64_t value)
{
    char text[17];
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[i] = "0123456789abcdef"[value & 15];
    text[16] = 0;
    return text;
}

// The shortest text that reads back to the same number.
template <typename T>
std::string Number(T value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the end comes from result.ptr.
    return std::string(text, result.ptr);
}

// Resolves links and dots, so that one file reached by different paths gives one key; on an error
// the path is only made absolute.
std::string ResolvedPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::absolute(path, ec).string() : resolved.string();
}

} // namespace

std::string MapKey(const TTerrainFileOptions& options, const heightdata::TMapPlacement* placement)
{
    if (!placement)
        return "built-in map";
    // The wording, order and number format below feed both the key and the hash in the file name:
    // changing any of them makes existing views files go unfound.
    std::string key = "map " + ResolvedPath(options.HeightMap);
    for (const std::string& more : options.MoreHeightMaps)
        key += " + " + ResolvedPath(more);
    key += " size " + std::to_string(placement->Width()) + "x" + std::to_string(placement->Height());
    key += " spacing " + Number(placement->SpacingX()) + "," + Number(placement->SpacingY());
    key += " vertical-scale " + Number(placement->BaseVerticalScale()) + " exaggeration " +
           Number(placement->Exaggeration());
    key += " values " + Number(placement->ValueOffset()) + "+" + Number(placement->ValueStep());
    if (const heightdata::TGeoreference& g = placement->Georeference(); g.Present) {
        key += " georeference";
        for (int i = 0; i < 6; ++i)
            key += (i ? "," : " ") + Number(g.Transform[i]);
        key += " crs-" + Hex(Fnv1a(g.Crs));
    }
    return key;
}

std::filesystem::path UserDataFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    if (const char* home = std::getenv("HOME"); home && home[0] != 0)
        return std::filesystem::path(home) / ".local" / "share";
    // An empty folder passed to KeptViewsFile gives a path relative to the working directory, so
    // test for it first.
    return {};
}

std::filesystem::path KeptViewsFile(const std::filesystem::path& dataFolder, const std::string& firstFile,
                                    const std::string& key)
{
    std::string name = "built-in";
    if (!firstFile.empty()) {
        // The first file's name in letters, digits, '-' and '_' only, short.
        std::string stem;
        // Works byte by byte: "Mt Blanc.tif" gives "Mt_Blanc", and a two-byte UTF-8 letter gives
        // two underscores.
        for (const char c : std::filesystem::path(firstFile).stem().string())
            if (stem.size() < 40)
                stem += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '_'
                            ? c
                            : '_';
        // The hash separates maps whose shortened names coincide.
        name = (stem.empty() ? "map" : stem) + "-" + Hex(Fnv1a(key));
    }
    return dataFolder / "terrain-fly" / (name + ".views");
}

} // namespace app
