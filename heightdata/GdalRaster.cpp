// TGdalRaster: opening (one file, several, a folder), the checks, the
// georeference, the range and its 16-bit mapping, and window reads.
#include "heightdata/GdalRaster.h"
#include "heightdata/GdalErrors.h"
#include "heightdata/DecimatedRead.h"
#include "heightdata/VrtDirectReads.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include "heightdata/GdalFileGuard.h"
#include "heightdata/DiskCache.h"
#include "heightdata/RemotePath.h"
#include "platform/Exception.h"
#include "platform/FileName.h"

namespace heightdata {

using platform::Assert;
using platform::Exception;
namespace fs = std::filesystem;

namespace {

// Turns the heights GDAL can read, from one file, several or a folder, into 16-bit samples spread
// about the middle of the raster's range. Open expands the paths, opens one dataset, checks its
// band, finds the range and reads the georeference, in that order, because later steps use fields
// set by earlier ones; a failed check throws and the half-built object is freed. Tile reads then
// go through ReadInto, which holds readLock_ over the shared buffer and maps values with the
// offset and step chosen at opening. A read that fails at that stage gives no-data samples instead
// of an exception.
constexpr double cPi = 3.14159265358979323846;

// GDAL set up once for the program: every driver, a bounded block cache
// (the default, a twentieth of the memory, would let a flight over a large
// mosaic hold gigabytes), no side files written beside the user's, no
// directory listing for each file opened, no message printed by GDAL
// itself from any thread (ours come through TGdalErrors), and the guard
// that keeps it from opening a FIFO or a device (GdalFileGuard.h).
void InitialiseGdal()
{
    static const bool done = [] {
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
        CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
        CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", "{noext}-not-allowed");
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALAllRegister();
        GDALSetCacheMax64(int64_t(64) << 20);
        InstallGdalFileGuard();
        return true;
    }();
    (void)done;
}

bool IsIntegerType(GDALDataType type)
{
    // Decides whether FindRange may use the exact whole-number mapping; a type not listed here
    // gets the general one unless all its samples are equal.
    switch (type) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_Int16:
    case GDT_UInt32:
    case GDT_Int32:
#if GDAL_VERSION_NUM >= 3050000
    case GDT_UInt64:
    case GDT_Int64:
#endif
        return true;
    default:
        return false;
    }
}

bool IsComplexType(GDALDataType type)
{
    return GDALDataTypeIsComplex(type) != 0;
}

// Metres in one unit of the values, from the band's unit name.
double MetresPerUnit(const std::string& unit)
{
    std::string u;
    for (char c : unit)
        u += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (u == "ft" || u == "foot" || u == "feet" || u == "international foot")
        return 0.3048;
    if (u == "us survey foot" || u == "ftus" || u == "us-ft" || u == "foot_us")
        return 1200.0 / 3937.0;
    if (u == "km" || u == "kilometre" || u == "kilometer" || u == "kilometres" || u == "kilometers")
        return 1000.0;
    if (u == "dm" || u == "decimetre" || u == "decimeter" || u == "decimetres" || u == "decimeters")
        return 0.1;
    if (u == "cm" || u == "centimetre" || u == "centimeter" || u == "centimetres" || u == "centimeters")
        return 0.01;
    if (u == "mm" || u == "millimetre" || u == "millimeter" || u == "millimetres" || u == "millimeters")
        return 0.001;
    return 1.0;
}

std::string SizeText(int w, int h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

// A number for a message: whole numbers as they are, others to six
// significant digits.
std::string Number(double v)
{
    char text[40];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// "<file>: <what>" for a file other than the raster's name (a mosaic's tile).
Exception FileFail(const std::string& file, const std::string& what)
{
    return Exception(platform::EscapedFileName(RedactedName(file)) + ": " + platform::EscapedFileName(RedactedName(what)));
}

// A dataset closed when it goes.
struct TDatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using TDataset = std::unique_ptr<void, TDatasetCloser>;

// Refuses a band whose blocks are larger than cMaxBlockSamples; the message
// goes to `fail`.
template <class F>
void CheckBlocks(GDALRasterBandH band, int width, int height, F fail)
{
    int bw = 0, bh = 0;
    GDALGetBlockSize(band, &bw, &bh);
    const double samples = double(std::clamp(bw, 1, width)) * double(std::clamp(bh, 1, height));
    if (samples > TGdalRaster::cMaxBlockSamples)
        throw fail("its blocks of " + SizeText(bw, bh) + " samples are too large (every read decodes whole "
                   "blocks; at most " + Number(TGdalRaster::cMaxBlockSamples) + " samples a block)");
}

// The files a command line names: each file as it is, each folder's
// regular files that GDAL recognises as rasters, in name order. Anything
// else (missing, a device, a FIFO) is refused here, before GDAL opens it:
// opening a FIFO would block. GDAL's own file layer is asked, so its
// in-memory files (/vsimem/) work like real ones.
std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths)
{
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        // A remote raster is opened as it is named: GDAL's message says
        // what the server answered.
        if (IsRemoteName(path)) {
            EnableRemoteReading();
            files.push_back(TDiskCache::CachedName(GdalNameFor(path)));
            continue;
        }
        VSIStatBufL st {};
        if (VSIStatL(path.c_str(), &st) != 0)
            throw Exception(platform::EscapedFileName(path) + ": no such file or folder");
        if (VSI_ISDIR(st.st_mode)) {
            std::vector<std::string> found;
            char** entries = VSIReadDir(path.c_str());
            for (char** e = entries; e && *e; ++e) {
                const std::string leaf = *e;
                if (leaf == "." || leaf == "..")
                    continue;
                const std::string name = path + (path.back() == '/' ? "" : "/") + leaf;
                VSIStatBufL entry {};
                if (VSIStatL(name.c_str(), &entry) != 0 || !VSI_ISREG(entry.st_mode) || entry.st_size == 0)
                    continue;
                // Side files describe the rasters beside them.
                const std::string ext = fs::path(leaf).extension().string();
                if (ext == ".xml" || ext == ".aux" || ext == ".ovr" || ext == ".prj" || ext == ".hdr" ||
                    ext == ".tfw" || ext == ".wld" || ext == ".md5" || ext == ".txt")
                    continue;
                TGdalErrors quiet;
                if (GDALIdentifyDriverEx(name.c_str(), GDAL_OF_RASTER, nullptr, nullptr) != nullptr)
                    found.push_back(name);
            }
            CSLDestroy(entries);
            if (found.empty())
                throw Exception(platform::EscapedFileName(path) + ": the folder holds no raster that GDAL can read");
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (VSI_ISREG(st.st_mode)) {
            if (st.st_size == 0)
                throw Exception(platform::EscapedFileName(path) + ": the file is empty");
            files.push_back(path);
        } else {
            throw Exception(platform::EscapedFileName(path) + ": not a regular file");
        }
    }
    return files;
}

} // namespace

std::vector<std::string> RasterFilesOf(const std::vector<std::string>& paths)
{
    InitialiseGdal();
    return ExpandPaths(paths);
}

// Rounds to the nearest step, then limits the result before the cast, because converting a double
// outside the int16_t range is undefined. With offset 500 and inverseStep 65, the value 510 gives
// 650.
int16_t SampleForValue(double value, double offset, double inverseStep, int lowestSample)
{
    const double s = std::nearbyint((value - offset) * inverseStep);
    // Written as a negated comparison so that NaN, which fails every comparison, also ends at the
    // lowest sample instead of reaching the cast.
    if (!(s > double(lowestSample)))
        return static_cast<int16_t>(lowestSample);
    if (s > 32767.0)
        return 32767;
    return static_cast<int16_t>(s);
}

// A cheap test that opens no dataset. A folder is accepted without looking inside; Open is what
// refuses one that holds no raster.
bool TGdalRaster::Recognises(const std::string& path)
{
    InitialiseGdal();
    VSIStatBufL st {};
    if (VSIStatL(path.c_str(), &st) != 0)
        return false;
    if (VSI_ISDIR(st.st_mode))
        return true;
    if (!VSI_ISREG(st.st_mode) || st.st_size == 0)
        return false;
    TGdalErrors quiet;
    return GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr) != nullptr;
}

