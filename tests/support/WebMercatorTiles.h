// Web Mercator tiles for the tests of tile services: the grid's extent and
// pixel size per zoom, a tile's corner in degrees, a 256 x 256 RGB tile
// written as www/DIR/z/x/y.png (the layout an XYZ server serves), and the
// Terrarium colours of a height.
#pragma once

#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace webtiles {

constexpr double cPi = 3.14159265358979323846;
// Half the side of the Web Mercator square, metres.
constexpr double cHalfWorld = 20037508.342789244;

// Metres of one tile pixel at `zoom` (256-pixel tiles).
inline double PixelMetres(int zoom) { return 2 * cHalfWorld / (256.0 * std::ldexp(1.0, zoom)); }
// Longitude and latitude (degrees) of tile column x and row y (fractions allowed).
inline double TileLongitude(int zoom, double x) { return x / std::ldexp(1.0, zoom) * 360 - 180; }
inline double TileLatitude(int zoom, double y)
{
    return std::atan(std::sinh(cPi * (1 - 2 * y / std::ldexp(1.0, zoom)))) * 180 / cPi;
}

// Writes www/DIR/z/x/y.png, 256 x 256 RGB; colour(X, Y, rgb) gives the
// pixel whose centre is at Web Mercator metres (X, Y).
inline void WriteTile(const std::string& www, const std::string& dir, int z, int x, int y,
                      const std::function<void(double, double, unsigned char*)>& colour)
{
    GDALAllRegister();
    const std::string folder = www + "/" + dir + "/" + std::to_string(z) + "/" + std::to_string(x);
    std::filesystem::create_directories(folder);
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", 256, 256, 3, GDT_Byte, nullptr);
    std::vector<unsigned char> rgb(256 * 256 * 3);
    const double res = PixelMetres(z);
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i)
            colour(-cHalfWorld + (x * 256.0 + i + 0.5) * res, cHalfWorld - (y * 256.0 + j + 0.5) * res,
                   &rgb[(std::size_t(j) * 256 + i) * 3]);
    ASSERT_EQ(GDALDatasetRasterIO(mem, GF_Write, 0, 0, 256, 256, rgb.data(), 256, 256, GDT_Byte, 3, nullptr, 3,
                                  256 * 3, 1),
              CE_None);
    GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), (folder + "/" + std::to_string(y) + ".png").c_str(),
                                      mem, FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(png, nullptr);
    GDALClose(png);
    GDALClose(mem);
}

// Terrarium's colours of `metres`: (R * 256 + G + B / 256) - 32768.
inline void TerrariumColour(double metres, unsigned char* rgb)
{
    const double v = metres + 32768;
    rgb[0] = static_cast<unsigned char>(int(v) / 256);
    rgb[1] = static_cast<unsigned char>(int(v) % 256);
    rgb[2] = static_cast<unsigned char>(std::lround((v - std::floor(v)) * 256) & 255);
}

} // namespace webtiles
