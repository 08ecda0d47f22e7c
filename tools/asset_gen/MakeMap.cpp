// terrain-make-map: writes a 16-bit height map to fly over with
// --heightmap, for the benchmark and the screenshots. The output is the
// same on every run.
//
//   terrain-make-map [--kind repeat|fine] [--side N] --out FILE
//
// --kind repeat  (default) the built-in map's heights before rounding to
//                grey levels, repeated to fill N x N samples: the same
//                ground as the presets, at 16-bit precision (fast at any size)
// --kind fine    the built-in landscape's shape sampled N x N times over one
//                period: the same mountains in more detail (slow beyond 4096)
// --side         samples per side (default 16384)
// --out          FILE.raw: unsigned 16-bit little-endian samples, row after
//                row; FILE.png: 16-bit grey PNG
#include "app/CommandLine.h"
#include "Terrain.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Usage(const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "terrain-make-map: %s\n", message.c_str());
    std::fprintf(stderr, "usage: terrain-make-map [--kind repeat|fine] [--side N] --out FILE.raw|FILE.png\n");
    std::exit(message.empty() ? 0 : 2);
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool WriteRaw(const std::string& path, int side, const std::vector<uint16_t>& rows)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes(std::size_t(side) * 2);
    bool ok = true;
    for (int y = 0; y < side && ok; ++y) {
        const uint16_t* row = rows.data() + std::size_t(y) * std::size_t(side);
        for (int x = 0; x < side; ++x) {
            bytes[2 * std::size_t(x)] = uint8_t(row[x] & 0xFF);
            bytes[2 * std::size_t(x) + 1] = uint8_t(row[x] >> 8);
        }
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    return std::fclose(f) == 0 && ok;
}

bool WritePng16(const std::string& path, int side, const std::vector<uint16_t>& samples)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(side);
    image.height = png_uint_32(side);
    image.format = PNG_FORMAT_LINEAR_Y; // 16-bit grey, written as is
    return png_image_write_to_file(&image, path.c_str(), 0, samples.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string kind = "repeat", out;
    int side = 16384;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage("missing value after " + a);
            return argv[++i];
        };
        if (a == "--kind")
            kind = value();
        else if (a == "--side") {
            if (!app::ParseInteger(value().c_str(), 2, 65536, side))
                Usage("--side takes 2 to 65536");
        }
        else if (a == "--out")
            out = value();
        else if (a == "--help")
            Usage("");
        else
            Usage("unknown option " + a);
    }
    if (kind != "repeat" && kind != "fine")
        Usage("--kind takes repeat or fine");
    if (side < 2 || side > 65536)
        Usage("--side takes 2 to 65536");
    if (!EndsWith(out, ".raw") && !EndsWith(out, ".png"))
        Usage("--out needs a FILE.raw or FILE.png");

    std::vector<uint16_t> samples(std::size_t(side) * std::size_t(side));
    if (kind == "repeat") {
        // Grey level g (0..255, unrounded) becomes g * 257: the built-in
        // map's range over the whole 16-bit range.
        const assetgen::HeightMap map = assetgen::MakeHeightMap();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                samples[std::size_t(y) * std::size_t(side) + std::size_t(x)] =
                    uint16_t(std::lrint(map.SmoothAt(x, y) * 257.0));
    } else {
        std::vector<double> h(samples.size());
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                h[std::size_t(y) * std::size_t(side) + std::size_t(x)] =
                    assetgen::LandscapeHeight((x + 0.5) / side, (y + 0.5) / side);
        const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
        const double low = *lo, range = std::max(1e-9, *hi - *lo);
        for (std::size_t i = 0; i < h.size(); ++i)
            samples[i] = uint16_t(std::lrint((h[i] - low) / range * 65535.0));
    }
    const bool ok = EndsWith(out, ".raw") ? WriteRaw(out, side, samples) : WritePng16(out, side, samples);
    if (!ok) {
        std::fprintf(stderr, "terrain-make-map: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d x %d samples (%s)\n", out.c_str(), side, side, kind.c_str());
    return 0;
}
