// The RGBA resampler against GLU's gluScaleImage, which it replaces: on
// random images, growing, shrinking and mixed, the panel-sized picture
// included, exact halving too, every byte must come out the same.
#include "scene/ImageScale.h"

#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/GLLoader.h"

namespace scene {
namespace {

TEST(ImageScale, SameBytesAsGluScaleImage)
{
    const platform::OffscreenGLContext context(16, 16); // GLU reads the pixel-store state
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    struct TCase {
        int inWidth, inHeight, outWidth, outHeight;
    };
    const TCase cases[] = {
        {740, 480, 1024, 512}, // the panorama and the panel
        {600, 300, 1024, 512}, {3, 5, 8, 8},     {100, 37, 64, 32}, {640, 200, 1024, 128},
        {1, 1, 4, 2},          {1000, 3, 512, 4}, {257, 255, 256, 256},
        {512, 256, 256, 128},  {2, 6, 1, 3},      {512, 256, 256, 256}, // exact halving, and halving one side
    };
    std::mt19937 random(7);
    for (const TCase& c : cases) {
        std::vector<std::uint8_t> in(std::size_t(c.inWidth) * c.inHeight * 4);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = (i % 4 == 3) ? ((random() & 1) ? 255 : 0) : static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> expected(std::size_t(c.outWidth) * c.outHeight * 4);
        std::vector<std::uint8_t> actual(expected.size());
        ASSERT_EQ(gluScaleImage(GL_RGBA, c.inWidth, c.inHeight, GL_UNSIGNED_BYTE, in.data(), c.outWidth, c.outHeight,
                                GL_UNSIGNED_BYTE, expected.data()),
                  0);
        ScaleImageRGBA(c.inWidth, c.inHeight, in.data(), c.outWidth, c.outHeight, actual.data());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < actual.size(); ++i)
            differing += actual[i] != expected[i];
        EXPECT_EQ(differing, 0u) << c.inWidth << "x" << c.inHeight << " -> " << c.outWidth << "x" << c.outHeight;
    }
}

} // namespace
} // namespace scene
