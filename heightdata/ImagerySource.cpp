// The imagery source (ImagerySource.h): the picture opened and checked, its
// extent found in the map's coordinate system, the warped VRT onto the
// map's grid made, and pages read from it.
#include "heightdata/ImagerySource.h"
#include "heightdata/GdalErrors.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "heightdata/DiskCache.h"
#include "heightdata/GdalRaster.h"
#include "heightdata/RemotePath.h"
#include "heightdata/TileService.h"
#include "platform/Exception.h"
#include "platform/FileName.h"

namespace heightdata {

using platform::Exception;

namespace {

// Lays a georeferenced picture on a map's grid through a GDAL warped VRT. Open resolves the name
// to one dataset or a mosaic, checks it, finds where it falls on the map, picks a density and
// builds the warped dataset, or throws. ReadPage later scales a grid rectangle by that same
// density and reads it from the warped dataset under the lock. The TSrs wrapper owns a spatial
// reference whose H is null when the text was not understood, so H is tested before use.
struct TSrs {
    OGRSpatialReferenceH H = nullptr;
    explicit TSrs(const char* text)
    {
        H = OSRNewSpatialReference(nullptr);
        if (OSRSetFromUserInput(H, text) != OGRERR_NONE) {
            OSRDestroySpatialReference(H);
            H = nullptr;
            return;
        }
        // Keeps x as easting or longitude and y as northing or latitude, the order geotransforms
        // use. Otherwise systems such as EPSG:4326 would take latitude first and swap the axes.
        OSRSetAxisMappingStrategy(H, OAMS_TRADITIONAL_GIS_ORDER);
    }
    ~TSrs()
    {
        if (H)
            OSRDestroySpatialReference(H);
    }
    TSrs(const TSrs&) = delete;
    TSrs& operator=(const TSrs&) = delete;
};

// Prints without a fraction, so limits held as doubles read as whole numbers: 4194304.0 gives
// "4194304".
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// The Web Mercator rectangle (metres) of the map's corners and edges'
// midpoints; false when they do not transform.
bool MapInWebMercator(const TGeoreference& map, int width, int height, double& minX, double& minY, double& maxX,
                      double& maxY)
{
    const TSrs from(map.Crs.c_str()), to("EPSG:3857");
    if (!from.H || !to.H)
        return false;
    TGdalErrors quiet;
    OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(from.H, to.H);
    if (!t)
        return false;
    // Starting from the infinities lets the first good point set both bounds.
    minX = minY = HUGE_VAL;
    maxX = maxY = -HUGE_VAL;
    bool ok = true;
    // Steps of half the map give nine points, the centre among them. The midpoints matter because
    // a straight map edge can bow outwards in Web Mercator.
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j) {
            const double gx = 0.5 * i * width, gy = 0.5 * j * height;
            double x = map.Transform[0] + gx * map.Transform[1] + gy * map.Transform[2];
            double y = map.Transform[3] + gx * map.Transform[4] + gy * map.Transform[5];
            if (!OCTTransform(t, 1, &x, &y, nullptr) || !std::isfinite(x) || !std::isfinite(y)) {
                // One bad point fails the whole map, but the loop runs on so that the
                // transformation is destroyed in one place below.
                ok = false;
                continue;
            }
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    OCTDestroyCoordinateTransformation(t);
    return ok && minX < maxX && minY < maxY;
}

// The GDAL dataset name of a tile service for `map`: a template's tiles
// over the map (a VRT over GDAL's service description, at the deepest zoom
// the map can show: eight tile pixels to a map sample, at most
// cMaxImageryZoom, the whole map within cMaxSidePixels; coarser levels are
// read as the overviews for pages seen from afar), or a WMTS service's
// description (TileService.h). The network layer is opened for either.
std::string ServiceDataset(const std::string& path, const TGeoreference& map, int width, int height)
{
    EnableRemoteReading();
    if (IsWmtsName(path))
        return WmtsServiceDescription(path);
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!MapInWebMercator(map, width, height, minX, minY, maxX, maxY))
        throw Exception(platform::EscapedFileName(RedactedName(path)) +
                        ": the height map cannot be placed in the tiles' Web Mercator");
    // The coarser of the two axes decides the zoom.
    const double sampleMetres = std::max((maxX - minX) / width, (maxY - minY) / height);
    const double world = 2 * 20037508.342789244;
    // A pixel at zoom 0 is about 156543 m and each level halves it. For 90 m samples the target is
    // 90 / 8 = 11.25 m, a ratio of about 13915 whose log2 is 13.8, so zoom 14 is taken.
    int zoom = int(std::ceil(std::log2(world / 256 / (sampleMetres / 8))));
    zoom = std::clamp(zoom, 0, TImagerySource::cMaxImageryZoom);
    // Each level dropped halves the pixels across the map. At zoom 18, with about 0.6 m a pixel, a
    // map wider than some 2500 km exceeds the limit and moves to a coarser level.
    while (zoom > 0 && std::max(maxX - minX, maxY - minY) / (world / 256 / std::ldexp(1.0, zoom)) >
                           TImagerySource::cMaxSidePixels)
        --zoom;
    return TileWindowDataset(path, zoom, 3, minX, minY, maxX, maxY, nullptr);
}

} // namespace

