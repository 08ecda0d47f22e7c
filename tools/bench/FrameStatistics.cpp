// Summaries over a run of frames.
#include "tools/bench/FrameStatistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tools {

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
    // Nearest rank: the smallest value with at least the share at or below it.
    const auto nearestRank = [&](double share) {
        const auto rank = static_cast<std::size_t>(std::ceil(share * double(n)));
        return values[std::clamp<std::size_t>(rank, 1, n) - 1];
    };
    s.P95 = nearestRank(0.95);
    s.P99 = nearestRank(0.99);
    s.Max = values.back();
    return s;
}

} // namespace tools
