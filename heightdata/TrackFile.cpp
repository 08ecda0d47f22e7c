// Reading a file of tracks and places through GDAL's vector side (OGR):
// GPX through its point layers, which carry each point's elevation and
// time, every other format through its features' geometries; everything
// transformed to WGS 84 in longitude, latitude order.
#include "heightdata/TrackFile.h"
#include "heightdata/GdalErrors.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "heightdata/GdalRaster.h"
#include "platform/Exception.h"
#include "platform/FileName.h"

namespace heightdata {

namespace {

using platform::Exception;

// One line of GDAL's last message, or `otherwise` when it gave none.
std::string LastGdalMessage(const char* otherwise)
{
    const std::string line = GdalOneLine(CPLGetLastErrorMsg());
    return line.empty() ? otherwise : line;
}

// Seconds since 1970-01-01T00:00Z of a civil date and time in UTC.
double EpochSeconds(int year, int month, int day, int hour, int minute, double second)
{
    // Days from civil (proleptic Gregorian), exact for any year.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = double(era) * 146097.0 + double(doe) - 719468.0;
    return days * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

// A field's time, in seconds since the epoch; nullopt when it is not set.
// A time without a zone counts as UTC (GPX's times are UTC).
std::optional<double> FieldTime(OGRFeatureH feature, int field)
{
    if (field < 0 || !OGR_F_IsFieldSetAndNotNull(feature, field))
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
    float second = 0;
    if (!OGR_F_GetFieldAsDateTimeEx(feature, field, &year, &month, &day, &hour, &minute, &second, &zone))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    double t = EpochSeconds(year, month, day, hour, minute, double(second));
    if (zone > 1)
        t -= double(zone - 100) * 15.0 * 60.0; // quarter hours east of UTC
    return t;
}

std::optional<double> FieldReal(OGRFeatureH feature, int field)
{
    if (field < 0 || !OGR_F_IsFieldSetAndNotNull(feature, field))
        return std::nullopt;
    const double v = OGR_F_GetFieldAsDouble(feature, field);
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::string FieldText(OGRFeatureH feature, int field)
{
    if (field < 0 || !OGR_F_IsFieldSetAndNotNull(feature, field))
        return {};
    return OGR_F_GetFieldAsString(feature, field);
}

// The fields a name may be in: "name" in any case ("name", "Name", "NAME").
std::vector<int> NameFields(OGRFeatureDefnH defn)
{
    std::vector<int> fields;
    for (int i = 0, n = OGR_FD_GetFieldCount(defn); i < n; ++i)
        if (EQUAL(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)), "name"))
            fields.push_back(i);
    return fields;
}

// A feature's name: the first of its name fields that is set.
std::string FeatureName(OGRFeatureH feature, const std::vector<int>& fields)
{
    for (int field : fields)
        if (std::string name = FieldText(feature, field); !name.empty())
            return name;
    return {};
}

struct TDatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
struct TFeatureDestroyer {
    void operator()(OGRFeatureH feature) const { OGR_F_Destroy(feature); }
};
using TFeature = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, TFeatureDestroyer>;
struct TTransformDestroyer {
    void operator()(OGRCoordinateTransformationH t) const { OCTDestroyCoordinateTransformation(t); }
};
using TTransform = std::unique_ptr<std::remove_pointer_t<OGRCoordinateTransformationH>, TTransformDestroyer>;
struct TGeometryDestroyer {
    void operator()(OGRGeometryH g) const { OGR_G_DestroyGeometry(g); }
};

// The reading of one file: what it has gathered and what it set aside.
class TReader {
public:
    TReader(const std::string& path, std::size_t maxPoints) : maxPoints_(maxPoints) { result_.Path = path; }

    TTrackFile Read()
    {
        const std::string& path = result_.Path;
        InitialiseGdalOnce();
        VSIStatBufL st {};
        if (VSIStatL(path.c_str(), &st) != 0)
            throw Fail("no such file");
        if (!VSI_ISREG(st.st_mode))
            throw Fail("not a regular file");
        CPLErrorReset();
        std::unique_ptr<void, TDatasetCloser> dataset(
            GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!dataset)
            throw Fail("cannot be read as a file of tracks or places (" +
                       LastGdalMessage("not a vector format GDAL knows") + ")");
        GDALDatasetH ds = dataset.get();
        const std::string_view driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
        if (driver == "GPX")
            ReadGpx(ds);
        else
            for (int i = 0, n = GDALDatasetGetLayerCount(ds); i < n; ++i)
                ReadLayer(GDALDatasetGetLayer(ds, i));
        if (result_.Lines.empty() && result_.Points.empty())
            throw Fail(leftOut_ > 0 ? "no point of it can be placed (none has coordinates that transform to "
                                      "latitude and longitude)"
                                    : "holds no line or point");
        if (leftOut_ > 0)
            Note(std::to_string(leftOut_) + " points without usable coordinates are left out");
        return std::move(result_);
    }

private:
    Exception Fail(const std::string& what) const
    {
        return Exception(platform::EscapedFileName(result_.Path) + ": " + platform::EscapedFileName(what));
    }
    void Note(const std::string& what)
    {
        result_.Notes.push_back(platform::EscapedFileName(result_.Path) + ": " + platform::EscapedFileName(what));
    }
    // Counts `n` more points against the limit.
    void Count(std::size_t n)
    {
        total_ += n;
        if (total_ > maxPoints_)
            throw Fail("more than " + std::to_string(maxPoints_) + " points (the most a file may hold)");
    }

