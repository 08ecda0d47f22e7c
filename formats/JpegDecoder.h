// Decoding of JPEG images (baseline and progressive) through libjpeg.
//
// Every failure of the decoder, including a truncated stream, raises
// platform::Exception("JPEG error #%d: TEXT") with libjpeg's message code and
// its own wording of it ("JPEG error #27: Unsupported color conversion
// request (CMYK pictures are not supported)"); libjpeg never exits the
// program and no pixel outside the image is read or written.
#pragma once

#include "formats/Bitmap.h"

#include <cstddef>
#include <cstdint>

namespace formats {

// What the JPEG's headers say, without decoding the pixels.
struct TJpegInfo {
    int Width = 0;
    int Height = 0;
    int Components = 0;    // 3 for colour (YCbCr/RGB), 1 for greyscale
    bool Progressive = false;
};

// Reads the headers only. Raises "JPEG error #%d: TEXT" when they are not valid.
TJpegInfo ReadJpegInfo(const uint8_t* data, std::size_t size);

// Decodes a whole JPEG file: colour images give pf24bit, greyscale images
// pf8bit with the identity grey palette.
TBitmap DecodeJpeg(const uint8_t* data, std::size_t size);

} // namespace formats
