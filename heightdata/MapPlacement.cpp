// TMapPlacement: the frames of the map and the conversions between them.
#include "heightdata/MapPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <cpl_error.h>
#include <ogr_srs_api.h>

#include "heightdata/HeightFile.h"

namespace heightdata {

// The map's system and its geographic system (the same datum), with a
// transformation each way; x, y in the traditional order (easting or
// longitude first) on both sides.
struct TMapPlacement::TProjection {
    OGRCoordinateTransformationH ToLatLon = nullptr;
    OGRCoordinateTransformationH FromLatLon = nullptr;
    std::mutex Lock; // a transformation serves one call at a time

    explicit TProjection(const std::string& crs)
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        OGRSpatialReferenceH map = OSRNewSpatialReference(nullptr);
        if (OSRSetFromUserInput(map, crs.c_str()) == OGRERR_NONE) {
            OSRSetAxisMappingStrategy(map, OAMS_TRADITIONAL_GIS_ORDER);
            if (OGRSpatialReferenceH geographic = OSRCloneGeogCS(map)) {
                OSRSetAxisMappingStrategy(geographic, OAMS_TRADITIONAL_GIS_ORDER);
                ToLatLon = OCTNewCoordinateTransformation(map, geographic);
                FromLatLon = OCTNewCoordinateTransformation(geographic, map);
                OSRDestroySpatialReference(geographic);
            }
        }
        OSRDestroySpatialReference(map);
        CPLPopErrorHandler();
    }
    ~TProjection()
    {
        if (ToLatLon)
            OCTDestroyCoordinateTransformation(ToLatLon);
        if (FromLatLon)
            OCTDestroyCoordinateTransformation(FromLatLon);
    }
    TProjection(const TProjection&) = delete;
    TProjection& operator=(const TProjection&) = delete;

    // (x, y) through `t`; false where PROJ cannot convert it.
    bool Transform(OGRCoordinateTransformationH t, double& x, double& y)
    {
        if (!t)
            return false;
        const std::lock_guard<std::mutex> hold(Lock);
        CPLPushErrorHandler(CPLQuietErrorHandler);
        double z = 0;
        int ok = 0;
        const bool done = OCTTransformEx(t, 1, &x, &y, &z, &ok) && ok;
        CPLPopErrorHandler();
        return done && std::isfinite(x) && std::isfinite(y);
    }
};

TMapPlacement TMapPlacement::BuiltIn(int width, int height)
{
    TMapPlacement p;
    p.width_ = width;
    p.height_ = height;
    return p;
}

float TMapPlacement::DefaultVerticalScale(const THeightFile& file, float spacing,
                                          const std::optional<std::pair<int16_t, int16_t>>& sampleRange)
{
    if (const double metres = file.SampleMetresX(); metres > 0 && file.ValueMetres() > 0)
        return static_cast<float>(spacing / metres * file.ValueMetres());
    if (!sampleRange)
        return cFittedRelief / 65535.0f; // the whole 16-bit range fitted
    const double range = (double(sampleRange->second) - double(sampleRange->first)) * file.HeightStep();
    return range > 0 ? static_cast<float>(cFittedRelief / range) : 1.0f;
}

TMapPlacement TMapPlacement::ForFile(const THeightFile& file, const TMapLayout& layout)
{
    TMapPlacement p;
    p.width_ = file.Width();
    p.height_ = file.Height();
    p.rowsFromSouth_ = true;
    const float d = layout.Spacing;
    p.spacingX_ = d;
    // Rows keep their spacing in proportion to the columns' (degrees of
    // longitude shrink away from the equator).
    p.sampleMetresX_ = file.SampleMetresX();
    const double metresY = file.SampleMetresY();
    p.spacingY_ = p.sampleMetresX_ > 0 && metresY > 0 ? static_cast<float>(d * metresY / p.sampleMetresX_) : d;
    p.exaggeration_ = layout.Exaggeration > 0 ? layout.Exaggeration : 1.0f;
    // The unexaggerated scale as the exaggerated one divided back, in
    // float: the heights the renderer has always been given.
    const float scale = layout.VerticalScale ? *layout.VerticalScale
                                             : DefaultVerticalScale(file, d, layout.SampleRange);
    p.baseVerticalScale_ = scale * p.exaggeration_ / p.exaggeration_;
    p.valueOffset_ = file.HeightOffset();
    p.valueStep_ = file.HeightStep();
    // File sample (W / 2, H / 2) on the world's origin: local (0, 0) (file
    // row H - 1) at world (-d W / 2, e (H / 2 - 1)).
    const float e = p.spacingY_;
    p.originX_ = -d * 0.5f * float(p.width_);
    p.originZ_ = e * (0.5f * float(p.height_) - 1.0f);
    p.sampleRange_ = layout.SampleRange;
    p.valueUnit_ = file.ValueUnit();
    p.valueMetres_ = std::isfinite(file.ValueMetres()) ? file.ValueMetres() : 0.0;
    p.georeference_ = file.Georeference();
    if (p.georeference_.Present && !p.georeference_.Geographic && !p.georeference_.Crs.empty())
        p.projection_ = std::make_shared<TProjection>(p.georeference_.Crs);
    return p;
}

