// Loading of a height map of the user's: file, source, texture.
#include "app/OwnTerrain.h"

#include "app/HeightColouring.h"
#include "formats/BmpDecoder.h"
#include "platform/Exception.h"
#include "formats/JpegDecoder.h"
#include "platform/MappedFile.h"
#include "formats/PngDecoder.h"

namespace app {

float DefaultVerticalScale(const heightdata::THeightFile& file, float spacing)
{
    if (file.HgtSampleMetres() > 0)
        return static_cast<float>(spacing / file.HgtSampleMetres());
    return cDefaultVerticalScale;
}

formats::TPicture LoadTexturePicture(const std::string& path)
{
    const platform::TMappedFile file(path);
    const uint8_t* data = file.Data();
    const std::size_t size = file.Size();
    formats::TPicture picture;
    try {
        if (formats::IsPng(data, size)) {
            picture.SetGraphic(formats::DecodePngPicture(data, size));
        } else if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
            picture.SetGraphic(formats::DecodeBmp(data, size));
        } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
            picture.SetGraphic(formats::DecodeJpeg(data, size), formats::TGraphicKind::gkJpeg);
        } else {
            throw platform::Exception("unknown picture format (expected PNG, BMP or JPEG)");
        }
    } catch (const platform::Exception& e) {
        throw platform::Exception(path + ": " + e.what());
    }
    if (picture.Empty())
        throw platform::Exception(path + ": empty picture");
    return picture;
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
        terrain.Texture = LoadTexturePicture(options.Texture);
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
