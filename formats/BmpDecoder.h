// Decoding of device-independent bitmaps into TBitmap: whole BMP files (a
// 14-byte file header, then the DIB) and packed DIBs (the info header, the
// palette and the pixel rows with no file header, as bitmap resources are
// stored).
//
// Accepted: a BITMAPINFOHEADER or a larger info header (40, 52, 56, 108 or
// 124 bytes), uncompressed (BI_RGB), 8 bits per pixel with a palette of up to
// 256 entries (entries beyond the palette read as black) or 24 bits per
// pixel; rows stored bottom-up (positive height) or top-down (negative
// height), each padded to a multiple of 4 bytes. Anything else, and any
// truncated or inconsistent data, raises
// platform::Exception("Bitmap image is not valid"); the decoder never reads
// outside the given bytes.
#pragma once

#include "formats/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

// The message of every BMP decoding failure.
inline constexpr const char* kInvalidBitmapMessage = "Bitmap image is not valid";

// Size of the BMP file header that a packed DIB lacks.
inline constexpr std::size_t kBmpFileHeaderSize = 14;

// Decodes a whole BMP file. 8-bit files give pf8bit with the file's palette,
// 24-bit files give pf24bit.
TBitmap DecodeBmp(const uint8_t* data, std::size_t size);

// Decodes a packed DIB (a BMP file without its 14-byte file header: the
// pixel rows follow the palette directly).
TBitmap DecodeDib(const uint8_t* data, std::size_t size);

// Writes `bitmap` as a BMP file with a 40-byte info header: pf8bit with its
// full 256-entry palette, pf24bit and pf32bit as 24 bits per pixel; rows
// bottom-up, each padded to 4 bytes.
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap);

} // namespace formats
