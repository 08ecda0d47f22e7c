// A generated hike for the tests of following a track: a UTM elevation
// raster (zone 32 north, 30 m cells) with a ridge 300 m high across its
// middle, and a GPX track eastwards over the ridge, three hours of it, one
// point every three minutes. The track's points are made in UTM metres and
// written in latitude and longitude (PROJ through GDAL), so that where they
// fall on the map is known in metres.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <ogr_srs_api.h>

#include "heightdata/tests/GdalRasterWriters.h"

namespace hike {

constexpr int cSide = 160;            // samples a side of the map
constexpr double cCell = 30.0;        // metres between samples
constexpr double cWest = 500000.0;    // easting of the map's western edge, metres
constexpr double cNorth = 5005000.0;  // northing of its northern edge
constexpr double cSeconds = 3 * 3600; // the hike's length in time
constexpr int cPoints = 61;

// Metres above sea level at easting, northing: 600 m with a ridge along
// north-south through the map's middle, 300 m higher at its crest.
inline double Elevation(double easting, double northing)
{
    const double fromCrest = easting - (cWest + cSide * cCell / 2);
    return 600.0 + 300.0 * std::exp(-fromCrest * fromCrest / (2 * 400.0 * 400.0)) + 20.0 * std::sin(northing / 300.0);
}

inline void WriteDem(const std::string& path)
{
    gdaltest::TRasterRecipe r;
    r.Width = r.Height = cSide;
    r.Epsg = 32632;
    const double t[6] = {cWest, cCell, 0, cNorth, 0, -cCell};
    std::copy(t, t + 6, r.Transform);
    r.Value = [](int x, int y) { return Elevation(cWest + (x + 0.5) * cCell, cNorth - (y + 0.5) * cCell); };
    gdaltest::WriteRaster(path, r);
}

// Point i of the hike in UTM metres: west to east over the ridge across
// 3.6 km of the map's 4.8, wandering a little north and south.
inline void PointAt(int i, double& easting, double& northing)
{
    easting = cWest + 600.0 + 3600.0 * i / (cPoints - 1);
    northing = cNorth - 2400.0 + 300.0 * std::sin(i / 10.0);
}

// The hike as GPX; with `timed`, one point every 3 minutes from 08:00 on
// 1 June 2024.
inline void WriteGpx(const std::string& path, bool timed)
{
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    OSRImportFromEPSG(wgs, 4326);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH toWgs = OCTNewCoordinateTransformation(utm, wgs);
    std::ofstream gpx(path);
    gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>hike</name><trkseg>\n";
    for (int i = 0; i < cPoints; ++i) {
        double x = 0, y = 0, z = 0;
        PointAt(i, x, y);
        if (!OCTTransform(toWgs, 1, &x, &y, &z))
            throw std::runtime_error("cannot transform a hike point");
        char line[200];
        const int minutes = 3 * i;
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>700</ele>", y, x);
        gpx << line;
        if (timed) {
            std::snprintf(line, sizeof line, "<time>2024-06-01T%02d:%02d:00Z</time>", 8 + minutes / 60, minutes % 60);
            gpx << line;
        }
        gpx << "</trkpt>\n";
    }
    gpx << "</trkseg></trk>\n</gpx>\n";
    OCTDestroyCoordinateTransformation(toWgs);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(wgs);
}

} // namespace hike
