// Cockpit panels drawn as stacked layers, each a signed distance field
// (negative inside) with a material. A pixel takes the topmost layer it lies
// in, or the key colour when it lies in none. Inside a layer the distance to
// its edge gives a bevel lit from the upper left, and layers above cast a
// soft shadow down and to the right, so the flat shapes read as solid parts.
#include "Panels.h"

#include "Noise.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace assetgen {

namespace {

// Builds three 740 x 480 cockpit pictures from formulas alone. Each Make function lists its layers
// from back to front, pairing a shape with a material, and hands the list to Render, which finds
// the layer that owns a pixel and asks its material for the colour. Both closures take the same
// panel coordinates in pixels, y growing downwards, so a part's shape and face must be given
// matching centres and sizes.
constexpr int kWidth = 740;
constexpr int kHeight = 480;
constexpr double kPi = 3.141592653589793;

using Sdf = std::function<double(double, double)>;
using Material = std::function<Rgb(double, double)>;

// Filled by position as {shape, material, bevel}, so the order of the members matters to the lists
// below; castsShadow keeps its default there.
struct Layer {
    Sdf shape;
    Material material;
    double bevel = 4;         // width of the bevelled edge, pixels
    bool castsShadow = true;
};

// ---- distance fields ----------------------------------------------------

double Box(double x, double y, double cx, double cy, double hw, double hh, double radius = 0)
{
    // hw and hh are half sizes that include the rounding: the radius is taken off here and added
    // back at the end. With hw = hh = 10 and radius 2, a point 12 to the right of the centre has
    // qx = 4 and qy = -8, and the result is 4 + 0 - 2 = 2 pixels outside.
    const double qx = std::fabs(x - cx) - hw + radius, qy = std::fabs(y - cy) - hh + radius;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

double Circle(double x, double y, double cx, double cy, double r)
{
    return std::hypot(x - cx, y - cy) - r;
}

double Capsule(double x, double y, double ax, double ay, double bx, double by, double halfWidth)
{
    const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    // h is the place of the nearest point on the line from a to b, clamped to its ends, which
    // makes them round. For a line from (370, 40) to (370, 300) with half width 8, the point (380,
    // 170) gives h = 0.5 and a distance of 10 - 8 = 2. The ends must differ, or this divides by
    // zero.
    const double h = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - dx * h, py - dy * h) - halfWidth;
}

// Signed distance to a simple polygon (vertices in order).
double Polygon(double x, double y, const std::vector<std::pair<double, double>>& v)
{
    double d = (x - v[0].first) * (x - v[0].first) + (y - v[0].second) * (y - v[0].second);
    double s = 1;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const double ex = v[j].first - v[i].first, ey = v[j].second - v[i].second;
        const double wx = x - v[i].first, wy = y - v[i].second;
        const double h = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        const double bx = wx - ex * h, by = wy - ey * h;
        d = std::min(d, bx * bx + by * by);
        // Flips the sign for each edge that a horizontal ray from the point crosses, so an odd
        // number means inside and either winding order works. The >= and < pair counts a vertex
        // shared by two edges once.
        const bool c1 = y >= v[i].second, c2 = y < v[j].second, c3 = ex * wy > ey * wx;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
            s = -s;
    }
    return s * std::sqrt(d);
}

// A ring along an ellipse, approximately `halfWidth` thick.
double EllipseRing(double x, double y, double cx, double cy, double rx, double ry, double halfWidth)
{
    const double nx = (x - cx) / rx, ny = (y - cy) / ry;
    const double k = std::sqrt(nx * nx + ny * ny);
    // k is 1 on the ellipse, and dividing k - 1 by the length of its gradient turns it into
    // pixels. With rx = 440 and halfWidth 9, a point 462 to the right of the centre has k = 1.05,
    // so 0.05 * 440 - 9 = 13. The 1e-9 floors cover the centre, where both are zero.
    const double gradient = std::sqrt(nx * nx / (rx * rx) + ny * ny / (ry * ry)) / std::max(k, 1e-9);
    return std::fabs(k - 1) / std::max(gradient, 1e-9) - halfWidth;
}

// ---- materials ----------------------------------------------------------

