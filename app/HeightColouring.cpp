// ColourHeightMap: heights sampled once per texel, then colour by height
// (relative to the map's range, or metres above sea level) and slope,
// shading by a fixed sun, and a little texel noise so that large plains are
// not flat paint; holes in the neutral colour.
#include "app/HeightColouring.h"

#include "heightdata/GdalRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>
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
constexpr TColour cSand{196, 182, 136}, cGrass{104, 138, 72}, cForest{62, 94, 52}, cHeath{126, 116, 82},
    cRock{128, 120, 112}, cSnow{242, 244, 250};

TColour HeightColour(float t)
{
    const TColour sand = cSand, grass = cGrass, forest = cForest, heath = cHeath, rock = cRock, snow = cSnow;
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

// Colour by elevation in metres above sea level (absolute colouring).
TColour ElevationColour(double metres)
{
    struct TBand {
        double metres;
        TColour colour;
    };
    static const TBand bands[] = {
        {0, cSand}, {cGrassMetres, cGrass}, {cForestMetres, cForest}, {cHeathMetres, cHeath},
        {cRockMetres, cRock}, {cSnowLineMetres, cRock}, {cSnowMetres, cSnow},
    };
    if (metres <= bands[0].metres)
        return bands[0].colour;
    for (std::size_t b = 1; b < std::size(bands); ++b)
        if (metres < bands[b].metres)
            return Mix(bands[b - 1].colour, bands[b].colour,
                       float((metres - bands[b - 1].metres) / (bands[b].metres - bands[b - 1].metres)));
    return cSnow;
}

} // namespace

bool ColoursByElevation(const heightdata::THeightFile& file)
{
    return file.SampleMetresX() > 0 && file.ValueMetres() > 0;
}

TColouringGrid ReadColouringGrid(const heightdata::THeightFile& file, float spacing, float verticalScale,
                                 float spacingY)
{
    const int mapW = file.Width(), mapH = file.Height();
    const int texW = TextureSide(mapW), texH = TextureSide(mapH);

    // Heights (samples) at the texel centres, nearest sample, with a
    // one-texel border repeated from the edge for the slopes; `hole` marks
    // texels whose sample has no data.
    TColouringGrid g;
    g.TexWidth = texW, g.TexHeight = texH;
    const int gw = texW + 2, gh = texH + 2;
    g.Width = gw, g.Height = gh;
    const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);
    std::vector<float>& grid = g.Samples;
    std::vector<uint8_t>& hole = g.Holes;
    grid.assign(cells, 0.0f);
    hole.assign(cells, 0);
    std::vector<int16_t> row(file.Raster() ? 0 : static_cast<std::size_t>(mapW));
    auto column = [&](int tx) { return std::clamp(int((tx + 0.5) * mapW / texW), 0, mapW - 1); };
    // A GDAL raster gives the texels' samples in one decimated read (from its
    // overviews when it has them), at the cost of the texture, not of the
    // raster's size.
    const heightdata::TGdalRaster* raster = file.Raster();
    std::vector<int16_t> texels;
    if (raster) {
        texels.resize(std::size_t(texW) * std::size_t(texH));
        raster->ReadResampled(texW, texH, texels.data());
    }
    float lowest = 1e9f, highest = -1e9f;
    for (int ty = 0; ty < texH; ++ty) {
        const int y = std::clamp(int((ty + 0.5) * mapH / texH), 0, mapH - 1);
        if (!raster)
            file.ReadRow(y, 0, mapW, row.data());
        const std::size_t base = std::size_t(ty + 1) * std::size_t(gw) + 1;
        for (int tx = 0; tx < texW; ++tx) {
            const int16_t s = raster ? texels[std::size_t(ty) * std::size_t(texW) + std::size_t(tx)]
                                     : row[std::size_t(column(tx))];
            if (file.HasNoData() && s == heightdata::THeightFile::cNoData) {
                hole[base + std::size_t(tx)] = 1;
                continue;
            }
            grid[base + std::size_t(tx)] = float(s);
            lowest = std::min(lowest, float(s));
            highest = std::max(highest, float(s));
        }
    }
    if (lowest > highest)
        lowest = highest = 0.0f;
    g.Lowest = lowest, g.Highest = highest;
    // The border repeats the edge texels, holes included.
    for (int ty = 1; ty <= texH; ++ty) {
        const std::size_t r = std::size_t(ty) * std::size_t(gw);
        grid[r] = grid[r + 1], hole[r] = hole[r + 1];
        grid[r + std::size_t(texW) + 1] = grid[r + std::size_t(texW)];
        hole[r + std::size_t(texW) + 1] = hole[r + std::size_t(texW)];
    }
    std::copy_n(grid.data() + gw, gw, grid.data());
    std::copy_n(hole.data() + gw, gw, hole.data());
    std::copy_n(grid.data() + std::size_t(texH) * std::size_t(gw), gw, grid.data() + std::size_t(texH + 1) * gw);
    std::copy_n(hole.data() + std::size_t(texH) * std::size_t(gw), gw, hole.data() + std::size_t(texH + 1) * gw);

    g.Absolute = ColoursByElevation(file);
    g.UnitMetres = raster ? raster->UnitMetres() : 1.0;
    g.Offset = file.HeightOffset(), g.Step = file.HeightStep();
    // World units per texel step along x and y, and per height unit.
    const float rowSpacing = spacingY > 0 ? spacingY : spacing;
    g.StepX = spacing * float(mapW) / float(texW), g.StepY = rowSpacing * float(mapH) / float(texH);
    g.VerticalScale = verticalScale;
    return g;
}

