// Tile services (TileService.h): templates turned into GDAL's service
// descriptions, and elevation tiles into a VRT of heights over an area.
#include "heightdata/TileService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cpl_string.h>

#include "heightdata/DiskCache.h"
#include "heightdata/RemotePath.h"
#include "platform/Exception.h"
#include "platform/FileName.h"

namespace heightdata {

namespace {

constexpr double cPi = 3.14159265358979323846;
// Half the side of Web Mercator's square world, metres.
constexpr double cHalfWorld = 20037508.342789244;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Text(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string Escaped(const std::string& text)
{
    char* escaped = CPLEscapeString(text.c_str(), int(text.size()), CPLES_XML);
    std::string out = escaped ? escaped : "";
    CPLFree(escaped);
    return out;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The template with GDAL's ${z}, ${x} and ${y}; `fromSouth` when it counts
// rows from the south ({-y}).
std::string GdalTemplate(const std::string& url, bool& fromSouth)
{
    fromSouth = url.find("{-y}") != std::string::npos;
    std::string t = ReplaceAll(url, "{-y}", "{y}");
    for (const char* key : {"z", "x", "y"})
        t = ReplaceAll(t, std::string("{") + key + "}", std::string("${") + key + "}");
    return t;
}

// The WMS driver's disk cache in our cache's tile folder (DiskCache.h):
// files keyed by the tile's URL alone (not by the description, which
// differs between zoom levels and offline), within the cache's bound; and
// its offline mode under --offline. Nothing when the folder is unusable.
std::string CacheDescription()
{
    const std::string offline = TDiskCache::Offline() ? "<OfflineMode>true</OfflineMode>" : "";
    const std::string folder = TDiskCache::TileFolder();
    if (folder.empty())
        return offline;
    return "<Cache><Path>" + Escaped(folder) + "</Path><Depth>2</Depth><Unique>false</Unique><MaxSize>" +
           std::to_string(TDiskCache::Bound()) + "</MaxSize></Cache>" + offline;
}

} // namespace

bool IsTileTemplate(const std::string& name)
{
    return name.find("{z}") != std::string::npos && name.find("{x}") != std::string::npos &&
           (name.find("{y}") != std::string::npos || name.find("{-y}") != std::string::npos);
}

bool IsElevationTileName(const std::string& name)
{
    return StartsWith(name, "terrarium:") || StartsWith(name, "terrain-rgb:");
}

bool IsWmtsName(const std::string& name)
{
    return name.size() > 5 && (name.compare(0, 5, "WMTS:") == 0 || name.compare(0, 5, "wmts:") == 0);
}

std::string WmtsServiceDescription(const std::string& name)
{
    const auto fail = [&name](const std::string& what) {
        return platform::Exception(platform::EscapedFileName(RedactedName(name)) + ": " + what);
    };
    // The URL, then key=value options; a value may be quoted.
    char** tokens = CSLTokenizeString2(name.c_str() + 5, ",", CSLT_HONOURSTRINGS);
    const CPLStringList parts(tokens, TRUE);
    if (parts.size() == 0 || !IsRemoteName(parts[0]))
        throw fail("a WMTS name needs the URL of the service's capabilities after \"WMTS:\"");
    std::string options;
    for (int i = 1; i < parts.size(); ++i) {
        char* key = nullptr;
        const char* value = CPLParseNameValue(parts[i], &key);
        const std::string k = key ? key : "";
        CPLFree(key);
        static const struct {
            const char* Key;
            const char* Element;
        } known[] = {{"layer", "Layer"},         {"tilematrixset", "TileMatrixSet"}, {"tilematrix", "TileMatrix"},
                     {"zoom_level", "ZoomLevel"}, {"zoomlevel", "ZoomLevel"},        {"style", "Style"}};
        const auto* found = std::find_if(std::begin(known), std::end(known),
                                         [&k](const auto& o) { return EQUAL(o.Key, k.c_str()); });
        if (!value || found == std::end(known))
            throw fail("unknown WMTS option \"" + std::string(parts[i]) +
                       "\" (layer, tilematrixset, tilematrix, zoom_level or style)");
        options += std::string("<") + found->Element + ">" + Escaped(value) + "</" + found->Element + ">";
    }
    // The description names no UnsafeSSL: certificates are checked. Tiles
    // the server answers with 204 are empty, as a template's.
    return "<GDAL_WMTS><GetCapabilitiesUrl>" + Escaped(TDiskCache::CachedName(GdalNameFor(parts[0]))) +
           "</GetCapabilitiesUrl>" + options + "<ZeroBlockHttpCodes>204</ZeroBlockHttpCodes>" + CacheDescription() +
           "</GDAL_WMTS>";
}

void LatLonToWebMercator(double latitude, double longitude, double& x, double& y)
{
    const double phi = std::clamp(latitude, -cMercatorLatitude, cMercatorLatitude) * cPi / 180;
    x = cHalfWorld * longitude / 180;
    y = cHalfWorld / cPi * std::log(std::tan(cPi / 4 + phi / 2));
}

std::string TileServiceDescription(const std::string& templateUrl, int zoom, int bands)
{
    bool fromSouth = false;
    const std::string url = GdalTemplate(templateUrl, fromSouth);
    // The whole world at `zoom`: the data window is the tile matrix (its
    // level 0 is one tile), so a part of the world is cut by a VRT over it.
    // Tiles that the server answers with 204 are empty; every other failure
    // (a 404 included) is a failed read, reported once and asked for again.
    return "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>" + Escaped(url) +
           "</ServerUrl></Service><DataWindow><UpperLeftX>" + Text(-cHalfWorld) + "</UpperLeftX><UpperLeftY>" +
           Text(cHalfWorld) + "</UpperLeftY><LowerRightX>" + Text(cHalfWorld) + "</LowerRightX><LowerRightY>" +
           Text(-cHalfWorld) + "</LowerRightY><TileLevel>" + std::to_string(zoom) +
           "</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY><YOrigin>" +
           (fromSouth ? "bottom" : "top") +
           "</YOrigin></DataWindow><Projection>EPSG:3857</Projection><BlockSizeX>256</BlockSizeX>"
           "<BlockSizeY>256</BlockSizeY><BandsCount>" +
           std::to_string(bands) +
           "</BandsCount><MaxConnections>4</MaxConnections><ZeroBlockHttpCodes>204</ZeroBlockHttpCodes>" +
           CacheDescription() + "</GDAL_WMS>";
}

std::string TileWindowDataset(const std::string& templateUrl, int zoom, int bands, double minX, double minY,
                              double maxX, double maxY, const TTileFormula* formula)
{
    const std::string service = Escaped(TileServiceDescription(templateUrl, zoom, bands));
    const double worldPixels = 256.0 * std::ldexp(1.0, zoom);
    const double res = 2 * cHalfWorld / worldPixels; // metres a pixel
    // The window in the world's pixels, outwards to whole pixels (an edge
    // within a millionth of a pixel of a pixel's is taken as on it, so an
    // area given by tile corners asks for no row of the tiles beside).
    const auto down = [](double v) { return std::floor(v + 1e-6); };
    const auto up = [](double v) { return std::ceil(v - 1e-6); };
    const double px0 = std::clamp(down((minX + cHalfWorld) / res), 0.0, worldPixels - 1);
    const double px1 = std::clamp(up((maxX + cHalfWorld) / res), px0 + 1, worldPixels);
    const double py0 = std::clamp(down((cHalfWorld - maxY) / res), 0.0, worldPixels - 1);
    const double py1 = std::clamp(up((cHalfWorld - minY) / res), py0 + 1, worldPixels);
    const std::string w = Text(px1 - px0), h = Text(py1 - py0);
    const std::string rects = "<SrcRect xOff=\"" + Text(px0) + "\" yOff=\"" + Text(py0) + "\" xSize=\"" + w +
                              "\" ySize=\"" + h + "\"/><DstRect xOff=\"0\" yOff=\"0\" xSize=\"" + w + "\" ySize=\"" +
                              h + "\"/>";
    const auto source = [&](const char* kind, int band, const std::string& extra) {
        return std::string("<") + kind + "><SourceFilename relativeToVRT=\"0\">" + service +
               "</SourceFilename><SourceBand>" + std::to_string(band) + "</SourceBand>" + rects + extra + "</" +
               kind + ">";
    };
    std::string vrt = "<VRTDataset rasterXSize=\"" + w + "\" rasterYSize=\"" + h +
                      "\"><SRS>EPSG:3857</SRS><GeoTransform>" + Text(-cHalfWorld + px0 * res) + ", " + Text(res) +
                      ", 0, " + Text(cHalfWorld - py0 * res) + ", 0, " + Text(-res) + "</GeoTransform>";
    if (formula) {
        vrt += "<VRTRasterBand dataType=\"Float32\" band=\"1\" subClass=\"VRTDerivedRasterBand\"><NoDataValue>" +
               Text(formula->Offset) +
               "</NoDataValue><PixelFunctionType>sum</PixelFunctionType>"
               "<SourceTransferType>Float64</SourceTransferType>";
        for (int b = 0; b < 3; ++b)
            vrt += source("ComplexSource", b + 1,
                          "<ScaleOffset>" + Text(b == 0 ? formula->Offset : 0.0) + "</ScaleOffset><ScaleRatio>" +
                              Text(formula->Ratio[b]) + "</ScaleRatio>");
        vrt += "</VRTRasterBand>";
    } else {
        for (int b = 0; b < bands; ++b)
            vrt += "<VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(b + 1) +
                   "\"><ColorInterp>" + (b == 0 ? "Red" : b == 1 ? "Green" : b == 2 ? "Blue" : "Alpha") +
                   "</ColorInterp>" + source("SimpleSource", b + 1, "") + "</VRTRasterBand>";
    }
    return vrt + "</VRTDataset>";
}

std::string ElevationTileDataset(const std::string& name, const TTileArea& area)
{
    const bool terrarium = StartsWith(name, "terrarium:");
    const std::string url = name.substr(name.find(':') + 1);
    const auto fail = [&name](const std::string& what) {
        return platform::Exception(platform::EscapedFileName(name) + ": " + what);
    };
    if (!IsTileTemplate(url))
        throw fail("an elevation tile service is a URL with {z}, {x} and {y} in it, after \"terrarium:\" or "
                   "\"terrain-rgb:\"");
    if (!area.Given)
        throw fail("an elevation tile service needs the area to fly over: --area SOUTH,WEST,NORTH,EAST");
    if (!(area.North > area.South) || !(area.East > area.West) || area.South < -cMercatorLatitude ||
        area.North > cMercatorLatitude || area.West < -180 || area.East > 180)
        throw fail("the area must run from south to north and west to east within latitudes -85.05 .. 85.05 "
                   "and longitudes -180 .. 180");
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    LatLonToWebMercator(area.South, area.West, minX, minY);
    LatLonToWebMercator(area.North, area.East, maxX, maxY);
    // The published decodings: a weighted sum of the three bytes.
    const TTileFormula formula = terrarium ? TTileFormula{-32768.0, {256.0, 1.0, 1.0 / 256}}
                                           : TTileFormula{-10000.0, {6553.6, 25.6, 0.1}};
    return TileWindowDataset(url, area.Zoom, 3, minX, minY, maxX, maxY, &formula);
}

} // namespace heightdata
