// Summaries over a run of frames.
#include "tools/bench/FrameStatistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tools {

// Sorts its own copy of the values and reads the median, percentile and maximum by position; an
// empty run gives all zeros.
TSummary Summarise(std::vector<double> values)
{
    TSummary s;
    s.Count = static_cast<int>(values.size());
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.Mean = std::accumulate(values.begin(), values.end(), 0.0) / double(n);
    s.Median = n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    // The rank counts from 1: 30 values give ceil(28.5) = 29, so values[28].
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * double(n)));
    s.P95 = values[std::clamp<std::size_t>(rank, 1, n) - 1];
    s.Max = values.back();
    return s;
}

} // namespace tools
