// Program entry: reads the command line, creates the main form, runs the
// message loop until the application terminates, then destroys the form and
// its components. With no options the program runs as it always has.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "platform/Application.h"

int main(int argc, char** argv)
{
    const app::TCommandLine commandLine = app::ParseCommandLine(argc, argv);
    std::fputs(commandLine.Out.c_str(), stdout);
    std::fputs(commandLine.Err.c_str(), stderr);
    if (commandLine.ExitStatus)
        return *commandLine.ExitStatus;

    platform::TApplication& application = platform::Application();
    try {
        auto form = std::make_unique<app::TForm1>();
        form->Show();
        application.Run();
    } catch (const std::exception& e) {
        application.ShowException(e);
        return 1;
    }
    return 0;
}
