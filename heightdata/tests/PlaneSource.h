// A height source for tests: height-map sample (c, r) has height c + 100 * r,
// filled as floats and converted to the requested type. It counts its
// preparations and can be told to leave a tile unfinished or to fail.
#pragma once

#include <atomic>
#include <stdexcept>
#include <thread>

#include "heightdata/HeightDataSource.h"

namespace heightdata::testing {

class TPlaneSource : public THeightDataSource {
public:
    ~TPlaneSource() override { BeginDestroy(); }

    static float PlaneHeight(int32_t c, int32_t r) { return static_cast<float>(c + 100.0 * r); }

    void PrepareTile(THeightData* tile) override
    {
        prepared.fetch_add(1);
        if (std::this_thread::get_id() != requesterThread)
            preparedElsewhere.fetch_add(1);
        if (failNext.exchange(false))
            throw std::runtime_error("disk on fire");
        if (leaveUnfinished)
            return;
        const THeightSampleType requested = tile->SampleType;
        tile->AllocateSamples(hstSingle);
        for (int32_t y = 0; y < tile->Side; ++y)
            for (int32_t x = 0; x < tile->Side; ++x)
                tile->SingleRows[y][x] = PlaneHeight(tile->OriginX + x, tile->OriginY + y);
        tile->ChangeSampleType(requested);
        THeightDataSource::PrepareTile(tile);
    }

    std::atomic<int> prepared{0};
    std::atomic<int> preparedElsewhere{0}; // on a thread other than requesterThread
    std::thread::id requesterThread = std::this_thread::get_id();
    std::atomic<bool> failNext{false};
    bool leaveUnfinished = false;
};

} // namespace heightdata::testing
