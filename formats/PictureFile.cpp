// Picture files: signature sniffing and the decoder for each format.
#include "formats/PictureFile.h"

#include "formats/BmpDecoder.h"
#include "formats/JpegDecoder.h"
#include "formats/PngDecoder.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/MappedFile.h"

namespace formats {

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
    const platform::TMappedFile file(path); // missing, unreadable, empty: its own message
    TPicture picture;
    try {
        picture = DecodePicture(file.Data(), file.Size());
    } catch (const platform::Exception& e) {
        throw platform::Exception(platform::EscapedFileName(path) + ": " + e.what());
    }
    if (picture.Empty())
        throw platform::Exception(platform::EscapedFileName(path) + ": empty picture");
    return picture;
}

} // namespace formats
