// The box-filter resampling of RGBA images (see ImageScale.h). The types of
// every intermediate value (float, double, int) follow GLU's own, so that
// the same single-precision products and sums are formed in the same order.
#include "scene/ImageScale.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace scene {

namespace {

// One input row or column an output texel's box covers, and how much of it.
struct TSpan {
    int Index;     // input row / column, wrapped into the image
    float Percent; // covered part of that row / column
};

// The spans of output position i (row or column) of `outSize` over an
// input of `inSize`: first span of each position at starts[i], the list
// ending at starts[i + 1].
void BoxSpans(int inSize, int outSize, std::vector<TSpan>& spans, std::vector<int>& starts)
{
    const float conv = (float)inSize / outSize;
    const float halfConv = conv / 2;
    starts.assign(std::size_t(outSize) + 1, 0);
    spans.clear();
    for (int i = 0; i < outSize; ++i) {
        starts[std::size_t(i)] = int(spans.size());
        float p = conv * (i + 0.5);
        float low, high;
        if (inSize > outSize) {
            high = p + halfConv;
            low = p - halfConv;
        } else {
            high = p + 0.5;
            low = p - 0.5;
        }
        p = low;
        int pint = int(std::floor(p));
        while (p < high) {
            const int index = (pint + inSize) % inSize;
            float percent;
            if (high < pint + 1)
                percent = high - p;
            else
                percent = pint + 1 - p;
            spans.push_back({index, percent});
            ++pint;
            p = pint;
        }
    }
    starts[std::size_t(outSize)] = int(spans.size());
}

// GLU's exact halving: each output byte from the 2 × 2 input bytes under it,
// widened to 16 bits, averaged with rounding, high byte kept.
void HalveLikeGlu(int inWidth, int outWidth, int outHeight, const std::uint8_t* in, std::uint8_t* out)
{
    const std::size_t rowBytes = std::size_t(inWidth) * 4;
    for (int i = 0; i < outHeight; ++i) {
        const std::uint8_t* a = in + std::size_t(2 * i) * rowBytes;
        const std::uint8_t* b = a + rowBytes;
        for (int j = 0; j < outWidth; ++j, a += 8, b += 8)
            for (int k = 0; k < 4; ++k) {
                const int sum = (a[k] + a[k + 4] + b[k] + b[k + 4]) * 257;
                *out++ = static_cast<std::uint8_t>(static_cast<unsigned short>((sum + 2) / 4) >> 8);
            }
    }
}

} // namespace

void ScaleImageRGBA(int inWidth, int inHeight, const std::uint8_t* in, int outWidth, int outHeight,
                    std::uint8_t* out)
{
    if (inWidth == 2 * outWidth && inHeight == 2 * outHeight) {
        HalveLikeGlu(inWidth, outWidth, outHeight, in, out);
        return;
    }
    std::vector<TSpan> xSpans, ySpans;
    std::vector<int> xStarts, yStarts;
    BoxSpans(inWidth, outWidth, xSpans, xStarts);
    BoxSpans(inHeight, outHeight, ySpans, yStarts);

    for (int i = 0; i < outHeight; ++i) {
        const TSpan* yBegin = ySpans.data() + yStarts[std::size_t(i)];
        const TSpan* yEnd = ySpans.data() + yStarts[std::size_t(i) + 1];
        std::uint8_t* o = out + std::size_t(i) * std::size_t(outWidth) * 4;
        for (int j = 0; j < outWidth; ++j, o += 4) {
            const TSpan* xBegin = xSpans.data() + xStarts[std::size_t(j)];
            const TSpan* xEnd = xSpans.data() + xStarts[std::size_t(j) + 1];
            float totals[4] = {0, 0, 0, 0};
            float area = 0;
            for (const TSpan* y = yBegin; y != yEnd; ++y) {
                const std::uint8_t* row = in + std::size_t(y->Index) * std::size_t(inWidth) * 4;
                for (const TSpan* x = xBegin; x != xEnd; ++x) {
                    const float percent = x->Percent * y->Percent;
                    area += percent;
                    const std::uint8_t* t = row + std::size_t(x->Index) * 4;
                    for (int k = 0; k < 4; ++k) {
                        // The byte widened to 16 bits as GLU stores it.
                        const auto wide = static_cast<unsigned short>(t[k] * 257);
                        totals[k] += wide * percent;
                    }
                }
            }
            for (int k = 0; k < 4; ++k) {
                const auto wide = static_cast<unsigned short>((totals[k] + 0.5) / area);
                o[k] = static_cast<std::uint8_t>(wide >> 8);
            }
        }
    }
}

} // namespace scene