bool TGdalRaster::IsFolder(const std::string& path)
{
    InitialiseGdal();
    VSIStatBufL st {};
    return VSIStatL(path.c_str(), &st) == 0 && VSI_ISDIR(st.st_mode);
}

// Owns the GDAL handles. They start null, so an opening that fails halfway releases just what it
// had obtained.
struct TGdalRaster::TGdal {
    GDALDatasetH Dataset = nullptr;
    GDALRasterBandH Band = nullptr;
    OGRCoordinateTransformationH ToLatLon = nullptr; // projected maps only
    ~TGdal()
    {
        if (ToLatLon)
            OCTDestroyCoordinateTransformation(ToLatLon);
        if (Dataset)
            GDALClose(Dataset);
    }
};

// Defined here because destroying gdal_ needs the complete TGdal, which only this source file
// knows.
TGdalRaster::~TGdalRaster() = default;

std::unique_ptr<TGdalRaster> TGdalRaster::Open(const std::vector<std::string>& paths)
{
    InitialiseGdal();
    Assert(!paths.empty());
    std::unique_ptr<TGdalRaster> r(new TGdalRaster);
    r->name_ = RedactedName(paths.front());
    r->remote_ = std::any_of(paths.begin(), paths.end(), IsRemoteName);
    if (r->remote_)
        EnableRemoteReading();
    const std::vector<std::string> files = ExpandPaths(paths);
    r->fileCount_ = static_cast<int>(files.size());
    r->gdal_ = std::make_unique<TGdal>();
    r->OpenDataset(files);
    const int type = r->CheckBand();
    r->ReadGeoreference();
    r->FindRange(type, files);
    if (!r->remote_ && files.size() == 1) {
        TGdalErrors quiet;
        r->direct_ = TVrtDirectReads::For(r->gdal_->Dataset);
    }
    return r;
}

