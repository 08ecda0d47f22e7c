// TGLCustomHDS: tiles filled by the application's handler.
#include "heightdata/CustomHDS.h"

namespace heightdata {

TGLCustomHDS::~TGLCustomHDS()
{
    // The worker stops before the handlers go.
    BeginDestroy();
}

void TGLCustomHDS::PrepareTile(THeightData* tile)
{
    if (OnStartPreparingData)
        OnStartPreparingData(tile);
    if (tile->State.load() != htsEmpty)
        THeightDataSource::PrepareTile(tile);
}

void TGLCustomHDS::MarkDirty(const TRect& area)
{
    THeightDataSource::MarkDirty(area);
    if (OnMarkDirtyEvent)
        OnMarkDirtyEvent(area);
}

} // namespace heightdata
