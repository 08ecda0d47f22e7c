// Mouse look against a scripted input backend: hiding and showing the
// cursor in pairs, parking it at the screen centre, and the turns that
// follow from its displacement.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "navigation/Navigator.h"
#include "navigation/UserInterface.h"
#include "platform/Input.h"
#include "tests/support/NavigationRig.h"

using namespace navigation;
using scene::TGLBaseSceneObject;
using scene::TVector4f;

namespace {

using testsupport::YawOf;

// The rig base is built before `ui` and torn down after it, so the navigator whose address `ui`
// holds outlives it.
class UserInterfaceTest : public ::testing::Test, protected testsupport::TNavigationRig {
protected:
    UserInterfaceTest()
    {
        // With speed 20 a pixel turns by 20 × 0.01 = 0.2 degrees, so the 10 pixels used below give
        // 2 degrees.
        ui.emplace();
        ui->SetMouseSpeed(20);
        ui->SetGLNavigator(&navigator);
    }
    ~UserInterfaceTest() override { ui.reset(); }

    // Mouse look on, then the cursor moved by (dx, dy) pixels and sampled.
    void MoveMouse(int dx, int dy)
    {
        // The offset counts from the centre `ui` has stored, not from the backend's present screen
        // size. Mouse look must already be active, because SampleMouse reads nothing while it is
        // off.
        input.cursorX = ui->ScreenCentre().X + dx;
        input.cursorY = ui->ScreenCentre().Y + dy;
        ui->SampleMouse();
    }

    // Optional, so that a test can destroy the interface midway and look at what its destructor
    // did.
    std::optional<TGLUserInterface> ui;
};

} // namespace

TEST_F(UserInterfaceTest, CreationTakesTheScreenCentreWithoutTouchingTheCursor)
{
    // Odd sizes show that halving drops the remainder: 1025 / 2 gives 512 and 769 / 2 gives 384.
    // The fixture's `ui` was built before this change, hence a second interface.
    input.screenWidth = 1025;
    input.screenHeight = 769;
    TGLUserInterface fresh;
    EXPECT_EQ(fresh.ScreenCentre().X, 512);
    EXPECT_EQ(fresh.ScreenCentre().Y, 384);
    EXPECT_EQ(fresh.CursorPos().X, 512);
    EXPECT_EQ(fresh.CursorPos().Y, 384);
    EXPECT_FALSE(fresh.MouseLookActive());
    EXPECT_EQ(fresh.MouseSpeed(), 0.0f);
    EXPECT_EQ(input.setCursorPosCalls, 0);
    EXPECT_EQ(input.showCursorCalls, 0);
}

TEST_F(UserInterfaceTest, HidingAndShowingStayPaired)
{
    // Starts away from the centre so that parking is visible.
    input.cursorX = 10;
    input.cursorY = 20;
    ui->ActivateMouseLook();
    // The display counter is a running sum of hides and shows, so a second hide here would leave
    // it at -2 and one show could not bring the cursor back.
    ui->ActivateMouseLook();
    EXPECT_TRUE(ui->MouseLookActive());
    EXPECT_EQ(input.showCursorCalls, 1);
    EXPECT_EQ(input.displayCounter, -1);
    EXPECT_EQ(input.cursorX, 512); // parked at the centre
    EXPECT_EQ(input.cursorY, 384);

    ui->DeactivateMouseLook();
    // The repeated call must not show again, which would push the counter to 1.
    ui->DeactivateMouseLook();
    EXPECT_FALSE(ui->MouseLookActive());
    EXPECT_EQ(input.showCursorCalls, 2);
    EXPECT_EQ(input.displayCounter, 0);

    ui->ToggleMouseLook();
    EXPECT_TRUE(ui->MouseLookActive());
    EXPECT_EQ(input.displayCounter, -1);
    ui->ToggleMouseLook();
    EXPECT_FALSE(ui->MouseLookActive());
    EXPECT_EQ(input.displayCounter, 0);
}

TEST_F(UserInterfaceTest, DestructionShowsTheCursorOnlyWhenMouseLookWasOn)
{
    ui->ActivateMouseLook();
    // Destroying an interface with mouse look on makes the second ShowCursor call, the one that
    // balances the hide.
    ui.reset();
    EXPECT_EQ(input.displayCounter, 0);
    EXPECT_EQ(input.showCursorCalls, 2);

    // This interface never hid the cursor, so its destructor must leave the count at 2.
    ui.emplace();
    ui.reset();
    EXPECT_EQ(input.showCursorCalls, 2);
}

