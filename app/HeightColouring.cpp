// ColourHeightMap: heights sampled once per texel, then colour by height and
// slope, shading by a fixed sun, and a little texel noise so that large
// plains are not flat paint.
#include "app/HeightColouring.h"

#include "heightdata/GdalRaster.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace app {

namespace {

struct TColour {
    float r, g, b;
};

TColour Mix(const TColour& a, const TColour& b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float SmoothStep(float a, float b, float x)
{
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Uniform in [0, 1) from a texel position: the same picture on every run.
float Noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return float(h >> 8) * (1.0f / 16777216.0f);
}

int TextureSide(int mapSide)
{
    int side = 1;
    while (side < mapSide && side < cMaxColouredSide)
        side *= 2;
    return side;
}

// Colour by relative height t (0 lowest .. 1 highest of the map).
TColour HeightColour(float t)
{
    const TColour sand{196, 182, 136}, grass{104, 138, 72}, forest{62, 94, 52}, heath{126, 116, 82},
        rock{128, 120, 112}, snow{242, 244, 250};
    if (t < 0.04f)
        return Mix(sand, grass, t / 0.04f);
    if (t < 0.30f)
        return Mix(grass, forest, (t - 0.04f) / 0.26f);
    if (t < 0.55f)
        return Mix(forest, heath, (t - 0.30f) / 0.25f);
    if (t < 0.78f)
        return Mix(heath, rock, (t - 0.55f) / 0.23f);
    return Mix(rock, snow, (t - 0.78f) / 0.08f);
}

} // namespace

formats::TBitmap ColourHeightMap(const heightdata::THeightFile& file, float spacing, float verticalScale)
{
    const int mapW = file.Width(), mapH = file.Height();
    const int texW = TextureSide(mapW), texH = TextureSide(mapH);

    // Heights (height units) at the texel centres, nearest sample, with a
    // one-texel border repeated from the edge for the slopes. No-data
    // samples take the lowest height read.
    const int gw = texW + 2, gh = texH + 2;
    std::vector<float> grid(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
    std::vector<int16_t> row(file.Raster() ? 0 : static_cast<std::size_t>(mapW));
    constexpr float cUnset = 1e9f;
    auto column = [&](int tx) { return std::clamp(int((tx + 0.5) * mapW / texW), 0, mapW - 1); };
    // A GDAL raster gives the texels' samples in one resampled read (from its
    // overviews when it has them): a large mosaic is not read row by row.
    const heightdata::TGdalRaster* raster = file.Raster();
    std::vector<int16_t> texels;
    if (raster) {
        texels.resize(std::size_t(texW) * std::size_t(texH));
        raster->ReadResampled(texW, texH, texels.data());
    }
    for (int ty = 0; ty < texH; ++ty) {
        const int y = std::clamp(int((ty + 0.5) * mapH / texH), 0, mapH - 1);
        if (!raster)
            file.ReadRow(y, 0, mapW, row.data());
        float* g = grid.data() + std::size_t(ty + 1) * std::size_t(gw);
        for (int tx = 0; tx < texW; ++tx) {
            const int16_t s = raster ? texels[std::size_t(ty) * std::size_t(texW) + std::size_t(tx)]
                                     : row[std::size_t(column(tx))];
            g[tx + 1] = file.HasNoData() && s == heightdata::THeightFile::cNoData ? cUnset : float(s);
        }
    }
    float lowest = cUnset, highest = -cUnset;
    for (int ty = 0; ty < texH; ++ty) {
        const float* g = grid.data() + std::size_t(ty + 1) * std::size_t(gw);
        for (int tx = 1; tx <= texW; ++tx)
            if (g[tx] != cUnset) {
                lowest = std::min(lowest, g[tx]);
                highest = std::max(highest, g[tx]);
            }
    }
    if (lowest > highest)
        lowest = highest = 0.0f;
    for (int ty = 0; ty < texH; ++ty) {
        float* g = grid.data() + std::size_t(ty + 1) * std::size_t(gw);
        for (int tx = 1; tx <= texW; ++tx)
            if (g[tx] == cUnset)
                g[tx] = lowest;
        g[0] = g[1];
        g[texW + 1] = g[texW];
    }
    std::copy_n(grid.data() + gw, gw, grid.data());
    std::copy_n(grid.data() + std::size_t(texH) * std::size_t(gw), gw, grid.data() + std::size_t(texH + 1) * gw);

    // Sun from the north-west (up-left on the map), 40 degrees high; map
    // frame: x east, y south, z up.
    const float elevation = 40.0f * 3.14159265f / 180.0f;
    const float lx = -std::cos(elevation) * 0.70710678f, ly = -std::cos(elevation) * 0.70710678f,
                lz = std::sin(elevation);
    // World units per texel step along x and y, and per height unit.
    const float stepX = spacing * float(mapW) / float(texW), stepY = spacing * float(mapH) / float(texH);
    const float range = std::max(1.0f, highest - lowest);

    formats::TBitmap bitmap(texW, texH, formats::TPixelFormat::pf24bit);
    for (int ty = 0; ty < texH; ++ty) {
        const float* above = grid.data() + std::size_t(ty) * std::size_t(gw);
        const float* here = above + gw;
        const float* below = here + gw;
        uint8_t* out = bitmap.ScanLine(ty);
        for (int tx = 0; tx < texW; ++tx) {
            const int i = tx + 1;
            const float h = here[i];
            const float dzdx = (here[i + 1] - here[i - 1]) * verticalScale / (2 * stepX);
            const float dzdy = (below[i] - above[i]) * verticalScale / (2 * stepY);
            const float inv = 1.0f / std::sqrt(dzdx * dzdx + dzdy * dzdy + 1.0f);
            const float nx = -dzdx * inv, ny = -dzdy * inv, nz = inv;
            const float steep = 1.0f - nz; // 0 flat .. 1 vertical

            TColour c;
            const bool water = h <= lowest && dzdx == 0 && dzdy == 0 && highest > lowest;
            if (water) {
                c = {46, 84, 128};
            } else {
                const float t = (h - lowest) / range;
                c = HeightColour(t);
                // Steep ground is bare rock, snow stays only on gentle slopes.
                c = Mix(c, TColour{116, 106, 96}, SmoothStep(0.25f, 0.55f, steep));
            }
            // Lambert shading, normalised so that flat ground keeps its colour.
            const float lambert = std::max(0.0f, nx * lx + ny * ly + nz * lz) / lz;
            const float shade = water ? 1.0f : std::clamp(0.30f + 0.70f * lambert, 0.25f, 1.25f);
            const float grain = 0.94f + 0.12f * Noise(uint32_t(tx), uint32_t(ty));
            auto channel = [&](float v) { return uint8_t(std::clamp(v * shade * grain, 0.0f, 255.0f)); };
            out[3 * tx + 0] = channel(c.b);
            out[3 * tx + 1] = channel(c.g);
            out[3 * tx + 2] = channel(c.r);
        }
    }
    return bitmap;
}

} // namespace app