void TMapPlacement::SetExaggeration(float value)
{
    if (value > 0.0f && std::isfinite(value))
        exaggeration_ = value;
}

double TMapPlacement::WorldUnitsPerMetre() const
{
    const double perMetre = sampleMetresX_ > 0 ? double(spacingX_) / sampleMetresX_ : 0.0;
    return std::isfinite(perMetre) ? perMetre : 0.0;
}

TLocalPoint TMapPlacement::SampleToLocal(TSamplePoint s) const
{
    return {s.Column, rowsFromSouth_ ? double(height_) - 1.0 - s.Row : s.Row};
}

TSamplePoint TMapPlacement::LocalToSample(TLocalPoint l) const
{
    return {l.X, rowsFromSouth_ ? double(height_) - 1.0 - l.Y : l.Y};
}

TGroundPoint TMapPlacement::LocalToWorld(TLocalPoint l) const
{
    return {double(originX_) + double(spacingX_) * l.X, double(originZ_) - double(spacingY_) * l.Y};
}

TLocalPoint TMapPlacement::WorldToLocal(TGroundPoint w) const
{
    return {(w.X - double(originX_)) / double(spacingX_), (double(originZ_) - w.Z) / double(spacingY_)};
}

std::optional<TMapPoint> TMapPlacement::SampleToMap(TSamplePoint s) const
{
    if (!georeference_.Present)
        return std::nullopt;
    const double* t = georeference_.Transform;
    const double x = s.Column + 0.5, y = s.Row + 0.5; // the sample's centre
    return TMapPoint{t[0] + x * t[1] + y * t[2], t[3] + x * t[4] + y * t[5]};
}

std::optional<TSamplePoint> TMapPlacement::MapToSample(TMapPoint m) const
{
    if (!georeference_.Present)
        return std::nullopt;
    const double* t = georeference_.Transform;
    const double det = t[1] * t[5] - t[2] * t[4];
    if (!(det != 0) || !std::isfinite(det))
        return std::nullopt;
    const double dx = m.X - t[0], dy = m.Y - t[3];
    return TSamplePoint{(t[5] * dx - t[2] * dy) / det - 0.5, (t[1] * dy - t[4] * dx) / det - 0.5};
}

std::optional<TLatLon> TMapPlacement::MapToLatLon(TMapPoint m) const
{
    if (!georeference_.Present)
        return std::nullopt;
    if (georeference_.Geographic)
        return TLatLon{m.Y, m.X};
    if (!projection_ || !projection_->Transform(projection_->ToLatLon, m.X, m.Y))
        return std::nullopt;
    return TLatLon{m.Y, m.X};
}

std::optional<TMapPoint> TMapPlacement::LatLonToMap(TLatLon g) const
{
    if (!georeference_.Present)
        return std::nullopt;
    TMapPoint m{g.Longitude, g.Latitude};
    if (georeference_.Geographic)
        return m;
    if (!projection_ || !projection_->Transform(projection_->FromLatLon, m.X, m.Y))
        return std::nullopt;
    return m;
}

std::optional<TLatLon> TMapPlacement::WorldToLatLon(TGroundPoint w) const
{
    const std::optional<TMapPoint> m = SampleToMap(WorldToSample(w));
    return m ? MapToLatLon(*m) : std::nullopt;
}

std::optional<TGroundPoint> TMapPlacement::LatLonToWorld(TLatLon g) const
{
    const std::optional<TMapPoint> m = LatLonToMap(g);
    const std::optional<TSamplePoint> s = m ? MapToSample(*m) : std::nullopt;
    return s ? std::optional<TGroundPoint>(SampleToWorld(*s)) : std::nullopt;
}

TRendererPlacement TMapPlacement::Renderer() const
{
    TRendererPlacement r;
    const float f = VerticalScale();
    // Local (x, y, z = s / 128) to world (d x, F (o + k s), -e y) from the
    // origin; the values' offset o goes into Position's Y.
    r.ScaleX = spacingX_;
    r.ScaleY = spacingY_;
    r.ScaleZ = static_cast<float>(valueStep_ * f / cLocalZPerSample);
    r.PositionX = originX_;
    r.PositionY = static_cast<float>(valueOffset_ * f);
    r.PositionZ = originZ_;
    r.ErrorScale = r.ScaleZ / r.ScaleX / cErrorScaleReference;
    // Tiles are culled and drawn at full resolution by the map's own height
    // range, not the whole 16-bit one, when the range is at hand.
    r.HeightBound = sampleRange_ ? float(std::max(std::abs(int(sampleRange_->first)), std::abs(int(sampleRange_->second)))) *
                                       float(cLocalZPerSample)
                                 : 256.0f;
    return r;
}

} // namespace heightdata