std::unique_ptr<TGdalRaster> TGdalRaster::OpenService(const std::string& name, const std::string& dataset)
{
    InitialiseGdal();
    std::unique_ptr<TGdalRaster> r(new TGdalRaster);
    r->name_ = RedactedName(name);
    r->remote_ = r->service_ = true;
    EnableRemoteReading();
    r->gdal_ = std::make_unique<TGdal>();
    r->OpenDataset({dataset});
    const int type = r->CheckBand();
    r->ReadGeoreference();
    r->FindRange(type, {dataset});
    return r;
}

Exception TGdalRaster::Fail(const std::string& what) const
{
    return Exception(platform::EscapedFileName(name_) + ": " + platform::EscapedFileName(RedactedName(what)));
}

void TGdalRaster::OpenDataset(const std::vector<std::string>& files)
{
    TGdal& g = *gdal_;
    TGdalErrors errors;
    if (files.size() == 1) {
        if (!remote_)
            name_ = files.front();
        g.Dataset = GDALOpenEx(files.front().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                               nullptr, nullptr, nullptr);
        if (!g.Dataset)
            throw Fail(errors.Message("unknown or unreadable raster format"));
    } else {
        // One mosaic: the tiles placed by their georeference; tiles in
        // another coordinate system or of another band layout are an
        // error rather than left out. Each tile is opened and checked on
        // its own first, so that the message names the tile at fault.
        CheckTiles(files);
        std::vector<const char*> names;
        for (const std::string& f : files)
            names.push_back(f.c_str());
        char* args[] = {const_cast<char*>("-strict"), nullptr};
        GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(args, nullptr);
        int usageError = 0;
        g.Dataset = GDALBuildVRT("", int(names.size()), nullptr, names.data(), options, &usageError);
        GDALBuildVRTOptionsFree(options);
        if (!g.Dataset) {
            // The mosaic builder's own words name itself: they are ours.
            std::string message = errors.Message("");
            const std::string builder = "gdalbuildvrt does not support ";
            if (message.rfind(builder, 0) == 0)
                message = "the files do not make one mosaic: " + message.substr(builder.size());
            throw Fail(message.empty() ? "the files do not make one mosaic" : message);
        }
    }
    driver_ = GDALGetDriverShortName(GDALGetDatasetDriver(g.Dataset));
}

