// THeightFile: a grid of 16-bit height samples read from a file of the
// user's: any elevation raster GDAL reads (TGdalRaster: GeoTIFF, VRT, ASCII
// grid, .hgt, PNG ...; several files or a folder as one mosaic), or raw
// 16-bit samples. Open is the one entry point: it tells the format and
// hands the file to that format's reader: RawReader for raw samples,
// PictureHeightReader for PNG, BMP and JPEG (it checks a picture's declared
// size before decoding), HgtReader for .hgt tiles (it flies on when the file
// is cut short), GDAL for folders, several files and everything else it
// recognises. Pictures are decoded once
// into memory; .hgt and raw files stay open and are read a row piece at a
// time with ordinary reads, so a map larger than the memory the program may
// use can still be read, and a file that another program cuts short only
// loses samples (they read as no data) instead of ending the program.
//
// Samples and units:
//   - Column x grows to the right, row y downwards; row 0 is the file's
//     first (top, northern) row.
//   - Samples come out as signed 16-bit values s, and a sample stands for
//     the value HeightOffset() + HeightStep() * s in the file's unit, so the
//     same file gives the same heights through any reader:
//       .hgt (own reader): signed metres as they are, -32768 = no data;
//       raw: unsigned values v as s = v - 32768 (offset 32768, step 1);
//       pictures: unsigned values v (8-bit grey g counts as g * 257) spread
//         over the 16 bits by a whole factor k about their middle m,
//         s = (v - 32768 - m) k (offset 32768 + m, step 1 / k), exact;
//       GDAL rasters: the raster's own mapping over its range (TGdalRaster).
//
// Errors: every failure throws platform::Exception "FILE: what is wrong".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "heightdata/Georeference.h"
#include "heightdata/TileService.h"

namespace platform {
class TReadableFile;
}

namespace heightdata {

enum class THeightFileFormat { Png, Bmp, Jpeg, Hgt, Raw, Memory, Gdal };

class TGdalRaster;

// What to open and how to read a raw file.
struct THeightFileRequest {
    std::string Path;
    int RawWidth = 0;  // samples per row of a raw file; 0: the file is not raw
    int RawHeight = 0; // rows of a raw file
    bool RawBigEndian = false;
    std::vector<std::string> MorePaths = {}; // further files (or folders) of one mosaic with Path
    TTileArea Area = {};                     // where an elevation tile service is read (TileService.h)
};

class THeightFile {
public:
    // The no-data value of .hgt files.
    static constexpr int16_t cNoData = -32768;
    // Largest width or height, samples.
    static constexpr int cMaxSide = 65536;
    // Largest picture file read as a height map, bytes (it is read whole
    // before decoding).
    static constexpr std::uint64_t cMaxPictureFileBytes = std::uint64_t(1) << 30;

    // Opens and checks a file; raw when RawWidth is set, else by its
    // contents (PNG, BMP, JPEG signatures) or its .hgt name.
    static std::unique_ptr<THeightFile> Open(const THeightFileRequest& request);
    // A grid of signed samples already in memory (tests, generated maps);
    // `hasNoData` makes -32768 mean "no data".
    static std::unique_ptr<THeightFile> FromSamples(int width, int height, std::vector<int16_t> samples,
                                                    bool hasNoData);

    // How an open file's 16-bit words become samples (the readers of the
    // formats read in place, .hgt and raw, fill this in). The words start
    // at the file's first byte.
    struct TFileWords {
        std::unique_ptr<platform::TReadableFile> File;
        int Width = 0, Height = 0;
        bool BigEndian = false;
        bool Offset = false;            // unsigned words: s = v - 32768
        bool HasNoData = false;
        double HgtSampleMetres = 0;
        // An .hgt tile's south-west corner named by the file (N46E007:
        // 46, 7), whole degrees; absent when the name says none.
        bool HgtCornerKnown = false;
        int HgtSouth = 0, HgtWest = 0;
    };
    static std::unique_ptr<THeightFile> FromFileWords(const std::string& path, THeightFileFormat format,
                                                      TFileWords words);
    // Samples decoded from a picture file (the picture reader's result).
    static std::unique_ptr<THeightFile> FromDecoded(const std::string& path, THeightFileFormat format, int width,
                                                    int height, std::vector<int16_t> samples);
    // An elevation raster read through GDAL.
    static std::unique_ptr<THeightFile> FromRaster(std::unique_ptr<TGdalRaster> raster);

