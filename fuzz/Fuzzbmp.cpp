// Fuzz target: BMP files and packed DIBs. Any input must decode or raise
// platform::Exception; nothing may read outside the data.
#include "platform/BmpDecoder.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        platform::DecodeBmp(data, size);
    } catch (const platform::Exception&) {
    }
    try {
        platform::DecodeDib(data, size);
    } catch (const platform::Exception&) {
    }
    if (size > platform::kBmpFileHeaderSize) {
        try {
            platform::DecodeDib(data + platform::kBmpFileHeaderSize, size - platform::kBmpFileHeaderSize);
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
