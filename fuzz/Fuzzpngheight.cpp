// Fuzz target: PNG height maps and PNG textures. Any input must decode or
// raise platform::Exception; nothing may read outside the data, and a header
// may not make the decoder allocate more than the data could hold.
#include "formats/Bitmap.h"
#include "platform/Exception.h"
#include "formats/PngDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const formats::TGreyImage16 image = formats::DecodeGreyPng(data, size);
        if (image.Samples.size() != std::size_t(image.Width) * std::size_t(image.Height))
            __builtin_trap();
    } catch (const platform::Exception&) {
    }
    try {
        formats::DecodePngPicture(data, size);
    } catch (const platform::Exception&) {
    }
    return 0;
}
