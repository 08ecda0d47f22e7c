// JPEG encoding of a 24-bit bitmap through libjpeg's compressor, baseline or
// progressive, three components (YCbCr).
#pragma once

#include "platform/Bitmap.h"

#include <cstdint>
#include <vector>

namespace assetgen {

std::vector<uint8_t> EncodeJpeg(const platform::TBitmap& bitmap, int quality, bool progressive);

} // namespace assetgen
