// Texture images made on the background thread, without GL (so it also
// runs under ThreadSanitizer): whatever thread makes them, the frame thread
// takes the same levels as when it makes them itself; abandoned or dropped
// preparations, queued or running, are harmless; and the result carries
// the picture it was started with even after the texture's picture moved on.
#include "scene/TexturePreparation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scene/tests/TestPictures.h"

namespace scene {
namespace {

using formats::TGraphicKind;
using formats::TPixelFormat;
using testing::MakePicture;
using testing::TRGB;

formats::TPicture Pattern(int width, int height, int seed, TGraphicKind kind = TGraphicKind::gkBitmap)
{
    return MakePicture(
        width, height,
        [seed](int x, int y) {
            // A keyed area at the bottom-left, the rest a pattern.
            if (x < 3 && y > 5)
                return TRGB{255, 0, 255};
            return TRGB{static_cast<uint8_t>(x * 7 + seed), static_cast<uint8_t>(y * 3 + seed),
                        static_cast<uint8_t>(x ^ y)};
        },
        TPixelFormat::pf24bit, kind);
}

void ExpectSameImage(const TTextureImage& actual, const TTextureImage& expected)
{
    ASSERT_EQ(actual.Levels.size(), expected.Levels.size());
    for (std::size_t i = 0; i < expected.Levels.size(); ++i) {
        EXPECT_EQ(actual.Levels[i].Width, expected.Levels[i].Width) << "level " << i;
        EXPECT_EQ(actual.Levels[i].Height, expected.Levels[i].Height) << "level " << i;
        EXPECT_TRUE(actual.Levels[i].Texels == expected.Levels[i].Texels) << "level " << i;
    }
}

// Many preparations at once, taken in an order unlike the queue's, so some
// are taken while the background thread runs them and some before it began
// (made by the taking thread); all give the levels made inline.
TEST(TexturePreparation, TakenLevelsEqualThoseMadeInline)
{
    const TTextureImageSettings keyedMipmaps{TGLTextureImageAlpha::tiaTopLeftPointColorTransparent, true, 2048};
    const TTextureImageSettings opaqueLevel0{TGLTextureImageAlpha::tiaDefault, false, 64};
    struct TCase {
        formats::TPicture picture;
        TTextureImageSettings settings;
    };
    std::vector<TCase> cases;
    for (int i = 0; i < 12; ++i)
        cases.push_back({Pattern(90 + i, 37 + 5 * i, i, i % 2 ? TGraphicKind::gkJpeg : TGraphicKind::gkBitmap),
                         i % 3 ? keyedMipmaps : opaqueLevel0});
    std::vector<std::shared_ptr<TTexturePreparation>> started;
    for (const TCase& c : cases)
        started.push_back(TTexturePreparation::Start(c.picture, c.settings));
    for (int k = 0; k < 12; ++k) {
        const int i = (k * 5) % 12;
        SCOPED_TRACE(i);
        TTextureImageTimes times;
        const TTextureImage taken = started[i]->Take(times);
        ExpectSameImage(taken, PrepareTextureImage(cases[i].picture, cases[i].settings));
        EXPECT_GT(times.ConvertSeconds, 0.0);
    }
}

// Abandoned and dropped preparations, queued or running, neither hang nor
// touch freed memory; one started after them still arrives. The picture it
// was started with stays what it made even when the original is replaced.
TEST(TexturePreparation, AbandonedOrDroppedAtAnyStageIsHarmless)
{
    const TTextureImageSettings settings{TGLTextureImageAlpha::tiaTopLeftPointColorTransparent, true, 4096};
    for (int round = 0; round < 20; ++round) {
        formats::TPicture picture = Pattern(300, 200, round);
        auto first = TTexturePreparation::Start(picture, settings);
        auto second = TTexturePreparation::Start(picture, settings);
        first->Abandon();
        first.reset();
        second.reset(); // dropped without a word
        const formats::TPicture kept = picture;
        auto third = TTexturePreparation::Start(picture, settings);
        picture.Assign(Pattern(10, 10, round + 1));
        TTextureImageTimes times;
        const TTextureImage image = third->Take(times);
        EXPECT_EQ(third->Picture().Bitmap(), kept.Bitmap());
        ASSERT_EQ(image.Levels.size(), 10u); // 512 x 256 down to 1 x 1
        ExpectSameImage(image, PrepareTextureImage(kept, settings));
    }
}

} // namespace
} // namespace scene
