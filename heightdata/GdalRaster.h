// TGdalRaster: an elevation raster read through GDAL: one file of any format
// GDAL opens as a single band (GeoTIFF of any sample type, tiled,
// compressed or cloud-optimised; VRT; Arc/Info ASCII grid; DTED; .hgt;
// ENVI/EHdr; PNG ...), or several files or a folder of tiles joined into one
// mosaic by their georeference (an in-memory VRT).
//
// Samples and units:
//   - Column x grows to the right (east), row y downwards (south); row 0 is
//     the raster's first row.
//   - A "file unit" is the unit of the raster's values (metres for most
//     elevation models; Unit() names it when the file does).
//   - Values come out as signed 16-bit samples s, the renderer's tiles'
//     type: value = Offset() + Step() * s. The mapping spreads the map's
//     actual range of valid values over -32767 .. 32767, so float rasters
//     keep all the precision 16 bits hold over that range; integer rasters
//     whose range fits take a step of 1/k (k whole), so every integer value
//     comes back exactly. -32768 (cNoData) marks samples without a value
//     (the raster's no-data value, NaN, the infinities, and values beyond a
//     plausible elevation: cLowestMetres .. cHighestMetres, or
//     cPlainGridLimit without a georeference); an integer raster without a
//     no-data value that uses all 65,536 values of 16 bits takes it as a
//     height (offset lowest + 32768, step 1).
//
// Georeference: the geotransform places samples in the raster's coordinate
// system; spacing is converted to metres on the ground: for projected
// systems through the linear unit, for geographic ones (degrees) with the
// ellipsoid's radii of curvature at the map's centre latitude.
//
// Threads: a GDAL dataset serves one thread at a time; reads take a lock,
// so ReadWindow and ReadRow are safe from any thread (the height source's
// worker, the scan of heights, the frame thread's ground queries).
//
// Errors: every failure throws platform::Exception "NAME: what is wrong",
// where NAME is the file (or the folder, or the first of several files) and
// the rest is one line: GDAL's own message or ours.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "heightdata/GdalValueRange.h"
#include "heightdata/Georeference.h"
#include "platform/Exception.h"

namespace heightdata {

class TVrtDirectReads;

// GDAL set up once for the program (every driver, the bounded block cache,
// GDAL's own printing off, the file guard); every reader of ours that opens
// files through GDAL calls it first.
void InitialiseGdalOnce();
// The files a command line's paths name: each file as it is, each folder's
// rasters in name order; throws platform::Exception "PATH: what is wrong"
// for a missing path, an empty file or folder, or one that is not a
// regular file.
std::vector<std::string> RasterFilesOf(const std::vector<std::string>& paths);

class TGdalRaster {
public:
    // The no-data sample.
    static constexpr int16_t cNoData = -32768;
    // Largest width or height accepted, samples (tile origins stay 32-bit
    // with room to spare).
    static constexpr int cMaxSide = 1 << 22;
    // Rasters of more samples than this get their range without a full
    // read (GdalValueRange.h: the file's statistics, a VRT mosaic's files,
    // an overview, or blocks spread over the raster, about this many
    // samples decoded in all); a
    // range so estimated is widened by an eighth either side (the file's
    // statistics are taken as they are), and values beyond it are clamped.
    static constexpr double cExactRangeSamples = 64.0 * 1024 * 1024;
    // A block (GDAL's unit of reading: every read decodes whole blocks) of
    // more samples than this is refused: one tile of the view would cost
    // as much as the whole range.
    static constexpr double cMaxBlockSamples = cExactRangeSamples;
    // A remote raster's range costs at most this many samples: its
    // statistics, else its coarsest overview of at least 2^16 samples read
    // whole (a few hundred kilobytes), else blocks spread over it. An
    // overview's extremes are those of its averaged or picked samples, so
    // the range is widened by an eighth either side (each 16-bit step then
    // spans a quarter more) and a peak sharper than the overview shows
    // beyond that is clamped.
    static constexpr double cRemoteRangeSamples = 1024.0 * 1024;
    // Plausible heights: a value outside them is no data. For a
    // georeferenced raster, in metres (through the file's unit): below the
    // deepest sea floor or above the highest summit, with room to spare;
    // for a plain grid (no georeference: its heights are fitted, in any
    // unit), beyond ten million units either way.
    static constexpr double cLowestMetres = -12000, cHighestMetres = 10000;
    static constexpr double cPlainGridLimit = 1e7;
    // Distances between samples of a georeferenced raster, metres: finer or
    // coarser is refused (true proportions would make spikes a hundred
    // million times their width, or a map too coarse to fly over), as are
    // latitudes beyond the poles.
    static constexpr double cMinSampleMetres = 0.01, cMaxSampleMetres = 1.0e6;
    // Samples of decoded blocks that one resampled read may cost: a dense
    // raster of 32768 x 32768 samples is read at the texture's resolution;
    // beyond that on a coarser grid, unless it has overviews.
    static constexpr std::uint64_t cResampleSamples = std::uint64_t(1) << 30;

