// terrain-shot: one frame of a preset, drawn headless by the program's own
// main form from a given camera position and direction, saved as a PNG of
// the 740 x 480 view (cockpit panel included).
// Its options are the rows of ShotOptionTable (terrain-shot --help); the
// own-terrain options and --pixel-error, --refine-thread are terrain-fly's.
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/FormSettings.h"
#include "app/OwnTerrain.h"
#include "app/Options.h"
#include "app/TrackFiles.h"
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
    std::optional<float> Clearance; // --clearance METRES; unset: the flight's own
    std::vector<std::string> Tracks; // --track FILE, repeatable
    std::optional<navigation::TGeoPose> CameraGeo; // --camera-geo: the pose on the Earth, instead of --pos and --dir
};

// A position or direction "X,Y,Z" (signed decimal numbers) into `vector`.
app::TOption VectorOption(const char* name, const char* help, const char* what, scene::TVector4f& vector, float w,
                          bool nonZero)
{
    return {name, app::TArgument::Required, "X,Y,Z", help, [&vector, what, w, nonZero](const char* v) {
                float xyz[3] = {};
                if (!app::ParseFloatList(v, xyz, 3))
                    return app::BadValue(what, v, "X,Y,Z, decimal numbers, a minus sign allowed");
                if (nonZero && xyz[0] == 0 && xyz[1] == 0 && xyz[2] == 0)
                    return app::BadValue(what, v, "not all zero");
                vector = {xyz[0], xyz[1], xyz[2], w};
                return std::string();
            }};
}

app::TOptionTable ShotOptionTable(TOptions& o)
{
    app::TOptionTable t;
    t.Program = "terrain-shot";
    t.Summary = "one frame of the terrain fly-through drawn headless into a PNG";
    t.Description = "Draws one frame of a preset, headless, with the program's own main form, from a\n"
                    "camera position and direction, and saves the 740 x 480 view (cockpit panel\n"
                    "included) as a PNG.\n";
    app::TOptionGroup view;
    view.Rows = {
        app::PresetOption(o.Preset, "the preset drawn (1, 2 or 3; default 1)"),
        VectorOption("pos",
                     "camera position, world units (default 0,0,0); the\n"
                     "camera is kept the clearance above the ground as\n"
                     "in flight",
                     "position", o.Position, 1.0f, false),
        VectorOption("dir", "viewing direction, world (default 0,0,-1; +Y is up)", "direction", o.Direction, 0.0f,
                     true),
        app::Text("out", "FILE", "the PNG file (default shot.png)", o.Out, "picture file"),
        app::ClearanceOption(o.Clearance,
                             "the height above the ground the camera is kept\n"
                             "at least, as terrain-fly takes it (default 1.5\n"
                             "world units)"),
        app::GeoCameraOption(o.CameraGeo),
        app::TrackOption(o.Tracks),
    };
    app::TOptionGroup rendering;
    rendering.Title = "Rendering";
    rendering.Rows = app::RenderingRows(o.PixelError, o.RefineThread);
    t.Groups = {std::move(view), std::move(rendering), app::TerrainGroup(o.Terrain)};
    t.Check = [&o] { return app::CheckTerrainOptions(o.Terrain); };
    return t;
}

// Frames drawn at most for the imagery's pages to arrive.
constexpr int cMaxSettleFrames = 2000;

} // namespace

int main(int argc, char** argv)
{
    platform::KeepLargeBlocksApart();
    TOptions options;
    const app::TParsedCommandLine commandLine = app::ParseOptions(ShotOptionTable(options), argc, argv);
    std::fputs(commandLine.Out.c_str(), stdout);
    std::fputs(commandLine.Err.c_str(), stderr);
    if (commandLine.ExitStatus)
        return *commandLine.ExitStatus;
    std::optional<app::TOwnTerrain> ownTerrain;
    if (!options.Terrain.HeightMap.empty()) {
        try {
            ownTerrain = app::LoadOwnTerrain(options.Terrain);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terrain-shot: %s\n", e.what());
            return 1;
        }
    }
    std::vector<heightdata::TTrackFile> tracks;
    try {
        tracks = app::LoadTrackFiles(options.Tracks, ownTerrain ? &ownTerrain->Placement : nullptr, "terrain-shot");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-shot: %s\n", e.what());
        return 1;
    }
    std::optional<navigation::TCameraPose> geoPose;
    try {
        if (options.CameraGeo)
            geoPose = app::GeoStartPose(*options.CameraGeo, ownTerrain ? &ownTerrain->Placement : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-shot: %s\n", e.what());
        return 1;
    }
    try {
        app::TFormSettings settings;
        settings.Preset = options.Preset;
        settings.PixelError = options.PixelError;
        settings.RefineThread = options.RefineThread;
        settings.Clearance = options.Clearance;
        settings.OwnMap = std::move(ownTerrain);
        settings.Tracks = std::move(tracks);
        tools::THeadlessForm headless(std::move(settings));
        app::TForm1& form = headless.Form();

        // The frame clock's tick keeps the camera above the ground.
        const auto place = [&] {
            if (geoPose)
                form.ApplyPose(*geoPose);
            else
                form.AimCamera(options.Position, options.Direction);
            form.AdvanceClock(0.0, 0.0);
        };
        place();

        // The view's frame as the program draws it, read back before any swap.
        const app::TViewRect view = form.ViewRect();
        form.Window().MakeCurrent();
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, form.Window().SurfaceWidth(), form.Window().SurfaceHeight());
        glClearColor(0, 0, 0, 1);
        const auto settle = [&] {
            glClear(GL_COLOR_BUFFER_BIT);
            headless.RenderView();
            // Imagery and a remote map stream in: frames are drawn until
            // every page and tile the view asks for is read and shown (each
            // frame uploads a few pages, and takes what arrived).
            for (int frame = 0; frame < cMaxSettleFrames && !form.ImagerySettled(); ++frame) {
                if (form.RemoteGroundStalled())
                    throw std::runtime_error("the ground from the server did not arrive within " +
                                             std::to_string(int(form.RemoteSettleSeconds)) +
                                             " s (is it answering?): no picture written");
                glClear(GL_COLOR_BUFFER_BIT);
                headless.RenderView();
            }
        };
        settle();
        // Over a map on a server the camera was lifted above the stand-in's
        // heights: placed again over the samples that have now arrived (and
        // the view settled again), until the place no longer changes.
        for (int round = 0; round < 8 && form.RemoteGround(); ++round) {
            const scene::TVector4f before = form.CameraPose().Position;
            place();
            const scene::TVector4f after = form.CameraPose().Position;
            if (after.x == before.x && after.y == before.y && after.z == before.z)
                break;
            settle();
        }

        std::vector<std::uint8_t> rgb;
        form.ReadViewPixels(rgb);
        formats::WritePng(options.Out, view.Width, view.Height, rgb);

        const scene::TVector4f p = form.CameraPose().Position;
        std::printf("preset %d, camera at %.1f, %.1f, %.1f: %s\n", options.Preset, p.x, p.y, p.z, options.Out.c_str());
        return headless.ErrorCount() == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-shot: %s\n", e.what());
        return 1;
    }
}
