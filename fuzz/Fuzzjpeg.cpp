// Fuzz target: JPEG decoding. Any input must decode or raise
// platform::Exception ("JPEG error #n"); no crash, leak or stray access.
#include "platform/Exception.h"
#include "formats/JpegDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        formats::ReadJpegInfo(data, size);
        formats::DecodeJpeg(data, size);
    } catch (const platform::Exception&) {
    }
    return 0;
}
