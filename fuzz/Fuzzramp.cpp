// Fuzz target: the colour ramp reader, the percentages turned into
// elevations over a range and the colours asked for between and beyond the
// entries.
#include "formats/ColourRamp.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const formats::TColourRamp ramp = formats::TColourRamp::Parse(text, "ramp.txt").Resolved(-500.0, 4000.0);
        for (double value : {-1e300, -500.0, 0.0, 0.5, 1234.5, 4000.0, 1e300})
            ramp.At(value);
    } catch (const platform::Exception&) {
    }
    return 0;
}
