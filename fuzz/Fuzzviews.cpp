// Fuzz target: the kept views file (F5's views for one map), read the way
// the program reads it: the input is written to a file and opened with
// TKeptViews::Open. Any input is either read, every view a pose F5 could
// have written, or refused with one line; reading never changes the file.
#include "fuzz/FuzzFiles.h"
#include "navigation/KeptViews.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const fuzzing::TFlatFrame cFlatFrame;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzing::InputPath("views", "views");
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return 0;
    }
    const std::string key = "built-in map";
    navigation::TKeptViews kept;
    std::vector<navigation::TCameraPose> views;
    const std::string problem = kept.Open(path, key, views, &cFlatFrame);
    if (problem.find('\n') != std::string::npos)
        std::abort(); // a message is one line
    if (!problem.empty() && (!views.empty() || kept.Writable()))
        std::abort(); // a refused file offers nothing and is never written
    if (views.size() > navigation::cMaxKeptViews)
        std::abort();
    for (const navigation::TCameraPose& v : views)
        if (!std::isfinite(v.X) || !std::isfinite(v.Y) || !std::isfinite(v.Z) || !std::isfinite(v.Heading) ||
            !(v.Pitch >= -90.0f && v.Pitch <= 90.0f))
            std::abort();
    // The text parser agrees with the file reader.
    std::vector<navigation::TCameraPose> parsed;
    if (problem.empty() != navigation::ParseKeptViews(text, key, parsed, &cFlatFrame).empty() || parsed != views)
        std::abort();
    std::ifstream in(path, std::ios::binary);
    std::stringstream after;
    after << in.rdbuf();
    if (after.str() != text)
        std::abort(); // reading wrote
    return 0;
}
