// Program entry: reads the command line, creates the main form, runs the
// message loop until the application terminates, then destroys the form and
// its components. With no options the program runs as it always has. Without
// a graphical display it says so on standard error and exits with status 1.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/OwnTerrain.h"
#include "navigation/CameraPath.h"
#include "platform/Allocator.h"
#include "platform/Application.h"
#include "platform/Exception.h"

int main(int argc, char** argv)
{
    platform::KeepLargeBlocksApart();
    const app::TCommandLine commandLine = app::ParseCommandLine(argc, argv);
    std::fputs(commandLine.Out.c_str(), stdout);
    std::fputs(commandLine.Err.c_str(), stderr);
    if (commandLine.ExitStatus)
        return *commandLine.ExitStatus;

    // The user's height map is read and checked before any window opens.
    std::optional<app::TOwnTerrain> ownTerrain;
    if (!commandLine.Options.Terrain.HeightMap.empty()) {
        try {
            ownTerrain = app::LoadOwnTerrain(commandLine.Options.Terrain);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terrain-fly: %s\n", e.what());
            return 1;
        }
    }

    // So is the path to fly.
    std::unique_ptr<navigation::TCameraPath> path;
    if (!commandLine.Options.Replay.empty()) {
        try {
            path = navigation::LoadCameraPath(commandLine.Options.Replay, commandLine.Options.Duration);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terrain-fly: %s\n", e.what());
            return 1;
        }
    }

    platform::TApplication& application = platform::Application();
    try {
        auto form = std::make_unique<app::TForm1>(commandLine.Options);
        if (ownTerrain)
            form->UseOwnTerrain(std::move(*ownTerrain));
        if (path)
            form->PlayPath(std::move(path), commandLine.Options.Replay, commandLine.Options.Loop,
                           commandLine.Options.ExitAtEnd);
        form->Show();
        if (commandLine.Options.ShowPanel)
            form->SetPanelVisible(true);
        application.Run();
    } catch (const platform::ENoDisplay& e) {
        std::fprintf(stderr, "terrain-fly: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        application.ShowException(e);
        return 1;
    }
    return 0;
}
