// TRuler: the measure in flight. A key (M) marks a point on the ground under
// the view's centre, a second press a second point, a third starts over
// with a new first point; two clicks on the view with the panel open do
// the same. Between two points it gives the distance over the ground (along
// the surface, sampled at the map's spacing between samples), the distance
// in a straight line and the height difference, and an elevation profile
// of the ground between them for the panel to draw.
//
// Units: points in world units; the measure in metres over a map that
// knows its metres (world units per metre along the ground from the
// placement, heights through its vertical scale, so the exaggeration
// changes nothing), else in world units. The profile holds ground heights
// in the same unit. No heap after construction; no GL.
#pragma once

#include <array>
#include <functional>

#include "heightdata/MapPlacement.h"
#include "scene/VectorGeometry.h"

namespace app {

struct TRulerMeasure {
    double Ground = 0;   // along the surface
    double Straight = 0; // point to point
    double Rise = 0;     // the second point's height less the first's
    bool Metres = false; // metres (else world units)
    static constexpr int cProfileSamples = 64;
    std::array<float, cProfileSamples> Profile{}; // ground heights, first point to second
};

// The measure between ground points `a` and `b` (world), the ground's
// height at world x, z from `groundHeight`, the map's `placement` (null:
// the built-in map, its 64 world units between samples). The surface is
// sampled at the map's smaller spacing, at most cMaxRulerSteps steps.
inline constexpr int cMaxRulerSteps = 1 << 20;
TRulerMeasure MeasureBetween(const scene::TVector4f& a, const scene::TVector4f& b,
                             const std::function<double(double x, double z)>& groundHeight,
                             const heightdata::TMapPlacement* placement);

class TRuler {
public:
    // Marks a ground point: the first, the second (then the measure is
    // made), or after two a new first.
    void Mark(const scene::TVector4f& ground, const std::function<double(double, double)>& groundHeight,
              const heightdata::TMapPlacement* placement);
    int Points() const { return points_; }
    const scene::TVector4f& Point(int i) const { return point_[i]; }
    // Valid with two points.
    const TRulerMeasure& Measure() const { return measure_; }
    void Clear() { points_ = 0; }

private:
    int points_ = 0;
    scene::TVector4f point_[2]{};
    TRulerMeasure measure_;
};

} // namespace app
