// Where the views saved with F5 are kept: one file per map in the user's
// data folder ($XDG_DATA_HOME/terrain-fly/, by default
// ~/.local/share/terrain-fly/), or the file --views names.
//
// A map is known by its key, a line of text written at the top of its
// views file and checked when the file is read (navigation/KeptViews.h):
// - the built-in presets' map (every preset flies the one built-in height
//   map): "built-in map";
// - a map of the user's: its files' resolved paths (a mosaic's in order),
//   its size in samples, and what sets where its samples lie in the world,
//   since views are in world units: the spacing and vertical scale (world
//   units), the vertical exaggeration, and its georeference when it has one
//   (the geotransform and the coordinate system). The same file at another
//   --spacing is another map: its views would stand elsewhere.
// The built-in map's views file is "built-in.views"; an own map's is named
// after its first file and a 64-bit FNV-1a hash of the key
// ("dem-0123456789abcdef.views"), the key itself deciding.
#pragma once

#include <filesystem>
#include <string>

#include "app/CommandLine.h"
#include "heightdata/MapPlacement.h"

namespace app {

// The key of the built-in map, or (placement not null) of the user's map
// read with `options`.
std::string MapKey(const TTerrainFileOptions& options, const heightdata::TMapPlacement* placement);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty when neither is set.
std::filesystem::path UserDataFolder();

// The kept views file of the map with `key` in `dataFolder`/terrain-fly/;
// `firstFile` (empty: the built-in map) names it.
std::filesystem::path KeptViewsFile(const std::filesystem::path& dataFolder, const std::string& firstFile,
                                    const std::string& key);

} // namespace app
