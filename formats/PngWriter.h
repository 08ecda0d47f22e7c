// Writes an 8-bit RGB picture to a PNG file through libpng: the screenshot
// key of the program and the screenshot tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace formats {

// `rgb` holds height rows of width × 3 bytes, the top row first.
// Creates or replaces the file at `path`. Throws platform::Exception when
// the file cannot be written, with the system's reason.
void WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

// The same into a file the caller opened for writing (and closes); `name`
// only goes into error messages.
void WritePng(std::FILE* file, const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgb);

} // namespace formats
