// The program's built-in resources: the pictures and the preset table are
// embedded in the executable at build time (target tf_resources) and found
// here by name and type. Names and types match without regard to case
// ("snow512" finds SNOW512). Types used: "JPEG", "BITMAP", "TEXT".
//
// Only programs that link tf_resources have these functions.
#pragma once

#include "formats/Picture.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace formats {

// One embedded resource, as stored (the bytes of the original file).
struct TResourceEntry {
    const char* Name;  // as built in: upper case, except "config"
    const char* Type;  // "JPEG", "BITMAP" or "TEXT"
    const uint8_t* Data; // bitmaps as packed DIBs (no BMP file header)
    std::size_t Size;
};

// All built-in resources.
std::span<const TResourceEntry> BuiltInResources();

// The bytes of resource `name` of type `type`; raises
// platform::Exception("Resource <name> not found") when there is none.
std::span<const uint8_t> FindResourceData(std::string_view name, std::string_view type);

// Resource `base` of type "JPEG", decoded; the picture's kind is gkJpeg.
// Raises "Resource %s not found" or the decoder's "JPEG error #%d".
TPicture LoadJpegResource(std::string_view base);

// Resource `base` of type "BITMAP", decoded; the picture's kind is gkBitmap.
// Raises "Resource %s not found" or "Bitmap image is not valid".
TPicture LoadBitmapResource(std::string_view base);

} // namespace formats
