// TGeoreference: where a height file's samples lie on the Earth, as any
// reader states it (a GDAL raster from its geotransform and coordinate
// system, an .hgt tile from its name): an affine map from sample corners
// into the map's own coordinate system, that system, and the ground
// distance between samples.
#pragma once

#include <string>

namespace heightdata {

struct TGeoreference {
    bool Present = false;    // the file has a geotransform and a coordinate system
    bool Geographic = false; // its coordinates are degrees of longitude (x) and latitude (y)
    // GDAL's geotransform: map x = T[0] + col * T[1] + row * T[2],
    // map y = T[3] + col * T[4] + row * T[5] (col, row at sample corners).
    double Transform[6] = {0, 1, 0, 0, 0, 1};
    // Ground distance between neighbouring samples along a row (x) and down
    // a column (y), metres; 0 without a georeference.
    double SampleMetresX = 0, SampleMetresY = 0;
    double CentreLatitude = 0; // degrees, at the map's centre (geographic and projected maps)
    std::string System;        // the coordinate system's name, for messages and the panel
    // The coordinate system as PROJ reads it (WKT, or an authority code such
    // as "EPSG:4326"); x is easting or longitude, y northing or latitude.
    std::string Crs;
};

} // namespace heightdata