void TGdalRaster::CheckTiles(const std::vector<std::string>& files) const
{
    struct TSrsDestroyer {
        void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
    };
    std::unique_ptr<void, TSrsDestroyer> firstSystem;
    std::string firstName;
    bool first = true;
    for (const std::string& file : files) {
        TGdalErrors errors;
        const TDataset ds(GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                                     nullptr, nullptr));
        if (!ds)
            throw FileFail(file, errors.Message("unknown or unreadable raster format"));
        const int bands = GDALGetRasterCount(ds.get());
        if (bands != 1)
            throw FileFail(file, "the tile has " + std::to_string(bands) +
                                     " bands; each tile of a mosaic has one band of heights");
        double t[6];
        if (GDALGetGeoTransform(ds.get(), t) != CE_None)
            throw FileFail(file, "the tile has no georeference, so it has no place in the mosaic");
        if (t[2] != 0 || t[4] != 0)
            throw FileFail(file, "the tile is rotated; a mosaic is made of tiles aligned with their coordinate axes");
        const OGRSpatialReferenceH srs = GDALGetSpatialRef(ds.get());
        const auto systemName = [](OGRSpatialReferenceH s) {
            const char* name = s ? OSRGetName(s) : nullptr;
            return std::string(s ? (name ? name : "unnamed") : "none");
        };
        if (first) {
            firstSystem.reset(srs ? OSRClone(srs) : nullptr);
            firstName = file;
            first = false;
        } else if (!srs != !firstSystem || (srs && !OSRIsSame(srs, firstSystem.get()))) {
            throw FileFail(file, "its coordinate system (" + systemName(srs) + ") is not the one of " + firstName +
                                     " (" + systemName(firstSystem.get()) +
                                     "); the tiles of a mosaic share one");
        }
        CheckBlocks(GDALGetRasterBand(ds.get(), 1), GDALGetRasterXSize(ds.get()), GDALGetRasterYSize(ds.get()),
                    [&](const std::string& what) { return FileFail(file, what); });
    }
}

THeightValues TGdalRaster::HeightValuesFor(bool hasNoData, double noData, double scale, double offset) const
{
    THeightValues v;
    v.HasNoData = hasNoData;
    v.NoData = noData;
    v.Scale = scale;
    v.Offset = offset;
    if (georeference_.Present) {
        v.Lowest = cLowestMetres / unitMetres_;
        v.Highest = cHighestMetres / unitMetres_;
    } else {
        v.Lowest = -cPlainGridLimit;
        v.Highest = cPlainGridLimit;
    }
    return v;
}

int TGdalRaster::CheckBand()
{
    TGdal& g = *gdal_;
    const int bands = GDALGetRasterCount(g.Dataset);
    if (bands == 0)
        throw Fail("the raster has no band of values");
    if (bands > 1)
        throw Fail("the raster has " + std::to_string(bands) +
                   " bands (a colour picture?); a height map has one band of heights");
    width_ = GDALGetRasterXSize(g.Dataset);
    height_ = GDALGetRasterYSize(g.Dataset);
    if (width_ < 1 || height_ < 1 || width_ > cMaxSide || height_ > cMaxSide)
        throw Fail("raster size " + SizeText(width_, height_) + " is out of range (1 to " +
                   std::to_string(cMaxSide) + " each)");
    g.Band = GDALGetRasterBand(g.Dataset, 1);
    const GDALDataType type = GDALGetRasterDataType(g.Band);
    if (IsComplexType(type) || type == GDT_Unknown)
        throw Fail(std::string("samples of type ") + GDALGetDataTypeName(type) + " are not heights");
    CheckBlocks(g.Band, width_, height_, [this](const std::string& what) { return Fail(what); });

    int has = 0;
    const double noData = GDALGetRasterNoDataValue(g.Band, &has);
    hasNoData_ = has != 0;
    noData_ = noData;
    valueScale_ = GDALGetRasterScale(g.Band, nullptr);
    valueOffset_ = GDALGetRasterOffset(g.Band, nullptr);
    if (!std::isfinite(valueScale_) || valueScale_ == 0)
        valueScale_ = 1;
    if (!std::isfinite(valueOffset_))
        valueOffset_ = 0;
    if (const char* unit = GDALGetRasterUnitType(g.Band))
        unit_ = unit;
    unitMetres_ = MetresPerUnit(unit_);
    return type;
}

