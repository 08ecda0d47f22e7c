// The height map and the three terrain textures made to fit it.
#pragma once

#include "Image.h"

#include <vector>

namespace assetgen {

// 256 x 256 grey levels, row 0 at the top; tiles seamlessly; spans 0..255.
struct HeightMap {
    static constexpr int kSide = 256;
    std::vector<uint8_t> levels;
    std::vector<double> smooth; // the same heights before rounding, for shading
    uint8_t at(int x, int y) const { return levels[std::size_t(y & (kSide - 1)) * kSide + (x & (kSide - 1))]; }
    double SmoothAt(int x, int y) const { return smooth[std::size_t(y & (kSide - 1)) * kSide + (x & (kSide - 1))]; }
    // Smooth (Catmull-Rom) height in grey levels at map position (x, y) in samples, wrapping.
    double Sample(double x, double y) const;
};

HeightMap MakeHeightMap();

// The landscape before erosion and rounding, at (u, v) in [0, 1) x [0, 1)
// (periodic with period 1), in arbitrary units.
double LandscapeHeight(double u, double v);

// 512 x 512 textures, stretched once over the whole map: texel (px, py)
// covers map position ((px + 0.5) / 2, (py + 0.5) / 2).
Image MakeSnowTexture(const HeightMap& map);
Image MakeMarsTexture(const HeightMap& map);
Image MakeSeaTexture(const HeightMap& map);

} // namespace assetgen
