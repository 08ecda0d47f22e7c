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

// The width and height a picture's header declares, pixels, read without
// decoding it; false when the header is too damaged to tell (the decoder
// then says what is wrong).
bool ReadPictureSize(const uint8_t* data, std::size_t size, uint64_t& width, uint64_t& height);

// Throws platform::Exception "picture of W x H pixels is larger than the
// limit of N pixels (S x S)" when the header declares more than `limit`
// pixels: checked before anything is decoded, so a small file that
// declares a huge picture costs nothing.
void CheckPictureSize(const uint8_t* data, std::size_t size, uint64_t limit);

// Largest picture LoadPictureFile decodes, pixels (4096 x 4096: 48 MB as
// 24-bit pixels; on its way to the screen a texture is held several times
// over, converted, with its mipmaps and in the GL driver, which for 8192 x
// 8192 came to a gigabyte), and largest file it reads, bytes.
constexpr uint64_t cMaxPicturePixels = uint64_t(1) << 24;
constexpr uint64_t cMaxPictureFileBytes = uint64_t(1) << 30;

// Decodes a picture held in memory, whatever its format: a PNG of any
// colour type (as 24-bit), a BMP as stored, a JPEG (marked as such, so that
// textures take its path). Throws platform::Exception with the decoder's
// message, or "unknown picture format (expected PNG, BMP or JPEG)".
TPicture DecodePicture(const uint8_t* data, std::size_t size);

// Reads and decodes the picture file at `path` (a regular file, read
// whole into memory first: a file cut short meanwhile is a truncated
// picture, not a crash). Every failure throws platform::Exception "NAME:
// what is wrong" (NAME: the path, escaped), running out of memory
// included; an empty picture and one beyond cMaxPicturePixels are refused.
TPicture LoadPictureFile(const std::string& path);

} // namespace formats