void TGdalRaster::FindRange(int sampleType, const std::vector<std::string>& files)
{
    const auto type = static_cast<GDALDataType>(sampleType);
    TGdal& g = *gdal_;
    heights_ = HeightValuesFor(hasNoData_, noData_, valueScale_, valueOffset_);
    // The range of valid values: of the one band, or of each tile of a
    // mosaic on its own (the budget shared among them), so that a tile
    // that cannot be read is named.
    TValueRange range;
    bool exact = true, estimated = false;
    const auto merge = [&](const TValueRange& r) {
        exact = exact && r.Exact;
        estimated = estimated || (!r.Exact && !r.FromStatistics && !r.Bounds);
        range.Implausible += r.Implausible;
        if (!r.Found)
            return;
        range.Lowest = range.Found ? std::min(range.Lowest, r.Lowest) : r.Lowest;
        range.Highest = range.Found ? std::max(range.Highest, r.Highest) : r.Highest;
        range.Found = true;
    };
    if (files.size() <= 1) {
        TGdalErrors errors;
        TValueRange r;
        if (FindValueRange(g.Band, heights_, remote_ ? cRemoteRangeSamples : cExactRangeSamples, r)) {
            merge(r);
        } else if (service_) {
            // A tile service with a tile missing or failing at opening: the
            // plausible heights are the range (a third of a metre a 16-bit
            // step); the tiles' own reads report the failure, once.
            r.Found = true;
            r.Lowest = cLowestMetres / unitMetres_;
            r.Highest = cHighestMetres / unitMetres_;
            r.FromStatistics = true;
            merge(r);
        } else {
            throw Fail(errors.Message("the samples cannot be read"));
        }
    } else {
        const double samples = double(width_) * double(height_);
        const double whole = remote_ ? cRemoteRangeSamples : cExactRangeSamples;
        const double budget = samples <= whole ? whole : std::max(1.0, whole / double(files.size()));
        for (const std::string& file : files) {
            TGdalErrors errors;
            const TDataset ds(GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                         nullptr, nullptr, nullptr));
            if (!ds)
                throw FileFail(file, errors.Message("unknown or unreadable raster format"));
            GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
            int has = 0;
            const double noData = GDALGetRasterNoDataValue(band, &has);
            double scale = GDALGetRasterScale(band, nullptr), offset = GDALGetRasterOffset(band, nullptr);
            if (!std::isfinite(scale) || scale == 0)
                scale = 1;
            if (!std::isfinite(offset))
                offset = 0;
            TValueRange r;
            if (!FindValueRange(band, HeightValuesFor(has != 0, noData, scale, offset), budget, r))
                throw FileFail(file, errors.Message("the samples cannot be read"));
            merge(r);
        }
    }
    if (!range.Found)
        throw Fail(range.Implausible > 0 ? "no sample is a plausible height (" + PlausibleText() + ")"
                                         : "every sample is without data (no height to show)");
    if (range.Implausible > 0)
        std::fprintf(stderr, "%s: %s: values outside %s are taken as no data (%s found%s)\n",
                     program_invocation_short_name, platform::EscapedFileName(name_).c_str(), PlausibleText().c_str(),
                     Number(range.Implausible).c_str(), exact ? "" : " among the samples looked at");
    double lo = range.Lowest, hi = range.Highest;
    if (estimated) {
        const double margin = (hi - lo) / 8;
        lo = std::max(lo - margin, heights_.Lowest);
        hi = std::min(hi + margin, heights_.Highest);
    }
    const bool integral = IsIntegerType(type) && valueScale_ == 1 && valueOffset_ == std::floor(valueOffset_);
    if (integral) {
        lo = std::floor(lo);
        hi = std::ceil(hi);
    }
    lowest_ = lo;
    highest_ = hi;
    ChooseSampleMapping(lo, hi, integral);
}

std::string TGdalRaster::PlausibleText() const
{
    if (georeference_.Present)
        return Number(cLowestMetres) + " .. " + Number(cHighestMetres) + " m";
    return Number(-cPlainGridLimit) + " .. " + Number(cPlainGridLimit) + (unit_.empty() ? "" : " " + unit_);
}