// Owns both datasets. Warped is closed first because it reads through Source. Either may still be
// null when Open throws halfway, hence the tests.
struct TImagerySource::TGdal {
    GDALDatasetH Source = nullptr; // the picture (or the mosaic's VRT)
    GDALDatasetH Warped = nullptr; // the warped VRT on the map's grid; reads the source
    ~TGdal()
    {
        if (Warped)
            GDALClose(Warped);
        if (Source)
            GDALClose(Source);
    }
};

// Defined here because unique_ptr needs the complete TGdal to delete it.
TImagerySource::~TImagerySource() = default;

// The datasets belong to `s` as soon as they are opened, so a throw closes them. The transformer
// does not: until the warped VRT takes it over, each failure branch after its creation must
// destroy it by hand before throwing.
std::unique_ptr<TImagerySource> TImagerySource::Open(const std::string& path, const TGeoreference& map, int width,
                                                     int height)
{
    InitialiseGdalOnce();
    std::unique_ptr<TImagerySource> s(new TImagerySource);
    s->name_ = path;
    s->mapWidth_ = width;
    s->mapHeight_ = height;
    // A remote name's secrets (RemotePath.h) stay out of every message,
    // GDAL's included.
    auto fail = [&path](const std::string& what) {
        // Returns the exception instead of throwing it, so callers write `throw fail(...)` and can
        // release what they hold first.
        return Exception(platform::EscapedFileName(RedactedName(path)) + ": " +
                         platform::EscapedFileName(RedactedName(TDiskCache::Uncached(what))));
    };
    if (!map.Present || map.Crs.empty())
        throw fail("the height map has no georeference to lay imagery by");

    // A service becomes a single dataset name; other paths may expand to several rasters, which
    // are joined below.
    const bool service = IsTileTemplate(path) || IsWmtsName(path);
    const std::vector<std::string> files =
        service ? std::vector<std::string>{ServiceDataset(path, map, width, height)} : RasterFilesOf({path});
    s->name_ = RedactedName(path);
    s->gdal_ = std::make_unique<TGdal>();
    TGdal& g = *s->gdal_;
    {
        TGdalErrors errors;
        if (files.size() == 1) {
            g.Source = GDALOpenEx(files.front().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                  nullptr, nullptr, nullptr);
            if (!g.Source)
                throw fail(errors.Message("unknown or unreadable raster format"));
        } else {
            std::vector<const char*> names;
            for (const std::string& f : files)
                names.push_back(f.c_str());
            // Without -strict GDAL only warns about a file that does not fit and leaves it out, so
            // the mosaic would have a silent gap. With it the build fails and the user is told.
            char* args[] = {const_cast<char*>("-strict"), nullptr};
            GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(args, nullptr);
            int usageError = 0;
            g.Source = GDALBuildVRT("", int(names.size()), nullptr, names.data(), options, &usageError);
            GDALBuildVRTOptionsFree(options);
            if (!g.Source)
                throw fail("the files do not make one mosaic: " + errors.Message("they differ in bands or system"));
        }
    }
    const int bands = GDALGetRasterCount(g.Source);
    if (bands != 3 && bands != 4)
        throw fail("imagery needs 3 bands (red, green, blue) or 4 (and alpha); it has " + Number(bands));
    // The fourth band counts as alpha by its position; its declared colour interpretation is not
    // consulted.
    s->hasAlpha_ = bands == 4;
    s->pictureWidth_ = GDALGetRasterXSize(g.Source);
    s->pictureHeight_ = GDALGetRasterYSize(g.Source);
    // The product is taken in double because it can exceed an int. Both limits matter: 4194304 x
    // 262144 is exactly 2^40 and passes, while 4194304 on both sides does not.
    if (s->pictureWidth_ > cMaxSidePixels || s->pictureHeight_ > cMaxSidePixels ||
        double(s->pictureWidth_) * s->pictureHeight_ > cMaxPixels)
        throw fail("its declared size of " + Number(s->pictureWidth_) + " x " + Number(s->pictureHeight_) +
                   " pixels is past the limits (at most " + Number(cMaxSidePixels) + " a side, " +
                   Number(cMaxPixels) + " in all)");
    int bw = 0, bh = 0;
    GDALGetBlockSize(GDALGetRasterBand(g.Source, 1), &bw, &bh);
    // GDAL reads and caches whole blocks, so one huge block would cost its full memory for even a
    // small page. The block is first cut to the picture's size, so an oversized block declared on
    // a small picture is not refused.
    if (double(std::clamp(bw, 1, s->pictureWidth_)) * std::clamp(bh, 1, s->pictureHeight_) > 64.0 * 1024 * 1024)
        throw fail("its blocks of " + Number(bw) + " x " + Number(bh) +
                   " pixels are too large (at most 67108864 pixels a block)");

    double gt[6];
    // The return value must be tested, since GDAL fills in a default transform when the picture
    // has none.
    if (GDALGetGeoTransform(g.Source, gt) != CE_None || gt[1] == 0 || gt[5] == 0 || !std::isfinite(gt[0]) ||
        !std::isfinite(gt[3]))
        throw fail("it has no georeference (no geotransform or world file)");
    const char* wkt = GDALGetProjectionRef(g.Source);
    if (!wkt || !*wkt)
        throw fail("it has no coordinate system");
    const TSrs from(wkt), to(map.Crs.c_str());
    if (!from.H)
        throw fail("its coordinate system cannot be read");
    if (!to.H)
        throw fail("the height map's coordinate system cannot be read");
    {
        // A trial transformation, dropped at once, so that incompatible systems get their own
        // message before the warp is set up.
        TGdalErrors quiet;
        OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(from.H, to.H);
        if (!t)
            throw fail("its coordinate system cannot be transformed into the height map's");
        OCTDestroyCoordinateTransformation(t);
    }
    char* mapWkt = nullptr;
    OSRExportToWkt(to.H, &mapWkt);
    const std::string dstSrs = std::string("DST_SRS=") + (mapWkt ? mapWkt : "");
    CPLFree(mapWkt);

    // The picture's extent and resolution in the map's system.
    char* transformerOptions[] = {const_cast<char*>(dstSrs.c_str()), nullptr};
    void* transformer = nullptr;
    double suggested[6] = {};
    double extent[4] = {};
    int pixels = 0, lines = 0;
    {
        TGdalErrors errors;
        // With no destination dataset, only a coordinate system, the transformer gives positions
        // in the map's units for now. The warped grid is set on it further down.
        transformer = GDALCreateGenImgProjTransformer2(g.Source, nullptr, transformerOptions);
        if (!transformer)
            throw fail("its coordinate system cannot be transformed into the height map's: " +
                       errors.Message("no transformation"));
        // suggested[1] is the pixel size in the map's units that roughly keeps the picture's
        // resolution. It becomes a divisor below, so zero is refused.
        if (GDALSuggestedWarpOutput2(g.Source, GDALGenImgProjTransform, transformer, suggested, &pixels, &lines,
                                     extent, 0) != CE_None ||
            !(suggested[1] != 0) || !std::isfinite(extent[0]) || !std::isfinite(extent[2])) {
            GDALDestroyGenImgProjTransformer(transformer);
            throw fail("it cannot be placed in the height map's coordinate system: " +
                       errors.Message("its corners do not transform"));
        }
    }
    double inverse[6];
    if (!GDALInvGeoTransform(const_cast<double*>(map.Transform), inverse)) {
        GDALDestroyGenImgProjTransformer(transformer);
        throw fail("the height map's geotransform cannot be inverted");
    }
    double gx0 = 1e300, gy0 = 1e300, gx1 = -1e300, gy1 = -1e300;
    // The bits of c pick the corner: 1 is (max x, min y), 2 is (min x, max y). All four are needed
    // because a rotated map turns the rectangle; the result is their bounding box in grid
    // coordinates.
    for (int c = 0; c < 4; ++c) {
        const double x = c & 1 ? extent[2] : extent[0], y = c & 2 ? extent[3] : extent[1];
        const double gx = inverse[0] + x * inverse[1] + y * inverse[2];
        const double gy = inverse[3] + x * inverse[4] + y * inverse[5];
        gx0 = std::min(gx0, gx), gx1 = std::max(gx1, gx);
        gy0 = std::min(gy0, gy), gy1 = std::max(gy1, gy);
    }
    s->coverX0_ = std::max(gx0, 0.0), s->coverX1_ = std::min(gx1, double(width));
    s->coverY0_ = std::max(gy0, 0.0), s->coverY1_ = std::min(gy1, double(height));
    // A picture that only touches the map's edge has an empty cover and is refused too.
    if (!(s->coverX0_ < s->coverX1_ && s->coverY0_ < s->coverY1_)) {
        GDALDestroyGenImgProjTransformer(transformer);
        throw fail("it does not overlap the height map");
    }

    // Warped pixels per map sample: the picture's own resolution on the
    // map's grid, at least the map's.
    const double mapPixel = std::hypot(map.Transform[1], map.Transform[4]);
    // With 30 m map samples and a 0.5 m picture the density is 60. A picture coarser than the map
    // gets 1, so the warped grid is not coarser than the map's.
    double density = mapPixel / std::abs(suggested[1]);
    density = std::clamp(std::isfinite(density) ? density : 1.0, 1.0, cMaxDensity);
    // Keeps the warped sides within an int. At the highest density of 4096 this cap takes effect
    // once a map side exceeds 262144 samples.
    density = std::min({density, cMaxWarpedSide / width, cMaxWarpedSide / height});
    s->density_ = density;
    // Rounded up so that a fractional density still covers the map's last row and column.
    const int warpedW = int(std::ceil(width * density)), warpedH = int(std::ceil(height * density));
    // The origin stays and only the steps shrink, so grid coordinate g lies at warped pixel g *
    // density. ReadPage relies on this.
    double warpedGt[6] = {map.Transform[0],           map.Transform[1] / density, map.Transform[2] / density,
                          map.Transform[3],           map.Transform[4] / density, map.Transform[5] / density};
    // From here the transformer ends in warped pixels rather than map units, as the warper
    // requires.
    GDALSetGenImgProjTransformerDstGeoTransform(transformer, warpedGt);

    GDALWarpOptions* wo = GDALCreateWarpOptions();
    wo->eResampleAlg = GRA_Bilinear;
    wo->hSrcDS = g.Source;
    wo->nBandCount = 3;
    // Allocated with CPLMalloc because GDALDestroyWarpOptions frees these arrays with GDAL's own
    // allocator.
    wo->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    wo->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    for (int b = 0; b < 3; ++b)
        wo->panSrcBands[b] = wo->panDstBands[b] = b + 1;
    // A source alpha of 0 means none. The destination has alpha as band 4 in either case, so
    // ReadPage can always ask for four bands.
    wo->nSrcAlphaBand = s->hasAlpha_ ? 4 : 0;
    wo->nDstAlphaBand = 4;
    // Pixels the picture does not reach start at zero, alpha included, and stay transparent.
    wo->papszWarpOptions = CSLSetNameValue(wo->papszWarpOptions, "INIT_DEST", "0");
    wo->pfnTransformer = GDALGenImgProjTransform;
    wo->pTransformerArg = transformer; // the warped VRT owns it from here
    {
        TGdalErrors errors;
        g.Warped = GDALCreateWarpedVRT(g.Source, warpedW, warpedH, warpedGt, wo);
        // The VRT keeps its own copy of the options, so these are freed whether or not it was
        // made; this does not free the transformer.
        GDALDestroyWarpOptions(wo);
        if (!g.Warped) {
            GDALDestroyGenImgProjTransformer(transformer);
            throw fail("it cannot be warped onto the height map's grid: " + errors.Message("GDAL's warper failed"));
        }
    }
    return s;
}

