// Loading of a height map of the user's: file, source, texture.
#include "app/OwnTerrain.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "app/HeightColouring.h"
#include "heightdata/DiskCache.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "formats/PictureFile.h"

namespace app {

// Finds the lowest and highest sample only where that is cheap: the file already knows them, or
// the map is small enough to ask the source. On false the caller must not use the two outputs;
// PlaceOwnTerrain then leaves the layout's range as it came.
bool SampleRangeAtHand(heightdata::THeightFileHDS& source, int16_t& lowest, int16_t& highest)
{
    const heightdata::THeightFile& file = source.File();
    if (file.KnownSampleRange(lowest, highest))
        return true;
    // The sides are multiplied as doubles because the count can outgrow an int: 100000 by 100000
    // samples make 10^10. A map of exactly cRangePassSamples samples still gets its range.
    if (double(file.Width()) * double(file.Height()) > cRangePassSamples)
        return false;
    lowest = source.Lowest();
    highest = source.Highest();
    return true;
}

// Takes over the source and leaves it in `terrain`. The placement is made first, since it reads
// the file through `source`, which is null after the move.
void PlaceOwnTerrain(TOwnTerrain& terrain, std::unique_ptr<heightdata::THeightFileHDS> source,
                     heightdata::TMapLayout layout)
{
    if (int16_t lowest = 0, highest = 0; SampleRangeAtHand(*source, lowest, highest))
        layout.SampleRange = std::pair{lowest, highest};
    terrain.Placement = heightdata::TMapPlacement::ForFile(source->File(), layout);
    terrain.Source = std::move(source);
}

// Throws unless the placement survives the narrowing to float. A double such as 1e-50 is positive
// but becomes 0 as a float, which would flatten the terrain, so the tests look at the narrowed
// values too.
void CheckPlacement(const heightdata::TMapPlacement& placement, const std::string& path)
{
    // The renderer's scale and position in float: a height step of
    // (vertical scale × step / 128) world units a local unit, the lowest
    // value at offset × vertical scale.
    const double f = placement.VerticalScale();
    // With a vertical scale of 0.5 and a value step of 1 this gives 0.5 / 128 = 0.00390625. The
    // division is done in double, so rounding to float happens once.
    const float stepZ = static_cast<float>(f * placement.ValueStep() / 128);
    const float offsetY = static_cast<float>(f * placement.ValueOffset());
    const float spacingY = placement.SpacingY();
    // The offset need only be finite: zero and negative values are valid, while the scale, the
    // step and the spacing must be above zero. NaN fails the isfinite tests.
    if (std::isfinite(f) && f > 0 && std::isfinite(stepZ) && stepZ > 0 && std::isfinite(offsetY) &&
        std::isfinite(spacingY) && spacingY > 0)
        return;
    char what[160];
    std::snprintf(what, sizeof what, "the heights cannot be placed (%g world units per unit of value, steps of %g units)",
                  f, placement.ValueStep());
    throw platform::Exception(platform::EscapedFileName(path) + ": " + what);
}

namespace {

// The ramp of --colour-ramp: a built-in name, else a file (read now, so a
// bad line fails before the map is read); "landscape" is no ramp.
std::optional<TGroundColouring> ColouringOptions(const TTerrainFileOptions& options)
{
    // No colouring at all differs from a default one: LoadOwnTerrain then hands ColourGrid a null
    // pointer, and ImageryShade falls back to the fixed sun.
    if (options.ColourRamp.empty() && !options.Sun && !options.SunTime && !options.Shade)
        return std::nullopt;
    TGroundColouring colouring;
    // "landscape" leaves the ramp unset but still returns a colouring, so the sun and shade
    // options keep their effect. A built-in name wins over a file of the same name.
    if (!options.ColourRamp.empty() && options.ColourRamp != "landscape") {
        colouring.Ramp = formats::TColourRamp::BuiltIn(options.ColourRamp);
        if (!colouring.Ramp)
            colouring.Ramp = formats::TColourRamp::Load(options.ColourRamp);
    }
    // A sun time cannot be turned into angles here, as the map's place is not known yet.
    // LoadOwnTerrain does it later and replaces this sun, so the time wins when both are given.
    if (options.Sun)
        colouring.Sun.Azimuth = options.Sun->first, colouring.Sun.Altitude = options.Sun->second;
    if (options.Shade)
        colouring.Shade = *options.Shade;
    return colouring;
}

// The relief shading's factors for the imagery: the ground's own sun and
// strength (the fixed sun of the landscape colouring when none is given)
// through a white ramp, holes unshaded.
TImageryShadeGrid ImageryShade(const TOwnTerrain& terrain, float spacing, float verticalScale)
{
    // This is a copy, so the fallback sun and the spacing set below do not reach
    // terrain.Colouring.
    TGroundColouring colouring = terrain.Colouring.value_or(TGroundColouring{});
    if (!terrain.Colouring)
        colouring.Sun.Azimuth = cFixedSunAzimuth, colouring.Sun.Altitude = cFixedSunAltitude;
    colouring.SpacingY = terrain.Placement.SpacingY();
    // Reuses the heights kept from colouring the ground. With the user's own texture there are
    // none, so they are read here and not stored in `terrain`.
    std::shared_ptr<const TColouringGrid> grid = terrain.ColouringGrid;
    if (!grid)
        grid = std::make_shared<const TColouringGrid>(
            ReadColouringGrid(terrain.Source->File(), spacing, verticalScale, colouring.SpacingY));
    return ShadeFactors(*grid, std::move(colouring));
}

} // namespace

// One sun serves the whole map, computed for its centre. Either lookup may fail, to the map's
// coordinates or to latitude and longitude, and both failures end in the same exception.
heightdata::THillshadeLight SunOverMap(const heightdata::TMapPlacement& placement, const heightdata::TSunMoment& moment,
                                       const std::string& path)
{
    const auto centre = placement.SampleToMap({placement.Width() / 2.0, placement.Height() / 2.0});
    const auto where = centre ? placement.MapToLatLon(*centre) : std::nullopt;
    if (!where)
        throw platform::Exception(platform::EscapedFileName(path) +
                                  ": --sun-time needs a map that knows where it lies (a georeference)");
    const heightdata::TSunPosition sun = heightdata::SunPositionAt(moment.JulianDay, where->Latitude, where->Longitude);
    heightdata::THillshadeLight light;
    light.Azimuth = sun.Azimuth;
    light.Altitude = sun.Elevation;
    return light;
}

// Moves the pending result into the terrain's texture and colouring grid. The pending object is
// dropped last, so a further call returns at once.
void FinishOwnTexture(TOwnTerrain& terrain)
{
    if (!terrain.PendingTexture)
        return;
    formats::TBitmap texture;
    terrain.PendingTexture->Take(texture, terrain.ColouringGrid);
    terrain.Texture.SetGraphic(std::move(texture));
    terrain.PendingTexture.reset();
}

TOwnTerrain LoadOwnTerrain(const TTerrainFileOptions& options, TTextureTiming timing)
{
    // The size is widened before the shift from MiB to bytes: 4096 MiB is 4294967296 bytes, too
    // many for 32 bits. The cache is configured before the height map is opened.
    heightdata::TDiskCache::Configure(std::int64_t(options.CacheSizeMiB) << 20, options.Offline);
    heightdata::THeightFileRequest request;
    request.Path = options.HeightMap;
    request.RawWidth = options.RawWidth;
    request.RawHeight = options.RawHeight;
    request.RawBigEndian = options.RawBigEndian;
    request.MorePaths = options.MoreHeightMaps;
    request.Area = options.TileArea;
    // The texture is checked first: a bad one fails before the (possibly
    // long) pass over the height map.
    TOwnTerrain terrain;
    if (!options.Texture.empty())
        terrain.Texture = formats::LoadPictureFile(options.Texture);
    terrain.Colouring = ColouringOptions(options);
    try {
        auto file = heightdata::THeightFile::Open(request);
        heightdata::TMapLayout layout;
        layout.Spacing = options.Spacing;
        layout.VerticalScale = options.VerticalScale;
        layout.Exaggeration = options.VerticalExaggeration;
        PlaceOwnTerrain(terrain, std::make_unique<heightdata::THeightFileHDS>(std::move(file), options.Wrap.value_or(false)),
                        layout);
        CheckPlacement(terrain.Placement, options.HeightMap);
        if (terrain.Colouring) {
            terrain.Colouring->SpacingY = terrain.Placement.SpacingY();
            if (options.SunTime) {
                terrain.Colouring->Sun = SunOverMap(terrain.Placement, *options.SunTime, options.HeightMap);
                // Both optionals can be dereferenced unchecked: SunOverMap has just made the same
                // two lookups and throws if either fails. Keep this after that call.
                const auto centre = terrain.Placement.MapToLatLon(
                    *terrain.Placement.SampleToMap({terrain.Placement.Width() / 2.0, terrain.Placement.Height() / 2.0}));
                terrain.SunClock = TSunClock::ForMoment(*options.SunTime, centre->Latitude, centre->Longitude);
            }
        }
        // Each picture is checked against the map before any window opens.
        const heightdata::THeightFile& opened = terrain.Source->File();
        for (const std::string& path : options.Imagery)
            terrain.Imagery.push_back(
                heightdata::TImagerySource::Open(path, opened.Georeference(), opened.Width(), opened.Height()));
        terrain.TextureBudgetBytes = std::size_t(options.TextureBudgetMiB) << 20;
        terrain.PlainSky = !options.PresetSky;
        const float spacing = terrain.Placement.SpacingX();
        const float verticalScale = float(terrain.Placement.VerticalScale() * terrain.Placement.ValueStep());
        // Shaded imagery needs the heights before this function returns, so it rules out the
        // pending texture even when the caller asked for BesideTheWindow.
        const bool shadesImagery = options.ShadeImagery && !terrain.Imagery.empty();
        // A pending texture leaves terrain.Texture unfilled until FinishOwnTexture is called. If
        // the user gave a texture, neither branch runs and the loaded picture stays.
        if (options.Texture.empty() && timing == TTextureTiming::BesideTheWindow && !shadesImagery) {
            terrain.PendingTexture = std::make_shared<TPendingTexture>(
                terrain.Source->SharedFile(), spacing, verticalScale, terrain.Colouring, options.HeightMap);
        } else if (options.Texture.empty()) {
            // The heights are kept: the panel colours them again for another sun.
            auto grid = std::make_shared<const TColouringGrid>(
                ReadColouringGrid(terrain.Source->File(), spacing, verticalScale,
                                  terrain.Colouring ? terrain.Colouring->SpacingY : 0.0f));
            terrain.Texture.SetGraphic(ColourGrid(*grid, terrain.Colouring ? &*terrain.Colouring : nullptr));
            terrain.ColouringGrid = std::move(grid);
        }
        // Must follow the texture step, so that a grid read there is used again instead of going
        // over the height map twice.
        if (shadesImagery)
            terrain.ImageryShade = ImageryShade(terrain, spacing, verticalScale);
    } catch (const std::bad_alloc&) {
        // Whatever ran out of memory, the user learns which file it was for.
        throw platform::Exception(platform::EscapedFileName(options.HeightMap) +
                                  ": not enough memory to read the height map and colour its texture");
    }
    return terrain;
}

} // namespace app
