// The spare texel buffers in a steady rotation of landscapes: no ask takes
// the spare of a larger size, so no change of landscape makes a buffer anew.
// (A test binary of its own: the spares are the process's.)
#include "scene/TexelBuffers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scene {
namespace {

// A landscape that asks for a size just above its smaller spare and then for
// the sizes of its larger spares, as a picture converted and then resampled
// does: every ask finds its own spare, so that a change of landscape makes
// no buffer anew (a small ask used to take the smallest larger spare, and
// the largest size then found none).
TEST(TexelBuffers, EachAskOfASteadyLandscapeFindsItsOwnSpare)
{
    ASSERT_EQ(SpareTexelBytes(), 0u) << "this test needs the spares to itself";
    auto landscape = [] {
        std::vector<std::uint8_t> converted = TakeTexelBuffer(820);
        std::vector<std::uint8_t> resampled = TakeTexelBuffer(1048);
        GiveBackTexelBuffer(std::move(converted));
        std::vector<std::uint8_t> panel = TakeTexelBuffer(2097);
        const std::size_t total = resampled.capacity() + panel.capacity();
        GiveBackTexelBuffer(std::move(resampled));
        GiveBackTexelBuffer(std::move(panel));
        return total;
    };
    // Another landscape left spares of 816, 1048 and 2097 bytes.
    GiveBackTexelBuffer(TakeTexelBuffer(816));
    GiveBackTexelBuffer(TakeTexelBuffer(1048));
    GiveBackTexelBuffer(TakeTexelBuffer(2097));
    TrimTexelBuffers();
    ASSERT_EQ(SpareTexelBytes(), 816u + 1048u + 2097u);

    landscape(); // its 820-byte ask finds no spare of its own yet
    TrimTexelBuffers();
    EXPECT_EQ(SpareTexelBytes(), 816u + 820u + 1048u + 2097u);
    // The other landscape's 816 bytes are forgotten once three landscapes
    // without them have come.
    const std::size_t expectedAfter[] = {816u + 820u + 1048u + 2097u, 820u + 1048u + 2097u, 820u + 1048u + 2097u};
    for (std::size_t again = 0; again < 3; ++again) {
        EXPECT_EQ(landscape(), 1048u + 2097u) << "the sizes' own spares, none made anew";
        TrimTexelBuffers();
        EXPECT_EQ(SpareTexelBytes(), expectedAfter[again]) << "after landscape " << again;
    }
}

} // namespace
} // namespace scene
