// Fuzz target: BMP files and packed DIBs. Any input must decode or raise
// platform::Exception; nothing may read outside the data.
#include "formats/BmpDecoder.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        formats::DecodeBmp(data, size);
    } catch (const platform::Exception&) {
    }
    try {
        formats::DecodeDib(data, size);
    } catch (const platform::Exception&) {
    }
    if (size > formats::kBmpFileHeaderSize) {
        try {
            formats::DecodeDib(data + formats::kBmpFileHeaderSize, size - formats::kBmpFileHeaderSize);
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
