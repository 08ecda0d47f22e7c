// The plain sky's colours (SkyGradient.h).
#include "app/SkyGradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace app {

namespace {

// The clear sky's blue at the zenith, RGB 0..255, and how much of the
// haze it keeps.
constexpr float cZenithR = 62, cZenithG = 112, cZenithB = 186;
constexpr float cZenithHaze = 0.25f;
// The share of the tube's height, from the bottom, that stays haze: the
// horizon lies there whatever the camera's height over the map.
constexpr float cHazeBand = 0.12f;

std::uint8_t Channel(scene::TColor c, int shift)
{
    return std::uint8_t((c >> shift) & 0xFF);
}

std::uint8_t Mix(float a, float b, float t)
{
    return std::uint8_t(std::clamp(std::nearbyint(a + (b - a) * t), 0.0f, 255.0f));
}

} // namespace

scene::TColor ZenithColour(scene::TColor haze)
{
    const std::uint8_t r = Mix(cZenithR, Channel(haze, 0), cZenithHaze);
    const std::uint8_t g = Mix(cZenithG, Channel(haze, 8), cZenithHaze);
    const std::uint8_t b = Mix(cZenithB, Channel(haze, 16), cZenithHaze);
    return scene::TColor(r) | scene::TColor(g) << 8 | scene::TColor(b) << 16;
}

formats::TBitmap SkyGradient(scene::TColor haze)
{
    constexpr int cWide = 4;
    const scene::TColor zenith = ZenithColour(haze);
    formats::TBitmap bitmap(cWide, cSkyGradientRows, formats::TPixelFormat::pf24bit);
    for (int y = 0; y < cSkyGradientRows; ++y) {
        // Height up the tube, 0 at the bottom row, 1 at the top.
        const float up = 1.0f - float(y) / float(cSkyGradientRows - 1);
        const float t = std::pow(std::clamp((up - cHazeBand) / (1.0f - cHazeBand), 0.0f, 1.0f), 0.6f);
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < cWide; ++x) {
            out[3 * x + 0] = Mix(Channel(haze, 16), Channel(zenith, 16), t);
            out[3 * x + 1] = Mix(Channel(haze, 8), Channel(zenith, 8), t);
            out[3 * x + 2] = Mix(Channel(haze, 0), Channel(zenith, 0), t);
        }
    }
    return bitmap;
}

} // namespace app
