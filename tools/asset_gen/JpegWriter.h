// JPEG encoding of a 24-bit bitmap through libjpeg's compressor, baseline or
// progressive, three components (YCbCr).
#pragma once

#include "formats/Bitmap.h"

#include <cstdint>
#include <vector>

namespace assetgen {

std::vector<uint8_t> EncodeJpeg(const formats::TBitmap& bitmap, int quality, bool progressive);

} // namespace assetgen
