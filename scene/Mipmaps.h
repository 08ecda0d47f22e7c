// The mipmap chain of an RGBA texture image, texel for texel the same as
// gluBuild2DMipmaps makes for a power-of-two GL_RGBA / GL_UNSIGNED_BYTE
// image, without GLU's generic packing and without GL (any thread):
// each level halves the one before, a texel being the rounded mean of the
// 2 × 2 texels under it, (a + b + c + d + 2) / 4, or of the two texels
// under it, (a + b) / 2, once one side is down to 1; levels go down to 1 × 1.
//
// Images: rows of width × 4 bytes (R, G, B, A), row 0 first, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace scene {

// One level of a texture: Width × Height texels (sizes in texels).
struct TTextureLevel {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Texels;
};

// One level halved: `out` gets max(w / 2, 1) × max(h / 2, 1) texels.
void HalveImageRGBA(int width, int height, const std::uint8_t* in, std::vector<std::uint8_t>& out);

// Appends to `levels` (holding at least level 0, power-of-two sides) every
// smaller level down to 1 × 1, each the halving of the one before it, made
// in spare buffers where there are some (TexelBuffers.h).
void AppendMipmapLevels(std::vector<TTextureLevel>& levels);

} // namespace scene
