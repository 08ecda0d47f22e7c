// Program entry: creates the main form, runs the message loop until the
// application terminates, then destroys the form and its components.
// The program takes no command-line arguments.
#include <exception>
#include <memory>

#include "app/MainForm.h"
#include "platform/Application.h"

int main()
{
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
