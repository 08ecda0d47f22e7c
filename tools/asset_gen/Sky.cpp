// Panoramas: a sky gradient with periodic cloud noise, then layers of ridge
// silhouettes whose profiles are periodic in the column, nearer layers
// darker and more detailed. Every layer fades into a plain haze towards its
// foot, so the strip just above the eye-level horizon (where the terrain's
// own far edge meets the panorama) is an even haze with nothing in it that
// varies by column alone. Silhouettes are anti-aliased: each pixel takes the
// share of its area that lies under the profile, sampled at several points
// across the pixel.
#include "Sky.h"

#include "Noise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace assetgen {

namespace {

// Height of a ridge profile, in rows above the horizon, at column fraction u.
double Ridge(double u, int cells, uint32_t seed, double amplitude, double base)
{
    const double n = Fbm(u, 0.37, cells, 1, 6, seed, 0.55);
    // Saturates smoothly, so the highest and lowest stretches stay rounded
    // instead of being cut flat.
    return base + amplitude * SmoothStep(-0.25, 1.25, 0.5 + 1.3 * n);
}

// Share (0..1) of pixel (x, y) that lies at or below a silhouette whose top
// edge, in rows from the top of the picture, is `top(u)` at column fraction
// u: four sample columns across the pixel, each covering the part of its
// row below the edge.
template <typename Top>
double Coverage(Top top, int x, int y, int width)
{
    double sum = 0;
    for (int s = 0; s < 4; ++s) {
        const double u = (x + (s + 0.5) / 4) / width;
        sum += Clamp01(y + 1 - top(u));
    }
    return sum / 4;
}

// The mesas, buttes and hills of the desert panorama: each a flat or
// slanting top over steep cliffs that ease into a talus slope. Positions
// are column fractions; heights in rows above the horizon; widths in columns.
struct Landform {
    double centre;      // column fraction of the middle of the top
    double height;      // rows above the horizon at the top's middle
    double halfTop;     // half width of the flat top, columns
    double cliff;       // width over which the cliff drops, columns
    double talus;       // reach of the talus apron, columns
    double slant;       // rows the top rises from its left to its right end
    double rounded;     // 0 = flat top with a sharp rim, 1 = a rounded hill
};

constexpr std::array<Landform, 11> kLandforms{{
    {0.045, 46, 38, 5, 26, -4, 0},   // broad mesa, its top sloping to the right
    {0.115, 31, 14, 4, 18, 0, 0},    // its lower shoulder
    {0.215, 66, 3.5, 3, 16, 0, 0.2}, // a tall narrow butte
    {0.240, 30, 2, 2, 8, 0, 0.5},    // a small spire beside it
    {0.375, 22, 70, 10, 30, 3, 0},   // a long low plateau
    {0.505, 42, 2.5, 2, 10, 0, 0.6}, // twin pinnacles
    {0.522, 35, 2, 2, 10, 0, 0.6},
    {0.640, 40, 22, 6, 24, 7, 0},    // a mesa with a tilted cap
    {0.770, 20, 30, 30, 20, 0, 1},   // rounded eroded hills
    {0.820, 14, 18, 24, 16, 0, 1},
    {0.915, 56, 12, 4, 22, 0, 0.1},  // a stepped mesa: a high block...
}};
// ...standing on a wider lower tier.
constexpr Landform kLowerTier{0.915, 34, 34, 5, 24, -2, 0};

double LandformHeight(const Landform& f, double u, int width)
{
    double d = (u - f.centre) * width; // columns from the middle, wrapped
    const double half = 0.5 * width;
    if (d > half) d -= width;
    if (d < -half) d += width;
    const double fromRim = std::fabs(d) - f.halfTop;
    if (f.rounded >= 1) {
        // A hill: a smooth bump as wide as its top and cliff together.
        const double r = d / (f.halfTop + f.cliff);
        return f.height * std::exp(-r * r * 1.6);
    }
    const double top = f.height + f.slant * std::clamp(d / std::max(f.halfTop, 1.0), -1.0, 1.0) * 0.5;
    // Softer forms have a rim lower than their middle and a domed top.
    const double rim = top - f.rounded * 0.3 * f.height;
    if (fromRim <= 0) {
        const double t = Clamp01(-fromRim / std::max(f.halfTop, 1e-9)); // 0 at the rim, 1 in the middle
        return rim + (top - rim) * std::sqrt(t * (2 - t));
    }
    // The cliff drops steeply; where it has fallen below the talus apron,
    // the apron eases down to the plain.
    const double cliffPart = rim * (1 - SmoothStep(0, 1.6 * f.cliff, fromRim));
    const double apron = 0.45 * rim * std::exp(-fromRim / f.talus);
    return std::max(cliffPart, apron);
}

// Height of the desert's near skyline, rows above the horizon, with small
// notches and crumbled edges from noise.
double MesaSkyline(double u, int width)
{
    double h = LandformHeight(kLowerTier, u, width);
    for (const Landform& f : kLandforms)
        h = std::max(h, LandformHeight(f, u, width));
    return h > 0.5 ? h + 1.2 * Fbm(u, 0.2, 90, 1, 3, 827) : h;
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

            // Far range: pale blue; near range: snowy peaks. Both sink into
            // the haze towards the horizon.
            const auto farTopAt = [](double uu) { return horizon - Ridge(uu, 7, 711, 60, 12); };
            const auto nearTopAt = [](double uu) { return horizon - Ridge(uu, 4, 727, 80, 6); };
            Rgb color = sky;
            const double farCover = Coverage(farTopAt, x, y, width);
            if (farCover > 0) {
                const double depth = std::clamp((y - farTopAt(u)) / 45.0, 0.0, 1.0);
                color = MixRgb(color, MixRgb(Rgb{150, 172, 202}, Rgb{196, 210, 228}, depth), farCover);
            }
            const double nearCover = Coverage(nearTopAt, x, y, width);
            if (nearCover > 0) {
                const double depth = std::max(0.0, y - nearTopAt(u)); // rows below the crest
                // Faces turned to the sun (on the left) are brighter near the
                // crests; further down, gullies and spurs run diagonally down
                // the faces (noise on slanted coordinates), lit and shaded.
                const double slope = Ridge(u + 0.004, 4, 727, 80, 6) - Ridge(u - 0.004, 4, 727, 80, 6);
                const double slant = depth / width;
                const double spurs = 0.5 * (Fbm(u + 0.8 * slant, y / 50.0, 70, 5, 3, 741) + Fbm(u - 0.8 * slant, y / 50.0, 70, 5, 3, 743));
                const double lit = 1 + 0.1 * std::tanh(slope * 0.5) * std::exp(-depth / 10) + 0.12 * spurs;
                // Snow on the crests and high up, broken by rock on the spurs.
                const double snowNoise = 12 * Fbm(u, y / 40.0, 40, 6, 4, 733);
                const double snowLine = std::max(SmoothStep(7, 2, depth + 0.4 * snowNoise),
                                                 SmoothStep(horizon - 28, horizon - 40, y + snowNoise) * (1 - SmoothStep(0.05, 0.3, spurs) * SmoothStep(4, 10, depth)));
                const Rgb rock = MixRgb(Rgb{92, 108, 132}, Rgb{150, 164, 186}, SmoothStep(0, 50, depth));
                const Rgb snow = Rgb{236, 242, 250} * lit;
                color = MixRgb(color, MixRgb(rock * (0.9 + 0.1 * lit), snow, snowLine), nearCover);
            }
            // Haze: the lowest rows above eye level hold nothing but haze, the
            // colour of the far snowfields, so the terrain's own far edge
            // meets an even band rather than the feet of the painted ranges.
            const Rgb haze{224, 231, 240};
            color = MixRgb(color, haze, SmoothStep(horizon - 30, horizon - 3, y));
            if (y >= horizon - 3) {
                // Below eye level: the haze over a snowfield, a little
                // brighter downwards, the same in every column.
                const double t = std::clamp((y - horizon + 3) / (height - horizon + 3), 0.0, 1.0);
                color = MixRgb(haze, Rgb{234, 238, 244}, t);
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

            // Low hazy hills far off, then the mesas and buttes.
            const auto farTopAt = [](double uu) { return horizon - Ridge(uu, 6, 811, 34, 2); };
            const auto mesaTopAt = [](double uu) { return horizon - MesaSkyline(uu, width); };
            Rgb color = sky;
            const double farCover = Coverage(farTopAt, x, y, width);
            if (farCover > 0) {
                const Rgb far = MixRgb(Rgb{196, 142, 114}, Rgb{226, 184, 156}, std::clamp((y - farTopAt(u)) / 36.0, 0.0, 1.0));
                color = MixRgb(color, far, farCover);
            }
            const double mesaCover = Coverage(mesaTopAt, x, y, width);
            if (mesaCover > 0) {
                const double depth = std::max(0.0, y - mesaTopAt(u)); // rows below the rim
                // Faces turned to the sun (on the left) are brighter.
                const double slope = MesaSkyline(u + 0.002, width) - MesaSkyline(u - 0.002, width);
                const double lit = 0.95 + 0.15 * std::tanh(slope * 0.3);
                // Level rock strata, a pale cap rock along the rim, grain.
                const double strata = 0.92 + 0.08 * std::sin(y * 0.9 + 2 * Fbm(u, 0.3, 40, 1, 2, 829));
                const double cap = 1 + 0.12 * SmoothStep(3, 1, depth);
                const double grain = 1 + 0.06 * Fbm(u, y / 50.0, 120, 5, 3, 831);
                Rgb rock = MixRgb(Rgb{120, 62, 40}, Rgb{176, 104, 70}, SmoothStep(0, 50, depth)) * (lit * strata * cap * grain);
                // Dust hangs over the feet of the cliffs.
                rock = MixRgb(rock, Rgb{214, 150, 112}, 0.45 * SmoothStep(horizon - 24, horizon, y));
                color = MixRgb(color, rock, mesaCover);
            }
            // Below eye level: rusty plains fading into the dust.
            const double t = std::clamp((y - horizon + 1) / (height - horizon + 1), 0.0, 1.0);
            const Rgb ground = MixRgb(Rgb{204, 130, 92}, Rgb{186, 108, 70}, t) * (1 + 0.05 * Fbm(u, vy, 90, 6, 2, 839));
            color = MixRgb(color, ground, SmoothStep(horizon - 2, horizon + 1, y));
            image.at(x, y) = color;
        }
    return image;
}

} // namespace assetgen
