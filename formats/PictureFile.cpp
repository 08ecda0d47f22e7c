// Picture files: signature sniffing and the decoder for each format.
#include "formats/PictureFile.h"

#include "formats/BmpDecoder.h"
#include "formats/JpegDecoder.h"
#include "formats/PngDecoder.h"
#include "platform/Exception.h"
#include "platform/ReadableFile.h"

#include <cstring>
#include <new>

namespace formats {

// Recognises a picture by its leading bytes; the size reader and the decoder both branch on that
// answer. LoadPictureFile reads the whole file, compares the pixel count its header declares with
// a limit, and only then decodes. A header whose size cannot be read passes that check and goes on
// to the decoder. The signature tests look at the size before touching a byte, so empty data comes
// out as Unknown.
TPictureFormat SniffPictureFormat(const uint8_t* data, std::size_t size)
{
    if (IsPng(data, size))
        return TPictureFormat::Png;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return TPictureFormat::Bmp;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return TPictureFormat::Jpeg;
    return TPictureFormat::Unknown;
}

namespace {

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t LittleEndian32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

} // namespace

// Sets width and height only when it returns true, so callers must test the result first.
bool ReadPictureSize(const uint8_t* data, std::size_t size, uint64_t& width, uint64_t& height)
{
    switch (SniffPictureFormat(data, size)) {
    case TPictureFormat::Png: // the IHDR chunk comes first: width and height after its length and type
        if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
            return false;
        width = BigEndian32(data + 16);
        height = BigEndian32(data + 20);
        return true;
    case TPictureFormat::Bmp: { // a 40-byte or larger info header after the 14-byte file header
        // 26 bytes reach just past the height field, which starts at 22 and is the last one read
        // here.
        if (size < 26 || LittleEndian32(data + 14) < 40)
            return false;
        const auto h = static_cast<int32_t>(LittleEndian32(data + 22));
        // A negative width counts as 0 instead of the huge value its bits give unsigned: -1 would
        // read as 4294967295.
        width = static_cast<int32_t>(LittleEndian32(data + 18)) < 0 ? 0 : LittleEndian32(data + 18);
        // A negative height means the rows are stored top first, so its magnitude counts. Widening
        // before negating matters: -2147483648 has no positive 32-bit counterpart.
        height = h < 0 ? uint64_t(-int64_t(h)) : uint64_t(h);
        return true;
    }
    case TPictureFormat::Jpeg: {
        const TJpegInfo info = ReadJpegInfo(data, size);
        width = uint64_t(info.Width);
        height = uint64_t(info.Height);
        return true;
    }
    case TPictureFormat::Unknown:
        break;
    }
    return false;
}

void CheckPictureSize(const uint8_t* data, std::size_t size, uint64_t limit)
{
    uint64_t width = 0, height = 0;
    if (!ReadPictureSize(data, size, width, height) || width * height <= limit)
        return;
    // Finds the largest power of two whose square fits the limit, for the message only: 16777216
    // gives 4096, since 8192 x 8192 is already too many.
    uint64_t side = 1;
    while ((side * 2) * (side * 2) <= limit)
        side *= 2;
    throw platform::Exception("picture of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels is larger than the limit of " + std::to_string(limit) + " pixels (" +
                              std::to_string(side) + " x " + std::to_string(side) + ")");
}

TPicture DecodePicture(const uint8_t* data, std::size_t size)
{
    TPicture picture;
    switch (SniffPictureFormat(data, size)) {
    case TPictureFormat::Png:
        picture.SetGraphic(DecodePngPicture(data, size));
        break;
    case TPictureFormat::Bmp:
        picture.SetGraphic(DecodeBmp(data, size));
        break;
    case TPictureFormat::Jpeg:
        picture.SetGraphic(DecodeJpeg(data, size), TGraphicKind::gkJpeg);
        break;
    case TPictureFormat::Unknown:
        throw platform::Exception("unknown picture format (expected PNG, BMP or JPEG)");
    }
    return picture;
}

TPicture LoadPictureFile(const std::string& path)
{
    const platform::TReadableFile file(path); // missing, unreadable, not a regular file: its own message
    // The file is opened outside the try block, so this reference is still valid in the handlers.
    const std::string& name = file.Name();
    TPicture picture;
    try {
        const std::vector<uint8_t> bytes = file.ReadAll(cMaxPictureFileBytes);
        if (bytes.empty())
            throw platform::Exception("empty file");
        CheckPictureSize(bytes.data(), bytes.size(), cMaxPicturePixels);
        picture = DecodePicture(bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        throw platform::Exception(name + ": not enough memory to read the picture");
    } catch (const platform::Exception& e) {
        const std::string what = e.what();
        // Adds the name only where the message does not already start with it, so it never appears
        // twice.
        throw platform::Exception(what.starts_with(name + ": ") ? what : name + ": " + what);
    }
    if (picture.Empty())
        throw platform::Exception(name + ": empty picture");
    return picture;
}

} // namespace formats
