// Horn's slope per cell from its 3 × 3 neighbourhood, and the Lambert
// term of the sun on it: one pass over the grid, a few multiplications a
// cell, no allocation.
#include "heightdata/Hillshade.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace heightdata {

void Hillshade(const float* heights, const uint8_t* holes, int width, int height, double spacingX, double spacingY,
               const THillshadeLight& light, float* grey)
{
    constexpr double cPi = 3.14159265358979323846;
    const double altitude = light.Altitude * cPi / 180.0;
    // The azimuth turned to an angle counter-clockwise from east.
    const double azimuth = (90.0 - light.Azimuth) * cPi / 180.0;
    const double sinAlt = std::sin(altitude), cosAlt = std::cos(altitude);
    const double sunX = cosAlt * std::cos(azimuth), sunY = cosAlt * std::sin(azimuth); // east, north
    const double z = light.ZFactor;
    auto index = [width](int x, int y) { return std::size_t(y) * std::size_t(width) + std::size_t(x); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = index(x, y);
            if (holes && holes[i]) {
                grey[i] = 0.0f;
                continue;
            }
            const double own = heights[i];
            auto at = [&](int dx, int dy) {
                const std::size_t j = index(std::clamp(x + dx, 0, width - 1), std::clamp(y + dy, 0, height - 1));
                return holes && holes[j] ? own : double(heights[j]);
            };
            // Rises per unit of distance eastwards and southwards.
            const double east = ((at(1, -1) + 2 * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2 * at(-1, 0) + at(-1, 1))) /
                                (8.0 * spacingX);
            const double south = ((at(-1, 1) + 2 * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2 * at(0, -1) + at(1, -1))) /
                                 (8.0 * spacingY);
            // The ground's normal is (-z·east, z·south, 1) over its length
            // (east, north, up); its cosine with the sun's direction.
            const double gx = z * east, gy = z * south;
            const double cosine = (sinAlt - gx * sunX + gy * sunY) / std::sqrt(1.0 + gx * gx + gy * gy);
            grey[i] = cosine <= 0 ? 1.0f : float(1.0 + 254.0 * cosine);
        }
    }
}

} // namespace heightdata