    // The transformation from a layer's system to latitude and longitude
    // (traditional order: longitude first); none for WGS 84 itself.
    TTransform TransformFor(OGRLayerH layer)
    {
        OGRSpatialReferenceH source = OGR_L_GetSpatialRef(layer);
        if (!source)
            return nullptr; // GPX, KML and GeoJSON without a "crs" are WGS 84
        OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(wgs84, 4326);
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        OGRSpatialReferenceH from = OSRClone(source);
        OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
        TTransform t;
        if (!OSRIsSame(from, wgs84)) {
            CPLErrorReset();
            t.reset(OCTNewCoordinateTransformation(from, wgs84));
            if (!t) {
                const char* name = OSRGetName(from);
                OSRDestroySpatialReference(from);
                OSRDestroySpatialReference(wgs84);
                throw Fail(std::string("its coordinate system (") + (name ? name : "unnamed") +
                           ") cannot be transformed to latitude and longitude");
            }
        }
        OSRDestroySpatialReference(from);
        OSRDestroySpatialReference(wgs84);
        return t;
    }

    // x (longitude or easting), y in place to longitude, latitude; false
    // for a point that cannot be transformed or is no place on Earth.
    bool Place(OGRCoordinateTransformationH t, double& x, double& y)
    {
        if (t) {
            double z = 0;
            int ok = 0;
            if (!OCTTransformEx(t, 1, &x, &y, &z, &ok) || !ok)
                return false;
        }
        return std::isfinite(x) && std::isfinite(y) && std::fabs(y) <= 90.0 && std::fabs(x) <= 360.0;
    }

    void AddLine(TTrackLine line)
    {
        if (line.Points.size() < 2)
            return; // a line of one point draws nothing
        CheckTimes(line);
        result_.Lines.push_back(std::move(line));
    }

    // Keeps a line's times only when every point has one and they never
    // go backwards.
    void CheckTimes(TTrackLine& line)
    {
        std::size_t timed = 0, backwards = 0;
        std::optional<double> last;
        for (const TTrackPoint& p : line.Points) {
            if (!p.Time)
                continue;
            ++timed;
            if (last && *p.Time < *last && backwards == 0)
                backwards = std::size_t(&p - line.Points.data()) + 1;
            last = p.Time;
        }
        if (timed == 0 || (timed == line.Points.size() && backwards == 0))
            return;
        const std::string name = line.Name.empty() ? "a line" : "\"" + line.Name + "\"";
        if (backwards > 0)
            Note(name + ": its time goes backwards at point " + std::to_string(backwards) +
                 "; its times are not used");
        else
            Note(name + ": " + std::to_string(line.Points.size() - timed) + " of its " +
                 std::to_string(line.Points.size()) + " points have no time; its times are not used");
        for (TTrackPoint& p : line.Points)
            p.Time.reset();
    }

    // GPX: names from the tracks and routes layers, points in order from
    // track_points (a new line at each new track or segment) and
    // route_points, waypoints from waypoints.
    void ReadGpx(GDALDatasetH ds)
    {
        if (OGRLayerH waypoints = GDALDatasetGetLayerByName(ds, "waypoints"))
            ReadLayer(waypoints);
        ReadGpxPoints(ds, "tracks", "track_points", "track_fid", "track_seg_id");
        ReadGpxPoints(ds, "routes", "route_points", "route_fid", nullptr);
    }

