// The heads-up display's text, scale and drawing: lines of the pixel font
// on a dark translucent band, the profile, the scale bar and the north
// arrow, in view pixels with y down, every GL state put back.
#include "hud/HeadUpDisplay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "scene/PixelFont.h"

namespace hud {

using scene::cGlyphAdvance;
using scene::cGlyphHeight;
using scene::cGlyphWidth;
using scene::GlyphRows;

std::size_t FormatHudLines(const THudReadout& r, char (&lines)[cHudLines][cHudLineChars])
{
    std::size_t n = 0;
    std::snprintf(lines[n++], cHudLineChars, "ELEV %.0f M", r.ElevationMetres);
    std::snprintf(lines[n++], cHudLineChars, "AGL %.0f M", r.HeightMetres);
    std::snprintf(lines[n++], cHudLineChars, "SPEED %.1f KM/H", r.SpeedKmh);
    if (r.DistanceMetres < 1000.0)
        std::snprintf(lines[n++], cHudLineChars, "DIST %.0f M", r.DistanceMetres);
    else
        std::snprintf(lines[n++], cHudLineChars, "DIST %.2f KM", r.DistanceMetres / 1000.0);
    if (r.HasClock && std::isfinite(r.ClockSeconds)) {
        const long long day = static_cast<long long>(std::floor(r.ClockSeconds / 86400.0));
        const int second = std::clamp(static_cast<int>(r.ClockSeconds - double(day) * 86400.0), 0, 86399);
        std::snprintf(lines[n++], cHudLineChars, "TIME %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    }
    return n;
}

double ScaleBarMetres(double metresPerPixel, double maxPixels)
{
    if (!(metresPerPixel > 0) || !(maxPixels > 0) || !std::isfinite(metresPerPixel * maxPixels))
        return 0.0;
    const double most = metresPerPixel * maxPixels;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (const double step : {5.0, 2.0, 1.0})
        if (step * power <= most)
            return step * power;
    return power;
}

namespace {

// A run of text in the pixel font, its top-left at (x, y), each font pixel
// `p` screen pixels square.
void DrawText(const char* text, float x, float y, float p)
{
    glBegin(GL_QUADS);
    for (; *text; ++text, x += cGlyphAdvance * p) {
        const std::uint8_t* rows = GlyphRows(*text);
        if (!rows)
            continue;
        for (int row = 0; row < cGlyphHeight; ++row)
            for (int column = 0; column < cGlyphWidth; ++column)
                if (rows[row] & (0x10 >> column)) {
                    const float left = x + column * p, top = y + row * p;
                    glVertex2f(left, top);
                    glVertex2f(left, top + p);
                    glVertex2f(left + p, top + p);
                    glVertex2f(left + p, top);
                }
    }
    glEnd();
}

void Band(float left, float top, float right, float bottom)
{
    glColor4f(0.0f, 0.0f, 0.0f, 0.45f);
    glBegin(GL_QUADS);
    glVertex2f(left, top);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glEnd();
}

// The view's size and the display's measures, view pixels.
struct THudLayout {
    float W = 0, H = 0; // the view
    float P = 1;        // one pixel of the font: 2 on the 740 x 480 view
    float Margin = 4;   // between the view's edges and the display's parts
};

// GL state for flat translucent drawing in view pixels, y down; the matrices
// and the state are pushed, EndViewPixels pops them.
void BeginViewPixels(float w, float h)
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT |
                 GL_POLYGON_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, w, h, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void EndViewPixels()
{
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// The lines of text, top left, on one band as wide as the longest.
void DrawReadoutLines(const THudReadout& readout, const THudLayout& l)
{
    const float p = l.P, margin = l.Margin;
    char lines[cHudLines][cHudLineChars];
    const std::size_t count = FormatHudLines(readout, lines);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < count; ++i)
        longest = std::max(longest, std::strlen(lines[i]));
    const float lineStep = (cGlyphHeight + 3) * p;
    Band(margin, margin, margin + (float(longest) * cGlyphAdvance + 4) * p, margin + count * lineStep + 2 * p);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (std::size_t i = 0; i < count; ++i)
        DrawText(lines[i], margin + 2 * p, margin + 2 * p + float(i) * lineStep, p);
}

// The track's profile, bottom left (its heights from lowest to highest
// fill the band), the current point on it; nothing without a profile.
void DrawProfile(const THudReadout& readout, const THudLayout& l)
{
    if (!readout.Profile || readout.ProfileCount < 2)
        return;
    const float p = l.P;
    const float pw = std::min(l.W * 0.3f, 100 * p), ph = 24 * p;
    const float left = l.Margin, bottom = l.H - l.Margin, top = bottom - ph;
    Band(left, top, left + pw, bottom);
    float low = readout.Profile[0], high = low;
    for (std::size_t i = 1; i < readout.ProfileCount; ++i) {
        low = std::min(low, readout.Profile[i]);
        high = std::max(high, readout.Profile[i]);
    }
    const float span = high > low ? high - low : 1.0f;
    auto at = [&](double fraction, float value, float& x, float& y) {
        x = left + 2 * p + float(fraction) * (pw - 4 * p);
        y = bottom - 2 * p - (value - low) / span * (ph - 4 * p);
    };
    glLineWidth(std::max(1.0f, p * 0.75f));
    glColor4f(0.9f, 0.9f, 0.9f, 1.0f);
    glBegin(GL_LINE_STRIP);
    for (std::size_t i = 0; i < readout.ProfileCount; ++i) {
        float x, y;
        at(double(i) / double(readout.ProfileCount - 1), readout.Profile[i], x, y);
        glVertex2f(x, y);
    }
    glEnd();
    const double f = std::clamp(readout.ProfileAt, 0.0, 1.0);
    const double position = f * double(readout.ProfileCount - 1);
    const std::size_t i = std::min(std::size_t(position), readout.ProfileCount - 2);
    const float value = float(readout.Profile[i] + (position - double(i)) * (readout.Profile[i + 1] - readout.Profile[i]));
    float x, y;
    at(f, value, x, y);
    glPointSize(4 * p);
    glColor4f(1.0f, 0.35f, 0.0f, 1.0f);
    glBegin(GL_POINTS);
    glVertex2f(x, y);
    glEnd();
}

// The scale bar, bottom right, with its length above it; nothing when no
// round distance fits a fifth of the view.
void DrawScaleBar(const THudReadout& readout, const THudLayout& l)
{
    const double metres = ScaleBarMetres(readout.MetresPerPixel, l.W * 0.2);
    if (!(metres > 0))
        return;
    const float p = l.P;
    const float length = float(metres / readout.MetresPerPixel);
    const float right = l.W - l.Margin, bottom = l.H - l.Margin, left = right - length;
    char label[cHudLineChars];
    if (metres >= 1000.0)
        std::snprintf(label, sizeof label, "%.0f KM", metres / 1000.0);
    else
        std::snprintf(label, sizeof label, "%.0f M", metres);
    const float labelWidth = float(std::strlen(label)) * cGlyphAdvance * p;
    Band(std::min(left, right - labelWidth) - 2 * p, bottom - 14 * p, right + 2 * p, bottom + 2 * p);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    DrawText(label, right - labelWidth, bottom - 12 * p, p);
    glBegin(GL_QUADS);
    glVertex2f(left, bottom - 3 * p);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, bottom - 3 * p);
    glEnd();
}

// The north arrow, top right: pointing where north lies on the screen for
// the view's heading, an N at its tip.
void DrawNorthArrow(const THudReadout& readout, const THudLayout& l)
{
    const float p = l.P;
    const float radius = 10 * p;
    const float cx = l.W - l.Margin - radius, cy = l.Margin + radius + 10 * p;
    const double a = readout.HeadingDegrees * 3.14159265358979323846 / 180.0;
    const float ux = float(-std::sin(a)), uy = float(-std::cos(a)); // north, y down
    const float sx = -uy, sy = ux;                                    // across it
    Band(cx - radius - 2 * p, cy - radius - 10 * p, cx + radius + 2 * p, cy + radius + 2 * p);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(cx + ux * radius, cy + uy * radius);
    glVertex2f(cx - ux * radius * 0.7f + sx * radius * 0.35f, cy - uy * radius * 0.7f + sy * radius * 0.35f);
    glVertex2f(cx - ux * radius * 0.7f - sx * radius * 0.35f, cy - uy * radius * 0.7f - sy * radius * 0.35f);
    glEnd();
    DrawText("N", cx - 2.5f * p, cy - radius - 9 * p, p);
}

} // namespace

void THeadUpDisplay::Render(scene::TRenderContextInfo& rci)
{
    if (!Visible() || rci.ignoreMaterials || rci.viewPortWidth <= 0 || rci.viewPortHeight <= 0) {
        RenderChildren(rci);
        return;
    }
    THudLayout layout;
    layout.W = float(rci.viewPortWidth);
    layout.H = float(rci.viewPortHeight);
    // Font pixels in proportion to the view: 2 on the 740 x 480 view.
    layout.P = std::max(1.0f, std::round(layout.H / 240.0f));
    layout.Margin = 4 * layout.P;

    BeginViewPixels(layout.W, layout.H);
    DrawReadoutLines(readout_, layout);
    DrawProfile(readout_, layout);
    DrawScaleBar(readout_, layout);
    DrawNorthArrow(readout_, layout);
    EndViewPixels();
    RenderChildren(rci);
}

} // namespace hud
