// Decoding of device-independent bitmaps into TBitmap: whole BMP files (a
// 14-byte file header, then the DIB) and packed DIBs (the info header, the
// palette and the pixel rows with no file header, as bitmap resources are
// stored).
//
// Accepted: a BITMAPINFOHEADER or a larger info header (40, 52, 56, 108 or
// 124 bytes), uncompressed (BI_RGB), 8 bits per pixel with a palette of up to
// 256 entries (entries beyond the palette read as black), 24 bits per pixel,
// or 32 bits per pixel (BI_RGB as B, G, R, X, or BI_BITFIELDS with 8-bit
// colour masks; the fourth byte is dropped); rows stored bottom-up (positive
// height) or top-down (negative height), each padded to a multiple of 4
// bytes. Valid variants the program does not read raise a message naming
// them ("RLE-compressed bitmaps are not supported", the same for JPEG and
// PNG inside a bitmap, 1-, 2-, 4- and 16-bit pixels, other colour masks and
// OS/2 headers); anything else, and any truncated or inconsistent data,
// raises platform::Exception("Bitmap image is not valid"). The decoder
// never reads outside the given bytes.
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
// 24- and 32-bit files give pf24bit.
TBitmap DecodeBmp(const uint8_t* data, std::size_t size);

// Decodes a packed DIB (a BMP file without its 14-byte file header: the
// pixel rows follow the palette directly).
TBitmap DecodeDib(const uint8_t* data, std::size_t size);

// Writes `bitmap` as a BMP file with a 40-byte info header: pf8bit with its
// full 256-entry palette, pf24bit and pf32bit as 24 bits per pixel; rows
// bottom-up, each padded to 4 bytes.
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap);

} // namespace formats
