// Tile services: maps served as 256-pixel PNG or JPEG tiles in Web Mercator
// (EPSG:3857), addressed by zoom z (the world is 2^z x 2^z tiles), column x
// from the antimeridian eastwards and row y from the north downwards.
//
// Names: a template is a URL holding {z}, {x} and {y} (or {-y}, the row
// counted from the south as TMS services do). Elevation services are named
// "terrarium:TEMPLATE" or "terrain-rgb:TEMPLATE"; their tiles hold heights
// in their red, green and blue bytes:
//   Terrarium:   height = R * 256 + G + B / 256 - 32768        (metres)
//   Terrain-RGB: height = -10000 + (R * 65536 + G * 256 + B) * 0.1
//
// Both kinds are opened as GDAL datasets described in memory: a service
// description for GDAL's WMS driver (its TMS mini-driver) whose zoom levels
// are the dataset's overviews, so that a read at reduced resolution fetches
// the tiles of the matching coarser level. An elevation service is a VRT
// over that description: the area asked, at the zoom asked, and one band of
// Float32 heights summed from the three colour bands scaled by the formula
// (a derived band, GDAL's "sum" pixel function, nearest samples only: an
// averaged colour is not an averaged height).
#pragma once

#include <string>

namespace heightdata {

// An area on the ground (degrees on WGS 84) and the zoom level of the
// elevation tiles read over it.
struct TTileArea {
    double South = 0, West = 0, North = 0, East = 0; // degrees
    int Zoom = 12;
    bool Given = false; // false: no --area given
};

// The deepest zoom level a template may name (tiles of about 0.15 m).
constexpr int cMaxTileZoom = 20;
// Web Mercator's latitude limit, degrees: the tiles' world ends there.
constexpr double cMercatorLatitude = 85.05112878;

// Whether `name` is a URL template of tiles ({z}, {x} and {y} in it).
bool IsTileTemplate(const std::string& name);
// Whether `name` is "terrarium:..." or "terrain-rgb:...".
bool IsElevationTileName(const std::string& name);

// The GDAL service description (XML text GDAL opens as a dataset name) of a
// template's tiles: the whole world at zoom `zoom`, its coarser levels the
// overviews; `bands` 3 or 4. Its tiles are kept in the disk cache's tile
// folder and, under --offline, read from there alone (DiskCache.h).
std::string TileServiceDescription(const std::string& templateUrl, int zoom, int bands);

// Whether `name` is "WMTS:URL[,layer=L][,tilematrixset=T][,tilematrix=M|
// ,zoom_level=Z][,style=S]", a WMTS service named as GDAL names it.
bool IsWmtsName(const std::string& name);

// The GDAL service description (XML text GDAL opens as a dataset name) of
// a WMTS name. Unlike the bare "WMTS:URL", which GDAL opens with
// certificates unchecked and its tiles cached in a folder of the current
// directory, the description keeps certificates checked, reads the
// capabilities document through the disk cache (so --offline opens it
// without the server) and keeps the tiles in the cache's tile folder like a
// template's. Throws platform::Exception "NAME: what is wrong" for a name
// without a URL or with an option GDAL does not know.
std::string WmtsServiceDescription(const std::string& name);

// How an elevation service's bytes make heights: height = Offset +
// Ratio[0] * R + Ratio[1] * G + Ratio[2] * B (metres).
struct TTileFormula {
    double Offset;
    double Ratio[3];
};

// The VRT text (a GDAL dataset name) of a template's tiles at `zoom` over
// the Web Mercator rectangle (metres) minX .. maxX, minY .. maxY, widened to
// whole pixels: `bands` bands of colour when `formula` is null, else one
// Float32 band of heights decoded by it (its Offset, the value of a tile
// that is all zero, is the no-data value).
std::string TileWindowDataset(const std::string& templateUrl, int zoom, int bands, double minX, double minY,
                              double maxX, double maxY, const TTileFormula* formula);

// The VRT text (a GDAL dataset name) of an elevation service over `area`:
// one Float32 band of heights in metres, in Web Mercator, at `area.Zoom`.
// Throws platform::Exception "NAME: what is wrong" for a name that is not
// a template, or an area outside the tiles' world.
std::string ElevationTileDataset(const std::string& name, const TTileArea& area);

// Web Mercator metres of a latitude and longitude (degrees).
void LatLonToWebMercator(double latitude, double longitude, double& x, double& y);

} // namespace heightdata
