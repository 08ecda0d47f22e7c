// The spare texel buffers: after a landscape whose textures overlapped with
// the last one's uploads (so that buffers were made anew), the trim keeps one
// spare per buffer a landscape asks for, not the extras, it forgets what a
// landscape asked for three landscapes later, and it keeps no much larger
// buffer as a small size's spare nor hands one out for a small size.
#include "scene/TexelBuffers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scene {
namespace {

TEST(TexelBuffers, TrimKeepsOneSparePerBufferALandscapeAsksFor)
{
    ASSERT_EQ(SpareTexelBytes(), 0u) << "this test needs the spares to itself";

    // A landscape of a 1000-byte and a 400-byte texture; the first one's
    // upload is late, so it is still out when the landscape is up.
    std::vector<std::uint8_t> late = TakeTexelBuffer(1000);
    GiveBackTexelBuffer(TakeTexelBuffer(400));
    TrimTexelBuffers();
    EXPECT_EQ(SpareTexelBytes(), 400u);

    // The same landscape again: its 1000-byte texture finds no spare and is
    // made anew; then the late buffer comes back too.
    std::vector<std::uint8_t> first = TakeTexelBuffer(1000);
    std::vector<std::uint8_t> second = TakeTexelBuffer(400);
    GiveBackTexelBuffer(std::move(late));
    GiveBackTexelBuffer(std::move(first));
    GiveBackTexelBuffer(std::move(second));
    EXPECT_EQ(SpareTexelBytes(), 2400u);
    TrimTexelBuffers();
    EXPECT_EQ(SpareTexelBytes(), 1400u) << "the extra 1000-byte buffer is freed";
    TrimTexelBuffers();
    EXPECT_EQ(SpareTexelBytes(), 1400u) << "a trim with nothing asked keeps what landscapes need";

    // A landscape that holds two 1000-byte buffers at once keeps both; a
    // size a little smaller than a spare is served from it, a much smaller
    // one is made anew and keeps a spare of its own.
    std::vector<std::uint8_t> a = TakeTexelBuffer(1000);
    std::vector<std::uint8_t> b = TakeTexelBuffer(1000);
    std::vector<std::uint8_t> c = TakeTexelBuffer(300);
    EXPECT_EQ(c.capacity(), 300u);
    GiveBackTexelBuffer(std::move(a));
    GiveBackTexelBuffer(std::move(b));
    GiveBackTexelBuffer(std::move(c));
    TrimTexelBuffers();
    EXPECT_EQ(SpareTexelBytes(), 2700u);
    std::vector<std::uint8_t> d = TakeTexelBuffer(350);
    EXPECT_EQ(d.capacity(), 400u);
    GiveBackTexelBuffer(std::move(d));

    // Three landscapes of one 400-byte texture: the two 1000-byte spares
    // and the 300-byte one are kept while a remembered landscape asked for
    // them, then freed.
    const std::size_t expectedAfter[] = {2700u, 2700u, 400u};
    for (std::size_t landscape = 0; landscape < 3; ++landscape) {
        GiveBackTexelBuffer(TakeTexelBuffer(400));
        TrimTexelBuffers();
        EXPECT_EQ(SpareTexelBytes(), expectedAfter[landscape]) << "after landscape " << landscape;
    }

    // A landscape with a 1000-byte texture brings a 1000-byte spare; then
    // three landscapes that ask for 400 bytes twice, one after the other:
    // one 400-byte spare serves both asks, and the 1000-byte one, far larger
    // than what they ask, does not stay on as the second 400's spare.
    GiveBackTexelBuffer(TakeTexelBuffer(1000));
    GiveBackTexelBuffer(TakeTexelBuffer(400));
    TrimTexelBuffers();
    EXPECT_EQ(SpareTexelBytes(), 1400u);
    const std::size_t expectedLater[] = {1400u, 1400u, 400u};
    for (std::size_t landscape = 0; landscape < 3; ++landscape) {
        GiveBackTexelBuffer(TakeTexelBuffer(400));
        GiveBackTexelBuffer(TakeTexelBuffer(400));
        TrimTexelBuffers();
        EXPECT_EQ(SpareTexelBytes(), expectedLater[landscape]) << "after landscape " << landscape;
    }
}

} // namespace
} // namespace scene