Material Metal(Rgb colour, double grain = 0.05, uint32_t seed = 1)
{
    return [=](double x, double y) {
        const double n = Fbm(x / kWidth, y / kHeight, 120, 80, 2, seed);
        return colour * (1 + grain * n);
    };
}

// A round instrument: bezel, dark face, ticks, optional coloured arc and a
// needle at `needle` (0..1 of the 270-degree scale).
Material Gauge(double cx, double cy, double radius, double needle, bool arc = false)
{
    return [=](double x, double y) -> Rgb {
        const double dx = x - cx, dy = y - cy;
        const double r = std::hypot(dx, dy) / radius;
        if (r > 0.84) {
            // Lit from the upper left: rim is about 0.995 there and about 0.005 at the lower
            // right, so the mix stays between its two greys.
            const double rim = 0.5 + 0.5 * (-(dx + dy) / (std::hypot(dx, dy) + 1e-9)) * 0.7;
            return MixRgb(Rgb{40, 40, 44}, Rgb{150, 150, 156}, rim);
        }
        Rgb face{22, 23, 26};
        // Angle measured clockwise from straight up; the scale runs from
        // -135 to +135 degrees.
        const double angle = std::atan2(dx, -dy);
        const double scaleStart = -0.75 * kPi, sweep = 1.5 * kPi;
        // 0 at the start of the scale and 1 at its end: straight up gives 0.75 / 1.5 = 0.5,
        // straight down gives about 1.17, which falls in the gap without ticks.
        const double along = (angle - scaleStart) / sweep;
        if (arc && r > 0.74 && r < 0.8 && along >= 0 && along <= 1)
            face = along < 0.6 ? Rgb{40, 170, 70} : (along < 0.8 ? Rgb{220, 190, 40} : Rgb{210, 50, 40});
        if (r > 0.56 && r < 0.8 && along >= -0.001 && along <= 1.001) {
            const double major = along * 10, minor = along * 20;
            // The distance to the nearest tick is turned from a fraction of a step into arc length
            // in pixels, so ticks keep the same thickness at any radius. Ten steps give 11 long
            // ticks; the short ones between them start further out, at 0.66 of the radius.
            const double majorGap = std::fabs(major - std::nearbyint(major)) * sweep / 10 * r * radius;
            const double minorGap = std::fabs(minor - std::nearbyint(minor)) * sweep / 20 * r * radius;
            if (majorGap < 1.1 || (r > 0.66 && minorGap < 0.7))
                face = Rgb{232, 232, 226};
        }
        const double needleAngle = scaleStart + needle * sweep;
        const double ux = std::sin(needleAngle), uy = -std::cos(needleAngle);
        const double alongNeedle = (dx * ux + dy * uy) / radius;
        // Splits the offset into a part along the needle and a part across it. The half width
        // shrinks from 0.045 of the radius at the hub to about 0.019 at the tip, and a short tail
        // reaches 0.15 behind the centre.
        const double across = std::fabs(dx * uy - dy * ux) / radius;
        if (alongNeedle > -0.15 && alongNeedle < 0.72 && across < 0.045 * (1 - alongNeedle * 0.8))
            face = Rgb{245, 240, 225};
        if (r < 0.1)
            face = Rgb{90, 90, 94};
        // Glass: a faint highlight in the upper left.
        const double glare = SmoothStep(0.9, 0.2, std::hypot(dx / radius + 0.35, dy / radius + 0.45)) * 0.12;
        return MixRgb(face, Rgb{255, 255, 255}, glare);
    };
}

