// Program entry: reads the command line, creates the main form, runs the
// message loop until the application terminates, then destroys the form and
// its components. With no options the program runs as it always has. Without
// a graphical display it says so on standard error and exits with status 1.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "app/CommandLine.h"
#include "app/FormSettings.h"
#include "app/KeptViewsFile.h"
#include "app/MainForm.h"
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

    // The user's height map and the path are read and checked before any
    // window opens.
    app::TFormSettings settings;
    try {
        settings = app::FormSettingsFrom(commandLine.Options);
        if (settings.Follow)
            for (const std::string& note : settings.Follow->Notes)
                std::fprintf(stderr, "terrain-fly: %s\n", note.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terrain-fly: %s\n", e.what());
        return 1;
    }

    platform::TApplication& application = platform::Application();
    try {
        auto form = std::make_unique<app::TForm1>(std::move(settings));
        // The views kept for this map are offered again, and F5 keeps more.
        const std::string mapKey = app::MapKey(commandLine.Options.Terrain, form->OwnPlacement());
        if (!commandLine.Options.Views.empty())
            form->KeepViews(commandLine.Options.Views, mapKey);
        else if (const std::filesystem::path data = app::UserDataFolder(); !data.empty())
            form->KeepViews(app::KeptViewsFile(data, commandLine.Options.Terrain.HeightMap, mapKey), mapKey);
        form->Show();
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
