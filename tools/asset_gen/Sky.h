// The two panoramas wrapped around the horizon: each column u = x / width
// goes once around, so both ends meet without a seam. The eye-level horizon
// sits near the bottom (the panorama tube reaches 10 % of its height below
// the eye), leaving most of the picture to the sky.
#pragma once

#include "Image.h"

namespace assetgen {

// 820 x 249: a blue sky with drifting clouds over distant snowy ranges.
Image MakeSkyPanorama();
// 820 x 250: a dusty butterscotch sky over red mesas and hazy hills.
Image MakeMarsPanorama();

} // namespace assetgen