formats::TBitmap ColourHeightMap(const heightdata::THeightFile& file, float spacing, float verticalScale,
                                 const TGroundColouring* colouring)
{
    return ColourGrid(ReadColouringGrid(file, spacing, verticalScale, colouring ? colouring->SpacingY : 0.0f),
                      colouring);
}

namespace {

// The relief shading of every cell by the colouring's sun, 0 (shade) to 255
// (full light), from the cells' heights in world units.
std::vector<float> ReliefShades(const TColouringGrid& g, const TGroundColouring& colouring)
{
    const std::size_t cells = static_cast<std::size_t>(g.Width) * static_cast<std::size_t>(g.Height);
    std::vector<float> world(cells);
    for (std::size_t i = 0; i < cells; ++i)
        world[i] = g.Samples[i] * g.VerticalScale;
    std::vector<float> relief(cells);
    heightdata::THillshadeLight sun = colouring.Sun;
    sun.ZFactor = 1;
    heightdata::Hillshade(world.data(), g.Holes.data(), g.Width, g.Height, g.StepX, g.StepY, sun, relief.data());
    return relief;
}

// Towards the fixed sun of the landscape colouring: from the north-west
// (up-left on the map), cFixedSunAltitude degrees high; map frame: x east,
// y south, z up; unit length.
struct TFixedSun {
    float X, Y, Z;
};

TFixedSun FixedSun()
{
    const float elevation = float(cFixedSunAltitude) * 3.14159265f / 180.0f;
    return {-std::cos(elevation) * 0.70710678f, -std::cos(elevation) * 0.70710678f, std::sin(elevation)};
}

// Texel `out` (blue, green, red) from the user's ramp at `value` (the
// file's unit): the ramp's colour, its opacity over the neutral colour, then
// the relief's shade (`relief` 0 to 255, by the strength `shadeStrength`).
void RampTexel(const formats::TColourRamp& ramp, double value, float shadeStrength, float relief, uint8_t* out)
{
    const formats::TRampColour rc = ramp.At(value);
    const float a = float(rc.A) / 255.0f;
    const float shade = 1.0f - shadeStrength + shadeStrength * relief / 255.0f;
    auto channel = [&](uint8_t v, uint8_t under) {
        return uint8_t(std::clamp(std::nearbyint((float(v) * a + float(under) * (1 - a)) * shade), 0.0f, 255.0f));
    };
    out[0] = channel(rc.B, cNoMapColour.peBlue);
    out[1] = channel(rc.G, cNoMapColour.peGreen);
    out[2] = channel(rc.R, cNoMapColour.peRed);
}

// Texel `out` (blue, green, red) of cell `i` by the landscape rules: the
// colour by height (relative to the map's range, or metres above sea
// level), water on flat ground at the lowest height or at sea level, bare
// rock on steep ground; shaded by the fixed sun, or with a colouring by its
// relief shade `relief`; a little grain from the texel's place (tx, ty).
void LandscapeTexel(const TColouringGrid& g, std::size_t i, int tx, int ty, const TFixedSun& sun,
                    const TGroundColouring* colouring, const float* relief, uint8_t* out)
{
    const std::vector<float>& grid = g.Samples;
    const std::vector<uint8_t>& hole = g.Holes;
    const std::size_t gw = std::size_t(g.Width);
    const float h = grid[i];
    // A neighbour without data counts as this texel's height: a hole makes
    // no slope.
    auto at = [&](std::size_t j) { return hole[j] ? h : grid[j]; };
    const float dzdx = (at(i + 1) - at(i - 1)) * g.VerticalScale / (2 * g.StepX);
    const float dzdy = (at(i + gw) - at(i - gw)) * g.VerticalScale / (2 * g.StepY);
    const float inv = 1.0f / std::sqrt(dzdx * dzdx + dzdy * dzdy + 1.0f);
    const float nx = -dzdx * inv, ny = -dzdy * inv, nz = inv;
    const float steep = 1.0f - nz; // 0 flat .. 1 vertical
    const bool flat = dzdx == 0 && dzdy == 0;

    TColour c;
    bool water;
    if (g.Absolute) {
        const double metres = (g.Offset + g.Step * double(h)) * g.UnitMetres;
        water = flat && metres <= 0.0;
        if (!water)
            c = ElevationColour(metres);
    } else {
        water = h <= g.Lowest && flat && g.Highest > g.Lowest;
        if (!water)
            c = HeightColour((h - g.Lowest) / std::max(1.0f, g.Highest - g.Lowest));
    }
    if (water) {
        c = {46, 84, 128};
    } else {
        // Steep ground is bare rock, snow stays only on gentle slopes.
        c = Mix(c, TColour{116, 106, 96}, SmoothStep(0.25f, 0.55f, steep));
    }
    // Lambert shading, normalised so that flat ground keeps its colour.
    const float lambert = std::max(0.0f, nx * sun.X + ny * sun.Y + nz * sun.Z) / sun.Z;
    float shade = water ? 1.0f : std::clamp(0.30f + 0.70f * lambert, 0.25f, 1.25f);
    if (colouring)
        shade = water ? 1.0f : 1.0f - colouring->Shade + colouring->Shade * relief[i] / 255.0f;
    const float grain = 0.94f + 0.12f * Noise(uint32_t(tx), uint32_t(ty));
    auto channel = [&](float v) { return uint8_t(std::clamp(v * shade * grain, 0.0f, 255.0f)); };
    out[0] = channel(c.b);
    out[1] = channel(c.g);
    out[2] = channel(c.r);
}

} // namespace

