// A floating-point RGB working image for the asset generator (values 0..255,
// rows from the top) and its conversion to a 24-bit TBitmap.
#pragma once

#include "formats/Bitmap.h"

#include <cmath>
#include <vector>

namespace assetgen {

// Holds the working colours as doubles, which may leave 0..255 during mixing and lighting; nothing
// is clamped until ToBitmap passes each channel through ToByte. Image stores rows one after
// another, and at() does not check its coordinates.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

inline Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb MixRgb(Rgb a, Rgb b, double t) { return a * (1 - t) + b * t; }

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Image(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h) {}
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

inline uint8_t ToByte(double v)
{
    // Written as !(v > 0) so that NaN becomes 0 too; further down 254.6 rounds to 255.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint8_t(std::lrint(v));
}

inline formats::TBitmap ToBitmap(const Image& image)
{
    formats::TBitmap bitmap(image.width, image.height, formats::TPixelFormat::pf24bit);
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < image.width; ++x) {
            const Rgb& c = image.at(x, y);
            // A 24-bit TBitmap row is stored blue first, so the channels swap places here.
            row[3 * x + 0] = ToByte(c.b);
            row[3 * x + 1] = ToByte(c.g);
            row[3 * x + 2] = ToByte(c.r);
        }
    }
    return bitmap;
}

} // namespace assetgen
