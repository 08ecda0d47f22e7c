// TMapPlacement: where the map being flown over lies, as one value: its
// samples turned into the terrain renderer's local frame, the world, the
// map's own coordinate system and latitude and longitude, every way and
// back; the spacing, vertical scale and exaggeration; and what the terrain
// renderer is given (its Scale, Position, error scale and height bound).
// Nothing else computes a placement. No GL.
//
// Frames:
//   sample  the file's (column, row), fractional: sample (i, j) at (i, j),
//           row 0 the file's first (northern) row.
//   local   the terrain renderer's (x, y) in samples, z = s / 128 for a raw
//           16-bit sample s (cLocalZPerSample). The built-in map's local
//           frame is its sample frame; a user's map serves its rows from
//           the south (THeightFileHDS): local (x, y) is sample (x, H − 1 − y).
//   world   the scene's (x, y, z), y up, in world units: local (x, y, z) at
//           (Position.x + Scale.x x, Position.y + Scale.z z, Position.z −
//           Scale.y y). A sample's value v (file units) stands at world
//           height F v, F the vertical scale (exaggeration included).
//   map     the map's own coordinate system (easting and northing, or
//           longitude and latitude; TGeoreference::Crs), a sample's point
//           (i, j) at the geotransform of its centre (i + 0.5, j + 0.5).
//   geographic  latitude and longitude in degrees on the system's datum.
//
// The built-in map: local (x, y, h) at world (64 x, 3.2 h, −64 y), no
// georeference. A user's map with spacings d (columns) and e (rows): file
// sample (x, y) of value v at world (d (x − W/2), F v, e (y − H/2)), north
// ahead at heading 0 and east on the right.
//
// Copies share the coordinate transformations (PROJ, through GDAL), which
// serve one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "heightdata/Georeference.h"

namespace heightdata {

class THeightFile;

struct TSamplePoint {
    double Column = 0, Row = 0; // the file's samples
};
struct TLocalPoint {
    double X = 0, Y = 0; // the renderer's local samples
};
struct TGroundPoint {
    double X = 0, Z = 0; // world units, on the ground plane
};
struct TMapPoint {
    double X = 0, Y = 0; // the map's own coordinates (metres, feet or degrees)
};
struct TLatLon {
    double Latitude = 0, Longitude = 0; // degrees, north and east positive
};

// What the terrain renderer is given: its Scale and Position (local to
// world), its error scale, and its height bound (largest |local z|).
struct TRendererPlacement {
    float ScaleX = 1, ScaleY = 1, ScaleZ = 1;
    float PositionX = 0, PositionY = 0, PositionZ = 0;
    float ErrorScale = 1;
    float HeightBound = 256;
};

// How the user laid a map of their own.
struct TMapLayout {
    float Spacing = 64.0f;              // world units between columns
    std::optional<float> VerticalScale; // world units per unit of the values; unset: the default
    float Exaggeration = 1.0f;          // factor on the vertical scale, above 0
    // The map's lowest and highest sample, when at hand (raw 16-bit).
    std::optional<std::pair<int16_t, int16_t>> SampleRange;
};

class TMapPlacement {
public:
    // Local z per raw 16-bit sample (the terrain renderer's local frame).
    static constexpr double cLocalZPerSample = 1.0 / 128.0;
    // The built-in map: world units between samples, per local height unit.
    static constexpr float cBuiltInSpacing = 64.0f, cBuiltInVerticalScale = 3.2f;
    // Vertical over horizontal scale of the built-in map: an error scale of
    // 1; other proportions are refined by the same rule in world terms.
    static constexpr float cErrorScaleReference = cBuiltInVerticalScale / cBuiltInSpacing;
    // World units a map without metres rises from its lowest to its highest
    // sample by default: as high as the built-in map's 256 grey levels.
    static constexpr float cFittedRelief = 819.2f;

    TMapPlacement() = default;
    // The built-in map of width x height samples (its picture's raster).
    static TMapPlacement BuiltIn(int width, int height);
    // A user's map: the file's size, value mapping, metres and
    // georeference, laid as `layout` says.
    static TMapPlacement ForFile(const THeightFile& file, const TMapLayout& layout);

