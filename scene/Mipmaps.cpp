// Halving of RGBA images and the mipmap chain (Mipmaps.h).
#include "scene/Mipmaps.h"

#include "scene/TexelBuffers.h"

#include <cstddef>
#include <utility>

namespace scene {

// Builds the smaller levels of a texture by repeated halving. AppendMipmapLevels feeds the last
// level of the list to HalveImageRGBA, which averages each channel separately, and appends the
// result as the next source. Texels 10, 11, 12 and 13 give (46 + 2) / 4 = 12.
void HalveImageRGBA(int width, int height, const std::uint8_t* in, std::vector<std::uint8_t>& out)
{
    const int w = width > 1 ? width / 2 : 1;
    const int h = height > 1 ? height / 2 : 1;
    out.resize(std::size_t(w) * std::size_t(h) * 4);
    std::uint8_t* o = out.data();
    const std::size_t rowBytes = std::size_t(width) * 4;
    if (width > 1 && height > 1) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* a = in + std::size_t(2 * y) * rowBytes;
            const std::uint8_t* b = a + rowBytes;
            for (int x = 0; x < w; ++x, a += 8, b += 8)
                for (int k = 0; k < 4; ++k)
                    *o++ = std::uint8_t((a[k] + a[k + 4] + b[k] + b[k + 4] + 2) / 4);
        }
    } else {
        // One row or one column: pairs along the longer side.
        const std::size_t step = width > 1 ? 4 : rowBytes;
        // One of w and h is 1 here, so the product is the halved longer side: 8 × 1 gives 4
        // texels.
        const int n = w * h;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* a = in + std::size_t(2 * i) * step;
            for (int k = 0; k < 4; ++k)
                *o++ = std::uint8_t((a[k] + a[k + step]) / 2);
        }
    }
}

void AppendMipmapLevels(std::vector<TTextureLevel>& levels)
{
    int width = levels.back().Width;
    int height = levels.back().Height;
    // An 8 × 2 image gets 4 × 1, 2 × 1 and 1 × 1; a 1 × 1 image gets nothing.
    while (width > 1 || height > 1) {
        TTextureLevel next;
        const std::size_t halved = std::size_t(width > 1 ? width / 2 : 1) * std::size_t(height > 1 ? height / 2 : 1);
        next.Texels = TakeTexelBuffer(halved * 4); // a spare when there is one
        // The source is still levels.back(), because next is appended only after it is filled.
        HalveImageRGBA(width, height, levels.back().Texels.data(), next.Texels);
        width = next.Width = width > 1 ? width / 2 : 1;
        height = next.Height = height > 1 ? height / 2 : 1;
        levels.push_back(std::move(next));
    }
}

} // namespace scene
