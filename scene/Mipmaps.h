// The mipmap chain of an RGBA texture image, texel for texel the same as
// gluBuild2DMipmaps makes and uploads for a power-of-two GL_RGBA /
// GL_UNSIGNED_BYTE image, without GLU's generic packing and its buffers:
// each level halves the one before, a texel being the rounded mean of the
// 2 × 2 texels under it, (a + b + c + d + 2) / 4, or of the two texels
// under it, (a + b) / 2, once one side is down to 1; levels go down to 1 × 1.
//
// Images: rows of width × 4 bytes (R, G, B, A), row 0 first, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace scene {

// One level halved: `out` gets max(w / 2, 1) × max(h / 2, 1) texels.
void HalveImageRGBA(int width, int height, const std::uint8_t* in, std::vector<std::uint8_t>& out);

// Uploads level 0 from `texels` and every smaller level to the bound
// GL_TEXTURE_2D with internal format GL_RGBA8; width and height are powers
// of two. Unpack alignment must be 4 with no row length or skips.
void UploadMipmapChainRGBA(int width, int height, const std::uint8_t* texels);

} // namespace scene
