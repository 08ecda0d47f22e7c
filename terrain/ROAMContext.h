// TROAMContext: the state that the ROAM patches of one terrain share. The
// node pool that every patch's trees live in (emptied at the start of each
// terrain pass), the counter behind the patches' serial numbers, the switch
// a pass sets for its draws (the visibility tests), and the pixel-error view
// refinement follows when that rule is on. The terrain renderer owns one and hands it to each patch
// it makes; a test makes its own. Nothing here calls GL.
//
// Threads: the thread that renders only; one pass at a time per context.
#pragma once

#include <cstdint>

#include "terrain/PixelErrorRule.h"
#include "terrain/TrianglePool.h"

namespace terrain {

struct TROAMContext {
    TROAMContext() = default;
    TROAMContext(const TROAMContext&) = delete;
    TROAMContext& operator=(const TROAMContext&) = delete;

    // Nodes of every patch's trees; valid until the next Reset.
    TTrianglePool Pool;
    // Serial number of the next patch made or recycled (the first is 0);
    // it staggers the patches' forced visibility retests.
    std::int32_t NextSerialNumber = 0;
    // Whether DrawRefined runs the patches' visibility tests: a pass turns
    // them off while the detail is frozen, so that every held patch is drawn
    // wherever the camera has gone since.
    bool VisibilityTests = true;
    // The pixel-error rule for this pass's refinement (PixelErrorRule.h);
    // while it is off, patches refine by their precision tables.
    TPixelErrorView PixelError;
};

} // namespace terrain
