// The per-frame flight handler driven through a scripted input backend:
// speed factors, per-frame acceleration, turning and climbing rates, key
// conflicts, the ground clearance and the panorama following the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

#include "app/FlightControls.h"
#include "platform/Input.h"
#include "tests/support/NavigationRig.h"

using namespace app;
using scene::TGLBaseSceneObject;
using scene::TVector4f;

namespace {

using testsupport::YawOf;

class FlightControlsTest : public ::testing::Test, protected testsupport::TNavigationRig {
protected:
    FlightControlsTest()
    {
        cylFundo.Position().SetPoint(0, 7, 0);
        navigator.SetAutoUpdateObject(true);
        userInterface.SetMouseSpeed(20);
        userInterface.SetGLNavigator(&navigator);

        controls.Navigator = &navigator;
        controls.userInterface = &userInterface;
        controls.camera = &camera;
        controls.cylFundo = &cylFundo;
        controls.GroundHeightAt = [this](const TVector4f& p) {
            ++groundQueries;
            lastQuery = p;
            return groundAt ? groundAt(p) : ground;
        };
        controls.InvalidateView = [this] { ++invalidations; };
    }
    ~FlightControlsTest() override { userInterface.DeactivateMouseLook(); }

    void Hold(std::initializer_list<int> keys) { input.keysDown = keys; }
    void Frame(double deltaTime) { cadencerProgress(controls, forwardSpeed, deltaTime); }
    const TVector4f& P() const { return camera.Position().AsVector(); }

    TGLBaseSceneObject cylFundo;
    navigation::TGLUserInterface userInterface;
    TFlightControls controls;
    float forwardSpeed = 0;
    float ground = -1000; // far below unless a test raises it
    std::function<float(const TVector4f&)> groundAt;
    int groundQueries = 0;
    TVector4f lastQuery;
    int invalidations = 0;
};

constexpr int kUp = platform::VK_UP, kDown = platform::VK_DOWN, kLeft = platform::VK_LEFT,
              kRight = platform::VK_RIGHT, kSpace = platform::VK_SPACE;

} // namespace

TEST_F(FlightControlsTest, SpeedFactorScalesAccelerationTurningAndClimbing)
{
    struct Case {
        std::initializer_list<int> modifiers;
        float f;
    } cases[] = {
        {{}, 10}, {{'C'}, 20}, {{'X'}, 40}, {{'Z'}, 60},
        {{'Z', 'X'}, 60}, {{'X', 'C'}, 40}, {{'Z', 'X', 'C'}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        ResetCamera();
        forwardSpeed = 0;
        input.keysDown = c.modifiers;
        input.keysDown.insert({kUp, kRight, 'Q'});
        const double dt = 0.01;
        Frame(dt);
        EXPECT_EQ(forwardSpeed, c.f);                                  // + f per frame
        EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 15 * c.f * dt, 1e-4); // 15·f degrees per second
        EXPECT_NEAR(P().y, 50 * c.f * dt, 1e-4);                       // 50·f units per second
        EXPECT_NEAR(std::hypot(P().x, P().z), c.f * dt, 1e-4);         // this frame's speed already
    }
}

TEST_F(FlightControlsTest, AccelerationIsPerFrameNotPerSecond)
{
    Hold({kUp});
    for (int i = 0; i < 100; ++i)
        Frame(0.001);
    EXPECT_FLOAT_EQ(forwardSpeed, 1000);

    forwardSpeed = 0;
    Hold({kUp, 'Z'});
    for (int i = 0; i < 100; ++i)
        Frame(0.5);
    EXPECT_FLOAT_EQ(forwardSpeed, 6000);
}

TEST_F(FlightControlsTest, DownFromStandstillFliesBackwards)
{
    Hold({kDown});
    Frame(0.1);
    EXPECT_EQ(forwardSpeed, -10);
    EXPECT_NEAR(P().z, 1, 1e-5); // backwards along +Z
    EXPECT_NEAR(P().x, 0, 1e-6);
}

