// How one texture covers a map: stretched once over its whole width and
// height, whatever the map's size or proportions. Two halves of the same
// rule meet here:
//   - the renderer repeats a texture every TilesPerTexture tiles, so a
//     texture spans the map's width when TilesPerTexture = Width / TileSize;
//   - a source whose tiles carry explicit texture coordinates (a map that
//     is not square) gives each tile its offset into the map and a scale
//     that stretches v over the height instead of the width.
// With both, texture u = x / Width and v = y / Height for map sample (x, y).
#pragma once

#include <cstdint>

#include "heightdata/HeightData.h"

namespace heightdata {

// Tiles of `tileSize` samples that one texture repetition spans, so that a
// texture covers a map `mapWidth` samples wide once.
inline float TilesPerTextureForMap(int32_t mapWidth, int32_t tileSize)
{
    return static_cast<float>(mapWidth) / static_cast<float>(tileSize);
}

// Explicit texture coordinates of `tile` on a map of width x height samples
// (read with TilesPerTextureForMap(width, ...)).
inline void SetMapTexCoords(THeightData& tile, int32_t width, int32_t height)
{
    tile.TexCoordMode = htcExplicit;
    tile.TexCoordOffset = {float(double(tile.OriginX) / width), float(-double(tile.OriginY) / height)};
    tile.TexCoordScale = {1.0f, float(double(width) / height)};
}

} // namespace heightdata
