// How one texture covers a map: stretched once over its whole width and
// height, whatever the map's size or proportions. Two halves of the same
// rule meet here:
//   - the renderer repeats a texture every TilesPerTexture tiles, so a
//     texture spans the map's width when TilesPerTexture = Width / TileSize;
//   - a source whose tiles carry explicit texture coordinates (a map that
//     is not square) gives each tile its offset into the map and a scale
//     that stretches v over the height instead of the width.
// With both, texture u = x / Width for map column x, and the picture's row
// r / Height lies on the file's row r (the picture's top on the file's
// first, northern, row), whichever way the tiles' rows run: the texture
// lies on the ground it was made for. The renderer puts a tile's row y at
// t = TexShift + TexScale y, t = 1 at the picture's top.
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
// (read with TilesPerTextureForMap(width, ...)) whose local row y holds the
// file's row height - 1 - y (THeightFileHDS): t = 1 - r / height for file
// row r is t = (y + 1) / height.
inline void SetMapTexCoords(THeightData& tile, int32_t width, int32_t height)
{
    tile.TexCoordMode = htcExplicit;
    tile.TexCoordOffset = {float(double(tile.OriginX) / width), float((double(tile.OriginY) + 1) / height - 1)};
    tile.TexCoordScale = {1.0f, float(-double(width) / height)};
}

} // namespace heightdata
