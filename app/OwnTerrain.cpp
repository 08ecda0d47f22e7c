// Loading of a height map of the user's: file, source, texture.
#include "app/OwnTerrain.h"

#include "app/HeightColouring.h"
#include "platform/Exception.h"
#include "formats/PictureFile.h"

namespace app {

float DefaultVerticalScale(const heightdata::THeightFile& file, float spacing)
{
    if (file.HgtSampleMetres() > 0)
        return static_cast<float>(spacing / file.HgtSampleMetres());
    return cDefaultVerticalScale;
}

TOwnTerrain LoadOwnTerrain(const TTerrainFileOptions& options)
{
    heightdata::THeightFileRequest request;
    request.Path = options.HeightMap;
    request.RawWidth = options.RawWidth;
    request.RawHeight = options.RawHeight;
    request.RawBigEndian = options.RawBigEndian;
    // The texture is checked first: a bad one fails before the (possibly
    // long) pass over the height map.
    TOwnTerrain terrain;
    if (!options.Texture.empty())
        terrain.Texture = formats::LoadPictureFile(options.Texture);
    auto file = heightdata::THeightFile::Open(request);
    terrain.Spacing = options.Spacing;
    terrain.VerticalScale = options.VerticalScale ? *options.VerticalScale : DefaultVerticalScale(*file, options.Spacing);
    terrain.Source = std::make_unique<heightdata::THeightFileHDS>(std::move(file), options.Wrap.value_or(false));
    if (options.Texture.empty())
        terrain.Texture.SetGraphic(ColourHeightMap(terrain.Source->File(), terrain.Spacing, terrain.VerticalScale));
    return terrain;
}

} // namespace app
