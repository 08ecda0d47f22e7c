// The re-colouring cost measure (RecolourCost.h).
#include "tools/bench/RecolourCost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/HeightColouring.h"
#include "formats/ColourRamp.h"
#include "scene/TextureImage.h"

namespace tools {

namespace {

using Clock = std::chrono::steady_clock;

// A grid of side² texels of hills from 200 to 2200 m, 30 m
// apart, the way ReadColouringGrid lays one out (a border cell each side).
app::TColouringGrid MadeUpGrid(int side)
{
    app::TColouringGrid g;
    g.TexWidth = g.TexHeight = side;
    // The border makes the sample grid two cells wider than the texture: a side of 4096 texels
    // needs 4098 x 4098 samples.
    g.Width = g.Height = side + 2;
    const std::size_t cells = std::size_t(g.Width) * std::size_t(g.Height);
    g.Samples.resize(cells);
    g.Holes.assign(cells, 0);
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
            g.Samples[std::size_t(y) * std::size_t(g.Width) + std::size_t(x)] =
                float(1200 + 700 * std::sin(x * 0.013) * std::cos(y * 0.011) + 300 * std::sin((x + y) * 0.047));
    // The sines reach at most 700 + 300 either side of 1200, so these bounds hold for every sample
    // without scanning the grid.
    g.Lowest = 200, g.Highest = 2200;
    g.Absolute = true;
    g.StepX = g.StepY = 30;
    g.VerticalScale = 1;
    return g;
}

// Takes its own copy, so sorting leaves the caller's order alone. It needs at least one value; of
// an even count it returns the upper middle one, 3 for {1, 2, 3, 4}.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

void MeasureRecolourCost(std::FILE* out, int runs)
{
    struct TKind {
        const char* Name;
        bool Ramp;
    } const kinds[] = {{"landscape colours", false}, {"hypsometric ramp", true}};
    std::fprintf(out, "re-colouring the ground texture for a new sun (median of %d, ms):\n", runs);
    for (const int side : {app::cMaxColouredSide, 4096}) {
        const app::TColouringGrid grid = MadeUpGrid(side);
        for (const TKind& kind : kinds) {
            app::TGroundColouring colouring;
            if (kind.Ramp)
                colouring.Ramp = formats::TColourRamp::BuiltIn("hypsometric");
            std::vector<double> colour, pixels;
            for (int run = 0; run < runs; ++run) {
                // The sun moves 40 degrees between runs (90, 130, 170), so no run repeats the
                // colouring just before it.
                colouring.Sun.Azimuth = 90.0 + 40.0 * run;
                Clock::time_point mark = Clock::now();
                formats::TPicture picture;
                picture.SetGraphic(app::ColourGrid(grid, &colouring));
                colour.push_back(std::chrono::duration<double, std::milli>(Clock::now() - mark).count());
                // Restarting the clock here keeps the colouring out of the second figure. Both
                // results live to the end of the turn, so freeing them is not timed.
                mark = Clock::now();
                const scene::TTextureImage image =
                    scene::PrepareTextureImage(picture, {scene::TGLTextureImageAlpha::tiaDefault, true, side});
                pixels.push_back(std::chrono::duration<double, std::milli>(Clock::now() - mark).count());
            }
            // The last column adds the two medians; it is not the median of the summed runs.
            std::fprintf(out, "  %4d x %-4d %-18s colouring %7.1f   texture pixels and mipmaps %6.1f   together %7.1f\n",
                         side, side, kind.Name, Median(colour), Median(pixels), Median(colour) + Median(pixels));
        }
    }
}

} // namespace tools
