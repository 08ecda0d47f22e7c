// The landscape presets: the built-in preset table ("config", an INI text
// with sections "tecla1" .. "tecla3") and the loading of built-in pictures by
// asset name. LoadPreset itself is a handler of the main form (Presets.cpp).
//
// Asset names: the extension is the tail from the last "." when no "\" or
// ":" stands after it, else empty; the base is the name without it.
// ".jpg" loads the JPEG resource named by the base, ".bmp" the BITMAP
// resource; any other extension (upper case and empty included) raises
// "Graphic must be jpg or bmp". Resource names match without regard to case.
#pragma once

#include <string>
#include <string_view>

#include "formats/Picture.h"

namespace app {

// The preset table's file: the temporary folder + "arqs.txt", rewritten with
// the bytes of the "config" resource on every call; returns its path.
// Raises "Cannot create file %s" when it cannot be written.
std::string ExtractConfigFile();

// The temporary folder with its trailing separator; empty when there is none
// (the table then goes to the current folder).
std::string TempFolder();

// The extension and base of an asset name, as described above.
std::string_view AssetExtension(std::string_view name);
std::string_view AssetBase(std::string_view name);

// The built-in picture named by `name`.
formats::TPicture LoadGraphicByName(std::string_view name);

} // namespace app