// An attitude indicator: sky over ground, tilted, with a fixed aircraft mark.
Material Horizon(double cx, double cy, double radius, double bankDegrees, double pitch)
{
    const double bank = bankDegrees * kPi / 180;
    return [=](double x, double y) -> Rgb {
        const double dx = x - cx, dy = y - cy;
        const double r = std::hypot(dx, dy) / radius;
        if (r > 0.86)
            return MixRgb(Rgb{40, 40, 44}, Rgb{140, 140, 146}, 0.5 - 0.35 * (dx + dy) / (std::hypot(dx, dy) + 1e-9));
        // ry is the distance below the tilted horizon in pixels; negative means sky. A positive
        // pitch moves the line down and shows more sky: 0.08 on a radius of 46 is 3.7 pixels. A
        // negative bank, such as -12, makes the line rise to the right.
        const double ry = -dx * std::sin(bank) + dy * std::cos(bank) - pitch * radius;
        Rgb c = ry < 0 ? MixRgb(Rgb{70, 140, 215}, Rgb{40, 90, 170}, Clamp01(-ry / radius)) :
                         MixRgb(Rgb{150, 100, 55}, Rgb{100, 64, 36}, Clamp01(ry / radius));
        if (std::fabs(ry) < 1.0)
            c = Rgb{240, 240, 240};
        // Pitch marks parallel to the horizon, 0.18 of the radius apart. k % 2 is -1 or 1 for odd
        // k, so those get the short half length of 0.12, and k = -2 and 2 get 0.22.
        for (int k = -2; k <= 2; ++k)
            if (k != 0 && std::fabs(ry - k * 0.18 * radius) < 0.6 && std::fabs(dx * std::cos(bank) + dy * std::sin(bank)) < (k % 2 ? 0.12 : 0.22) * radius)
                c = Rgb{235, 235, 235};
        // The aircraft symbol.
        if ((std::fabs(dy) < 1.6 && std::fabs(dx) > 0.18 * radius && std::fabs(dx) < 0.5 * radius) || std::hypot(dx, dy) < 2.2)
            c = Rgb{250, 190, 40};
        return c;
    };
}

// A display screen: dark glass with a faint grid and a trace.
Material Screen(double cx, double cy, double hw, double hh, Rgb glow, uint32_t seed)
{
    return [=](double x, double y) -> Rgb {
        const double u = (x - cx + hw) / (2 * hw), v = (y - cy + hh) / (2 * hh);
        Rgb c = glow * 0.12;
        const double gx = std::fabs(u * 8 - std::nearbyint(u * 8)), gy = std::fabs(v * 4 - std::nearbyint(v * 4));
        if (gx * 2 * hw / 8 < 0.6 || gy * 2 * hh / 4 < 0.6)
            c = glow * 0.3;
        // The noise depends on u alone, so a column has one trace height. Noise of about -1 to 1
        // puts it between 0.15 and 0.85 of the screen's height.
        const double trace = 0.5 + 0.35 * Fbm(u, 0.5, 6, 1, 3, seed);
        if (std::fabs(v - trace) * 2 * hh < 1.2)
            c = glow;
        // Scan lines.
        if (int(y) % 3 == 0)
            c = c * 0.85;
        return c;
    };
}

// A lit seven-segment readout on a dark window, like a radio's frequency
// display: `text` (digits, '.', ' ') centred on column `centreX`, its cells
// 7 pixels wide (a point 3) and 11 high from row `top`.
Material Readout(std::string text, double centreX, double top, Rgb colour)
{
    auto cellWidth = [](char ch) { return ch == '.' ? 3.0 : 7.0; };
    double width = 0;
    for (char ch : text)
        width += cellWidth(ch);
    // Rounded down to a whole column, because the segment limits below rely on pixel centres at .5
    // within a cell. "118.30 121.90" is 83 wide, so centred on 372 it starts at floor(330.5) =
    // 330.
    const double left = std::floor(centreX - width / 2);
    return [=](double x, double y) -> Rgb {
        const Rgb dark{18, 20, 16};
        const double fy = y - top;
        if (fy < 0 || fy >= 11)
            return dark;
        double cellLeft = left;
        for (char ch : text) {
            const double fx = x - cellLeft;
            cellLeft += cellWidth(ch);
            if (fx < 0 || fx >= cellWidth(ch))
                continue;
            if (ch == '.')
                return (fx > 0.5 && fx < 2.2 && fy > 8.4 && fy < 10) ? colour : dark;
            if (ch < '0' || ch > '9')
                return dark;
            // Segments a..g are bits 0..6.
            static constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
            const uint8_t m = kSegments[ch - '0'];
            // With pixel centres at .5, a digit's left strokes take columns 0 and 1, its right
            // strokes 4 and 5, and column 6 stays dark as the gap to the next digit. The
            // horizontal strokes are two rows high: 0 and 1, 4 and 5, 8 and 9.
            const bool upper = fy < 5, leftSide = fx < 2, rightSide = fx > 4;
            const bool horizontal = fx > 1 && fx < 5;
            const bool a = (m & 1) && horizontal && fy < 1.6;
            const bool g = (m & 64) && horizontal && fy > 4.2 && fy < 5.8;
            const bool d = (m & 8) && horizontal && fy > 8.4 && fy < 10;
            const bool b = (m & 2) && rightSide && fx < 5.6 && upper && fy > 0.5;
            const bool c = (m & 4) && rightSide && fx < 5.6 && !upper && fy < 9.5;
            const bool f = (m & 32) && leftSide && fx > 0.4 && upper && fy > 0.5;
            const bool e = (m & 16) && leftSide && fx > 0.4 && !upper && fy < 9.5;
            return (a || b || c || d || e || f || g) ? colour : dark;
        }
        return dark;
    };
}

