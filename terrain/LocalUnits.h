// The terrain's local frame: x and y in height-map samples, z in local
// height units. A raw 16-bit sample s stands at local z = s · cLocalZPerSample
// = s / 128, so the full 16-bit range spans local z -256 .. 256. The
// renderer's Scale takes local units to world units.
#pragma once

namespace terrain {

// Local z units per raw 16-bit height sample.
inline constexpr double cLocalZPerSample = 1.0 / 128.0;

} // namespace terrain