void TGdalRaster::ChooseSampleMapping(double lo, double hi, bool integral)
{
    // The 16-bit mapping. A range narrower than a millionth of its
    // magnitude (or of one unit) is one height: a step finer than that
    // would only spread the rounding of the file's numbers.
    if (!(hi - lo >= 1e-6 * std::max({1.0, std::fabs(lo), std::fabs(hi)}))) {
        offset_ = lo;
        step_ = inverseStep_ = 1;
    } else if (integral && !hasNoData_ && hi - lo == 65535) {
        // A full 16-bit range without a no-data value: every sample, -32768
        // included, is a height.
        offset_ = lo + 32768;
        step_ = inverseStep_ = 1;
        lowestSample_ = -32768;
    } else if (integral && std::ceil((hi - lo) / 2) <= 32767) {
        // Whole values stay exact: a step of 1/k about a whole offset.
        const double half = std::ceil((hi - lo) / 2);
        const double k = std::floor(32767 / half);
        offset_ = lo + half;
        inverseStep_ = k;
        step_ = 1 / k;
    } else {
        offset_ = lo + (hi - lo) / 2;
        step_ = (hi - lo) / 65534;
        inverseStep_ = 65534 / (hi - lo);
    }
}

void TGdalRaster::ReadGeoreference()
{
    TGdal& g = *gdal_;
    // The georeference.
    TGeoreference& geo = georeference_;
    double* t = geo.Transform;
    const OGRSpatialReferenceH srs = GDALGetSpatialRef(g.Dataset);
    if (GDALGetGeoTransform(g.Dataset, t) == CE_None && srs && (t[1] != 0 || t[2] != 0) && (t[4] != 0 || t[5] != 0)) {
        geo.Present = true;
        geo.Geographic = OSRIsGeographic(srs) != 0;
        if (const char* name = OSRGetName(srs))
            geo.System = name;
        // The system in full, for the placement's own conversions to and
        // from latitude and longitude.
        const char* const wktOptions[] = {"FORMAT=WKT2_2019", nullptr};
        char* wkt = nullptr;
        if (OSRExportToWktEx(srs, &wkt, wktOptions) == OGRERR_NONE && wkt)
            geo.Crs = wkt;
        CPLFree(wkt);
        const double cx = width_ * 0.5, cy = height_ * 0.5;
        const double mapCy = t[3] + cx * t[4] + cy * t[5];
        if (geo.Geographic) {
            // Radii of curvature of the ellipsoid at the centre latitude.
            OGRErr e1 = OGRERR_NONE, e2 = OGRERR_NONE;
            double a = OSRGetSemiMajor(srs, &e1);
            const double inverseFlattening = OSRGetInvFlattening(srs, &e2);
            if (e1 != OGRERR_NONE || !(a > 0))
                a = 6378137.0;
            const double f = e2 == OGRERR_NONE && inverseFlattening > 0 ? 1 / inverseFlattening : 0;
            const double e2sq = f * (2 - f);
            const double latitude = std::clamp(mapCy, -90.0, 90.0);
            const double phi = latitude * cPi / 180;
            const double w = 1 - e2sq * std::sin(phi) * std::sin(phi);
            const double meridian = a * (1 - e2sq) / (w * std::sqrt(w)); // north-south radius
            const double normal = a / std::sqrt(w);                      // east-west radius
            const double perLon = normal * std::cos(phi) * cPi / 180;    // metres per degree of longitude
            const double perLat = meridian * cPi / 180;                  // metres per degree of latitude
            geo.SampleMetresX = std::hypot(t[1] * perLon, t[4] * perLat);
            geo.SampleMetresY = std::hypot(t[2] * perLon, t[5] * perLat);
            geo.CentreLatitude = latitude;
        } else {
            const double metres = OSRGetLinearUnits(srs, nullptr);
            const double u = metres > 0 ? metres : 1.0;
            geo.SampleMetresX = std::hypot(t[1], t[4]) * u;
            geo.SampleMetresY = std::hypot(t[2], t[5]) * u;
            OGRSpatialReferenceH latLon = OSRCloneGeogCS(srs);
            if (latLon) {
                OSRSetAxisMappingStrategy(latLon, OAMS_TRADITIONAL_GIS_ORDER);
                TGdalErrors quiet;
                g.ToLatLon = OCTNewCoordinateTransformation(srs, latLon);
                OSRDestroySpatialReference(latLon);
            }
            double lat = 0, lon = 0;
            if (SampleToLatLon(cx, cy, lat, lon))
                geo.CentreLatitude = lat;
            // Mercator (Web Mercator's tiles among them) stretches the
            // ground by about 1 / cos(latitude): the spacing is the
            // ground's at the map's centre, measured between the centre
            // sample and its neighbours east and south on the ellipsoid
            // (across a map of a degree or two the stretch varies by a
            // percent or so; the placement takes the centre's for all).
            const char* projection = OSRGetAttrValue(srs, "PROJECTION", 0);
            const std::string method = projection ? projection : "";
            double latE = 0, lonE = 0, latS = 0, lonS = 0;
            if (method.find("Mercator") != std::string::npos && method.find("Transverse") == std::string::npos &&
                SampleToLatLon(cx, cy, lat, lon) && SampleToLatLon(cx + 1, cy, latE, lonE) &&
                SampleToLatLon(cx, cy + 1, latS, lonS)) {
                const double a = 6378137.0, e2sq = 0.00669437999014; // WGS 84
                const double phi = lat * cPi / 180;
                const double w = 1 - e2sq * std::sin(phi) * std::sin(phi);
                const double perLon = a / std::sqrt(w) * std::cos(phi) * cPi / 180;
                const double perLat = a * (1 - e2sq) / (w * std::sqrt(w)) * cPi / 180;
                geo.SampleMetresX = std::hypot((lonE - lon) * perLon, (latE - lat) * perLat);
                geo.SampleMetresY = std::hypot((lonS - lon) * perLon, (latS - lat) * perLat);
            }
        }
        // Latitudes past the poles, and spacings no map of the ground has,
        // would place the map and scale its heights absurdly: refused.
        if (geo.Geographic) {
            double south = HUGE_VAL, north = -HUGE_VAL;
            for (const double y : {0.0, double(height_)})
                for (const double x : {0.0, double(width_)}) {
                    const double latitude = t[3] + x * t[4] + y * t[5];
                    south = std::min(south, latitude);
                    north = std::max(north, latitude);
                }
            // Half a sample (at most half a degree) of slack: maps whose
            // samples are points on the poles reach half a sample past them.
            const double slack = std::min(0.5, 0.5 * (std::fabs(t[4]) + std::fabs(t[5]))) + 1e-9;
            if (!(south >= -90 - slack && north <= 90 + slack))
                throw Fail("its latitudes run from " + Number(south) + " to " + Number(north) +
                           " degrees, past the poles (a map in degrees lies within -90 .. 90)");
        }
        for (const auto& [metres, along] : {std::pair{geo.SampleMetresX, "along its rows"},
                                            std::pair{geo.SampleMetresY, "down its columns"}})
            if (!(metres >= cMinSampleMetres && metres <= cMaxSampleMetres))
                throw Fail("its samples lie " + Number(metres) + " m apart " + along +
                           "; a georeferenced height map's samples lie 1 cm to 1000 km apart");
    }
}

