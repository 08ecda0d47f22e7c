// Panoramas: a sky gradient with periodic cloud noise, then layers of ridge
// silhouettes whose profiles are periodic in the column, nearer layers
// darker and more detailed, each fading into the haze at its foot.
#include "Sky.h"

#include "Noise.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

// Height of a ridge profile, in rows above the horizon, at column fraction u.
double Ridge(double u, int cells, uint32_t seed, double amplitude, double base)
{
    const double n = Fbm(u, 0.37, cells, 1, 6, seed, 0.55);
    return base + amplitude * Clamp01(0.5 + 1.3 * n);
}

// A mesa profile: flat tops and steep sides.
double Mesa(double u, uint32_t seed, double amplitude, double base)
{
    const double n = Fbm(u, 0.61, 5, 1, 5, seed, 0.5);
    const double steps = SmoothStep(-0.02, 0.06, n) * 0.6 + SmoothStep(0.2, 0.26, n) * 0.4;
    return base + amplitude * steps + 1.5 * Fbm(u, 0.2, 60, 1, 2, seed + 7);
}

} // namespace

Image MakeSkyPanorama()
{
    constexpr int width = 820, height = 249;
    constexpr double horizon = 224.0; // eye level, rows from the top
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            const double up = std::clamp((horizon - y) / horizon, 0.0, 1.0); // 0 at the horizon, 1 at the top
            Rgb sky = MixRgb(Rgb{214, 228, 242}, Rgb{62, 112, 186}, std::pow(up, 0.55));

            // Clouds: stretched along the horizon, thicker in the middle band.
            const double band = SmoothStep(0.05, 0.3, up) * SmoothStep(0.95, 0.45, up);
            const double vy = y / double(height);
            const double c = Fbm(u, vy, 14, 4, 6, 701) + 0.3 * band - 0.14;
            const double cover = SmoothStep(0.0, 0.35, c) * band;
            if (cover > 0) {
                const double underside = SmoothStep(0.0, 0.3, Fbm(u, vy + 0.02, 14, 4, 6, 701) - Fbm(u, vy - 0.02, 14, 4, 6, 701) + 0.1);
                const Rgb cloud = MixRgb(Rgb{250, 251, 253}, Rgb{178, 188, 204}, 0.6 * underside);
                sky = MixRgb(sky, cloud, cover);
            }

            // Far range: pale blue, close to the haze; near range: snowy peaks.
            const double farTop = horizon - Ridge(u, 7, 711, 60, 12);
            const double nearTop = horizon - Ridge(u, 4, 727, 80, -4);
            Rgb color = sky;
            if (y >= farTop) {
                const double depth = std::clamp((y - farTop) / 45.0, 0.0, 1.0);
                color = MixRgb(Rgb{150, 172, 202}, Rgb{196, 210, 228}, depth);
            }
            if (y >= nearTop) {
                // Faces turned to the sun (on the left) are brighter.
                const double slope = Ridge(u + 0.004, 4, 727, 80, -4) - Ridge(u - 0.004, 4, 727, 80, -4);
                const double lit = 0.9 + 0.1 * std::tanh(slope * 0.5) + 0.05 * Fbm(u, y / 60.0, 50, 4, 3, 741);
                // Snow above a snow line, and a thin cap on every crest.
                const double snowNoise = 12 * Fbm(u, y / 40.0, 40, 6, 4, 733);
                const double snowLine = std::max(SmoothStep(7, 2, y - nearTop + 0.4 * snowNoise),
                                                 SmoothStep(horizon - 28, horizon - 40, y + snowNoise));
                Rgb rock = MixRgb(Rgb{92, 108, 132}, Rgb{150, 164, 186}, SmoothStep(0, 50, y - nearTop));
                Rgb snow = Rgb{236, 242, 250} * lit;
                color = MixRgb(rock * (0.9 + 0.1 * lit), snow, snowLine);
            }
            if (y >= horizon - 2) {
                // Below eye level: a hazy snowfield.
                const double t = std::clamp((y - horizon + 2) / (height - horizon + 2), 0.0, 1.0);
                color = MixRgb(MixRgb(color, Rgb{212, 222, 236}, 0.7), Rgb{226, 232, 240}, t);
            }
            image.at(x, y) = color;
        }
    return image;
}

Image MakeMarsPanorama()
{
    constexpr int width = 820, height = 250;
    constexpr double horizon = 225.0;
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            const double up = std::clamp((horizon - y) / horizon, 0.0, 1.0);
            Rgb sky = MixRgb(Rgb{240, 204, 176}, Rgb{150, 104, 82}, std::pow(up, 0.7));
            // Thin dust veils drifting along the horizon.
            const double vy = y / double(height);
            const double veil = SmoothStep(0.1, 0.5, Fbm(u, vy, 6, 4, 5, 801)) * SmoothStep(0.05, 0.4, up) * 0.35;
            sky = MixRgb(sky, Rgb{226, 170, 130}, veil);

            Rgb color = sky;
            const double farTop = horizon - Ridge(u, 6, 811, 34, 2);
            if (y >= farTop)
                color = MixRgb(Rgb{196, 142, 114}, Rgb{226, 184, 156}, std::clamp((y - farTop) / 36.0, 0.0, 1.0));
            const double mesaTop = horizon - Mesa(u, 823, 52, -4);
            if (y >= mesaTop) {
                const double slope = Mesa(u + 0.003, 823, 52, -4) - Mesa(u - 0.003, 823, 52, -4);
                const double lit = 0.95 + 0.15 * std::tanh(slope * 0.3);
                const double strata = 0.92 + 0.08 * std::sin((y - mesaTop) * 0.9 + 3 * Fbm(u, 0.3, 40, 1, 2, 829));
                const Rgb rock = MixRgb(Rgb{120, 62, 40}, Rgb{176, 104, 70}, SmoothStep(0, 50, y - mesaTop));
                color = rock * (lit * strata);
            }
            if (y >= horizon - 1) {
                // Below eye level: rusty plains fading into the dust.
                const double t = std::clamp((y - horizon + 1) / (height - horizon + 1), 0.0, 1.0);
                const Rgb ground = MixRgb(Rgb{204, 130, 92}, Rgb{186, 108, 70}, t) * (1 + 0.05 * Fbm(u, vy, 90, 6, 2, 839));
                color = MixRgb(color, ground, 0.8);
            }
            image.at(x, y) = color;
        }
    return image;
}

} // namespace assetgen
