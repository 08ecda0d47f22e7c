// The height map: a seamless 256 x 256 landscape of ridged mountain chains,
// a few high peaks, a winding valley, rolling hills and flat plains, softened
// by a few passes of thermal erosion, its crests rounded, and stretched to
// use every grey level.
// The textures are painted from it texel by texel (material by height and
// slope, then shaded by a low sun from the upper left) so they line up with
// the relief they are stretched over.
#include "Terrain.h"

#include "Noise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace assetgen {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// How far, in grey levels, a height may stand above the mean of its
// neighbours, and how many passes enforce it.
constexpr double kCrestLimit = 1.5;
constexpr int kCrestPasses = 40;

// Distance between two positions on the unit torus.
double WrappedDistance(double u0, double v0, double u1, double v1)
{
    double du = std::fabs(u0 - u1), dv = std::fabs(v0 - v1);
    du = std::min(du, 1 - du);
    dv = std::min(dv, 1 - dv);
    return std::sqrt(du * du + dv * dv);
}

double RawHeight(double u, double v)
{
    const double continent = Fbm(u, v, 2, 2, 5, 11);
    // Where the mountain chains stand; low elsewhere, leaving plains.
    const double mountainMask = SmoothStep(-0.3, 0.35, continent + 0.25 * Fbm(u, v, 5, 5, 3, 23));
    // Domain warp bends the ridge lines into curved chains.
    const double wu = u + 0.04 * Fbm(u, v, 4, 4, 3, 37);
    const double wv = v + 0.04 * Fbm(u, v, 4, 4, 3, 41);
    const double ridges = RidgedFbm(wu, wv, 3, 5, 53);
    const double hills = 0.5 + 0.5 * Fbm(u, v, 6, 6, 5, 67);

    double h = 0.16 * hills + 0.22 * (0.5 + 0.5 * continent) + mountainMask * (0.2 + 0.75 * std::pow(ridges, 1.6));

    // A few summits standing above the chains.
    struct Peak { double u, v, radius, height; };
    static constexpr std::array<Peak, 4> kPeaks{{
        {0.22, 0.30, 0.055, 0.30}, {0.70, 0.18, 0.045, 0.26}, {0.58, 0.74, 0.060, 0.32}, {0.12, 0.82, 0.040, 0.2},
    }};
    for (const Peak& p : kPeaks) {
        const double d = WrappedDistance(u, v, p.u, p.v) / p.radius;
        h += p.height * std::exp(-d * d) * (0.5 + 0.5 * ridges);
    }

    // A broad valley winding once around the map from left to right, its
    // floor flattened.
    const double path = 0.47 + 0.09 * std::sin(kTwoPi * (u + 0.13)) + 0.035 * std::sin(2 * kTwoPi * (u + 0.41));
    double dv = std::fabs(v - path);
    dv = std::min(dv, 1 - dv);
    const double valley = std::exp(-(dv / 0.075) * (dv / 0.075));
    h = h * (1 - 0.85 * valley) + 0.06 * valley;
    return h;
}

// Thermal erosion: material above the talus slope slides to lower
// neighbours, rounding crests and filling valley floors.
void Erode(std::vector<double>& h, int side, int passes)
{
    std::vector<double> delta(h.size());
    for (int pass = 0; pass < passes; ++pass) {
        std::fill(delta.begin(), delta.end(), 0.0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const std::size_t i = std::size_t(y) * side + x;
                static constexpr int kDx[4] = {1, -1, 0, 0};
                static constexpr int kDy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const int nx = (x + kDx[k] + side) % side, ny = (y + kDy[k] + side) % side;
                    const std::size_t j = std::size_t(ny) * side + nx;
                    const double diff = h[i] - h[j];
                    if (diff > 0.02) {
                        const double move = 0.05 * (diff - 0.02);
                        delta[i] -= move;
                        delta[j] += move;
                    }
                }
            }
        for (std::size_t i = 0; i < h.size(); ++i)
            h[i] += delta[i];
    }
}

// Rounds sharp crests: wherever a height stands more than `limit` above the
// mean of its eight neighbours (a crease, where the slope flips from one
// sample to the next), it is lowered to that bound. Repeated, this spreads a
// one-sample crest line into a rounded ridge a few samples wide while
// leaving slopes, valleys and broad summits as they are; a crease would
// otherwise catch the low sun on one sample and show as a bright line in
// every texture.
void RoundCrests(std::vector<double>& h, int side, double limit, int passes)
{
    std::vector<double> next(h.size());
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                double sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx != 0 || dy != 0)
                            sum += h[std::size_t((y + dy + side) % side) * side + (x + dx + side) % side];
                const std::size_t i = std::size_t(y) * side + x;
                next[i] = std::min(h[i], sum / 8 + limit);
            }
        h.swap(next);
    }
}

