// The sky over an own map: the plain gradient runs from the fog's colour at
// the horizon to the zenith's at the top, the view's background (above the
// panorama tube) is the zenith, at start and after a preset is loaded over
// the map; --sky preset keeps the preset's painted panorama and background.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/MainForm.h"
#include "app/OwnTerrain.h"
#include "app/SkyGradient.h"
#include "app/tests/FormTestAccess.h"
#include "heightdata/HeightFile.h"
#include "platform/Input.h"

namespace {

// Samples only the leftmost pixel of the row and turns its B, G, R bytes into a colour with red in
// the low byte: bytes 0x10, 0x20, 0x30 give 0x102030. The row is not checked against the bitmap's
// height.
scene::TColor ColourAt(const formats::TBitmap& b, int row)
{
    const std::uint8_t* p = b.ScanLine(row); // B, G, R
    return scene::TColor(p[2]) | scene::TColor(p[1]) << 8 | scene::TColor(p[0]) << 16;
}

// The shift picks the channel: 0 for red, 8 for green, 16 for blue, so 0x203040 with shift 16
// gives 0x20.
int Channel(scene::TColor c, int shift)
{
    return int((c >> shift) & 0xFF);
}

TEST(SkyGradientTest, RisesFromTheHazeToTheZenithWithoutASeam)
{
    // Two greys and a colour whose red (0x40) exceeds its blue (0x20), for which the zenith must
    // still come out bluer than red.
    for (const scene::TColor haze : {0xF4F4F4u, 0x808080u, 0x203040u}) {
        SCOPED_TRACE(haze);
        const formats::TBitmap sky = app::SkyGradient(haze);
        ASSERT_EQ(sky.Height(), app::cSkyGradientRows);
        const scene::TColor zenith = app::ZenithColour(haze);
        EXPECT_EQ(ColourAt(sky, sky.Height() - 1), haze) << "the bottom row is not the fog's colour";
        EXPECT_EQ(ColourAt(sky, 0), zenith) << "the top row is not the background's colour";
        EXPECT_GT(Channel(zenith, 16), Channel(zenith, 0)) << "the zenith is not blue";
        // Each channel moves one way only, in small steps.
        for (int shift : {0, 8, 16}) {
            // Makes a falling channel count as rising: a drop from 200 to 197 becomes a step of
            // +3. Where both ends are equal the steps add up to 0, so the channel must stay
            // constant.
            const int sign = Channel(zenith, shift) >= Channel(haze, shift) ? 1 : -1;
            // Walks from the bottom row upwards and stops at row 1, because each pass also reads
            // row y - 1.
            for (int y = sky.Height() - 1; y > 0; --y) {
                const int step = (Channel(ColourAt(sky, y - 1), shift) - Channel(ColourAt(sky, y), shift)) * sign;
                EXPECT_GE(step, 0) << "row " << y;
                EXPECT_LE(step, 12) << "row " << y;
            }
        }
    }
}

class SkyOverOwnMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetInputBackend(&input_);
        form_ = std::make_unique<app::TForm1>();
        ASSERT_TRUE(form_->Window().HasGLContext());
    }
    void TearDown() override
    {
        // The form goes before the input backend it was created under is taken away.
        form_.reset();
        platform::SetInputBackend(nullptr);
        platform::Application().Reset();
    }
    // Gives the form a 64 x 64 map whose rows all climb from 0 to 63 * 7 = 441. The sky choice has
    // to be set before the terrain is moved into the form.
    void Fly(bool plainSky)
    {
        std::vector<int16_t> s(64 * 64);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(i % 64 * 7);
        app::TOwnTerrain terrain;
        heightdata::TMapLayout layout;
        app::PlaceOwnTerrain(terrain,
                             std::make_unique<heightdata::THeightFileHDS>(
                                 heightdata::THeightFile::FromSamples(64, 64, std::move(s), false), false),
                             layout);
        terrain.PlainSky = plainSky;
        form_->UseOwnTerrain(std::move(terrain));
    }
    // Rounds to the nearest level, so that a component stored as n / 255 comes back as n even if
    // the float product lands just below it.
    scene::TColor Fog() const
    {
        const scene::TVector4f& f = app::Parts(*form_).viewer->Buffer.FogEnvironment.FogColor;
        auto level = [](float v) { return scene::TColor(std::lround(v * 255.0f)); };
        return level(f.x) | level(f.y) << 8 | level(f.z) << 16;
    }

    platform::FakeInputBackend input_;
    std::unique_ptr<app::TForm1> form_;
};

TEST_F(SkyOverOwnMap, ThePlainSkyMeetsTheFogAndStaysAcrossPresets)
{
    Fly(true);
    // 0 loads nothing and checks the state right after the map is taken; 2 and 3 are then loaded
    // in turn over the same form.
    for (int preset : {0, 2, 3}) {
        SCOPED_TRACE(preset);
        if (preset)
            form_->LoadPreset(preset);
        auto parts = app::Parts(*form_);
        const formats::TBitmap* sky = parts.cylFundo->Material().Texture().Picture().Bitmap();
        ASSERT_NE(sky, nullptr);
        ASSERT_TRUE(parts.cylFundo->Visible());
        ASSERT_EQ(sky->Height(), app::cSkyGradientRows) << "the preset's panorama is shown";
        EXPECT_EQ(ColourAt(*sky, sky->Height() - 1), Fog());
        // The fog is read afresh on each pass, so the expected zenith follows whatever fog is then
        // in force.
        EXPECT_EQ(parts.viewer->Buffer.BackgroundColor, app::ZenithColour(Fog()));
    }
}

TEST_F(SkyOverOwnMap, ThePresetSkyKeepsThePanoramaAndTheBackground)
{
    Fly(false);
    form_->LoadPreset(2);
    auto parts = app::Parts(*form_);
    // The row count alone tells the painted panorama from the gradient.
    EXPECT_NE(parts.cylFundo->Material().Texture().Picture().Height(), app::cSkyGradientRows);
    EXPECT_EQ(parts.viewer->Buffer.BackgroundColor, Fog());
}

} // namespace