// Clears the page first, then fills only the texels that lie wholly on the warped grid, so every
// early return leaves the rest transparent. A page off the map is a success with alpha 0
// throughout; `error` is set only when GDAL's read fails.
bool TImagerySource::ReadPage(double x0, double y0, double x1, double y1, int n, std::uint8_t* rgba,
                              std::string& error) const
{
    std::memset(rgba, 0, std::size_t(n) * n * 4);
    const std::lock_guard<std::mutex> hold(lock_);
    GDALDatasetH warped = gdal_->Warped;
    const double k = density_;
    const int W = GDALGetRasterXSize(warped), H = GDALGetRasterYSize(warped);
    const double wx0 = x0 * k, wy0 = y0 * k;
    // Warped pixels per texel: 256 grid units into 256 texels at density 4 give a step of 4.
    const double sx = (x1 - x0) * k / n, sy = (y1 - y0) * k / n;
    // An empty or reversed rectangle yields a blank page, and the divisions below need steps above
    // zero.
    if (!(sx > 0) || !(sy > 0))
        return true;
    // The texels whose whole footprint lies on the warped grid.
    auto first = [n](double origin, double step) {
        // With origin -10 and step 4 the quotient is 2.5, so texel 3 is the first one inside. The
        // small tolerance stops rounding noise from dropping a texel that starts exactly on the
        // edge.
        return std::clamp(int(std::ceil(-origin / step - 1e-9)), 0, n);
    };
    auto end = [n](double origin, double step, int side) {
        // One past the last texel that fits: side 1000, origin 900 and step 8 give 12.5, so texels
        // up to 11 are read, the last ending at 996.
        return std::clamp(int(std::floor((side - origin) / step + 1e-9)), 0, n);
    };
    const int ta = first(wx0, sx), tb = end(wx0, sx, W);
    const int ra = first(wy0, sy), rb = end(wy0, sy, H);
    if (ta >= tb || ra >= rb)
        return true;
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Bilinear;
    // Makes GDAL honour the fractional window below. With whole pixels alone, a page could shift
    // by part of a pixel and not meet its neighbours.
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = wx0 + ta * sx;
    extra.dfYOff = wy0 + ra * sy;
    extra.dfXSize = (tb - ta) * sx;
    extra.dfYSize = (rb - ra) * sy;
    // The whole-pixel window must enclose the fractional one, stay on the raster and be at least
    // one pixel wide.
    const int nx0 = std::clamp(int(std::floor(extra.dfXOff)), 0, W - 1);
    const int ny0 = std::clamp(int(std::floor(extra.dfYOff)), 0, H - 1);
    const int nx1 = std::clamp(int(std::ceil(extra.dfXOff + extra.dfXSize)), nx0 + 1, W);
    const int ny1 = std::clamp(int(std::ceil(extra.dfYOff + extra.dfYSize)), ny0 + 1, H);
    // The tolerance above can let the fractional window stick out by a hair, so it is trimmed back
    // into the whole-pixel one.
    extra.dfXOff = std::clamp(extra.dfXOff, double(nx0), double(nx1));
    extra.dfYOff = std::clamp(extra.dfYOff, double(ny0), double(ny1));
    extra.dfXSize = std::min(extra.dfXSize, nx1 - extra.dfXOff);
    extra.dfYSize = std::min(extra.dfYSize, ny1 - extra.dfYOff);
    int bandList[4] = {1, 2, 3, 4};
    TGdalErrors errors;
    // Writing starts at texel (ta, ra), but the line spacing is that of the full page, 4n bytes,
    // so the part lands in place. Spacings of 4 and 1 interleave the bands as RGBA.
    const CPLErr result =
        GDALDatasetRasterIOEx(warped, GF_Read, nx0, ny0, nx1 - nx0, ny1 - ny0, rgba + (std::size_t(ra) * n + ta) * 4,
                              tb - ta, rb - ra, GDT_Byte, 4, bandList, 4, GSpacing(n) * 4, 1, &extra);
    if (result != CE_None) {
        // A failed read may have filled some texels already; clearing them keeps a half-read page
        // from being shown.
        std::memset(rgba, 0, std::size_t(n) * n * 4);
        error = platform::EscapedFileName(name_) + ": a part of the imagery cannot be read (" +
                platform::EscapedFileName(RedactedName(errors.Message("GDAL's read failed"))) +
                "); the ground keeps its colours there";
        return false;
    }
    return true;
}

} // namespace heightdata