    // World units per unit of the file's values when none is given: true
    // proportions where the file gives its spacing in metres and the metres
    // of its values' unit (spacing / metres between samples × metres per
    // unit); otherwise the range fitted to rise cFittedRelief (1 for a flat
    // map; the whole 16-bit range when the range is not at hand).
    static float DefaultVerticalScale(const THeightFile& file, float spacing,
                                      const std::optional<std::pair<int16_t, int16_t>>& sampleRange);

    int Width() const { return width_; }   // samples
    int Height() const { return height_; } // samples
    float SpacingX() const { return spacingX_; } // world units between columns
    float SpacingY() const { return spacingY_; } // world units between rows
    float BaseVerticalScale() const { return baseVerticalScale_; } // world units per value unit, unexaggerated
    float Exaggeration() const { return exaggeration_; }
    float VerticalScale() const { return baseVerticalScale_ * exaggeration_; } // F
    // A change moves only heights (and the renderer's Z scale, Y position
    // and error scale); at most 0 is refused (no change).
    void SetExaggeration(float value);
    // value = ValueOffset + ValueStep · s for a raw sample s, file units.
    double ValueOffset() const { return valueOffset_; }
    double ValueStep() const { return valueStep_; }
    // World units per metre along the ground; 0 when the map does not say.
    double WorldUnitsPerMetre() const;
    // Metres in one unit of the values; 0 when the map does not say.
    double ValueMetres() const { return valueMetres_; }
    // The unit of the values ("m", "ft"; empty when the file names none).
    const std::string& ValueUnit() const { return valueUnit_; }
    const TGeoreference& Georeference() const { return georeference_; }
    bool RowsFromSouth() const { return rowsFromSouth_; }

    TLocalPoint SampleToLocal(TSamplePoint s) const;
    TSamplePoint LocalToSample(TLocalPoint l) const;
    TGroundPoint LocalToWorld(TLocalPoint l) const;
    TLocalPoint WorldToLocal(TGroundPoint w) const;
    TGroundPoint SampleToWorld(TSamplePoint s) const { return LocalToWorld(SampleToLocal(s)); }
    TSamplePoint WorldToSample(TGroundPoint w) const { return LocalToSample(WorldToLocal(w)); }
    // World height of a value (file units) and back.
    double WorldHeight(double value) const { return double(VerticalScale()) * value; }
    double ValueAtWorldHeight(double worldY) const { return worldY / double(VerticalScale()); }

    // The map's own coordinates; nullopt without a georeference (or, back,
    // a geotransform that cannot be inverted).
    std::optional<TMapPoint> SampleToMap(TSamplePoint s) const;
    std::optional<TSamplePoint> MapToSample(TMapPoint m) const;
    // Degrees; nullopt without a georeference or where the conversion fails.
    std::optional<TLatLon> MapToLatLon(TMapPoint m) const;
    std::optional<TMapPoint> LatLonToMap(TLatLon g) const;
    std::optional<TLatLon> WorldToLatLon(TGroundPoint w) const;
    std::optional<TGroundPoint> LatLonToWorld(TLatLon g) const;

    // The renderer's Scale, Position, error scale and height bound.
    TRendererPlacement Renderer() const;

private:
    struct TProjection;
    int width_ = 0, height_ = 0;
    float spacingX_ = cBuiltInSpacing, spacingY_ = cBuiltInSpacing;
    float baseVerticalScale_ = cBuiltInVerticalScale, exaggeration_ = 1.0f;
    double valueOffset_ = 0.0, valueStep_ = cLocalZPerSample; // the built-in map's value is its local z
    // World x, z of local (0, 0), world units: the renderer's Position.
    float originX_ = 0.0f, originZ_ = 0.0f;
    bool rowsFromSouth_ = false;
    double sampleMetresX_ = 0.0; // metres between columns; 0 unknown
    double valueMetres_ = 0.0;   // metres in a unit of the values; 0 unknown
    std::optional<std::pair<int16_t, int16_t>> sampleRange_;
    std::string valueUnit_;
    TGeoreference georeference_;
    std::shared_ptr<TProjection> projection_; // projected maps only: to and from latitude and longitude
};

} // namespace heightdata
