// Loading of a height map of the user's: file, source, texture.
#include "app/OwnTerrain.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "app/HeightColouring.h"
#include "heightdata/GdalRaster.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "formats/PictureFile.h"

namespace app {

bool SampleRangeAtHand(heightdata::THeightFileHDS& source, int16_t& lowest, int16_t& highest)
{
    const heightdata::THeightFile& file = source.File();
    if (file.KnownSampleRange(lowest, highest))
        return true;
    if (double(file.Width()) * double(file.Height()) > cRangePassSamples)
        return false;
    lowest = source.Lowest();
    highest = source.Highest();
    return true;
}

float DefaultVerticalScale(heightdata::THeightFileHDS& source, float spacing)
{
    const heightdata::THeightFile& file = source.File();
    if (const heightdata::TGdalRaster* raster = file.Raster(); raster && raster->Georeference().Present)
        return static_cast<float>(spacing / raster->Georeference().SampleMetresX * raster->UnitMetres());
    if (file.HgtSampleMetres() > 0)
        return static_cast<float>(spacing / file.HgtSampleMetres());
    int16_t lowest, highest;
    if (!SampleRangeAtHand(source, lowest, highest))
        return cFittedRelief / 65535.0f; // the whole 16-bit range fitted
    const double range = (double(highest) - double(lowest)) * file.HeightStep();
    return range > 0 ? static_cast<float>(cFittedRelief / range) : 1.0f;
}

double WorldUnitsPerMetre(const heightdata::THeightFile& file, float spacing)
{
    double metres = 0.0;
    if (const heightdata::TGdalRaster* raster = file.Raster(); raster && raster->Georeference().Present)
        metres = raster->Georeference().SampleMetresX;
    else if (file.HgtSampleMetres() > 0)
        metres = file.HgtSampleMetres();
    const double perMetre = metres > 0 ? double(spacing) / metres : 0.0;
    return std::isfinite(perMetre) ? perMetre : 0.0;
}

void CheckPlacement(const TOwnTerrain& terrain, const std::string& path)
{
    // The renderer's scale and position in float: a height step of
    // (vertical scale × step / 128) world units a local unit, the lowest
    // value at offset × vertical scale.
    const double f = terrain.VerticalScale;
    const float stepZ = static_cast<float>(f * terrain.HeightStep / 128);
    const float offsetY = static_cast<float>(f * terrain.HeightOffset);
    const float spacingY = terrain.SpacingY > 0 ? terrain.SpacingY : terrain.Spacing;
    if (std::isfinite(f) && f > 0 && std::isfinite(stepZ) && stepZ > 0 && std::isfinite(offsetY) &&
        std::isfinite(spacingY) && spacingY > 0)
        return;
    char what[160];
    std::snprintf(what, sizeof what, "the heights cannot be placed (%g world units per unit of value, steps of %g units)",
                  f, terrain.HeightStep);
    throw platform::Exception(platform::EscapedFileName(path) + ": " + what);
}

TOwnTerrain LoadOwnTerrain(const TTerrainFileOptions& options)
{
    heightdata::THeightFileRequest request;
    request.Path = options.HeightMap;
    request.RawWidth = options.RawWidth;
    request.RawHeight = options.RawHeight;
    request.RawBigEndian = options.RawBigEndian;
    request.MorePaths = options.MoreHeightMaps;
    // The texture is checked first: a bad one fails before the (possibly
    // long) pass over the height map.
    TOwnTerrain terrain;
    if (!options.Texture.empty())
        terrain.Texture = formats::LoadPictureFile(options.Texture);
    try {
        auto file = heightdata::THeightFile::Open(request);
        terrain.Spacing = options.Spacing;
        terrain.SpacingY = options.Spacing;
        // Rows of a georeferenced map keep their spacing in proportion to the
        // columns' (degrees of longitude shrink away from the equator).
        if (const heightdata::TGdalRaster* raster = file->Raster(); raster && raster->Georeference().Present)
            terrain.SpacingY = static_cast<float>(options.Spacing * raster->Georeference().SampleMetresY /
                                                  raster->Georeference().SampleMetresX);
        terrain.HeightOffset = file->HeightOffset();
        terrain.HeightStep = file->HeightStep();
        terrain.Source = std::make_unique<heightdata::THeightFileHDS>(std::move(file), options.Wrap.value_or(false));
        terrain.Exaggeration = options.VerticalExaggeration;
        terrain.VerticalScale = (options.VerticalScale ? *options.VerticalScale
                                                       : DefaultVerticalScale(*terrain.Source, options.Spacing)) *
                                options.VerticalExaggeration;
        CheckPlacement(terrain, options.HeightMap);
        if (options.Texture.empty())
            terrain.Texture.SetGraphic(ColourHeightMap(terrain.Source->File(), terrain.Spacing,
                                                       float(terrain.VerticalScale * terrain.HeightStep)));
    } catch (const std::bad_alloc&) {
        // Whatever ran out of memory, the user learns which file it was for.
        throw platform::Exception(platform::EscapedFileName(options.HeightMap) +
                                  ": not enough memory to read the height map and colour its texture");
    }
    return terrain;
}

} // namespace app
