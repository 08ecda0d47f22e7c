// Deterministic, periodic noise for the asset generator: hashed gradient
// noise on an integer lattice that repeats every `period` cells, so pictures
// built from it tile seamlessly. No library random generator is used, so the
// output is the same on every machine and build.
#pragma once

#include <cmath>
#include <cstdint>

namespace assetgen {

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Uniform in [0, 1).
inline double Random01(uint32_t x, uint32_t y, uint32_t seed)
{
    return (Hash(x, y, seed) >> 8) * (1.0 / 16777216.0);
}

inline int WrapIndex(int i, int period) { return ((i % period) + period) % period; }

// Gradient noise in about [-1, 1] at (x, y) in lattice cells; repeats every
// `periodX` cells in x and `periodY` cells in y.
inline double GradientNoise(double x, double y, int periodX, int periodY, uint32_t seed)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = x - fx, ty = y - fy;
    auto corner = [&](int cx, int cy, double dx, double dy) {
        const uint32_t h = Hash(uint32_t(WrapIndex(cx, periodX)), uint32_t(WrapIndex(cy, periodY)), seed);
        const double angle = (h >> 8) * (6.283185307179586 / 16777216.0);
        return std::cos(angle) * dx + std::sin(angle) * dy;
    };
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    const double n00 = corner(ix, iy, tx, ty);
    const double n10 = corner(ix + 1, iy, tx - 1, ty);
    const double n01 = corner(ix, iy + 1, tx, ty - 1);
    const double n11 = corner(ix + 1, iy + 1, tx - 1, ty - 1);
    const double u = fade(tx), v = fade(ty);
    const double a = n00 + (n10 - n00) * u;
    const double b = n01 + (n11 - n01) * u;
    return (a + (b - a) * v) * 1.41421356;
}

// Fractal sum over `octaves` of gradient noise at (u, v) in [0, 1) x [0, 1),
// periodic with period 1 in both: octave k has 2^k times `cells` lattice
// cells per period. Result roughly in [-1, 1].
inline double Fbm(double u, double v, int cellsX, int cellsY, int octaves, uint32_t seed, double gain = 0.5)
{
    double sum = 0, amplitude = 1, norm = 0;
    for (int k = 0; k < octaves; ++k) {
        const int px = cellsX << k, py = cellsY << k;
        sum += amplitude * GradientNoise(u * px, v * py, px, py, seed + 101u * uint32_t(k));
        norm += amplitude;
        amplitude *= gain;
    }
    return sum / norm;
}

// Ridged fractal: sharp crests where the noise crosses zero. In [0, 1].
inline double RidgedFbm(double u, double v, int cells, int octaves, uint32_t seed)
{
    double sum = 0, amplitude = 1, norm = 0, weight = 1;
    for (int k = 0; k < octaves; ++k) {
        const int p = cells << k;
        double r = 1.0 - std::fabs(GradientNoise(u * p, v * p, p, p, seed + 131u * uint32_t(k)));
        r = r * r;
        sum += amplitude * r * weight;
        norm += amplitude;
        weight = std::fmin(1.0, r * 1.5);
        amplitude *= 0.5;
    }
    return sum / norm;
}

inline double Clamp01(double t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }
inline double SmoothStep(double a, double b, double x)
{
    const double t = Clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }

} // namespace assetgen
