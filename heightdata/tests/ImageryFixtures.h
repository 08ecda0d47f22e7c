// Imagery for the tests: a map placed in degrees (lon 9.0 to 9.1, lat 46.0
// to 46.1, 100 x 100 samples of 0.001 degrees) and an RGB GeoTIFF in UTM
// zone 32 north covering it, green with a red square around a marked
// latitude and longitude. Written through GDAL (real files or /vsimem/).
#pragma once

#include <cmath>
#include <string>

#include <gdal.h>
#include <ogr_srs_api.h>

#include "heightdata/Georeference.h"
#include "heightdata/tests/GdalRasterWriters.h"

namespace imagerytest {

constexpr int kMapSide = 100;
constexpr double kMapWest = 9.0, kMapNorth = 46.1, kMapStep = 0.001;
// The mark: 30 samples east of the west edge, 30 south of the north edge.
constexpr double kMarkLon = 9.03, kMarkLat = 46.07;
constexpr double kPixelMetres = 10.0; // the picture's pixels
constexpr int kPictureSide = 1400;    // 14 km a side, over the whole map (7.7 x 11 km)
constexpr double kMarkHalfMetres = 60.0;

inline heightdata::TGeoreference MapGeoreference()
{
    heightdata::TGeoreference g;
    g.Present = g.Geographic = true;
    const double t[6] = {kMapWest, kMapStep, 0, kMapNorth, 0, -kMapStep};
    std::copy(t, t + 6, g.Transform);
    g.Crs = "EPSG:4326";
    g.System = "WGS 84";
    return g;
}

// UTM 32 north easting and northing of a longitude and latitude.
inline void ToUtm(double lon, double lat, double& x, double& y)
{
    OGRSpatialReferenceH from = OSRNewSpatialReference(nullptr), to = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(from, 4326);
    OSRImportFromEPSG(to, 32632);
    OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(from, to);
    x = lon, y = lat;
    OCTTransform(t, 1, &x, &y, nullptr);
    OCTDestroyCoordinateTransformation(t);
    OSRDestroySpatialReference(from);
    OSRDestroySpatialReference(to);
}

// The picture's recipe: UTM, `side` pixels of kPixelMetres centred on the
// map's centre moved by (dx, dy) metres, red within kMarkHalfMetres of the mark.
inline gdaltest::TRasterRecipe PictureRecipe(int bands = 3, double dx = 0, double dy = 0, int side = kPictureSide)
{
    double cx = 0, cy = 0, mx = 0, my = 0;
    ToUtm(kMapWest + kMapSide * kMapStep / 2, kMapNorth - kMapSide * kMapStep / 2, cx, cy);
    ToUtm(kMarkLon, kMarkLat, mx, my);
    gdaltest::TRasterRecipe r;
    r.Width = r.Height = side;
    r.Bands = bands;
    r.Type = GDT_Byte;
    r.Epsg = 32632;
    const double x0 = cx + dx - side * kPixelMetres / 2, y0 = cy + dy + side * kPixelMetres / 2;
    const double t[6] = {x0, kPixelMetres, 0, y0, 0, -kPixelMetres};
    std::copy(t, t + 6, r.Transform);
    r.Options = {"TILED=YES"};
    r.BandValue = [=](int b, int x, int y) {
        const double ex = x0 + (x + 0.5) * kPixelMetres, ny = y0 - (y + 0.5) * kPixelMetres;
        const bool red = std::abs(ex - mx) < kMarkHalfMetres && std::abs(ny - my) < kMarkHalfMetres;
        if (b == 4)
            return 255.0;
        if (b > 4)
            return 0.0;
        const double rgb[2][3] = {{30, 150, 50}, {230, 20, 20}};
        return rgb[red][b - 1];
    };
    return r;
}

} // namespace imagerytest
