// Helpers of the terrain renderer tests: a height source driven by a
// function of (column, row), a seamlessly tiling grey height map for the
// picture source, and the main form's placement of the renderer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "heightdata/HeightDataSource.h"
#include "formats/Bitmap.h"
#include "formats/Picture.h"
#include "tests/support/Pictures.h"
#include "terrain/TerrainRenderer.h"

namespace terrain::testing {

// Fills 16-bit tiles from height(column, row) (raw samples). Tiles for which
// empty(originX, originY) holds end htsEmpty; material(originX, originY)
// names the tile's library material; tileOffset(originX, originY) is added
// to every sample of the tile (neighbours then disagree on their shared
// border: a landscape with real cracks). Counts the releases it is told of.
class TFunctionSource : public heightdata::THeightDataSource {
public:
    using THeight = std::function<int(int c, int r)>;

    explicit TFunctionSource(THeight height) : height_(std::move(height)) {}
    ~TFunctionSource() override { BeginDestroy(); }

    void PrepareTile(heightdata::THeightData* tile) override
    {
        if (empty && empty(tile->OriginX, tile->OriginY)) {
            tile->State.store(heightdata::htsEmpty);
            return;
        }
        const heightdata::THeightSampleType requested = tile->SampleType;
        tile->AllocateSamples(heightdata::hstSmallInt);
        for (int y = 0; y < tile->Side; ++y)
            for (int x = 0; x < tile->Side; ++x)
                tile->SmallIntRows[y][x] = static_cast<int16_t>(
                    height_(tile->OriginX + x, tile->OriginY + y) + (tileOffset ? tileOffset(tile->OriginX, tile->OriginY) : 0));
        if (requested != heightdata::hstNative)
            tile->ChangeSampleType(requested);
        if (material)
            tile->LibMaterialName = material(tile->OriginX, tile->OriginY);
        THeightDataSource::PrepareTile(tile);
    }

    void TileReleased(heightdata::THeightData* tile) override { ++releases; }
    // Samples after which height() repeats (0: it is taken as not repeating).
    int32_t RepeatPeriod() const override { return period; }

    std::function<bool(int originX, int originY)> empty;
    std::function<std::string(int originX, int originY)> material;
    std::function<int(int originX, int originY)> tileOffset;
    int period = 0;
    int releases = 0;

private:
    THeight height_;
};

// A 256 x 256 grey height map that repeats seamlessly: long ridges, round
// hills and a rough, noisy surface, so that some tiles refine deeply and
// others hardly at all. Uses the whole grey range.
inline uint8_t LandscapeGrey(int c, int r)
{
    constexpr double k = 2.0 * 3.14159265358979323846 / 256.0;
    const double x = (c & 255) * k, y = (r & 255) * k;
    double h = 0.45 * std::sin(x + 0.3) * std::cos(2 * y) + 0.3 * std::sin(3 * x + 5 * y) +
               0.2 * std::cos(7 * x - 4 * y + 1.0) + 0.12 * std::sin(13 * x + 11 * y);
    // Deterministic noise of up to ±0.06 per sample.
    std::uint32_t n = static_cast<std::uint32_t>((c & 255) * 73856093u) ^ static_cast<std::uint32_t>((r & 255) * 19349663u);
    n = (n ^ (n >> 13)) * 0x5bd1e995u;
    h += ((n ^ (n >> 15)) & 1023) / 1023.0 * 0.12 - 0.06;
    const double g = 128.0 + h * 118.0;
    return static_cast<uint8_t>(std::lround(std::clamp(g, 0.0, 255.0)));
}

inline formats::TPicture GreyPicture(int side, const std::function<uint8_t(int, int)>& grey)
{
    return testsupport::GreyPicture(side, side, grey);
}

// The main form's placement: local (x, y, h) at world (64x, 3.2h, −64y).
inline void PlaceLikeTheForm(TGLTerrainRenderer& renderer)
{
    renderer.Direction().SetVector(0, 1, 0);
    renderer.Up().SetVector(0, 0, -1);
    renderer.Scale().SetVector(64, 64, 3.2f);
    renderer.Position().SetPoint(0, 0, 0);
}

} // namespace terrain::testing
