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

// ---------------------------------------------------------------------------

#include "app/MainForm.h"

namespace app {

void TForm1::UseOwnTerrain(TOwnTerrain terrain)
{
    fileHDS = std::move(terrain.Source);
    fileHDS->SetName("fileHDS");
    fileHDS->SetMaxPoolSize(0);
    ownTexture_ = terrain.Texture;
    const heightdata::THeightFile& file = fileHDS->File();
    terrainRenderer->SetHeightDataSource(fileHDS.get());
    // Local (x, y, z = s / 128) to world (d x, 128 F z, -d y), centred.
    const float d = terrain.Spacing;
    terrainRenderer->Scale().SetVector(d, d, 128.0f * terrain.VerticalScale);
    terrainRenderer->Position().SetPoint(-d * 0.5f * float(file.Width()), 0.0f, d * 0.5f * float(file.Height()));
    terrainRenderer->Material().Texture().Picture().Assign(ownTexture_);
    terrainRenderer->Material().Texture().SetDisabled(false);
    terrainRenderer->SetTilesPerTexture(static_cast<float>(file.Width()) /
                                        static_cast<float>(terrainRenderer->TileSize()));
    window_->Invalidate();
}

} // namespace app