Image Render(const std::vector<Layer>& layers)
{
    Image image(kWidth, kHeight);
    const double lx = -0.45, ly = -0.6, lz = 0.66; // towards the light
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            const double x = px + 0.5, y = py + 0.5;
            int top = -1;
            double d = 0;
            for (int i = int(layers.size()) - 1; i >= 0; --i) {
                const double di = layers[i].shape(x, y);
                if (di < 0) {
                    top = i;
                    d = di;
                    break;
                }
            }
            if (top < 0) {
                image.at(px, py) = kKeyColour;
                continue;
            }
            const Layer& layer = layers[top];
            const double e = 0.7;
            // Central differences give the direction in which the distance grows, which points out
            // of the part. As the distance grows by about one per pixel, the result has a length
            // near 1.
            const double gx = (layer.shape(x + e, y) - layer.shape(x - e, y)) / (2 * e);
            const double gy = (layer.shape(x, y + e) - layer.shape(x, y - e)) / (2 * e);
            // t runs from 0 at the edge to 1 at `bevel` pixels inside, so the slope fades out and
            // the middle of a part is flat.
            const double t = Clamp01(-d / layer.bevel);
            const double tilt = (1 - t) * 1.4;
            const double nx = gx * tilt, ny = gy * tilt, nz = 1;
            // Dividing by lz gives a flat surface light 1 and shade 0.25 + 0.75 = 1, so it shows
            // its material colour unchanged; the bevel is brighter or darker than that. The clamp
            // limits shade to 0.25..1.45.
            const double light = (nx * lx + ny * ly + nz * lz) / std::sqrt(nx * nx + ny * ny + nz * nz) / lz;
            double shade = 0.25 + 0.75 * std::clamp(light, 0.0, 1.6);
            // Looks 5 left and 6 up for parts lying above this one. Deep inside such a part the
            // pixel keeps 0.55 of its light, fading to full light 5 pixels outside it; shadows of
            // several layers multiply.
            for (std::size_t j = top + 1; j < layers.size(); ++j)
                if (layers[j].castsShadow)
                    shade *= 1 - 0.45 * SmoothStep(5, -3, layers[j].shape(x - 5, y - 6));
            Rgb c = layer.material(x, y) * shade;
            // Never produce the key colour from a panel part.
            if (ToByte(c.r) == 255 && ToByte(c.g) == 0 && ToByte(c.b) == 255)
                c.g = 1;
            image.at(px, py) = c;
        }
    return image;
}

Layer GaugeLayer(double cx, double cy, double r, double needle, bool arc = false)
{
    return Layer{[=](double x, double y) { return Circle(x, y, cx, cy, r); }, Gauge(cx, cy, r, needle, arc), 3};
}

Layer ButtonLayer(double cx, double cy, double hw, double hh, Rgb colour)
{
    return Layer{[=](double x, double y) { return Box(x, y, cx, cy, hw, hh, 2); }, Metal(colour, 0.02), 2};
}

} // namespace

