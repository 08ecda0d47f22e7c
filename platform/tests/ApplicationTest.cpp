// The application object's quit requests: a loop of its own (the
// benchmark's soak) sees a pending quit without taking it, so that the
// message loop still ends on it.
#include "platform/Application.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(Application, QuitRequestedSeesAPendingQuitAndLeavesItForTheMessageLoop)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    platform::TApplication& app = platform::Application();
    app.Reset();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_FALSE(app.QuitRequested());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_TRUE(app.QuitRequested()) << "asking does not take the request";
    EXPECT_FALSE(app.Terminated());

    app.ProcessMessages();
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(app.QuitRequested());
    app.Reset();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
