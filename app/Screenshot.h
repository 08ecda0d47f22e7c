// Screenshots of the view (the F12 key): the picture goes to a PNG file
// named after the local date and time, terrain-fly-YYYY-MM-DD-HH-MM-SS.png,
// in a given folder. A file of that name is never replaced: the next free
// name with -2, -3, ... before ".png" is taken instead.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

// The file name for local time `when`; copy 1 has no suffix, copy n > 1
// ends in "-n.png".
std::string ScreenshotFileName(const std::tm& when, int copy = 1);

// Writes `rgb` (width x height pixels, 8-bit RGB, the top row first) to the
// first free screenshot name in `folder` and returns the path of the file.
// Throws platform::Exception saying why when no file could be written
// (nothing is left behind then).
std::filesystem::path SaveScreenshot(const std::filesystem::path& folder, const std::tm& when, int width, int height,
                                     const std::vector<std::uint8_t>& rgb);

} // namespace app