Image MakeHelicopterPanel()
{
    std::vector<Layer> layers;
    const Rgb frame{74, 80, 88}, console{58, 62, 58}, overhead{50, 53, 58};
    // Canopy frame: two arches from the overhead console out to the sides,
    // door pillars and the sills above the chin windows.
    layers.push_back({[](double x, double y) {
        // The smallest of several distances describes their union, so arches, pillars, sills and
        // post become one part, with no edge or shadow where they meet.
        const double arches = std::min(EllipseRing(x, y, 370, 340, 440, 340, 9), EllipseRing(x, y, 370, 360, 300, 330, 6));
        const double pillars = std::min(Capsule(x, y, 20, 150, 58, 480, 24), Capsule(x, y, 720, 150, 682, 480, 24));
        const double sills = std::min(Capsule(x, y, 40, 300, 175, 318, 10), Capsule(x, y, 700, 300, 565, 318, 10));
        const double post = Capsule(x, y, 370, 40, 370, 300, 8);
        return std::min({arches, pillars, sills, post});
    }, Metal(frame, 0.06, 11), 5});
    // Overhead console with switches.
    layers.push_back({[](double x, double y) { return Box(x, y, 370, 0, 165, 62, 22); }, Metal(overhead, 0.04, 13), 6});
    for (int i = 0; i < 8; ++i)
        layers.push_back(ButtonLayer(258 + i * 32, 26, 9, 6, i % 3 == 0 ? Rgb{150, 40, 36} : Rgb{120, 124, 130}));
    for (int i = 0; i < 5; ++i)
        layers.push_back(GaugeLayer(290 + i * 40, 48, 11, 0.2 + 0.15 * i));
    // Instrument console and glare shield.
    layers.push_back({[](double x, double y) {
        return Polygon(x, y, {{170, 480}, {128, 318}, {190, 268}, {550, 268}, {612, 318}, {570, 480}});
    }, Metal(console, 0.05, 17), 6});
    layers.push_back({[](double x, double y) { return Box(x, y, 370, 272, 190, 14, 10); }, Metal(Rgb{34, 36, 36}, 0.03, 19), 5});
    // Flight instruments around the attitude indicator.
    layers.push_back({[](double x, double y) { return Circle(x, y, 370, 350, 46); }, Horizon(370, 350, 46, -12, 0.08), 3});
    const double needles[8] = {0.35, 0.62, 0.48, 0.22, 0.7, 0.4, 0.55, 0.3};
    const double gx[4] = {215, 288, 452, 525};
    for (int i = 0; i < 4; ++i) {
        layers.push_back(GaugeLayer(gx[i], 330, 31, needles[i], i == 3));
        layers.push_back(GaugeLayer(gx[i], 402, 31, needles[i + 4], i == 0));
    }
    layers.push_back({[](double x, double y) { return Box(x, y, 370, 424, 44, 26, 4); },
                      Screen(370, 424, 44, 26, Rgb{90, 230, 120}, 21), 3});
    for (int i = 0; i < 6; ++i)
        layers.push_back(ButtonLayer(250 + i * 48, 462, 12, 6, i == 2 ? Rgb{200, 160, 40} : Rgb{100, 104, 108}));
    // Collective lever rising from the floor at the pilot's left, beside
    // the console, with its twist grip.
    layers.push_back({[](double x, double y) { return Capsule(x, y, 104, 480, 146, 432, 6); }, Metal(Rgb{30, 30, 32}, 0.03, 23), 4});
    layers.push_back({[](double x, double y) { return Capsule(x, y, 143, 436, 158, 418, 10); }, Metal(Rgb{40, 38, 36}, 0.1, 25), 5});
    return Render(layers);
}

