// Rasters written through GDAL's own API, for the tests of the elevation
// reader, the own-terrain loading and the end-to-end flights: a driver, a
// size, a sample type, values from a function, an optional georeference
// (EPSG code and geotransform) and no-data value. Paths may be real files or
// GDAL's in-memory ones (/vsimem/).
#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_srs_api.h>

namespace gdaltest {

// A raster written through GDAL: driver, size, type, values (row by row),
// optional georeference (EPSG code and geotransform) and no-data value.
struct TRasterRecipe {
    std::string Driver = "GTiff";
    int Width = 4, Height = 3, Bands = 1;
    GDALDataType Type = GDT_Float32;
    std::function<double(int, int)> Value = [](int x, int y) { return 100.0 + x + 10.0 * y; };
    int Epsg = 0;
    double Transform[6] = {0, 1, 0, 0, 0, -1};
    bool HasNoData = false;
    double NoData = 0;
    std::vector<std::string> Options; // creation options ("TILED=YES", ...)
    // Values of band b (1 on) when set; Value for every band otherwise.
    std::function<double(int, int, int)> BandValue;
    std::string Wkt; // a coordinate system as WKT instead of Epsg (with Transform)
};

inline void WriteRaster(const std::string& path, const TRasterRecipe& raster)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName(raster.Driver.c_str());
    if (!driver)
        throw std::runtime_error("no GDAL driver " + raster.Driver);
    std::vector<char*> options;
    for (const std::string& o : raster.Options)
        options.push_back(const_cast<char*>(o.c_str()));
    options.push_back(nullptr);
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), raster.Width, raster.Height, raster.Bands, raster.Type, options.data());
    if (!ds)
        throw std::runtime_error("cannot create " + path);
    if (!raster.Wkt.empty()) {
        GDALSetProjection(ds, raster.Wkt.c_str());
        double t[6];
        std::copy(raster.Transform, raster.Transform + 6, t);
        GDALSetGeoTransform(ds, t);
    } else if (raster.Epsg) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, raster.Epsg);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
        double t[6];
        std::copy(raster.Transform, raster.Transform + 6, t);
        GDALSetGeoTransform(ds, t);
    }
    std::vector<double> values(std::size_t(raster.Width) * std::size_t(raster.Height));
    for (int y = 0; y < raster.Height; ++y)
        for (int x = 0; x < raster.Width; ++x)
            values[std::size_t(y) * std::size_t(raster.Width) + std::size_t(x)] = raster.Value(x, y);
    for (int b = 1; b <= raster.Bands; ++b) {
        if (raster.BandValue)
            for (int y = 0; y < raster.Height; ++y)
                for (int x = 0; x < raster.Width; ++x)
                    values[std::size_t(y) * std::size_t(raster.Width) + std::size_t(x)] = raster.BandValue(b, x, y);
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        if (raster.HasNoData)
            GDALSetRasterNoDataValue(band, raster.NoData);
        if (GDALRasterIO(band, GF_Write, 0, 0, raster.Width, raster.Height, values.data(), raster.Width, raster.Height,
                         GDT_Float64, 0, 0) != CE_None)
            throw std::runtime_error("cannot write " + path);
    }
    GDALClose(ds);
}

} // namespace gdaltest
