// The ruler's measure between two ground points.
#include "app/Ruler.h"

#include <algorithm>
#include <cmath>

namespace app {

TRulerMeasure MeasureBetween(const scene::TVector4f& a, const scene::TVector4f& b,
                             const std::function<double(double x, double z)>& groundHeight,
                             const heightdata::TMapPlacement* placement)
{
    TRulerMeasure m;
    const double perMetre = placement ? placement->WorldUnitsPerMetre() : 0.0;
    m.Metres = perMetre > 0;
    // A map that gives no positive metres per value has its values taken as metres.
    const double valueMetres = placement && placement->ValueMetres() > 0 ? placement->ValueMetres() : 1.0;
    // World lengths along the ground and world heights into the measure's unit.
    auto across = [&](double world) { return m.Metres ? world / perMetre : world; };
    auto up = [&](double world) {
        return m.Metres ? placement->ValueAtWorldHeight(world) * valueMetres : world;
    };
    const double dx = double(b.x) - a.x, dz = double(b.z) - a.z;
    const double horizontal = std::hypot(dx, dz);
    // Each leg is converted before they are combined, because ground distance and height have
    // different scales.
    m.Straight = std::hypot(across(horizontal), up(double(b.y) - a.y));
    m.Rise = up(double(b.y) - a.y);

    const double spacing = placement ? std::min(placement->SpacingX(), placement->SpacingY())
                                     : double(heightdata::TMapPlacement::cBuiltInSpacing);
    // Rounded up, so that no step is longer than the spacing unless the cap applies: 1000 units at
    // spacing 64 give 15.6, so 16 steps of 62.5.
    const double wanted = spacing > 0 ? std::ceil(horizontal / spacing) : 1.0;
    // A NaN or infinite count becomes one step, since converting it to int would be undefined.
    const int steps = int(std::clamp(std::isfinite(wanted) ? wanted : 1.0, 1.0, double(cMaxRulerSteps)));
    // The walk starts at the ground's height under `a`, not at a.y, so Ground depends on the
    // surface alone.
    double previousX = a.x, previousZ = a.z, previousY = groundHeight(a.x, a.z);
    for (int i = 1; i <= steps; ++i) {
        const double f = double(i) / steps;
        const double x = a.x + f * dx, z = a.z + f * dz, y = groundHeight(x, z);
        m.Ground += std::hypot(across(std::hypot(x - previousX, z - previousZ)), up(y - previousY));
        previousX = x;
        previousZ = z;
        previousY = y;
    }
    for (int i = 0; i < TRulerMeasure::cProfileSamples; ++i) {
        // Dividing by 63 rather than 64 puts sample 0 on `a` and sample 63 on `b`.
        const double f = double(i) / (TRulerMeasure::cProfileSamples - 1);
        m.Profile[i] = float(up(groundHeight(a.x + f * dx, a.z + f * dz)));
    }
    return m;
}

void TRuler::Mark(const scene::TVector4f& ground, const std::function<double(double, double)>& groundHeight,
                  const heightdata::TMapPlacement* placement)
{
    // A third mark goes into slot 0 and leaves one point; measure_ keeps the old result until the
    // next second point.
    if (points_ == 2)
        points_ = 0;
    point_[points_++] = ground;
    if (points_ == 2)
        measure_ = MeasureBetween(point_[0], point_[1], groundHeight, placement);
}

} // namespace app