Image MakeRoverPanel()
{
    std::vector<Layer> layers;
    const std::vector<std::pair<double, double>> window = {
        {160, 26}, {580, 26}, {700, 100}, {712, 290}, {630, 318}, {110, 318}, {28, 290}, {40, 100}};
    // Hull: everything outside the window, its outer corners rounded off
    // (the corner pixels stay the key colour).
    layers.push_back({[window](double x, double y) {
        // The larger of two distances is their intersection, and the minus sign turns the window
        // inside out: the hull is what lies in the rounded box but not in the window.
        return std::max(-Polygon(x, y, window), Box(x, y, 370, 240, 370, 240, 7));
    }, [](double x, double y) {
        Rgb c = Metal(Rgb{78, 70, 66}, 0.07, 31)(x, y);
        // Armour plates: darker seams on a grid.
        const double sx = std::fmod(x + 1000, 92), sy = std::fmod(y + 1000, 64);
        if (sx < 1.5 || sy < 1.5)
            c = c * 0.6;
        // Rivets near the seams.
        const double rx = std::fmod(x + 1000 - 8, 23) - 11.5 + 8, ry = std::fmod(y + 1000, 64) - 6;
        if (rx * rx + ry * ry < 4)
            c = c * 1.35;
        return c;
    }, 8});
    // Hazard striping along the window sill.
    layers.push_back({[](double x, double y) { return Box(x, y, 370, 332, 262, 9, 3); }, [](double x, double y) {
        return std::fmod(x + y + 1000, 24) < 12 ? Rgb{225, 170, 30} : Rgb{30, 28, 26};
    }, 2});
    // Console block with displays.
    layers.push_back({[](double x, double y) { return Polygon(x, y, {{96, 480}, {130, 352}, {610, 352}, {644, 480}}); },
                      Metal(Rgb{52, 50, 50}, 0.05, 33), 6});
    layers.push_back({[](double x, double y) { return Box(x, y, 260, 408, 62, 38, 5); }, Screen(260, 408, 62, 38, Rgb{250, 170, 40}, 35), 3});
    layers.push_back({[](double x, double y) { return Box(x, y, 480, 408, 62, 38, 5); }, Screen(480, 408, 62, 38, Rgb{80, 240, 150}, 37), 3});
    layers.push_back({[](double x, double y) { return Circle(x, y, 370, 400, 30); }, Horizon(370, 400, 30, 6, -0.1), 3});
    layers.push_back(GaugeLayer(160, 430, 26, 0.66, true));
    layers.push_back(GaugeLayer(580, 430, 26, 0.31, true));
    for (int i = 0; i < 7; ++i)
        layers.push_back(ButtonLayer(226 + i * 48, 462, 14, 7, i % 2 ? Rgb{60, 140, 200} : Rgb{190, 70, 40}));
    // Overhead: a sensor strip along the top edge: a heading readout
    // between two rows of status lamps.
    layers.push_back({[](double x, double y) { return Box(x, y, 370, 12, 120, 10, 4); }, Metal(Rgb{40, 40, 42}, 0.04, 39), 3});
    layers.push_back({[](double x, double y) { return Box(x, y, 370, 12, 30, 7, 2); }, Readout("274.5", 370, 7, Rgb{250, 120, 60}), 2});
    for (int i = 0; i < 4; ++i) {
        const Rgb lamp = i == 1 ? Rgb{230, 170, 40} : Rgb{70, 210, 110};
        // i is captured by value because the shape is called in Render, after the loop variable is
        // gone.
        layers.push_back({[i](double x, double y) { return Circle(x, y, 280 + i * 16, 12, 4); }, Metal(lamp, 0.02), 2});
        layers.push_back({[i](double x, double y) { return Circle(x, y, 412 + i * 16, 12, 4); }, Metal(i == 2 ? Rgb{210, 60, 40} : Rgb{70, 210, 110}, 0.02), 2});
    }
    return Render(layers);
}