TEST_F(FlightControlsTest, TurnRateFollowsTheFactor)
{
    struct Case {
        std::initializer_list<int> keys;
        float degreesPerSecond;
    } cases[] = {
        {{kLeft}, -150}, {{kLeft, 'Z'}, -900}, {{kRight, 'X'}, 600},
    };
    for (const Case& c : cases) {
        camera.Direction().SetVector(0, 0, -1);
        camera.Up().SetVector(0, 1, 0);
        input.keysDown = c.keys;
        Frame(0.05);
        EXPECT_NEAR(YawOf(camera.Direction().AsVector()), c.degreesPerSecond * 0.05f, 1e-3);
    }
}

TEST_F(FlightControlsTest, SpaceWinsOverTheArrows)
{
    forwardSpeed = 50;
    Hold({kUp, kSpace});
    Frame(0.1);
    EXPECT_EQ(forwardSpeed, 0);
    EXPECT_EQ(P(), (TVector4f{0, 0, 0, 1})); // stopped within this frame
}

TEST_F(FlightControlsTest, OppositeKeysCancel)
{
    struct Case {
        const char* name;
        std::initializer_list<int> keys;
    } cases[] = {
        {"up and down", {kUp, kDown}},
        {"left and right", {kLeft, kRight}},
        {"q and a", {'Q', 'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCamera(100);
        forwardSpeed = 30;
        input.keysDown = c.keys;
        Frame(0.1);
        EXPECT_EQ(forwardSpeed, 30);
        EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 0, 1e-4);
        EXPECT_NEAR(P().y, 100, 1e-4);
        EXPECT_NEAR(P().z, -3, 1e-5);
    }
}

TEST_F(FlightControlsTest, NoKeyKeepsFlyingAtTheSpeed)
{
    forwardSpeed = 20;
    Frame(0.5);
    Frame(0.5);
    EXPECT_NEAR(P().z, -20, 1e-4);
    EXPECT_EQ(invalidations, 2);
}

TEST_F(FlightControlsTest, GroundClampAtOneAndAHalfUnits)
{
    struct Case {
        const char* name;
        float startY, ground, endY;
        int queries; // the second query happens only when clamping
    } cases[] = {
        {"below is lifted", 5, 10, 11.5f, 2},
        {"exactly at clearance is unchanged", 11.5f, 10, 11.5f, 1},
        {"above is unchanged", 20, 10, 20, 1},
        {"origin lifted at the first frame", 0, 3, 4.5f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.Position().SetPoint(0, c.startY, 0);
        ground = c.ground;
        groundQueries = 0;
        const unsigned changes = camera.ChangeCount();
        Frame(0.1);
        EXPECT_EQ(P().y, c.endY);
        EXPECT_EQ(groundQueries, c.queries);
        if (c.queries == 1) { // Advance(0) may touch the position; the clamp does not
            EXPECT_LE(camera.ChangeCount() - changes, 1u);
        }
    }
}

TEST_F(FlightControlsTest, SinkingStopsAtTheGroundPlusClearance)
{
    camera.Position().SetPoint(0, 30, 0);
    ground = 10;
    Hold({'A'});
    for (int i = 0; i < 10; ++i)
        Frame(0.01); // 5 units per frame
    EXPECT_EQ(P().y, 11.5f);
}

TEST_F(FlightControlsTest, ClampSeesThePositionAfterTheFramesMoves)
{
    // The ground rises ahead: 1 unit per unit flown along -Z.
    groundAt = [](const TVector4f& p) { return -p.z; };
    forwardSpeed = 100;
    Frame(0.1);
    EXPECT_NEAR(P().z, -10, 1e-4);
    EXPECT_NEAR(lastQuery.z, -10, 1e-4);
    EXPECT_NEAR(P().y, 11.5f, 1e-4);
}

TEST_F(FlightControlsTest, PanoramaFollowsInXAndZOnly)
{
    forwardSpeed = 100;
    Hold({kRight, 'Q'});
    Frame(0.1);
    Frame(0.1);
    EXPECT_NE(P().x, 0.0f);
    EXPECT_EQ(cylFundo.Position().X(), P().x);
    EXPECT_EQ(cylFundo.Position().Z(), P().z);
    EXPECT_EQ(cylFundo.Position().Y(), 7);
    EXPECT_GT(P().y, 7);
}

TEST_F(FlightControlsTest, MouseLookSteersBeforeTheKeysAndPitchKeepsFlightLevel)
{
    viewerMouseDown(userInterface);
    EXPECT_TRUE(userInterface.MouseLookActive());
    EXPECT_EQ(input.displayCounter, -1);

    // 50 pixels down: the nose drops 10 degrees; forward motion stays level.
    input.cursorX = 512;
    input.cursorY = 384 + 50;
    forwardSpeed = 100;
    Frame(0.1);
    EXPECT_FLOAT_EQ(navigator.AccumulatedPitch(), -10);
    EXPECT_EQ(input.cursorY, 384); // parked again
    EXPECT_NEAR(P().y, 0, 1e-5);
    EXPECT_NEAR(P().z, -10, 1e-4);

    // 10 pixels right turns 2 degrees before this frame's step.
    input.cursorX = 522;
    Frame(0.1);
    EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 2, 1e-3);
    EXPECT_NEAR(P().x, 10 * std::sin(2 * 3.14159265f / 180), 1e-3);

    viewerMouseDown(userInterface);
    EXPECT_FALSE(userInterface.MouseLookActive());
    EXPECT_EQ(input.displayCounter, 0);
}

// While the live panel has the keys, held keys neither fly nor turn; while
// it has the mouse, mouse look does not steer. Given back, both act again.
TEST_F(FlightControlsTest, KeysAndMouseTakenByThePanelDoNotFly)
{
    bool keysTaken = true, mouseTaken = true;
    controls.KeysTaken = [&] { return keysTaken; };
    controls.MouseTaken = [&] { return mouseTaken; };
    viewerMouseDown(userInterface);
    input.cursorX = 512 + 40;
    input.cursorY = 384;
    Hold({kUp, kLeft, 'Q', 'Z'});
    Frame(0.1);
    EXPECT_EQ(forwardSpeed, 0);
    EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 0, 1e-4);
    EXPECT_NEAR(P().y, 0, 1e-5);

    keysTaken = false;
    Frame(0.1);
    EXPECT_EQ(forwardSpeed, 60);
    EXPECT_NEAR(YawOf(camera.Direction().AsVector()), -90, 1e-3);

    Hold({});
    mouseTaken = false;
    Frame(0.1);
    EXPECT_NEAR(YawOf(camera.Direction().AsVector()), -82, 1e-3);
    viewerMouseDown(userInterface);
}

