// Decoding of greyscale PNG files into 16-bit samples (libpng), for height
// maps. Every grey depth is widened to 16 bits by repeating its bits, so
// black is 0 and white 65535 whatever the file's depth (8-bit grey g
// becomes g * 257); 16-bit samples keep their value exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

struct TGreyImage16 {
    int Width = 0;                  // samples per row
    int Height = 0;                 // rows, the top row first
    int FileBitDepth = 0;           // 1, 2, 4, 8 or 16: the depth stored in the file
    std::vector<uint16_t> Samples;  // Width * Height, row after row
};

// Largest width and height accepted, samples.
constexpr int kMaxGreyPngSide = 65536;

// True when `data` starts with the PNG signature.
bool IsPng(const uint8_t* data, std::size_t size);

// Decodes a whole PNG file of grey (or grey and alpha; the alpha is
// dropped) samples. Throws platform::Exception with a message saying what is
// wrong: not a PNG, not grey (colour type named), a side of 0 or beyond
// 65536, more samples than the file's compressed data could hold, or a
// damaged or truncated file.
TGreyImage16 DecodeGreyPng(const uint8_t* data, std::size_t size);

// The same, straight into signed samples s = v - 32768 (the height files'
// form) in `samples`, so that a large map is held once, not twice.
void DecodeGreyPngSigned(const uint8_t* data, std::size_t size, int& width, int& height,
                         std::vector<int16_t>& samples);

} // namespace formats

namespace formats {

class TBitmap;

// Largest side of a PNG picture decoded for a texture, pixels.
constexpr int kMaxPngPictureSide = 16384;

// Decodes any PNG (grey, palette, colour, with or without alpha; alpha is
// dropped) into a pf24bit bitmap. Throws platform::Exception when the file
// is not a PNG, is damaged, or is larger than kMaxPngPictureSide.
TBitmap DecodePngPicture(const uint8_t* data, std::size_t size);

} // namespace formats