double CatmullRom(double p0, double p1, double p2, double p3, double t)
{
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

} // namespace

double HeightMap::Sample(double x, double y) const
{
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = x - fx, ty = y - fy;
    double rows[4];
    for (int j = 0; j < 4; ++j)
        rows[j] = CatmullRom(SmoothAt(ix - 1, iy - 1 + j), SmoothAt(ix, iy - 1 + j), SmoothAt(ix + 1, iy - 1 + j),
                             SmoothAt(ix + 2, iy - 1 + j), tx);
    return CatmullRom(rows[0], rows[1], rows[2], rows[3], ty);
}

double LandscapeHeight(double u, double v)
{
    return RawHeight(u, v);
}

HeightMap MakeHeightMap()
{
    constexpr int side = HeightMap::kSide;
    std::vector<double> h(std::size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            h[std::size_t(y) * side + x] = RawHeight((x + 0.5) / side, (y + 0.5) / side);
    Erode(h, side, 6);
    {
        const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
        RoundCrests(h, side, (*hi - *lo) * kCrestLimit / 255.0, kCrestPasses);
    }

    const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    const double low = *lo, range = *hi - *lo;
    HeightMap map;
    map.levels.resize(h.size());
    map.smooth.resize(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double t = (h[i] - low) / range;
        map.smooth[i] = t * 255.0;
        map.levels[i] = uint8_t(std::lrint(map.smooth[i]));
    }
    return map;
}

namespace {

struct TexelInfo {
    double u, v;        // position on the map, 0..1
    double height;      // grey level, 0..255
    double slope;       // rise over run in world units
    double light;       // 0..1, direct light from a low sun at the upper left
    double cavity;      // > 0 in hollows, < 0 on crests
};

template <typename Paint>
Image PaintTexture(const HeightMap& map, Paint paint)
{
    constexpr int size = 512;
    Image image(size, size);
    // World units: 64 across one sample, 3.2 up per grey level.
    constexpr double kRise = 3.2 / 64.0;
    const double lx = -0.55, ly = -0.55, lz = 0.63; // towards the sun
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const double mx = (px + 0.5) / 2, my = (py + 0.5) / 2;
            TexelInfo t;
            t.u = mx / HeightMap::kSide;
            t.v = my / HeightMap::kSide;
            t.height = map.Sample(mx, my);
            const double gx = (map.Sample(mx + 0.5, my) - map.Sample(mx - 0.5, my)) * kRise;
            const double gy = (map.Sample(mx, my + 0.5) - map.Sample(mx, my - 0.5)) * kRise;
            t.slope = std::sqrt(gx * gx + gy * gy);
            // Relief exaggerated twice for the shading only.
            const double nx = -2 * gx, ny = -2 * gy, nz = 1;
            const double n = std::sqrt(nx * nx + ny * ny + nz * nz);
            t.light = std::max(0.0, (nx * lx + ny * ly + nz * lz) / n);
            const double around = (map.Sample(mx + 3, my) + map.Sample(mx - 3, my) + map.Sample(mx, my + 3) + map.Sample(mx, my - 3)) / 4;
            t.cavity = (around - t.height) / 12.0;
            image.at(px, py) = paint(t);
        }
    return image;
}

int HeightPercentile(const HeightMap& map, double fraction)
{
    std::array<int, 256> histogram{};
    for (uint8_t level : map.levels)
        ++histogram[level];
    const int target = int(fraction * map.levels.size());
    int sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += histogram[i];
        if (sum >= target)
            return i;
    }
    return 255;
}

} // namespace

Image MakeSnowTexture(const HeightMap& map)
{
    return PaintTexture(map, [](const TexelInfo& t) {
        const double hn = t.height / 255.0;
        const double grain = Fbm(t.u, t.v, 64, 64, 3, 301);
        const double patches = Fbm(t.u, t.v, 12, 12, 4, 307);
        const Rgb snow{242, 246, 252};
        const Rgb rock = MixRgb(Rgb{88, 82, 78}, Rgb{128, 120, 112}, 0.5 + 0.5 * Fbm(t.u, t.v * 3, 24, 72, 3, 311));
        const double trees = Fbm(t.u, t.v, 160, 160, 2, 313);
        const Rgb forest = MixRgb(Rgb{34, 54, 40}, Rgb{150, 165, 160}, SmoothStep(-0.1, 0.5, trees));

        // Snow holds on gentle ground, more of it higher up.
        const double snowLimit = 0.32 + 0.2 * hn + 0.08 * grain;
        const double rockAmount = SmoothStep(snowLimit - 0.12, snowLimit + 0.12, t.slope * 1.3);
        // Dark snow-dusted forest in the lower valleys.
        const double forestAmount = SmoothStep(0.42, 0.25, hn) * SmoothStep(0.05, 0.35, patches) * 0.8;
        Rgb base = MixRgb(snow, forest, forestAmount * (1 - rockAmount));
        base = MixRgb(base, rock, rockAmount);
        base = base * (1 + 0.04 * grain);

        const double shade = 0.48 + 0.62 * t.light - 0.15 * std::max(0.0, t.cavity);
        // Shadows on snow take the blue of the sky.
        const Rgb shadowTint{0.82, 0.88, 1.0};
        const double s = std::clamp(shade, 0.25, 1.15);
        const double tint = std::clamp((1.0 - s) * 1.5, 0.0, 1.0);
        return Rgb{base.r * s * Mix(1, shadowTint.r, tint), base.g * s * Mix(1, shadowTint.g, tint), base.b * s * Mix(1, shadowTint.b, tint)};
    });
}

