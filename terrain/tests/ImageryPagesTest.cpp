// The imagery pages without GL: a tile is shown the base page (coarser)
// while its finer page is still with a paused worker, and the finer one
// once it is read; the texture memory stays within the budget, the least
// recently used pages evicted and the ones in use kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "heightdata/ImagerySource.h"
#include "heightdata/tests/ImageryFixtures.h"
#include "terrain/ImageryPages.h"

namespace {

using namespace imagerytest;
using terrain::TImageryPages;

// Textures counted instead of made; each remembers its size and first texel.
class TFakeTextures : public terrain::TPageTextures {
public:
    std::uint32_t Upload(const std::uint8_t* mips, int texels) override
    {
        Live[++next_] = texels;
        FirstRed[next_] = mips[0];
        return next_;
    }
    void Delete(std::uint32_t texture) override { Live.erase(texture); }
    std::map<std::uint32_t, int> Live, FirstRed;

private:
    std::uint32_t next_ = 0;
};

std::shared_ptr<const heightdata::TImagerySource> Picture()
{
    const std::string path = "/vsimem/pages-ortho.tif";
    gdaltest::WriteRaster(path, PictureRecipe());
    return heightdata::TImagerySource::Open(path, MapGeoreference(), kMapSide, kMapSide);
}

// Frames drawn until the pages have nothing in flight.
void Settle(TImageryPages& pages)
{
    for (int i = 0; i < 1000 && !pages.Settled(); ++i) {
        pages.WaitUntilIdle();
        pages.BeginFrame();
    }
}

TEST(ImageryPagesTest, ACoarserPageIsShownUntilTheFinerArrives)
{
    TFakeTextures textures;
    std::string messages;
    TImageryPages pages(Picture(), kMapSide, kMapSide, 16, std::size_t(64) << 20, textures,
                        [&](const std::string& m) { messages += m; });
    Settle(pages); // the base page
    pages.PauseWorker(true);
    pages.BeginFrame();
    const terrain::TShownPage* first = pages.PageFor(32, 48, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Base);
    EXPECT_EQ(first->Rect.X0, -0.5);
    // Frames go on without the finer page while the worker is held.
    for (int i = 0; i < 3; ++i) {
        pages.BeginFrame();
        EXPECT_TRUE(pages.PageFor(32, 48, 64)->Base);
    }
    EXPECT_FALSE(pages.Settled());
    pages.PauseWorker(false);
    Settle(pages);
    const terrain::TShownPage* fine = pages.PageFor(32, 48, 64);
    ASSERT_NE(fine, nullptr);
    EXPECT_FALSE(fine->Base);
    EXPECT_EQ(fine->Texels, 64);
    EXPECT_EQ(fine->Rect.X0, 32);
    EXPECT_EQ(fine->Rect.Y1, 64);
    EXPECT_EQ(textures.Live.at(fine->Texture), 64);
    // A wish finer than that tile's page falls back to it meanwhile.
    pages.PauseWorker(true);
    pages.BeginFrame();
    EXPECT_EQ(pages.PageFor(32, 48, 128)->Texels, 64);
    pages.PauseWorker(false);
    EXPECT_TRUE(messages.empty()) << messages;
}

TEST(ImageryPagesTest, TheBudgetHoldsWithTheLeastRecentlyUsedPagesEvicted)
{
    TFakeTextures textures;
    // The base page and six 64-texel pages.
    const std::size_t budget = TImageryPages::PageBytes(TImageryPages::cBaseTexels) + 6 * TImageryPages::PageBytes(64);
    TImageryPages pages(Picture(), kMapSide, kMapSide, 16, budget, textures, nullptr);
    Settle(pages);
    // A flight over the map: each frame shows two tiles, a new one and the
    // one kept in view throughout.
    for (int i = 0; i < 25; ++i) {
        pages.BeginFrame();
        const std::int32_t x = (i % 5) * 16, y = (i / 5) * 16;
        pages.PageFor(x, y, 64);
        pages.PageFor(80, 80, 64);
        Settle(pages);
        pages.PageFor(x, y, 64);
        pages.PageFor(80, 80, 64);
        EXPECT_LE(pages.ResidentBytes(), budget);
    }
    EXPECT_LE(pages.PeakResidentBytes(), budget);
    EXPECT_GT(pages.Evictions(), 10);
    EXPECT_EQ(textures.Live.size(), 7u); // the base and six pages: deleted when evicted
    pages.BeginFrame();
    EXPECT_EQ(pages.PageFor(80, 80, 64)->Texels, 64) << "the page in use throughout was evicted";
    EXPECT_EQ(pages.PageFor(64, 64, 64)->Texels, 64) << "the last page shown was evicted";
    EXPECT_TRUE(pages.PageFor(0, 0, 64)->Base) << "the first page shown was kept";
}

} // namespace
