// The one entry point for picture files: the format is told from the file's
// first bytes (its signature), never from its name, and the matching decoder
// makes the picture. The height-map reader asks the same question
// (SniffPictureFormat) before decoding grey levels of its own, so both paths
// agree on what counts as a PNG, a BMP or a JPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/Picture.h"

namespace formats {

enum class TPictureFormat { Unknown, Png, Bmp, Jpeg };

// The picture format whose signature `data` starts with: PNG (the 8-byte
// PNG signature), BMP ("BM"), JPEG (FF D8 FF); Unknown otherwise.
TPictureFormat SniffPictureFormat(const uint8_t* data, std::size_t size);

// Decodes a picture held in memory, whatever its format: a PNG of any
// colour type (as 24-bit), a BMP as stored, a JPEG (marked as such, so that
// textures take its path). Throws platform::Exception with the decoder's
// message, or "unknown picture format (expected PNG, BMP or JPEG)".
TPicture DecodePicture(const uint8_t* data, std::size_t size);

// Reads and decodes the picture file at `path`. Every failure throws
// platform::Exception "PATH: what is wrong"; an empty picture is refused.
TPicture LoadPictureFile(const std::string& path);

} // namespace formats
