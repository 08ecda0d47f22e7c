// The frame clock: ticks pass the time since the previous tick, and an error
// in a tick is reported once and stops the clock for good.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "scene/Cadencer.h"

using namespace scene;

TEST(Cadencer, TicksPassTheTimeSinceThePreviousTick)
{
    TGLCadencer cadencer;
    std::vector<double> deltas, times;
    cadencer.OnProgress = [&](double delta, double now) {
        deltas.push_back(delta);
        times.push_back(now);
    };
    cadencer.Tick();
    cadencer.Tick();
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_GE(deltas[0], 0.0);          // the first: time since the clock was armed
    EXPECT_DOUBLE_EQ(deltas[0], times[0]);
    EXPECT_NEAR(deltas[1], times[1] - times[0], 1e-12);
}

// A tick runs the scene's objects (parent before children, in stored
// order) before the clock's own handler, all with the same times.
TEST(Cadencer, TickRunsTheSceneProgressBeforeItsHandler)
{
    TGLScene scene;
    std::vector<std::string> order;
    std::vector<double> deltas;
    auto recorder = [&](const char* name) {
        return [&order, &deltas, name](double delta, double) {
            order.push_back(name);
            deltas.push_back(delta);
        };
    };
    TGLBaseSceneObject* a = scene.Objects().AddNewChild<TGLBaseSceneObject>();
    TGLBaseSceneObject* a1 = a->AddNewChild<TGLBaseSceneObject>();
    TGLBaseSceneObject* b = scene.Objects().AddNewChild<TGLBaseSceneObject>();
    a->OnProgress = recorder("a");
    a1->OnProgress = recorder("a1");
    b->OnProgress = recorder("b");

    TGLCadencer cadencer;
    cadencer.Scene = &scene;
    cadencer.OnProgress = recorder("clock");
    cadencer.Tick();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "b", "clock"}));
    ASSERT_EQ(deltas.size(), 4u);
    for (double d : deltas)
        EXPECT_EQ(d, deltas[3]);

    order.clear();
    cadencer.Progress(0.25, 1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "b", "clock"}));
    EXPECT_EQ(deltas.back(), 0.25);
}

TEST(Cadencer, AnErrorInATickIsReportedOnceAndStopsTheClock)
{
    std::vector<std::string> reported;
    platform::Application().SetErrorReporter(
        [&](const std::string&, const std::string& text) { reported.push_back(text); });
    TGLCadencer cadencer;
    int calls = 0;
    cadencer.OnProgress = [&](double, double) {
        ++calls;
        throw std::runtime_error("ground query failed");
    };
    cadencer.Tick();
    cadencer.Tick();
    cadencer.Tick();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(cadencer.Enabled());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "ground query failed.");
    platform::Application().SetErrorReporter(nullptr);
}