void TGdalRaster::SampleToMap(double x, double y, double& mapX, double& mapY) const
{
    const double* t = georeference_.Transform;
    mapX = t[0] + x * t[1] + y * t[2];
    mapY = t[3] + x * t[4] + y * t[5];
}

// The outputs can already be written when this returns false, so callers must test the result
// before using them.
bool TGdalRaster::SampleToLatLon(double x, double y, double& latitude, double& longitude) const
{
    if (!georeference_.Present && !gdal_->ToLatLon)
        return false;
    double mx, my;
    SampleToMap(x, y, mx, my);
    // Map coordinates of a geographic system are already degrees, x being longitude, and need no
    // transformation.
    if (georeference_.Geographic) {
        longitude = mx;
        latitude = my;
        return true;
    }
    if (!gdal_->ToLatLon)
        return false;
    TGdalErrors quiet;
    double z = 0;
    int ok = 0;
    // The call reports on the whole batch, while ok reports on this one point; both must succeed.
    if (!OCTTransformEx(gdal_->ToLatLon, 1, &mx, &my, &z, &ok) || !ok)
        return false;
    longitude = mx;
    latitude = my;
    return std::isfinite(latitude) && std::isfinite(longitude);
}

std::uint64_t TGdalRaster::ReadResampled(int w, int h, int16_t* out) const
{
    Assert(w > 0 && h > 0);
    std::lock_guard lock(readLock_);
    const std::size_t count = std::size_t(w) * std::size_t(h);
    if (buffer_.size() < count)
        buffer_.resize(count);
    TGdalErrors errors;
    const TDecimatedRead read =
        ReadDecimated(gdal_->Band, w, h, hasNoData_ ? noData_ : 0.0, cResampleSamples, buffer_.data());
    if (!read.Ok) {
        ReadFailed(errors.Message("the samples cannot be read"), w, h, out, w);
        return read.DecodedSamples;
    }
    ConvertValues(w, h, out, w);
    return read.DecodedSamples;
}

