// Decoding of device-independent bitmaps (the BMP file layout: a 14-byte
// file header, then a BITMAPINFOHEADER or larger info header, an optional
// palette and the pixel rows) into TBitmap.
//
// Accepted: uncompressed 8 bits per pixel with a palette of up to 256 entries
// (fewer entries leave the rest black) and uncompressed 24 bits per pixel;
// rows stored bottom-up (positive height) or top-down (negative height).
// Anything else, and any truncated or inconsistent file, raises
// platform::Exception("Bitmap image is not valid"); the decoder never reads
// outside the given bytes.
#pragma once

#include "platform/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The message of every BMP decoding failure.
inline constexpr const char* kInvalidBitmapMessage = "Bitmap image is not valid";

// Decodes a whole BMP file. 8-bit files give pf8bit with the file's palette,
// 24-bit files give pf24bit.
TBitmap DecodeBmp(const uint8_t* data, std::size_t size);

// Writes `bitmap` as a BMP file: pf8bit with its 256-entry palette, pf24bit
// and pf32bit as 24 bits per pixel; rows bottom-up, each padded to 4 bytes.
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap);

} // namespace platform