    // Opens one raster file, or joins several files (or the files of the
    // folders given) into a mosaic. Throws platform::Exception.
    static std::unique_ptr<TGdalRaster> Open(const std::vector<std::string>& paths);
    // Opens a dataset GDAL describes in text (a tile service's VRT:
    // TileService.h), read from a server, named `name` in messages.
    static std::unique_ptr<TGdalRaster> OpenService(const std::string& name, const std::string& dataset);
    // Whether Open would take `path` on its own: a folder, or a regular
    // file whose format GDAL recognises (only its name and first bytes are
    // looked at; a FIFO or device is never opened).
    static bool Recognises(const std::string& path);
    // Whether `path` names a folder (GDAL's file layer asked).
    static bool IsFolder(const std::string& path);
    ~TGdalRaster();
    TGdalRaster(const TGdalRaster&) = delete;
    TGdalRaster& operator=(const TGdalRaster&) = delete;

    // The name for messages (a URL without its secrets).
    const std::string& Name() const { return name_; }
    // Whether the raster is read from a server (RemotePath.h).
    bool Remote() const { return remote_; }
    // Reads that failed so far (from any thread).
    std::uint64_t FailedReads() const { return failedReads_.load(std::memory_order_relaxed); }
    const std::string& Driver() const { return driver_; } // GDAL's short name ("GTiff", "VRT", ...)
    int Width() const { return width_; }
    int Height() const { return height_; }
    int FileCount() const { return fileCount_; } // files in the mosaic; 1 for a single file
    const TGeoreference& Georeference() const { return georeference_; }

    // The unit of the values as the file names it ("m", "ft", ... or empty),
    // and how many metres one such unit is (1 when unknown).
    const std::string& Unit() const { return unit_; }
    double UnitMetres() const { return unitMetres_; }
    bool HasNoData() const { return hasNoData_; }
    // Whether cNoData marks samples without a value: always, except for an
    // integer raster without a no-data value whose range takes all 65,536
    // samples.
    bool MarksNoData() const { return lowestSample_ != -32768; }
    // The range of valid values, file units.
    double Lowest() const { return lowest_; }
    double Highest() const { return highest_; }
    // value = Offset + Step * s for a sample s other than cNoData.
    double Offset() const { return offset_; }
    double Step() const { return step_; }

    // Samples (x .. x + w - 1, y .. y + h - 1) into out, rows `stride`
    // samples apart. The window must lie inside the raster
    // (EAssertionFailed otherwise). Samples that GDAL cannot read (a file
    // cut short under the program, a damaged block) come out as cNoData,
    // and the first such failure is reported on standard error in one line.
    void ReadWindow(int x, int y, int w, int h, int16_t* out, std::ptrdiff_t stride) const;
    void ReadRow(int y, int x, int count, int16_t* out) const { ReadWindow(x, y, count, 1, out, count); }
    // The whole raster resampled (nearest sample) to w x h samples, rows w
    // apart: from the overviews when the file has them, and never decoding
    // blocks of more than cResampleSamples samples in all (empty blocks of
    // a sparse file skipped, a coarser grid when even its blocks with data
    // are too many: DecimatedRead.h). Returns the samples of the blocks
    // decoded for it.
    std::uint64_t ReadResampled(int w, int h, int16_t* out) const;