    ~THeightFile();
    THeightFile(const THeightFile&) = delete;
    THeightFile& operator=(const THeightFile&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    THeightFileFormat Format() const { return format_; }
    const std::string& Path() const { return path_; }
    // True when cNoData marks samples without a height (.hgt).
    bool HasNoData() const { return hasNoData_; }
    // Metres between samples of an .hgt tile (30 for 3601 x 3601, 90 for
    // 1201 x 1201: 3 arc seconds over 1200 steps); 0 for other formats.
    double HgtSampleMetres() const { return hgtSampleMetres_; }
    // The value (file units) of sample s: HeightOffset() + HeightStep() * s.
    double HeightOffset() const;
    double HeightStep() const;
    // The GDAL raster behind a Gdal file (its georeference, unit, range);
    // null for the other formats.
    const TGdalRaster* Raster() const { return raster_.get(); }
    // What the placement asks, the same for every reader:
    // Ground metres between neighbouring samples along a row (x) and down a
    // column (y): a georeferenced raster's, an .hgt tile's (the same both
    // ways, HgtSampleMetres); 0 where the file does not say.
    double SampleMetresX() const;
    double SampleMetresY() const;
    // Metres in one unit of the file's values: a raster's unit (a metre when
    // it names none), a metre for an .hgt tile; 0 where the values have no
    // unit (raw samples, pictures, samples in memory).
    double ValueMetres() const;
    // The name of that unit as the file gives it ("m", "ft"); empty when it
    // names none.
    const std::string& ValueUnit() const;
    // Whether reads belong on the height source's worker thread: a GDAL
    // raster's (blocks decoded, perhaps compressed, perhaps from many
    // files); the program's own readers read on the requesting thread, and
    // so does a raster on a server, whose tiles its height source answers
    // from memory while its own thread fetches (RemoteTiles.h).
    bool ReadsOnWorker() const;
    // Where the samples lie on the Earth (Present false when the file does
    // not say): a raster's georeference, or an .hgt tile's from its name
    // (WGS 84 degrees, the tile's grid points at the sample centres).
    const TGeoreference& Georeference() const;

    // Latitude and longitude (degrees) of sample point (column, row):
    // fractional, the point of sample (i, j) at (i, j) (a GDAL raster's
    // sample centre, an .hgt tile's grid point: row 0 on the tile's
    // northern edge, its last on the southern, one degree apart). False
    // when the file does not say where it lies (a picture, raw samples, an
    // .hgt tile whose name is no tile name) or the point cannot be converted.
    bool SampleToLatLon(double column, double row, double& latitude, double& longitude) const;

    // Copies samples (x .. x + count - 1, y) as signed values (see above).
    // The range must lie inside the grid (EAssertionFailed otherwise).
    // Safe to call from several threads at once. Samples of a file read in
    // place that it no longer holds (another program truncated or replaced
    // it) come out as cNoData, and one line on standard error says, once,
    // that the file changed.
    void ReadRow(int y, int x, int count, int16_t* out) const;
    // Copies the samples of the window (x .. x + w - 1, y .. y + h - 1),
    // rows `stride` samples apart; one windowed read of a GDAL raster (its
    // blocks through GDAL's cache), row by row otherwise.
    void ReadWindow(int x, int y, int w, int h, int16_t* out, std::ptrdiff_t stride) const;

    // Lowest and highest sample with a height in rows y0 .. y1 - 1 (both
    // cNoData when none has one).
    void SampleRange(int y0, int y1, int16_t& lowest, int16_t& highest) const;
    // The lowest and highest sample with a height when the reader knows
    // them without a pass over the file (a GDAL raster's range, a decoded
    // picture's); false otherwise.
    bool KnownSampleRange(int16_t& lowest, int16_t& highest) const;

private:
    THeightFile() = default;

    std::string path_;
    THeightFileFormat format_ = THeightFileFormat::Memory;
    int width_ = 0, height_ = 0;
    bool hasNoData_ = false;
    double hgtSampleMetres_ = 0;
    TGeoreference georeference_;     // an .hgt tile's, from its name (a raster keeps its own)
    // Reports, once, that the file lost samples while it was read.
    void ReportChangedFile() const;

    // Exactly one of the two holds the samples: decoded ones in memory
    // (signed), or an open file of 16-bit words (signed or offset, in the
    // byte order below), read with pread: a mapping would end the program
    // with SIGBUS when the file shrinks under it.
    std::vector<int16_t> memory_;
    std::unique_ptr<platform::TReadableFile> file_;
    mutable std::atomic<bool> changeReported_{false};
    bool bigEndian_ = false;
    bool offset_ = false; // unsigned words: s = v - 32768
    double heightOffset_ = 0.0; // value of sample 0 (HeightOffset)
    double heightStep_ = 1.0;   // value per sample step (HeightStep)
    bool hasKnownRange_ = false; // a decoded picture's range, found while it was spread
    int16_t knownLowest_ = 0, knownHighest_ = 0;
    std::unique_ptr<TGdalRaster> raster_; // a Gdal file's samples
};

} // namespace heightdata
