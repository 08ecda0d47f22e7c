// The map being flown over, as one record: where its heights come from, the
// picture stretched over it, and where it lies (its extent among it). LoadPreset makes one for the
// built-in map from the preset's pictures; the own-terrain path keeps one for
// the user's map; TForm1::ApplyMap hands either to the terrain renderer in
// the same way, so the two paths cannot drift apart.
#pragma once

#include <cstdint>

#include "formats/Picture.h"
#include "heightdata/HeightDataSource.h"
#include "heightdata/MapPlacement.h"

namespace app {

struct TCurrentMap {
    heightdata::THeightDataSource* Source = nullptr; // not owned: bitmapHDS or the own map's source
    formats::TPicture Texture;                      // stretched once over the whole map
    heightdata::TMapPlacement Placement;            // its Width samples across are one texture repetition
    // Whether the picture repeats beyond the map with its heights (the
    // built-in map, an own map with --wrap); otherwise the ground outside
    // shows one plain colour (cNoMapColour, HeightColouring.h).
    bool Repeats = true;
};

} // namespace app
