// Resampling of RGBA texture images to another size, texel for texel the
// same as gluScaleImage gives for tightly packed GL_RGBA / GL_UNSIGNED_BYTE
// images, only much faster: GLU widens every byte to 16 bits (b · 257),
// averages each output texel over the box of input texels it covers,
// weighted by the covered area (single-precision sums, the input wrapped at
// its edges), and keeps the high byte of the result. Here the box weights
// of each output row and column are worked out once and the same products
// are summed in the same order, so the rounding is the same. An image
// halved exactly on both sides takes GLU's own shortcut: the rounded mean of
// the 2 × 2 widened bytes under each texel, ((a + b + c + d)·257 + 2) / 4,
// high byte kept.
//
// Images: rows of width × 4 bytes (R, G, B, A), row 0 first, no padding.
#pragma once

#include <cstdint>

namespace scene {

// Scales `in` (inWidth × inHeight) to `out` (outWidth × outHeight); all
// sizes at least 1. The buffers must not overlap.
void ScaleImageRGBA(int inWidth, int inHeight, const std::uint8_t* in, int outWidth, int outHeight,
                    std::uint8_t* out);

} // namespace scene