Image MakeMarsTexture(const HeightMap& map)
{
    return PaintTexture(map, [](const TexelInfo& t) {
        const double hn = t.height / 255.0;
        const double grain = Fbm(t.u, t.v, 64, 64, 3, 401);
        const double dunes = Fbm(t.u * 1.0, t.v, 40, 40, 2, 409);
        const double streaks = Fbm(t.u, t.v, 10, 10, 4, 419);
        const Rgb dust = MixRgb(Rgb{196, 104, 58}, Rgb{222, 146, 92}, 0.5 + 0.5 * streaks);
        const Rgb darkDust{142, 72, 44};
        const Rgb rock = MixRgb(Rgb{62, 40, 34}, Rgb{98, 62, 48}, 0.5 + 0.5 * Fbm(t.u, t.v * 2, 30, 60, 3, 421));

        const double rockAmount = SmoothStep(0.28, 0.55, t.slope + 0.08 * grain);
        // Darker dust settles in the low basins; wind ripples on the flats.
        const double low = SmoothStep(0.35, 0.1, hn);
        Rgb base = MixRgb(dust, darkDust, 0.7 * low + 0.2 * std::max(0.0, t.cavity));
        base = base * (1 + 0.06 * dunes * (1 - rockAmount) + 0.05 * grain);
        base = MixRgb(base, rock, rockAmount);

        const double shade = std::clamp(0.45 + 0.7 * t.light - 0.12 * std::max(0.0, t.cavity), 0.2, 1.15);
        return base * shade;
    });
}

Image MakeSeaTexture(const HeightMap& map)
{
    const double seaLevel = HeightPercentile(map, 0.30) + 0.5;
    return PaintTexture(map, [seaLevel](const TexelInfo& t) {
        const double grain = Fbm(t.u, t.v, 64, 64, 3, 501);
        const double fields = Fbm(t.u, t.v, 16, 16, 4, 503);
        if (t.height < seaLevel) {
            // Water: turquoise over the shallows, deep blue further out,
            // with a light ripple; the relief below does not show.
            const double depth = std::clamp((seaLevel - t.height) / 40.0, 0.0, 1.0);
            Rgb water = MixRgb(Rgb{70, 176, 176}, Rgb{18, 58, 108}, std::pow(depth, 0.6));
            const double foam = SmoothStep(0.04, 0.0, depth) * 0.5;
            water = MixRgb(water, Rgb{220, 235, 230}, foam);
            return water * (1 + 0.05 * Fbm(t.u, t.v, 96, 96, 2, 509));
        }
        const double above = t.height - seaLevel;
        const double hn = t.height / 255.0;
        const Rgb sand{226, 206, 152};
        const Rgb grass = MixRgb(Rgb{98, 146, 62}, Rgb{126, 158, 74}, 0.5 + 0.5 * fields);
        const Rgb forest{44, 84, 44};
        const Rgb rock = MixRgb(Rgb{118, 108, 98}, Rgb{150, 140, 128}, 0.5 + 0.5 * grain);
        const Rgb snow{236, 240, 245};

        const double beach = SmoothStep(7.0, 3.0, above + 2 * grain);
        const double forestAmount = SmoothStep(0.1, 0.4, Fbm(t.u, t.v, 10, 10, 4, 511) + 0.3 * std::max(0.0, t.cavity)) *
                                    SmoothStep(10, 25, above) * SmoothStep(0.85, 0.65, hn);
        Rgb base = MixRgb(grass, forest, forestAmount);
        base = MixRgb(base, rock, std::min(1.0, SmoothStep(0.35, 0.6, t.slope + 0.1 * grain) + SmoothStep(0.7, 0.85, hn)));
        base = MixRgb(base, snow, SmoothStep(0.9, 0.96, hn + 0.03 * grain) * SmoothStep(0.7, 0.4, t.slope));
        base = MixRgb(base, sand, beach);
        base = base * (1 + 0.05 * grain);
        const double shade = std::clamp(0.5 + 0.6 * t.light - 0.12 * std::max(0.0, t.cavity), 0.25, 1.15);
        return base * shade;
    });
}

} // namespace assetgen