// A frame longer than a second (the machine was suspended) moves, turns
// and climbs as a one-second frame does; a deltaTime that is not a number
// moves nothing. The position never becomes infinite.
TEST_F(FlightControlsTest, LongFramesMoveAsOneSecondAndNothingBecomesInfinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double deltaTime : {1.0, 2.0, 1e30, inf}) {
        SCOPED_TRACE(deltaTime);
        ResetCamera();
        forwardSpeed = 90;
        Hold({kUp, kRight, 'Q'});
        Frame(deltaTime);
        EXPECT_NEAR(std::hypot(P().x, P().z), 100, 1e-3);             // (90 + 10) units per second
        EXPECT_NEAR(P().y, 500, 1e-3);                                 // 50·f
        EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 150, 1e-3); // 15·f degrees
    }
    camera.Position().SetPoint(5, 6, 7);
    Hold({kUp});
    Frame(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(P().x, 5.0f);
    EXPECT_EQ(P().z, 7.0f);

    // At the edge of the float range a step that would overflow is not made.
    camera.Position().SetPoint(3.4e38f, 0, 0);
    camera.Direction().SetVector(1, 0, 0);
    forwardSpeed = 1e38f;
    Hold({});
    Frame(1.0);
    EXPECT_EQ(P().x, 3.4e38f);
}

