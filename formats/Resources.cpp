// Lookup of the built-in resources by name and type, and the two picture
// loaders built on it. The table itself is generated at build time.
#include "formats/Resources.h"

#include "formats/BmpDecoder.h"
#include "platform/Exception.h"
#include "formats/JpegDecoder.h"
#include "platform/SameText.h"

#include <cstring>
#include <string>

namespace formats {

using platform::Exception;
using platform::SameText;

std::span<const uint8_t> FindResourceData(std::string_view name, std::string_view type)
{
    for (const TResourceEntry& entry : BuiltInResources())
        if (SameText(entry.Name, name) && SameText(entry.Type, type))
            return {entry.Data, entry.Size};
    throw Exception("Resource " + std::string(name) + " not found");
}

TPicture LoadJpegResource(std::string_view base)
{
    const std::span<const uint8_t> data = FindResourceData(base, "JPEG");
    TPicture picture;
    picture.SetGraphic(DecodeJpeg(data.data(), data.size()), TGraphicKind::gkJpeg);
    return picture;
}

TPicture LoadBitmapResource(std::string_view base)
{
    const std::span<const uint8_t> data = FindResourceData(base, "BITMAP");
    TPicture picture;
    picture.SetGraphic(DecodeDib(data.data(), data.size()), TGraphicKind::gkBitmap);
    return picture;
}

} // namespace formats
