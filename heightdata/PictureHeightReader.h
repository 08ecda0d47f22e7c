// The reader of height maps stored as pictures: a grey PNG of any depth
// (its samples widened to 16 bits, 16-bit samples kept exactly), or the grey
// levels of a BMP or JPEG (8-bit grey g counts as g * 257; a colour pixel
// counts by its luminance). The picture is decoded once into memory; an
// unsigned value v comes out as v - 32768, like the other unsigned formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/PictureFile.h"
#include "heightdata/HeightFile.h"

namespace heightdata {

// Largest picture read as a height map, samples (16384 x 16384: 512 MB held
// as 16-bit samples); a larger one is refused before it is decoded.
constexpr uint64_t cMaxPictureHeightSamples = uint64_t(1) << 28;

// Decodes the picture file's bytes (`format` as SniffPictureFormat told,
// not Unknown). Throws platform::Exception "NAME: what is wrong" (NAME: the
// path, escaped; the decoder's message, a size beyond 65536 samples a side
// or cMaxPictureHeightSamples, or not enough memory).
std::unique_ptr<THeightFile> ReadPictureHeights(const std::string& path, const uint8_t* data, std::size_t size,
                                                formats::TPictureFormat format);

} // namespace heightdata