// The gamepad flies alongside the keys: sticks turn and pitch at the keys'
// turn rate times their travel, triggers change the speed per frame as the
// arrows do, shoulders rise and sink as Q and A, the bottom button stops.
TEST_F(FlightControlsTest, GamepadTurnsPitchesSpeedsClimbsAndStops)
{
    platform::TGamepadState pad;
    controls.Gamepad = [&] { return pad; };
    struct Case {
        const char* name;
        platform::TGamepadState pad;
        float speedBefore;
        float yaw, speed, height; // after one 0.1 s frame at factor 10
        bool noseUp;
    };
    auto with = [](auto set) {
        platform::TGamepadState s;
        s.Connected = true;
        set(s);
        return s;
    };
    const Case cases[] = {
        {"nothing connected", [] { platform::TGamepadState s; s.RightTrigger = 1; s.LeftX = 1; return s; }(), 0, 0, 0, 0, false},
        {"left stick right", with([](auto& s) { s.LeftX = 1; }), 0, 15, 0, 0, false},
        {"right stick half left", with([](auto& s) { s.RightX = -0.5f; }), 0, -7.5f, 0, 0, false},
        {"right trigger", with([](auto& s) { s.RightTrigger = 1; }), 20, 0, 30, 3, false},
        {"both triggers", with([](auto& s) { s.RightTrigger = 0.5f; s.LeftTrigger = 1; }), 20, 0, 15, 1.5f, false},
        {"right shoulder rises", with([](auto& s) { s.RightShoulder = true; }), 0, 0, 0, 50, false},
        {"left shoulder sinks", with([](auto& s) { s.LeftShoulder = true; }), 0, 0, 0, -50, false},
        {"bottom button stops", with([](auto& s) { s.South = true; s.RightTrigger = 1; }), 100, 0, 0, 0, false},
        {"stick up raises the nose", with([](auto& s) { s.RightY = -1; }), 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.Position().SetPoint(0, 0, 0);
        camera.Up().SetVector(0, 1, 0);
        camera.Direction().SetVector(0, 0, -1);
        forwardSpeed = c.speedBefore;
        pad = c.pad;
        Hold({});
        Frame(0.1);
        EXPECT_NEAR(YawOf(camera.Direction().AsVector()), c.yaw, 1e-3);
        EXPECT_FLOAT_EQ(forwardSpeed, c.speed);
        if (c.speed == 0 && c.yaw == 0 && !c.noseUp) {
            EXPECT_NEAR(P().y, c.height, 1e-3);
        }
        EXPECT_EQ(camera.Direction().AsVector().y > 0.2f, c.noseUp) << camera.Direction().AsVector().y;
    }
    // The keys still work beside it.
    pad = with([](auto& s) { s.LeftX = 1; });
    Hold({kUp});
    Frame(0.1);
    EXPECT_FLOAT_EQ(forwardSpeed, 10);
}

TEST(GamepadValuesTest, TheDeadZoneReadsAsZeroAndTheRestSpreadsToOne)
{
    struct Case {
        int raw;
        float stick, trigger;
    };
    const Case cases[] = {
        {0, 0, 0}, {6553, 0, 0.2f}, {-6553, 0, 0}, {32767, 1, 1}, {-32768, -1, 0}, {19660, 0.5f, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_NEAR(platform::StickValue(c.raw), c.stick, 1e-3);
        EXPECT_NEAR(platform::TriggerValue(c.raw), c.trigger, 1e-3);
    }
}