void TGdalRaster::ReadWindow(int x, int y, int w, int h, int16_t* out, std::ptrdiff_t stride) const
{
    // Comparing w with width_ - x, not x + w with width_, cannot overflow once x is known not to
    // be negative. The stride counts samples, not bytes.
    Assert(x >= 0 && y >= 0 && w >= 0 && h >= 0 && w <= width_ - x && h <= height_ - y && stride >= w);
    if (w == 0 || h == 0)
        return;
    ReadInto(x, y, w, h, w, h, out, stride);
}

void TGdalRaster::ReadInto(int x, int y, int windowW, int windowH, int w, int h, int16_t* out,
                           std::ptrdiff_t stride) const
{
    std::lock_guard lock(readLock_);
    const std::size_t count = std::size_t(w) * std::size_t(h);
    if (buffer_.size() < count)
        buffer_.resize(count);
    {
        TGdalErrors errors;
        const bool read = direct_ && w == windowW && h == windowH
                              ? direct_->Read(x, y, w, h, buffer_.data())
                              : GDALRasterIO(gdal_->Band, GF_Read, x, y, windowW, windowH, buffer_.data(), w, h,
                                             GDT_Float64, 0, 0) == CE_None;
        if (!read) {
            ReadFailed(errors.Message("the samples cannot be read"), w, h, out, stride);
            return;
        }
    }
    ConvertValues(w, h, out, stride);
}

void TGdalRaster::ReadFailed(const std::string& message, int w, int h, int16_t* out, std::ptrdiff_t stride) const
{
    // A read that fails (a file cut short or changed under the program, a
    // damaged block) gives samples without data and one line, once: the
    // flight goes on, as over a height file that shrinks.
    failedReads_.fetch_add(1, std::memory_order_relaxed);
    if (!readFailed_) {
        readFailed_ = true;
        std::fprintf(stderr, "%s: %s: %s; %s\n", program_invocation_short_name,
                     platform::EscapedFileName(name_).c_str(), platform::EscapedFileName(RedactedName(message)).c_str(),
                     !remote_                ? "the samples that cannot be read count as no data"
                     : TDiskCache::Offline() ? "what the cache lacks is drawn from the coarser picture, or flat"
                                             : "the ground there stays as drawn and is asked for again, less often the longer it fails");
    }
    for (int row = 0; row < h; ++row)
        std::fill_n(out + std::ptrdiff_t(row) * stride, w, cNoData);
}

void TGdalRaster::ConvertValues(int w, int h, int16_t* out, std::ptrdiff_t stride) const
{
    for (int row = 0; row < h; ++row) {
        const double* in = buffer_.data() + std::size_t(row) * std::size_t(w);
        int16_t* dst = out + std::ptrdiff_t(row) * stride;
        for (int i = 0; i < w; ++i) {
            const double v = in[i];
            if (!heights_.IsHeight(v))
                dst[i] = cNoData;
            else
                dst[i] = SampleForValue(v * valueScale_ + valueOffset_, offset_, inverseStep_, lowestSample_);
        }
    }
}

void InitialiseGdalOnce()
{
    InitialiseGdal();
}

} // namespace heightdata
