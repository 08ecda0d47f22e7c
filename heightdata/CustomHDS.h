// TGLCustomHDS: a height source whose tiles are filled by an event handler
// of the application (OnStartPreparingData), and which tells the application
// of every MarkDirty (OnMarkDirtyEvent).
#pragma once

#include <functional>

#include "heightdata/HeightDataSource.h"

namespace heightdata {

// Receives the tile to fill: allocates and fills its samples, or sets htsEmpty.
using TStartPreparingDataEvent = std::function<void(THeightData* heightData)>;
// Receives the area (height-map samples, bounds inclusive) that was invalidated.
using TMarkDirtyEvent = std::function<void(const TRect& area)>;

class TGLCustomHDS : public THeightDataSource {
public:
    TGLCustomHDS() = default;
    ~TGLCustomHDS() override;

    // Calls OnStartPreparingData, then marks the tile htsReady unless the
    // handler left it htsEmpty. Without a handler the tile is htsReady with
    // no samples: its accessors then raise EAssertionFailed.
    void PrepareTile(THeightData* tile) override;
    using THeightDataSource::MarkDirty;
    // The base MarkDirty, then OnMarkDirtyEvent.
    void MarkDirty(const TRect& area) override;

    TStartPreparingDataEvent OnStartPreparingData;
    TMarkDirtyEvent OnMarkDirtyEvent;
};

} // namespace heightdata
