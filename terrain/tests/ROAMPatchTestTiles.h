// Height tiles and small landscapes for the patch tests and the benchmark:
// tiles are built directly (no height source) with 16-bit samples, and the
// triangles a patch emits are read back in landscape sample coordinates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "heightdata/HeightData.h"
#include "scene/VectorLists.h"

namespace terrain::testing {

// A ready tile of (g + 1) x (g + 1) 16-bit samples, sample (x, y) = height(x, y).
inline std::unique_ptr<heightdata::THeightData> MakeTile(int g, const std::function<int(int x, int y)>& height,
                                                         int originX = 0, int originY = 0)
{
    auto tile = std::make_unique<heightdata::THeightData>(nullptr, originX, originY, g + 1, heightdata::hstSmallInt);
    tile->AllocateSamples(heightdata::hstSmallInt);
    for (int y = 0; y <= g; ++y)
        for (int x = 0; x <= g; ++x)
            tile->SmallIntRows[y][x] = static_cast<std::int16_t>(height(x, y));
    tile->State = heightdata::htsReady;
    return tile;
}

// A height field of (tilesX * g + 1) x (tilesY * g + 1) samples: a few
// random ridges and hills of random sizes plus random noise, so that some
// areas refine deeply and others hardly at all.
class TRandomLandscape {
public:
    TRandomLandscape(int g, int tilesX, int tilesY, std::uint32_t seed) : g_(g), width_(tilesX * g + 1), height_(tilesY * g + 1)
    {
        std::mt19937 rng(seed);
        samples_.assign(static_cast<size_t>(width_) * height_, 0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double noise = std::pow(10.0, unit(rng) * 3.5); // 1 .. ~3000 sample units
        const int hills = 1 + int(unit(rng) * 6);
        struct Hill { double x, y, r, h; };
        std::vector<Hill> hillList;
        for (int i = 0; i < hills; ++i)
            hillList.push_back({unit(rng) * width_, unit(rng) * height_, 1.0 + unit(rng) * g * 2.0,
                                (unit(rng) - 0.5) * 20000.0});
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                double h = (unit(rng) - 0.5) * noise;
                for (const Hill& hill : hillList) {
                    const double d2 = ((x - hill.x) * (x - hill.x) + (y - hill.y) * (y - hill.y)) / (hill.r * hill.r);
                    h += hill.h / (1.0 + d2);
                }
                samples_[static_cast<size_t>(y) * width_ + x] = static_cast<std::int16_t>(std::clamp(h, -32768.0, 32767.0));
            }
    }

    int At(int x, int y) const { return samples_[static_cast<size_t>(y) * width_ + x]; }

    // The tile at tile column tx, row ty (neighbours share their border samples).
    std::unique_ptr<heightdata::THeightData> Tile(int tx, int ty) const
    {
        return MakeTile(g_, [&](int x, int y) { return At(tx * g_ + x, ty * g_ + y); }, tx * g_, ty * g_);
    }

private:
    int g_;
    int width_;
    int height_;
    std::vector<std::int16_t> samples_;
};

struct TPoint3 {
    double x, y, z;
};

struct TTriangle {
    TPoint3 a, b, c;
};

// The triangles of an indexed list (GL_TRIANGLES) or strip
// (GL_TRIANGLE_STRIP; odd triangles swap their first two vertices, as GL
// does; degenerate ones are dropped), offset by (dx, dy).
inline std::vector<TTriangle> ReadTriangles(const scene::TAffineVectorList& vertices,
                                            const scene::TIntegerList& indices, bool strip, double dx = 0,
                                            double dy = 0)
{
    auto point = [&](int i) {
        const scene::TAffineVector& v = vertices[indices[i]];
        return TPoint3{v.x + dx, v.y + dy, v.z};
    };
    std::vector<TTriangle> out;
    if (!strip) {
        for (int i = 0; i + 2 < indices.Count(); i += 3)
            out.push_back({point(i), point(i + 1), point(i + 2)});
        return out;
    }
    for (int i = 0; i + 2 < indices.Count(); ++i) {
        const int a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a == b || b == c || a == c)
            continue;
        if (i % 2 == 0)
            out.push_back({point(i), point(i + 1), point(i + 2)});
        else
            out.push_back({point(i + 1), point(i), point(i + 2)});
    }
    return out;
}

// Twice the signed area in x, y: positive when counter-clockwise seen from +z.
inline double SignedArea2(const TTriangle& t)
{
    return (t.b.x - t.a.x) * (t.c.y - t.a.y) - (t.b.y - t.a.y) * (t.c.x - t.a.x);
}

} // namespace terrain::testing

namespace terrain::testing {

// The three shared buffers a renderer hands its patches.
struct TBuffers {
    scene::TAffineVectorList Vertices;
    scene::TIntegerList Indices;
    scene::TTexPointList TexCoords;

    void Flush()
    {
        Vertices.Flush();
        Indices.Flush();
        TexCoords.Flush();
    }
};

} // namespace terrain::testing
