// Fuzz target: path files (F9's recordings and files of views with their
// own times), read the way the program reads them: the input is written to
// a file and opened with LoadCameraPath, its first byte choosing whether a
// --duration is given and whether the path is eased. Any input must be
// read or raise platform::Exception; a path read gives finite poses at
// every time, the ends included.
#include "fuzz/FuzzFiles.h"
#include "navigation/CameraPath.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool Finite(const navigation::TCameraPose& p)
{
    // A heading is any finite number of degrees (a file's own come back as written).
    return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z) && std::isfinite(p.Heading) &&
           p.Pitch >= -90.0f && p.Pitch <= 90.0f;
}

const fuzzing::TFlatFrame cFlatFrame;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const std::string path = fuzzing::InputPath("path", "txt");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        if (!out)
            return 0;
    }
    const bool ease = data[0] & 1;
    std::optional<double> duration;
    if (data[0] & 2)
        duration = 1.0 + double(data[0] >> 2);
    try {
        const auto loaded = navigation::LoadCameraPath(path, duration, ease, &cFlatFrame);
        const double d = loaded->Duration();
        if (!(d >= 0) || !std::isfinite(d))
            std::abort();
        for (int i = -1; i <= 17; ++i)
            if (!Finite(loaded->PoseAt(d * i / 16.0)))
                std::abort();
    } catch (const platform::Exception&) {
    }
    return 0;
}