formats::TBitmap ColourGrid(const TColouringGrid& g, const TGroundColouring* colouring, int threads)
{
    // The user's ramp over the map's range of values (file units), and the
    // relief shading of the texels' heights in world units.
    std::optional<formats::TColourRamp> ramp;
    std::vector<float> relief;
    if (colouring) {
        if (colouring->Ramp)
            ramp = colouring->Ramp->Resolved(g.Offset + g.Step * double(g.Lowest),
                                             g.Offset + g.Step * double(g.Highest));
        relief = ReliefShades(g, *colouring);
    }
    const formats::TPaletteEntry noData =
        ramp && ramp->NoData() ? formats::TPaletteEntry{ramp->NoData()->R, ramp->NoData()->G, ramp->NoData()->B, 0}
                               : cNoMapColour;
    const TFixedSun sun = FixedSun();

    formats::TBitmap bitmap(g.TexWidth, g.TexHeight, formats::TPixelFormat::pf24bit);
    const auto colourRows = [&](int firstRow, int endRow) {
        for (int ty = firstRow; ty < endRow; ++ty) {
            const std::size_t here = std::size_t(ty + 1) * std::size_t(g.Width);
            uint8_t* out = bitmap.ScanLine(ty);
            for (int tx = 0; tx < g.TexWidth; ++tx) {
                const std::size_t i = here + std::size_t(tx) + 1;
                uint8_t* texel = out + 3 * tx;
                if (g.Holes[i]) {
                    // A hole: the neutral colour, plain.
                    texel[0] = noData.peBlue;
                    texel[1] = noData.peGreen;
                    texel[2] = noData.peRed;
                } else if (ramp) {
                    RampTexel(*ramp, g.Offset + g.Step * double(g.Samples[i]), colouring->Shade, relief[i], texel);
                } else {
                    LandscapeTexel(g, i, tx, ty, sun, colouring, relief.data(), texel);
                }
            }
        }
    };
    // Bands of rows side by side: a texel depends on the grid alone, so the
    // texels are the ones one thread makes. A thread that cannot be started
    // leaves its rows and the rest to this one.
    const int parts = std::clamp(std::min(threads, g.TexHeight / cMinRowsPerThread), 1, cMaxColourThreads);
    const auto rowOf = [&](int part) { return int(std::int64_t(part) * g.TexHeight / parts); };
    {
        std::vector<std::jthread> workers;
        int part = 1;
        try {
            for (; part < parts; ++part)
                workers.emplace_back(colourRows, rowOf(part), rowOf(part + 1));
        } catch (const std::system_error&) {
            colourRows(rowOf(part), g.TexHeight);
        }
        colourRows(0, rowOf(1));
    }
    return bitmap;
}

TImageryShadeGrid ShadeFactors(const TColouringGrid& grid, TGroundColouring colouring)
{
    colouring.Ramp = formats::TColourRamp::Parse("0% 255 255 255\n100% 255 255 255\nnv 255 255 255\n", "white");
    const formats::TBitmap white = ColourGrid(grid, &colouring);
    TImageryShadeGrid shade;
    shade.Width = white.Width(), shade.Height = white.Height();
    shade.Grey.resize(std::size_t(shade.Width) * std::size_t(shade.Height));
    for (int y = 0; y < shade.Height; ++y) {
        const std::uint8_t* row = white.ScanLine(y);
        for (int x = 0; x < shade.Width; ++x)
            shade.Grey[std::size_t(y) * std::size_t(shade.Width) + std::size_t(x)] = row[3 * x + 1];
    }
    return shade;
}
} // namespace app
