// The benchmark's summaries of a run of frames: the median, and the 95th
// and 99th percentiles by nearest rank (the smallest value with at least
// that share of the values at or below it), whatever the values' order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "tools/bench/FrameStatistics.h"

namespace {

TEST(FrameStatisticsTest, PercentilesAreTheNearestRank)
{
    struct TCase {
        int count;                          // values 1 .. count, shuffled
        double median, p95, p99, max;
    };
    const TCase cases[] = {
        {1, 1, 1, 1, 1},
        {2, 1.5, 2, 2, 2},
        {20, 10.5, 19, 20, 20},      // 0.95 x 20 = 19 exactly; 0.99 x 20 rounds up to 20
        {100, 50.5, 95, 99, 100},
        {101, 51, 96, 100, 101},
        {600, 300.5, 570, 594, 600}, // the benchmark's flight
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<double> values(static_cast<std::size_t>(c.count));
        std::iota(values.begin(), values.end(), 1.0);
        std::reverse(values.begin(), values.end());
        std::rotate(values.begin(), values.begin() + values.size() / 3, values.end());
        const tools::TSummary s = tools::Summarise(values);
        EXPECT_EQ(s.Count, c.count);
        EXPECT_DOUBLE_EQ(s.Median, c.median);
        EXPECT_DOUBLE_EQ(s.P95, c.p95);
        EXPECT_DOUBLE_EQ(s.P99, c.p99);
        EXPECT_DOUBLE_EQ(s.Max, c.max);
    }
    const tools::TSummary none = tools::Summarise({});
    EXPECT_EQ(none.Count, 0);
    EXPECT_EQ(none.P99, 0);
}

} // namespace