Image MakeLightAircraftPanel()
{
    std::vector<Layer> layers;
    const Rgb cream{206, 196, 176};
    // Cabin ceiling and windscreen pillars.
    layers.push_back({[](double x, double y) {
        // The top vertices lie 10 pixels above the picture, which keeps that edge's 6-pixel bevel
        // out of view.
        const double ceiling = Polygon(x, y, {{70, -10}, {670, -10}, {662, 22}, {600, 34}, {140, 34}, {78, 22}});
        const double pillars = std::min(Capsule(x, y, 88, 10, 20, 330, 14), Capsule(x, y, 652, 10, 720, 330, 14));
        return std::min(ceiling, pillars);
    }, Metal(cream, 0.05, 41), 6});
    // Magnetic compass on its bracket.
    layers.push_back({[](double x, double y) { return Box(x, y, 370, 46, 26, 18, 8); }, [](double x, double y) -> Rgb {
        if (std::fabs(y - 46) < 9 && std::fabs(x - 370) < 16) {
            const bool tick = std::fmod(x + 1000, 6) < 1.2;
            return tick ? Rgb{20, 20, 20} : Rgb{236, 230, 214};
        }
        if (std::fabs(x - 370) < 0.8)
            return Rgb{220, 40, 30};
        return Rgb{30, 30, 32};
    }, 4});
    // Dashboard with a curved glare shield.
    auto dashTop = [](double x) { return 276 + 0.00028 * (x - 370) * (x - 370); };
    layers.push_back({[dashTop](double x, double y) {
        const double slope = 2 * 0.00028 * (x - 370);
        // The vertical gap to the curve is divided by the slope's length factor to approximate the
        // shortest distance; otherwise the bevel would change in width towards the sides, where
        // the curve has dropped from 276 to about 305.
        const double below = (dashTop(x) - y) / std::sqrt(1 + slope * slope);
        return std::max(below, std::fabs(x - 370) - 324);
    }, Metal(Rgb{38, 38, 40}, 0.04, 43), 5});
    layers.push_back({[dashTop](double x, double y) {
        const double slope = 2 * 0.00028 * (x - 370);
        const double below = (dashTop(x) - y) / std::sqrt(1 + slope * slope);
        return std::max({below, y - dashTop(x) - 16, std::fabs(x - 370) - 326});
    }, Metal(Rgb{26, 26, 28}, 0.08, 45), 6});
    // The six flight instruments.
    const double sx[3] = {122, 194, 266};
    layers.push_back(GaugeLayer(sx[0], 338, 31, 0.42, true));
    layers.push_back({[=](double x, double y) { return Circle(x, y, sx[1], 338, 31); }, Horizon(sx[1], 338, 31, 8, 0.05), 3});
    layers.push_back(GaugeLayer(sx[2], 338, 31, 0.58));
    layers.push_back(GaugeLayer(sx[0], 410, 31, 0.5));
    layers.push_back(GaugeLayer(sx[1], 410, 31, 0.18));
    layers.push_back(GaugeLayer(sx[2], 410, 31, 0.52));
    // Radio stack: two frequencies (in use, standby) on each radio, the
    // transponder code below.
    layers.push_back({[](double x, double y) { return Box(x, y, 372, 372, 53, 62, 3); }, Metal(Rgb{22, 22, 24}, 0.03, 47), 3});
    static const char* const kReadouts[3] = {"118.30 121.90", "110.50 114.70", "7000"};
    for (int i = 0; i < 3; ++i)
        layers.push_back({[i](double x, double y) { return Box(x, y, 372, 334 + i * 36, 46, 11, 2); },
                          Readout(kReadouts[i], 372, 329 + i * 36, Rgb{120, 250, 120}), 2});
    // Engine instruments and switches.
    for (int i = 0; i < 4; ++i)
        layers.push_back(GaugeLayer(476 + i * 52, 330, 21, 0.3 + 0.12 * i, true));
    layers.push_back(GaugeLayer(500, 398, 27, 0.45));
    layers.push_back(GaugeLayer(580, 398, 27, 0.6, true));
    for (int i = 0; i < 6; ++i)
        layers.push_back(ButtonLayer(466 + i * 34, 450, 8, 11, i == 0 ? Rgb{170, 30, 30} : Rgb{205, 205, 200}));
    // Control yoke.
    layers.push_back({[](double x, double y) {
        // The yoke is pushed last, so it lies in front of the lower instruments and casts its
        // shadow on them; the shaft runs to the bottom edge of the picture.
        const double bar = Capsule(x, y, 130, 458, 258, 458, 8);
        const double grips = std::min(Capsule(x, y, 130, 458, 124, 424, 10), Capsule(x, y, 258, 458, 264, 424, 10));
        const double hub = Circle(x, y, 194, 466, 16);
        const double shaft = Capsule(x, y, 194, 466, 194, 480, 10);
        return std::min({bar, grips, hub, shaft});
    }, Metal(Rgb{34, 34, 36}, 0.05, 49), 5});
    return Render(layers);
}

} // namespace assetgen