    // The raster's own coordinates of sample point (x, y) (a sample's
    // centre is at x + 0.5, y + 0.5).
    void SampleToMap(double x, double y, double& mapX, double& mapY) const;
    // Latitude and longitude (degrees) of sample point (x, y); false
    // without a georeference or when it cannot be converted.
    bool SampleToLatLon(double x, double y, double& latitude, double& longitude) const;

private:
    TGdalRaster() = default;
    struct TGdal;
    // The steps of Open, in order. Each raises the one-line message of
    // Fail when the raster cannot be a height map.
    // Opens the one file, or builds the mosaic of several.
    void OpenDataset(const std::vector<std::string>& files);
    // One band of real numbers of a size within cMaxSide; its no-data
    // value, scale, offset and unit. Returns the band's sample type (a
    // GDALDataType).
    int CheckBand();
    // The range of valid values (exact, or an estimate widened for a large
    // raster; a mosaic's tile by tile, a tile at fault named), then the
    // 16-bit mapping over it.
    void FindRange(int sampleType, const std::vector<std::string>& files);
    // Opens each tile of a mosaic on its own and checks it (opens, one
    // band, georeferenced, not rotated, the first tile's coordinate system,
    // blocks of a size to read), naming the tile at fault.
    void CheckTiles(const std::vector<std::string>& files) const;
    // The plausible heights for messages ("-12000 .. 10000 m").
    std::string PlausibleText() const;
    // Which stored numbers of a band with this no-data value, scale and
    // offset are heights.
    THeightValues HeightValuesFor(bool hasNoData, double noData, double scale, double offset) const;
    // Offset and step of the 16-bit samples for heights lo .. hi; whole
    // values stay exact when `integral` and the range allows.
    void ChooseSampleMapping(double lo, double hi, bool integral);
    // The spacing in metres from the geotransform, and the way to latitude
    // and longitude; refuses latitudes beyond the poles and spacings beyond
    // cMinSampleMetres .. cMaxSampleMetres.
    void ReadGeoreference();
    // "<file>: <what>", both escaped for one line.
    platform::Exception Fail(const std::string& what) const;
    // The window (x, y, windowW x windowH) read as w x h samples (resampled
    // by GDAL when the sizes differ) into out, rows `stride` apart.
    void ReadInto(int x, int y, int windowW, int windowH, int w, int h, int16_t* out, std::ptrdiff_t stride) const;
    // With readLock_ held: the w x h values in buffer_ as samples into out
    // (rows `stride` apart); or, after a failed read, cNoData there and the
    // failure reported once.
    void ConvertValues(int w, int h, int16_t* out, std::ptrdiff_t stride) const;
    void ReadFailed(const std::string& message, int w, int h, int16_t* out, std::ptrdiff_t stride) const;

    std::string name_, driver_, unit_;
    int width_ = 0, height_ = 0, fileCount_ = 1;
    bool remote_ = false;
    bool service_ = false; // opened by OpenService
    mutable std::atomic<std::uint64_t> failedReads_{0};
    TGeoreference georeference_;
    double unitMetres_ = 1;
    bool hasNoData_ = false;
    double noData_ = 0;
    THeightValues heights_; // which stored numbers are heights (after CheckBand and ReadGeoreference)
    double lowest_ = 0, highest_ = 0, offset_ = 0, step_ = 1;
    int lowestSample_ = -32767;         // -32768 when no sample needs to mean "no data"
    double inverseStep_ = 1;            // 1 / step_, exactly k for integer rasters
    double valueScale_ = 1, valueOffset_ = 0; // the band's own scaling of its stored numbers
    std::unique_ptr<TGdal> gdal_; // the dataset and its coordinate transformation
    // A local VRT mosaic's windows read from its files (VrtDirectReads.h);
    // null: every read through GDAL's dataset. Guarded by readLock_.
    std::unique_ptr<TVrtDirectReads> direct_;
    mutable std::mutex readLock_;
    mutable std::vector<double> buffer_; // guarded by readLock_: values of one window
    mutable bool readFailed_ = false;    // guarded by readLock_: a failed read was reported
};

// The sample for a value (the mapping above, with 1 / step given),
// rounded to the nearest and clamped into lowestSample .. 32767.
int16_t SampleForValue(double value, double offset, double inverseStep, int lowestSample = -32767);

} // namespace heightdata
