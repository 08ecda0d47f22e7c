// THeightFile: the grid of samples, the choice of reader, and row reads.
#include "heightdata/HeightFile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <errno.h> // program_invocation_short_name

#include "formats/PictureFile.h"
#include "heightdata/HgtReader.h"
#include "heightdata/PictureHeightReader.h"
#include "heightdata/RawReader.h"
#include "heightdata/GdalRaster.h"
#include "heightdata/RemotePath.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/ReadableFile.h"

namespace heightdata {

using platform::Assert;
using platform::Exception;
using platform::TReadableFile;

THeightFile::~THeightFile() = default;

std::unique_ptr<THeightFile> THeightFile::FromSamples(int width, int height, std::vector<int16_t> samples,
                                                      bool hasNoData)
{
    Assert(width > 0 && height > 0 && samples.size() == std::size_t(width) * std::size_t(height));
    std::unique_ptr<THeightFile> f(new THeightFile);
    f->width_ = width;
    f->height_ = height;
    f->memory_ = std::move(samples);
    f->hasNoData_ = hasNoData;
    return f;
}

std::unique_ptr<THeightFile> THeightFile::FromDecoded(const std::string& path, THeightFileFormat format, int width,
                                                      int height, std::vector<int16_t> samples)
{
    // The decoded values (v - 32768) spread over the 16 bits by a whole
    // factor k about their middle m: s' = (s - m) k, so every value comes
    // back exactly (v = 32768 + m + s' / k) and a map of small relief fills
    // the renderer's sample range like any other.
    if (!samples.empty()) {
        const auto [loAt, hiAt] = std::minmax_element(samples.begin(), samples.end());
        const int16_t lowestValue = *loAt, highestValue = *hiAt;
        const int16_t* lo = &lowestValue;
        const int16_t* hi = &highestValue;
        // (All 65,536 values: the samples stay as they are.)
        const int32_t half = (int32_t(*hi) - int32_t(*lo) + 1) / 2;
        const bool whole = half > 32767;
        const int32_t middle = whole ? 0 : int32_t(*lo) + half;
        const int32_t k = whole || half == 0 ? 1 : 32767 / half;
        for (int16_t& v : samples)
            v = static_cast<int16_t>((int32_t(v) - middle) * k);
        auto f = FromSamples(width, height, std::move(samples), false);
        f->heightOffset_ = 32768.0 + middle;
        f->heightStep_ = 1.0 / k;
        f->hasKnownRange_ = true;
        f->knownLowest_ = static_cast<int16_t>((int32_t(*lo) - middle) * k);
        f->knownHighest_ = static_cast<int16_t>((int32_t(*hi) - middle) * k);
        f->path_ = path;
        f->format_ = format;
        return f;
    }
    auto f = FromSamples(width, height, std::move(samples), false);
    f->path_ = path;
    f->format_ = format;
    return f;
}

std::unique_ptr<THeightFile> THeightFile::FromFileWords(const std::string& path, THeightFileFormat format,
                                                        TFileWords words)
{
    Assert(words.File && words.Width > 0 && words.Height > 0);
    std::unique_ptr<THeightFile> f(new THeightFile);
    f->path_ = path;
    f->format_ = format;
    f->width_ = words.Width;
    f->height_ = words.Height;
    f->hasNoData_ = words.HasNoData;
    f->hgtSampleMetres_ = words.HgtSampleMetres;
    if (words.HgtCornerKnown && words.Height >= 2) {
        // Grid points 1 / (side - 1) degree apart from the north-west
        // corner: sample (i, j) on longitude west + i step, latitude
        // south + 1 - j step, so sample corners lie half a step beyond.
        TGeoreference& geo = f->georeference_;
        const double step = 1.0 / (words.Height - 1);
        const double t[6] = {words.HgtWest - 0.5 * step, step, 0, words.HgtSouth + 1 + 0.5 * step, 0, -step};
        std::copy(t, t + 6, geo.Transform);
        geo.Present = geo.Geographic = true;
        geo.SampleMetresX = geo.SampleMetresY = words.HgtSampleMetres;
        geo.CentreLatitude = words.HgtSouth + 0.5;
        geo.System = "WGS 84";
        geo.Crs = "EPSG:4326";
    }
    f->bigEndian_ = words.BigEndian;
    f->offset_ = words.Offset;
    f->heightOffset_ = words.Offset ? 32768.0 : 0.0;
    f->file_ = std::move(words.File);
    return f;
}

std::unique_ptr<THeightFile> THeightFile::FromRaster(std::unique_ptr<TGdalRaster> raster)
{
    std::unique_ptr<THeightFile> f(new THeightFile);
    f->path_ = raster->Name();
    f->format_ = THeightFileFormat::Gdal;
    f->width_ = raster->Width();
    f->height_ = raster->Height();
    f->hasNoData_ = raster->MarksNoData();
    f->raster_ = std::move(raster);
    return f;
}

double THeightFile::HeightOffset() const
{
    return raster_ ? raster_->Offset() : heightOffset_;
}

double THeightFile::HeightStep() const
{
    return raster_ ? raster_->Step() : heightStep_;
}

double THeightFile::SampleMetresX() const
{
    if (raster_)
        return raster_->Georeference().Present ? raster_->Georeference().SampleMetresX : 0.0;
    return hgtSampleMetres_;
}

double THeightFile::SampleMetresY() const
{
    if (raster_)
        return raster_->Georeference().Present ? raster_->Georeference().SampleMetresY : 0.0;
    return hgtSampleMetres_;
}

double THeightFile::ValueMetres() const
{
    if (raster_)
        return raster_->UnitMetres();
    return format_ == THeightFileFormat::Hgt ? 1.0 : 0.0;
}

const std::string& THeightFile::ValueUnit() const
{
    static const std::string none;
    return raster_ ? raster_->Unit() : none;
}

const TGeoreference& THeightFile::Georeference() const
{
    return raster_ ? raster_->Georeference() : georeference_;
}

bool THeightFile::SampleToLatLon(double column, double row, double& latitude, double& longitude) const
{
    if (raster_)
        return raster_->SampleToLatLon(column + 0.5, row + 0.5, latitude, longitude);
    // An .hgt tile's georeference from its name: degrees, the point of
    // sample (i, j) at the geotransform of its centre.
    if (!georeference_.Present)
        return false;
    const double* t = georeference_.Transform;
    const double x = column + 0.5, y = row + 0.5;
    longitude = t[0] + x * t[1] + y * t[2];
    latitude = t[3] + x * t[4] + y * t[5];
    return true;
}

bool THeightFile::ReadsOnWorker() const
{
    return raster_ != nullptr && !raster_->Remote();
}

std::unique_ptr<THeightFile> THeightFile::Open(const THeightFileRequest& request)
{
    const std::string& path = request.Path;
    const bool raw = request.RawWidth != 0 || request.RawHeight != 0;
    // Terrarium and Terrain-RGB tiles: heights decoded by a VRT over the
    // service, over the area asked.
    if (IsElevationTileName(path))
        return FromRaster(TGdalRaster::OpenService(path, ElevationTileDataset(path, request.Area)));
    // Several files or a folder: one mosaic through GDAL; a raster on a
    // server is GDAL's as well.
    if (!raw && (!request.MorePaths.empty() || IsRemoteName(path) || TGdalRaster::IsFolder(path))) {
        std::vector<std::string> paths{path};
        paths.insert(paths.end(), request.MorePaths.begin(), request.MorePaths.end());
        return FromRaster(TGdalRaster::Open(paths));
    }
    // Regular files only, opened without blocking; missing, unreadable,
    // empty: their own message.
    auto file = std::make_unique<TReadableFile>(path);
    if (file->Size() == 0)
        throw Exception(file->Name() + ": empty file");
    if (raw)
        return ReadRaw(path, std::move(file), request.RawWidth, request.RawHeight, request.RawBigEndian);
    uint8_t signature[8] = {};
    const formats::TPictureFormat picture = formats::SniffPictureFormat(
        signature, file->ReadAt(0, signature, sizeof signature));
    if (picture != formats::TPictureFormat::Unknown) {
        // Pictures stay with the program's reader: it checks the size a
        // picture declares before decoding it (GDAL would decode a
        // decompression bomb row by row), and gives the same heights.
        // Decoded from a copy of the file's bytes, never from a mapping: a
        // file cut short while it is read gives a truncated picture's
        // message instead of SIGBUS.
        const std::vector<uint8_t> bytes = file->ReadAll(cMaxPictureFileBytes);
        return ReadPictureHeights(path, bytes.data(), bytes.size(), picture);
    }
    // .hgt tiles stay with the program's reader as well: it reads them in
    // place with ordinary reads and flies on, reporting once, when the file
    // is cut short under it; the heights are the same.
    if (IsHgtName(path))
        return ReadHgt(path, std::move(file));
    // Everything else GDAL recognises.
    if (TGdalRaster::Recognises(path))
        return FromRaster(TGdalRaster::Open({path}));
    throw Exception(file->Name() + ": unknown height map format (expected an elevation raster GDAL reads, PNG, "
                                   "BMP, JPEG, an SRTM .hgt tile, or raw 16-bit samples with --raw-size)");
}

void THeightFile::ReportChangedFile() const
{
    if (changeReported_.exchange(true))
        return;
    std::fprintf(stderr, "%s: %s: the file changed while it was read (%llu bytes now, %llu when opened); "
                         "the samples it no longer holds count as no data\n",
                 program_invocation_short_name, file_->Name().c_str(),
                 static_cast<unsigned long long>(file_->CurrentSize()),
                 static_cast<unsigned long long>(file_->Size()));
}

void THeightFile::ReadWindow(int x, int y, int w, int h, int16_t* out, std::ptrdiff_t stride) const
{
    Assert(x >= 0 && y >= 0 && w >= 0 && h >= 0 && w <= width_ - x && h <= height_ - y && stride >= w);
    if (raster_) {
        raster_->ReadWindow(x, y, w, h, out, stride);
        return;
    }
    for (int row = 0; row < h; ++row)
        ReadRow(y + row, x, w, out + std::ptrdiff_t(row) * stride);
}

void THeightFile::ReadRow(int y, int x, int count, int16_t* out) const
{
    Assert(y >= 0 && y < height_ && x >= 0 && count >= 0 && count <= width_ - x);
    if (raster_) {
        raster_->ReadRow(y, x, count, out);
        return;
    }
    const std::size_t first = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    if (!file_) {
        std::copy_n(memory_.data() + first, count, out);
        return;
    }
    // Read, then fix the byte order and the offset in place: loops the
    // compiler turns into vector code. Words the file no longer holds (it
    // shrank) are no data.
    const std::size_t bytes = std::size_t(count) * 2;
    const std::size_t read = file_->ReadAt(uint64_t(first) * 2, out, bytes);
    auto* w = reinterpret_cast<uint16_t*>(out);
    constexpr bool cHostBigEndian = std::endian::native == std::endian::big;
    if (bigEndian_ != cHostBigEndian)
        for (int i = 0; i < count; ++i)
            w[i] = static_cast<uint16_t>(w[i] << 8 | w[i] >> 8);
    if (offset_) // v - 32768 as a 16-bit pattern is v xor 0x8000
        for (int i = 0; i < count; ++i)
            w[i] ^= 0x8000u;
    if (read < bytes) {
        std::fill(out + read / 2, out + count, cNoData);
        ReportChangedFile();
    }
}

void THeightFile::SampleRange(int y0, int y1, int16_t& lowest, int16_t& highest) const
{
    Assert(0 <= y0 && y0 <= y1 && y1 <= height_);
    std::vector<int16_t> row(static_cast<std::size_t>(width_));
    int lo = 32767, hi = -32768;
    for (int y = y0; y < y1; ++y) {
        ReadRow(y, 0, width_, row.data());
        if (hasNoData_) {
            for (int16_t s : row)
                if (s != cNoData) {
                    lo = std::min<int>(lo, s);
                    hi = std::max<int>(hi, s);
                }
        } else {
            int16_t rlo = 32767, rhi = -32768;
            for (int16_t s : row) {
                rlo = std::min(rlo, s);
                rhi = std::max(rhi, s);
            }
            lo = std::min<int>(lo, rlo);
            hi = std::max<int>(hi, rhi);
        }
    }
    lowest = lo <= hi ? static_cast<int16_t>(lo) : cNoData;
    highest = lo <= hi ? static_cast<int16_t>(hi) : cNoData;
}

bool THeightFile::KnownSampleRange(int16_t& lowest, int16_t& highest) const
{
    if (hasKnownRange_) {
        lowest = knownLowest_;
        highest = knownHighest_;
        return true;
    }
    if (!raster_)
        return false;
    const double inverse = 1.0 / raster_->Step();
    lowest = SampleForValue(raster_->Lowest(), raster_->Offset(), inverse, raster_->MarksNoData() ? -32767 : -32768);
    highest = SampleForValue(raster_->Highest(), raster_->Offset(), inverse);
    return true;
}

} // namespace heightdata
