// Writes an 8-bit RGB picture to a PNG file through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// `rgb` holds height rows of width × 3 bytes, the top row first.
// Throws platform::Exception when the file cannot be written.
void WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

} // namespace tools