TEST_F(UserInterfaceTest, NothingHappensWhileOff)
{
    // Off centre by (88, -84): a sample or a turn made by mistake would show up in the checks
    // below.
    input.cursorX = 600;
    input.cursorY = 300;
    ui->SampleMouse();
    EXPECT_EQ(ui->CursorPos().X, 512); // not read while off
    EXPECT_FALSE(ui->ApplyMouseLook());
    EXPECT_EQ(camera.Direction().AsVector(), (TVector4f{0, 0, -1, 0}));
    EXPECT_EQ(input.setCursorPosCalls, 0);
    EXPECT_EQ(input.cursorX, 600);
}

TEST_F(UserInterfaceTest, DisplacementTurnsAndParksTheCursor)
{
    // `turned` is the result expected from ApplyMouseLook, and `parked` tells whether it moves the
    // cursor back. The two differ at speed 0, where nothing turns but the displaced cursor still
    // returns. In the first row 10 × 20 × 0.01 gives yaw 2, and 5 pixels up give pitch 1.
    struct Case {
        const char* name;
        int dx, dy; // pixels, y downward
        float mouseSpeed;
        bool invert;
        bool turned;
        float yaw, pitch; // degrees
        bool parked;
    } cases[] = {
        {"right and up", 10, -5, 20, false, true, 2, 1, true},
        {"left and down", -10, 5, 20, false, true, -2, -1, true},
        {"vertical only", 0, -5, 20, false, true, 0, 1, true},
        {"inverted vertical", 0, -5, 20, true, true, 0, -1, true},
        {"inverted leaves horizontal", 10, 0, 20, true, true, 2, 0, true},
        {"speed 0", 10, -5, 0, false, false, 0, 0, true},
        {"at the centre", 0, 0, 20, false, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera is shared by all cases, so the previous turn has to be undone first.
        camera.Direction().SetVector(0, 0, -1);
        camera.Up().SetVector(0, 1, 0);
        TGLNavigator fresh; // a navigator with zero tracked pitch
        fresh.SetMovingObject(&camera);
        fresh.SetUseVirtualUp(true);
        fresh.VirtualUp().SetVector(0, 1, 0, 1);
        ui->SetGLNavigator(&fresh);
        ui->SetMouseSpeed(c.mouseSpeed);
        ui->SetInvertMouse(c.invert);
        ui->ActivateMouseLook();
        // Taken after activation, which parks the cursor too, so that the difference counts only
        // what ApplyMouseLook does.
        const int warpsBefore = input.setCursorPosCalls;

        MoveMouse(c.dx, c.dy);
        EXPECT_EQ(ui->ApplyMouseLook(), c.turned);
        EXPECT_NEAR(YawOf(camera.Direction().AsVector()), c.yaw, 1e-4);
        EXPECT_FLOAT_EQ(fresh.AccumulatedPitch(), c.pitch);
        if (c.dx == 0) {
            // Compared exactly, since a tolerance would hide a tiny sideways turn.
            EXPECT_EQ(camera.Direction().AsVector().x, 0.0f); // no horizontal look at all
        }
        EXPECT_EQ(input.setCursorPosCalls - warpsBefore, c.parked ? 1 : 0);
        EXPECT_EQ(input.cursorX, 512);
        EXPECT_EQ(input.cursorY, 384);
        // The sample itself is kept; only the system cursor moves.
        EXPECT_EQ(ui->CursorPos().X, 512 + c.dx);
        EXPECT_EQ(ui->CursorPos().Y, 384 + c.dy);
        ui->DeactivateMouseLook();
        // `fresh` ends with this pass of the loop, so `ui` must let go of it here.
        ui->SetGLNavigator(&navigator);
    }
}

// The pitch a fresh navigator tracks is exactly the Single it received, so
// it shows the product to the last digit: pixels × MouseSpeed rounded to
// Single, times 0.01 in double, then rounded to Single once.
TEST_F(UserInterfaceTest, TurnIsTheDoubleProductRoundedOnce)
{
    ui->ActivateMouseLook();
    // Returns the pitch of a single turn, with positive `dy` meaning up, hence the sign change for
    // MoveMouse. Each call uses a new navigator, so pitches don't add up from one call to the
    // next. The caller must have switched mouse look on.
    auto pitchFor = [&](int dy, float speed) {
        camera.Direction().SetVector(0, 0, -1);
        camera.Up().SetVector(0, 1, 0);
        TGLNavigator fresh;
        fresh.SetMovingObject(&camera);
        ui->SetGLNavigator(&fresh);
        ui->SetMouseSpeed(speed);
        MoveMouse(0, -dy);
        ui->ApplyMouseLook();
        return fresh.AccumulatedPitch();
    };
    EXPECT_EQ(pitchFor(1, 20.0f), 0.2f);
    EXPECT_EQ(pitchFor(-3, 20.0f), -0.6f);
    int mismatches = 0;
    for (float speed : {20.0f, 1.0f, 7.5f, 0.3f, 33.3f}) {
        for (int dy = -300; dy <= 300; ++dy) {
            // Without displacement there is no turn and so no product to compare.
            if (dy == 0)
                continue;
            // A double holds this product of a small integer and a Single exactly, so the cast is
            // the step's only rounding.
            const float pixels = static_cast<float>(double(dy) * speed);
            const auto expected = static_cast<float>(double(pixels) * 0.01);
            const float pitch = pitchFor(dy, speed);
            // Every mismatch is counted but only the first five are printed; the loops try 5 × 600
            // = 3000 combinations.
            if (pitch != expected && ++mismatches <= 5)
                ADD_FAILURE() << dy << " pixels at speed " << speed << ": " << pitch << " instead of " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The last pitchFor call left `ui` pointing at a navigator that has since been destroyed.
    ui->SetGLNavigator(&navigator);
}

TEST_F(UserInterfaceTest, ApplyingTwiceWithoutSamplingTurnsTwice)
{
    ui->ActivateMouseLook();
    MoveMouse(10, 0);
    ui->ApplyMouseLook();
    // Parking moves the system cursor but not the stored sample, so the same 10 pixels turn the
    // camera by another 2 degrees, 4 in all.
    ui->ApplyMouseLook();
    EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 4, 1e-4);
}

TEST_F(UserInterfaceTest, SeparateVerticalNavigatorTakesThePitch)
{
    // A second object for the vertical navigator to move, so that yaw and pitch can be told apart
    // by which object turned.
    TGLBaseSceneObject other;
    other.Direction().SetVector(0, 0, -1);
    TGLNavigator vertical;
    vertical.SetMovingObject(&other);
    vertical.SetUseVirtualUp(true);
    vertical.VirtualUp().SetVector(0, 1, 0, 1);
    ui->SetGLVertNavigator(&vertical);

    ui->ActivateMouseLook();
    MoveMouse(10, -5);
    EXPECT_TRUE(ui->ApplyMouseLook());
    EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 2, 1e-4);
    // The main navigator must receive none of the pitch: its tracked value stays 0 and the
    // camera's direction stays level.
    EXPECT_EQ(navigator.AccumulatedPitch(), 0.0f);
    EXPECT_NEAR(camera.Direction().AsVector().y, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(vertical.AccumulatedPitch(), 1);
    EXPECT_EQ(other.Direction().AsVector().x, 0.0f);
}

TEST_F(UserInterfaceTest, WithoutNavigatorTheCursorIsStillParked)
{
    ui->SetGLNavigator(nullptr);
    ui->ActivateMouseLook();
    MoveMouse(10, -5);
    ui->ApplyMouseLook();
    EXPECT_EQ(input.cursorX, 512);
    // The camera still hangs on the rig's navigator, but `ui` no longer reaches it.
    EXPECT_EQ(camera.Direction().AsVector(), (TVector4f{0, 0, -1, 0}));
}

TEST_F(UserInterfaceTest, ScreenSizeChangeTakesEffectAtTheNextActivation)
{
    ui->ActivateMouseLook();
    input.screenWidth = 800;
    input.screenHeight = 600;
    // 522 is 10 pixels right of the old centre, giving 2 degrees. Measured from the new centre at
    // 400 it would be 122 pixels, or 24.4 degrees.
    input.cursorX = 522;
    input.cursorY = 384;
    ui->SampleMouse();
    ui->ApplyMouseLook();
    EXPECT_NEAR(YawOf(camera.Direction().AsVector()), 2, 1e-4); // old centre
    EXPECT_EQ(input.cursorX, 512);

    ui->DeactivateMouseLook();
    // Activation reads the screen size again, 800 × 600, and resets both the stored sample and the
    // cursor to the new centre.
    ui->ActivateMouseLook();
    EXPECT_EQ(ui->ScreenCentre().X, 400);
    EXPECT_EQ(ui->ScreenCentre().Y, 300);
    EXPECT_EQ(ui->CursorPos().X, 400);
    EXPECT_EQ(input.cursorX, 400);
    EXPECT_EQ(input.cursorY, 300);
}
