// What the fuzz targets of our own file readers share: a file of the
// process's own for the input (the readers open files, not buffers), and a
// geographic frame that places --camera-geo views on a plane, so that such
// lines are read to the end as well.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "navigation/GeoPose.h"

namespace fuzzing {

// $TMPDIR/fuzz-STEM-PID.EXTENSION (/tmp when TMPDIR is unset or empty).
inline std::string InputPath(const std::string& stem, const std::string& extension)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-" + stem + "-" + std::to_string(::getpid()) + "." +
           extension;
}

// Geographic views on a plane, a thousand world units a degree.
class TFlatFrame : public navigation::TGeoFrame {
public:
    bool ToWorld(const navigation::TGeoPose& geo, navigation::TCameraPose& pose, std::string&) const override
    {
        pose = {float(geo.Longitude * 1000), float(geo.Altitude), float(-geo.Latitude * 1000), geo.Heading, geo.Pitch};
        return true;
    }
};

} // namespace fuzzing