    void ReadGpxPoints(GDALDatasetH ds, const char* linesLayer, const char* pointsLayer, const char* lineField,
                       const char* segmentField)
    {
        std::map<GIntBig, std::string> names;
        if (OGRLayerH lines = GDALDatasetGetLayerByName(ds, linesLayer)) {
            const char* ignored[] = {"OGR_GEOMETRY", nullptr};
            OGR_L_SetIgnoredFields(lines, ignored);
            OGR_L_ResetReading(lines);
            const int nameField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(lines), "name");
            while (TFeature f {OGR_L_GetNextFeature(lines)})
                names[OGR_F_GetFID(f.get())] = FieldText(f.get(), nameField);
        }
        OGRLayerH points = GDALDatasetGetLayerByName(ds, pointsLayer);
        if (!points)
            return;
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(points);
        const int lineIndex = OGR_FD_GetFieldIndex(defn, lineField);
        const int segmentIndex = segmentField ? OGR_FD_GetFieldIndex(defn, segmentField) : -1;
        const int eleIndex = OGR_FD_GetFieldIndex(defn, "ele");
        const int timeIndex = OGR_FD_GetFieldIndex(defn, "time");
        OGR_L_ResetReading(points);
        TTrackLine line;
        std::optional<std::pair<GIntBig, GIntBig>> current;
        while (TFeature f {OGR_L_GetNextFeature(points)}) {
            const std::pair<GIntBig, GIntBig> key {lineIndex >= 0 ? OGR_F_GetFieldAsInteger64(f.get(), lineIndex) : 0,
                                                   segmentIndex >= 0 ? OGR_F_GetFieldAsInteger64(f.get(), segmentIndex) : 0};
            if (!current || *current != key) {
                AddLine(std::move(line));
                line = {};
                const auto name = names.find(key.first);
                if (name != names.end())
                    line.Name = name->second;
                current = key;
            }
            OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
            if (!g || OGR_G_IsEmpty(g)) {
                ++leftOut_;
                continue;
            }
            double x = OGR_G_GetX(g, 0), y = OGR_G_GetY(g, 0);
            if (!Place(nullptr, x, y)) {
                ++leftOut_;
                continue;
            }
            Count(1);
            TTrackPoint p;
            p.Latitude = y;
            p.Longitude = x;
            p.Elevation = FieldReal(f.get(), eleIndex);
            p.Time = FieldTime(f.get(), timeIndex);
            line.Points.push_back(p);
        }
        AddLine(std::move(line));
    }

    // Every other layer: its features' geometries.
    void ReadLayer(OGRLayerH layer)
    {
        TTransform transform = TransformFor(layer);
        OGR_L_ResetReading(layer);
        const std::vector<int> nameFields = NameFields(OGR_L_GetLayerDefn(layer));
        const int eleField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "ele");
        while (TFeature f {OGR_L_GetNextFeature(layer)}) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
            if (!g)
                continue;
            const std::string name = FeatureName(f.get(), nameFields);
            AddGeometry(g, name, FieldReal(f.get(), eleField), transform.get());
        }
    }

    void AddGeometry(OGRGeometryH g, const std::string& name, const std::optional<double>& elevation,
                     OGRCoordinateTransformationH t)
    {
        const OGRwkbGeometryType type = OGR_GT_Flatten(OGR_G_GetGeometryType(g));
        if (OGR_GT_IsNonLinear(type)) {
            std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, TGeometryDestroyer> linear(
                OGR_G_GetLinearGeometry(g, 0, nullptr));
            if (linear && OGR_GT_Flatten(OGR_G_GetGeometryType(linear.get())) != type)
                AddGeometry(linear.get(), name, elevation, t);
            return;
        }
        const bool hasZ = OGR_G_Is3D(g);
        if (type == wkbPoint) {
            if (OGR_G_IsEmpty(g))
                return;
            double x = OGR_G_GetX(g, 0), y = OGR_G_GetY(g, 0);
            if (!Place(t, x, y)) {
                ++leftOut_;
                return;
            }
            Count(1);
            TWaypoint w;
            w.Name = name;
            w.Latitude = y;
            w.Longitude = x;
            w.Elevation = hasZ && std::isfinite(OGR_G_GetZ(g, 0)) ? std::optional<double>(OGR_G_GetZ(g, 0)) : elevation;
            result_.Points.push_back(std::move(w));
            return;
        }
        if (type == wkbLineString || type == wkbLinearRing) {
            const int n = OGR_G_GetPointCount(g);
            TTrackLine line;
            line.Name = name;
            Count(std::size_t(std::max(n, 0)));
            line.Points.reserve(std::size_t(std::max(n, 0)));
            for (int i = 0; i < n; ++i) {
                double x = OGR_G_GetX(g, i), y = OGR_G_GetY(g, i);
                if (!Place(t, x, y)) {
                    ++leftOut_;
                    continue;
                }
                TTrackPoint p;
                p.Latitude = y;
                p.Longitude = x;
                if (hasZ && std::isfinite(OGR_G_GetZ(g, i)))
                    p.Elevation = OGR_G_GetZ(g, i);
                line.Points.push_back(p);
            }
            AddLine(std::move(line));
            return;
        }
        // Multi-points, multi-lines, polygons (their rings), collections.
        for (int i = 0, n = OGR_G_GetGeometryCount(g); i < n; ++i)
            AddGeometry(OGR_G_GetGeometryRef(g, i), name, elevation, t);
    }

    std::size_t maxPoints_;
    std::size_t total_ = 0;
    std::size_t leftOut_ = 0;
    TTrackFile result_;
};

} // namespace

TTrackFile ReadTrackFile(const std::string& path, std::size_t maxPoints)
{
    return TReader(path, maxPoints).Read();
}

} // namespace heightdata
