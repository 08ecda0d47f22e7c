// THeightFile: format detection, checks, decoding or mapping, and row reads.
#include "heightdata/HeightFile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

#include "formats/BmpDecoder.h"
#include "platform/Exception.h"
#include "formats/JpegDecoder.h"
#include "platform/MappedFile.h"
#include "formats/PngDecoder.h"

namespace heightdata {

using platform::Assert;
using platform::Exception;
using platform::TMappedFile;
using namespace formats;

namespace {

bool EndsWithNoCase(const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), s.end() - std::ptrdiff_t(tail.size()),
                      [](char t, char c) { return std::tolower(static_cast<unsigned char>(c)) == t; });
}

std::string Bytes(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Grey level of a decoded picture's pixel: the colour's luminance (BT.601
// weights), rounded; exact for grey pixels.
uint8_t GreyAt(const TBitmap& b, const uint8_t* row, int x)
{
    uint8_t r, g, bl;
    if (b.PixelFormat() == TPixelFormat::pf8bit) {
        const TPaletteEntry& e = b.Palette()[row[x]];
        r = e.peRed, g = e.peGreen, bl = e.peBlue;
    } else {
        const uint8_t* p = row + std::size_t(x) * std::size_t(b.BytesPerPixel());
        bl = p[0], g = p[1], r = p[2];
    }
    if (r == g && g == bl)
        return r;
    return static_cast<uint8_t>(std::lrint(0.299 * r + 0.587 * g + 0.114 * bl));
}

} // namespace

int HgtSideForBytes(std::size_t bytes)
{
    if (bytes % 2 != 0)
        return 0;
    const auto samples = static_cast<double>(bytes / 2);
    const auto side = static_cast<std::size_t>(std::llround(std::sqrt(samples)));
    if (side < 2 || side > std::size_t(THeightFile::cMaxSide) || side * side * 2 != bytes)
        return 0;
    return static_cast<int>(side);
}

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

std::unique_ptr<THeightFile> THeightFile::FromHgtBytes(const std::string& name, const uint8_t* data,
                                                       std::size_t size)
{
    const int side = HgtSideForBytes(size);
    if (side == 0)
        throw Exception(name + ": truncated or not an SRTM tile: " + Bytes(size) +
                        ", expected side x side 16-bit samples (2884802 bytes for 1201 x 1201, "
                        "25934402 for 3601 x 3601)");
    std::unique_ptr<THeightFile> f(new THeightFile);
    f->path_ = name;
    f->format_ = THeightFileFormat::Hgt;
    f->width_ = f->height_ = side;
    f->hasNoData_ = true;
    f->hgtSampleMetres_ = 108000.0 / (side - 1); // 3 arc seconds (~90 m) per step at 1201
    f->bytes_.assign(data, data + size);
    f->words_ = f->bytes_.data();
    f->bigEndian_ = true;
    return f;
}

std::unique_ptr<THeightFile> THeightFile::Open(const THeightFileRequest& request)
{
    const std::string& path = request.Path;
    auto mapping = std::make_unique<TMappedFile>(path); // missing, unreadable, empty: its own message
    const uint8_t* data = mapping->Data();
    const std::size_t size = mapping->Size();
    std::unique_ptr<THeightFile> f(new THeightFile);
    f->path_ = path;

    if (request.RawWidth != 0 || request.RawHeight != 0) {
        const int w = request.RawWidth, h = request.RawHeight;
        if (w < 1 || h < 1 || w > cMaxSide || h > cMaxSide)
            throw Exception(path + ": raw size " + std::to_string(w) + " x " + std::to_string(h) +
                            " is out of range (1 to 65536 each)");
        const std::size_t expected = std::size_t(w) * std::size_t(h) * 2;
        if (size != expected)
            throw Exception(path + ": raw size " + std::to_string(w) + " x " + std::to_string(h) + " needs " +
                            Bytes(expected) + " of 16-bit samples, the file has " + Bytes(size));
        f->format_ = THeightFileFormat::Raw;
        f->width_ = w;
        f->height_ = h;
        f->words_ = data;
        f->bigEndian_ = request.RawBigEndian;
        f->offset_ = true;
        f->mapping_ = std::move(mapping);
        return f;
    }

    if (EndsWithNoCase(path, ".hgt")) {
        const int side = HgtSideForBytes(size);
        if (side == 0)
            throw Exception(path + ": truncated or not an SRTM tile: " + Bytes(size) +
                            ", expected side x side 16-bit samples (2884802 bytes for 1201 x 1201, "
                            "25934402 for 3601 x 3601)");
        f->format_ = THeightFileFormat::Hgt;
        f->width_ = f->height_ = side;
        f->hasNoData_ = true;
        f->hgtSampleMetres_ = 108000.0 / (side - 1);
        f->words_ = data;
        f->bigEndian_ = true;
        f->mapping_ = std::move(mapping);
        return f;
    }

    if (IsPng(data, size)) {
        TGreyImage16 image;
        try {
            image = DecodeGreyPng(data, size);
        } catch (const Exception& e) {
            throw Exception(path + ": " + e.what());
        }
        f->format_ = THeightFileFormat::Png;
        f->width_ = image.Width;
        f->height_ = image.Height;
        f->memory_.resize(image.Samples.size());
        std::transform(image.Samples.begin(), image.Samples.end(), f->memory_.begin(),
                       [](uint16_t v) { return static_cast<int16_t>(int32_t(v) - 32768); });
        return f;
    }

    const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    const bool jpeg = size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    if (bmp || jpeg) {
        TBitmap picture;
        try {
            picture = bmp ? DecodeBmp(data, size) : DecodeJpeg(data, size);
        } catch (const Exception& e) {
            throw Exception(path + ": " + e.what());
        }
        if (picture.Empty() || picture.Width() > cMaxSide || picture.Height() > cMaxSide)
            throw Exception(path + ": picture size " + std::to_string(picture.Width()) + " x " +
                            std::to_string(picture.Height()) + " is out of range (1 to 65536 each)");
        f->format_ = bmp ? THeightFileFormat::Bmp : THeightFileFormat::Jpeg;
        f->width_ = picture.Width();
        f->height_ = picture.Height();
        f->memory_.resize(std::size_t(f->width_) * std::size_t(f->height_));
        for (int y = 0; y < f->height_; ++y) {
            const uint8_t* row = picture.ScanLine(y);
            int16_t* out = f->memory_.data() + std::size_t(y) * std::size_t(f->width_);
            for (int x = 0; x < f->width_; ++x)
                out[x] = static_cast<int16_t>(int32_t(GreyAt(picture, row, x)) * 257 - 32768);
        }
        return f;
    }

    throw Exception(path + ": unknown height map format (expected PNG, BMP, JPEG, an SRTM .hgt tile, "
                           "or raw 16-bit samples with --raw-size)");
}

void THeightFile::ReadRow(int y, int x, int count, int16_t* out) const
{
    Assert(y >= 0 && y < height_ && x >= 0 && count >= 0 && count <= width_ - x);
    const std::size_t first = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    if (!words_) {
        std::copy_n(memory_.data() + first, count, out);
        return;
    }
    // Copy, then fix the byte order and the offset in place: loops the
    // compiler turns into vector code.
    std::memcpy(out, words_ + first * 2, std::size_t(count) * 2);
    auto* w = reinterpret_cast<uint16_t*>(out);
    constexpr bool cHostBigEndian = std::endian::native == std::endian::big;
    if (bigEndian_ != cHostBigEndian)
        for (int i = 0; i < count; ++i)
            w[i] = static_cast<uint16_t>(w[i] << 8 | w[i] >> 8);
    if (offset_) // v - 32768 as a 16-bit pattern is v xor 0x8000
        for (int i = 0; i < count; ++i)
            w[i] ^= 0x8000u;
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
    ReleaseRows(y0, y1);
    lowest = lo <= hi ? static_cast<int16_t>(lo) : cNoData;
    highest = lo <= hi ? static_cast<int16_t>(hi) : cNoData;
}

void THeightFile::ReleaseRows(int y0, int y1) const
{
    if (mapping_ && y1 > y0)
        mapping_->ReleasePages(std::size_t(y0) * std::size_t(width_) * 2, std::size_t(y1 - y0) * std::size_t(width_) * 2);
}

} // namespace heightdata
