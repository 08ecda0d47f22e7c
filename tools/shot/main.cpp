// terrain-shot: one frame of a preset, drawn headless by the program's own
// main form from a given camera position and direction, saved as a PNG of
// the 740 x 480 view (cockpit panel included).
//
//   terrain-shot [--preset N] [--pos X,Y,Z] [--dir X,Y,Z] [--out FILE] [--pixel-error PX] [--refine-thread]
//                [--heightmap FILE [--texture FILE] ...]
//
// --preset  1..3 (default 1)
// --pos     camera position, world units (default 0,0,0); the frame runs
//           through the flight handler once with deltaTime 0, so the camera
//           is kept 1.5 units above the ground as in flight
// --dir     viewing direction, world (default 0,0,-1); world +Y is up
// --out     PNG file (default shot.png)
// --pixel-error  the ground refined for at most PX pixels of screen-space
//           error, as terrain-fly's option of that name
// --refine-thread  the ground refined on a second thread, as terrain-fly's
//           option of that name (the same picture)
// --heightmap and the other own-terrain options: as terrain-fly takes them
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/OwnTerrain.h"
#include "platform/Allocator.h"
#include "tools/bench/HeadlessForm.h"
#include "formats/PngWriter.h"

namespace {

struct TOptions {
    int Preset = 1;
    scene::TVector4f Position{0, 0, 0, 1};
    scene::TVector4f Direction{0, 0, -1, 0};
    std::string Out = "shot.png";
    app::TTerrainFileOptions Terrain; // a height map of the user's, as terrain-fly takes it
    float PixelError = 0; // --pixel-error PX; 0: the preset's CLODPrecision
    bool RefineThread = false; // --refine-thread
};

[[noreturn]] void Usage(const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "terrain-shot: %s\n", message.c_str());
    std::fprintf(stderr, "usage: terrain-shot [--preset N] [--pos X,Y,Z] [--dir X,Y,Z] [--out FILE] [--pixel-error PX]\n"
                         "                    [--refine-thread]\n"
                         "                    [--heightmap FILE [own-terrain options of terrain-fly]]\n");
    std::exit(message.empty() ? 0 : 2);
}

scene::TVector4f ParseVector(const char* option, const char* text, float w)
{
    float xyz[3] = {};
    if (!app::ParseFloatList(text, xyz, 3))
        Usage(std::string("bad value for ") + option + ": expected X,Y,Z (decimal numbers) instead of '" + text + "'");
    return {xyz[0], xyz[1], xyz[2], w};
}

TOptions ParseOptions(int argc, char** argv)
{
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Usage("missing value after " + a);
            return argv[++i];
        };
        if (a == "--preset") {
            if (!app::ParseInteger(value(), 1, 3, o.Preset))
                Usage("--preset takes 1, 2 or 3");
        } else if (a == "--pos") {
            o.Position = ParseVector("--pos", value(), 1.0f);
        } else if (a == "--dir") {
            o.Direction = ParseVector("--dir", value(), 0.0f);
            if (o.Direction.x == 0 && o.Direction.y == 0 && o.Direction.z == 0)
                Usage("--dir must not be zero");
        } else if (a == "--out") {
            o.Out = value();
        } else if (a == "--pixel-error") {
            std::string error;
            if (!app::ParsePixelError(value(), o.PixelError, error))
                Usage(error);
        } else if (a == "--refine-thread") {
            o.RefineThread = true;
        } else if (bool takesValue = false; app::IsTerrainOption(a, takesValue)) {
            std::string error;
            if (!app::ApplyTerrainOption(a, takesValue ? value() : nullptr, o.Terrain, error))
                Usage(error);
        } else if (a == "--help" || a == "-h") {
            Usage("");
        } else {
            Usage("unknown option " + a);
        }
    }
    if (const std::string error = app::CheckTerrainOptions(o.Terrain); !error.empty())
        Usage(error);
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    platform::KeepLargeBlocksApart();
    const TOptions options = ParseOptions(argc, argv);
    std::optional<app::TOwnTerrain> ownTerrain;
    if (!options.Terrain.HeightMap.empty()) {
        try {
            ownTerrain = app::LoadOwnTerrain(options.Terrain);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terrain-shot: %s\n", e.what());
            return 1;
        }
    }
    try {
        tools::THeadlessForm headless;
        app::TForm1& form = headless.Form();
        if (ownTerrain)
            form.UseOwnTerrain(std::move(*ownTerrain));
        form.terrainRenderer->PixelError = options.PixelError;
        form.terrainRenderer->RefineOnWorker = options.RefineThread;
        form.LoadPreset(options.Preset);

        // Up first, then the direction: the pair is made orthonormal around
        // the direction, which keeps its pitch.
        form.camera->Up().SetVector(0.0f, 1.0f, 0.0f);
        form.camera->Position().SetAsVector(options.Position);
        form.camera->Direction().SetAsVector(options.Direction);
        form.cadencer->Progress(0.0, 0.0);

        // The view's frame as the program draws it, read back before any swap.
        scene::TGLSceneViewer& view = *form.viewer;
        form.Window().MakeCurrent();
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, form.Window().SurfaceWidth(), form.Window().SurfaceHeight());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        headless.RenderView();

        std::vector<std::uint8_t> rgb;
        view.ReadViewPixels(rgb);
        formats::WritePng(options.Out, view.Width, view.Height, rgb);

        const scene::TVector4f& p = form.camera->Position().AsVector();
        std::printf("preset %d, camera at %.1f, %.1f, %.1f: %s\n", options.Preset, p.x, p.y, p.z, options.Out.c_str());
        return headless.ErrorCount() == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-shot: %s\n", e.what());
        return 1;
    }
}
