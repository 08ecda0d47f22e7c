// The navigator's turns, pitch tracking, advance and climb, checked on a
// camera that starts at the origin looking along -Z with up +Y.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "navigation/Navigator.h"

using namespace navigation;
using scene::TGLBaseSceneObject;
using scene::TVector4f;

namespace {

// Allowed difference per component. It covers float rounding over a few rotations as well as
// expected values written to four decimals, which are off by up to 0.00005.
constexpr float kTol = 1e-4f;

// Compares w too, so a position (w = 1) is told apart from a direction (w = 0). A tol of 0 demands
// exact equality.
void ExpectNear(const TVector4f& actual, const TVector4f& expected, float tol = kTol)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
    EXPECT_NEAR(actual.w, expected.w, tol);
}

bool IsFinite(const TVector4f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Elevation of the view direction above the horizontal plane, degrees.
float PitchOf(const TVector4f& d)
{
    // Dividing nothing, atan2 also handles a vertical view, where the horizontal length is 0. The
    // result stays within -90 to 90: a nose pitched 100 degrees, past the vertical, reads as 80.
    return std::atan2(d.y, std::hypot(d.x, d.z)) * 180.0f / 3.14159265f;
}

// The camera and navigator the program sets up.
struct FlightRig {
    // Held by pointer so that a test can destroy the camera before the navigator. Otherwise
    // members go in reverse order, the navigator first and the camera after it.
    std::unique_ptr<TGLBaseSceneObject> camera = std::make_unique<TGLBaseSceneObject>();
    TGLNavigator navigator;

    FlightRig()
    {
        camera->Direction().SetVector(0, 0, -1);
        navigator.SetMovingObject(camera.get());
        navigator.SetUseVirtualUp(true);
        navigator.VirtualUp().SetVector(0, 1, 0, 1);
        navigator.SetAutoUpdateObject(true);
    }
    // D, U and P return references into the camera, so a value to be compared after a later move
    // must be copied first.
    const TVector4f& D() const { return camera->Direction().AsVector(); }
    const TVector4f& U() const { return camera->Up().AsVector(); }
    const TVector4f& P() const { return camera->Position().AsVector(); }
};

} // namespace

// A bare navigator has a zero VirtualUp, which gives no axis to turn about; FlightRig therefore
// sets one. The zero angle limits do not restrict pitch while AngleLock is off.
TEST(Navigator, StartsWithTheStatedSettings)
{
    TGLNavigator n;
    EXPECT_EQ(n.MovingObject(), nullptr);
    EXPECT_FALSE(n.UseVirtualUp());
    EXPECT_EQ(n.VirtualUp().AsVector(), (TVector4f{0, 0, 0, 0}));
    EXPECT_EQ(n.AccumulatedPitch(), 0.0f);
    EXPECT_FALSE(n.AngleLock());
    EXPECT_EQ(n.MaxAngle(), 0.0f);
    EXPECT_EQ(n.MinAngle(), 0.0f);
}

TEST(Navigator, SetVirtualUpCopiesAllFourComponents)
{
    TGLNavigator n;
    // The w of 1 matters: copying just x, y and z would leave it at the default 0 and fail the
    // comparison.
    scene::TGLCoordinates source(nullptr, scene::TCoordinatesStyle::csUnknown, {0, 1, 0, 1});
    n.SetVirtualUp(source);
    EXPECT_EQ(n.VirtualUp().AsVector(), (TVector4f{0, 1, 0, 1}));
}

TEST(Navigator, TurnsAboutTheVirtualUpFromLevelFlight)
{
    struct Case {
        float angle;
        TVector4f virtualUp;
        TVector4f direction;
    } cases[] = {
        {90, {0, 1, 0, 1}, {1, 0, 0, 0}},
        {-90, {0, 1, 0, 1}, {-1, 0, 0, 0}},
        {30, {0, 1, 0, 1}, {0.5f, 0, -0.8660254f, 0}},
        // The axis is normalised: a longer VirtualUp turns the same.
        {90, {0, 2, 0, 0}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        FlightRig r;
        r.navigator.VirtualUp().SetAsVector(c.virtualUp);
        // A positive angle turns right, from -Z towards +X: 30 degrees gives x = sin 30 = 0.5 and
        // z = -cos 30 = -0.866.
        r.navigator.SteerHorizontally(c.angle);
        ExpectNear(r.D(), c.direction);
        ExpectNear(r.U(), {0, 1, 0, 0});
        EXPECT_EQ(r.navigator.AccumulatedPitch(), 0.0f);
    }
}

TEST(Navigator, PitchRaisesTheNoseAndIsTracked)
{
    FlightRig r;
    r.navigator.SteerVertically(30);
    // The nose rises by sin 30 = 0.5 and keeps cos 30 = 0.866 ahead. Up tilts back by the same
    // angle, towards +Z, and so stays square to the direction.
    ExpectNear(r.D(), {0, 0.5f, -0.8660254f, 0});
    ExpectNear(r.U(), {0, 0.8660254f, 0.5f, 0});
    EXPECT_FLOAT_EQ(r.navigator.AccumulatedPitch(), 30);
}

// Without moving up, the full 10 units go along the level heading and are not shortened to 8.66 by
// the pitch. With it, they follow the nose: 10 × sin 30 = 5 up and 10 × cos 30 = 8.66 ahead.
TEST(Navigator, AdvanceAfterPitchStaysLevelUnlessMovingUpIsAsked)
{
    struct Case {
        bool moveUp;
        TVector4f moved;
    } cases[] = {
        {false, {0, 0, -10, 1}},
        {true, {0, 5, -8.660254f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveUp);
        FlightRig r;
        r.navigator.SetMoveUpWhenMovingForward(c.moveUp);
        r.navigator.SteerVertically(30);
        r.navigator.Advance(10);
        ExpectNear(r.P(), c.moved);
    }
}

TEST(Navigator, TurnAfterPitchReadsDirectionBackAfterUp)
{
    FlightRig r;
    r.navigator.SteerVertically(30);
    r.navigator.SteerHorizontally(30);
    // Turning the nose alone about Y would give (0.433, 0.5, -0.75). Here Up is turned first,
    // which squares the direction to it as (0.0145, 0.4505, -0.8926), and that vector is then
    // turned by 30 degrees. The elevation ends at 26.8.
    ExpectNear(r.D(), {0.4589f, 0.4505f, -0.7658f, 0});
    ExpectNear(r.U(), {-0.2246f, 0.8927f, 0.3906f, 0});
    EXPECT_NEAR(PitchOf(r.D()), 26.8f, 0.05f);
    // The tracked pitch sums vertical steering and is not measured from the view, so it stays at
    // 30 while the elevation is 26.8.
    EXPECT_FLOAT_EQ(r.navigator.AccumulatedPitch(), 30);

    // The change of elevation shrinks quickly with the angle: a turn of 1 degree after the same
    // pitch moves it by less than 0.01 degree.
    FlightRig small;
    small.navigator.SteerVertically(30);
    small.navigator.SteerHorizontally(1);
    EXPECT_LT(std::fabs(PitchOf(small.D()) - 30.0f), 0.01f);
    EXPECT_GT(small.D().x, 0.0f); // a positive turn goes right
    EXPECT_FLOAT_EQ(small.navigator.AccumulatedPitch(), 30);
}

TEST(Navigator, ClimbMovesAlongTheStoredVirtualUp)
{
    struct Case {
        TVector4f virtualUp;
        TVector4f moved;
    } cases[] = {
        {{0, 1, 0, 1}, {0, 5, 0, 1}},
        {{0, 2, 0, 0}, {0, 10, 0, 1}}, // not normalised
    };
    for (const Case& c : cases) {
        FlightRig r;
        r.navigator.VirtualUp().SetAsVector(c.virtualUp);
        r.navigator.SteerVertically(30); // the camera's own up plays no part
        r.navigator.Climb(5);
        // The distance multiplies VirtualUp as stored, 5 × 2 = 10 in the second case. Its w is
        // left out, so the position keeps w = 1 even when VirtualUp has w = 1.
        EXPECT_EQ(r.P(), c.moved);
    }
}

TEST(Navigator, WithoutVirtualUpEverythingFollowsTheObjectsOwnAxes)
{
    FlightRig r;
    r.navigator.SetUseVirtualUp(false);
    r.navigator.SteerVertically(30);
    r.navigator.Climb(2);
    // Climbing follows the camera's own up, (0, 0.866, 0.5) after the pitch, so 2 units also move
    // it back along +Z.
    ExpectNear(r.P(), {0, 2 * 0.8660254f, 2 * 0.5f, 1});
    // A right turn about the tilted up swings the nose onto the side axis.
    r.navigator.SteerHorizontally(90);
    ExpectNear(r.D(), {1, 0, 0, 0});
    ExpectNear(r.U(), {0, 0.8660254f, 0.5f, 0});
    r.navigator.Advance(3);
    ExpectNear(r.P(), {3, 2 * 0.8660254f, 2 * 0.5f, 1});
}

TEST(Navigator, AngleLockStopsAtTheLimitExactly)
{
    // Upward against MaxAngle and downward against MinAngle.
    for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        FlightRig r;
        r.navigator.SetAngleLock(true);
        r.navigator.SetMinAngle(-60);
        r.navigator.SetMaxAngle(60);
        r.navigator.SteerVertically(sign * 50);
        // 50 + 20 would pass 60, so the turn is cut to 10. The next check is exact: the tracked
        // pitch must equal the limit, with no rounding left over.
        r.navigator.SteerVertically(sign * 20); // only 10 of it turns
        EXPECT_EQ(r.navigator.AccumulatedPitch(), sign * 60);
        EXPECT_NEAR(PitchOf(r.D()), sign * 60, 1e-3);

        // Copies, not references; references would follow the camera and make the comparisons
        // below always succeed.
        const TVector4f d = r.D(), u = r.U();
        r.navigator.SteerVertically(sign * 5); // at the limit: nothing moves
        EXPECT_EQ(r.D(), d);
        EXPECT_EQ(r.U(), u);
        EXPECT_EQ(r.navigator.AccumulatedPitch(), sign * 60);

        r.navigator.SteerVertically(-sign * 5); // back off the limit
        EXPECT_EQ(r.navigator.AccumulatedPitch(), sign * 55);
        EXPECT_NEAR(PitchOf(r.D()), sign * 55, 1e-3);
    }
}

// Tracked pitch is kept within half a turn either way by adding or taking off 360: 170 + 20 = 190
// becomes -170, and 100 + 100 = 200 becomes -160.
TEST(Navigator, TrackedPitchWrapsPastTheVertical)
{
    struct Case {
        float first, second, tracked;
    } cases[] = {
        {170, 20, -170},
        {-170, -20, 170},
        {100, 100, -160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        FlightRig r;
        r.navigator.SteerVertically(c.first);
        r.navigator.SteerVertically(c.second);
        EXPECT_NEAR(r.navigator.AccumulatedPitch(), c.tracked, 1e-3);
        // The object itself turned by the full sum, over the top.
        const float total = (c.first + c.second) * 3.14159265f / 180.0f;
        ExpectNear(r.D(), {0, std::sin(total), -std::cos(total), 0});
        ExpectNear(r.U(), {0, std::cos(total), std::sin(total), 0});
    }
}

TEST(Navigator, HorizontalSteeringInvertsOnlyBeyondNinetyDegreesOfPitch)
{
    // Exactly 90 or -90 does not count as upside down; the reversal begins beyond it.
    struct Case {
        float pitch;
        bool inverted;
    } cases[] = {
        {100, true}, {-100, true}, {90, false}, {-90, false}, {30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        // Two rigs get the same pitch. The plain one is steered by the angle the flag should
        // produce, so both go through the same arithmetic and can be compared exactly.
        FlightRig flagged, plain;
        flagged.navigator.SetInvertHorizontalSteeringWhenUpsideDown(true);
        flagged.navigator.SteerVertically(c.pitch);
        plain.navigator.SteerVertically(c.pitch);
        flagged.navigator.SteerHorizontally(10);
        plain.navigator.SteerHorizontally(c.inverted ? -10.0f : 10.0f);
        EXPECT_EQ(flagged.D(), plain.D());
        EXPECT_EQ(flagged.U(), plain.U());
    }
}

TEST(Navigator, DestroyingTheMovedObjectClearsIt)
{
    FlightRig r;
    // The navigator outlives its object here, so the object's destruction has to clear the
    // navigator's pointer; the calls below would otherwise use freed memory.
    r.camera.reset();
    EXPECT_EQ(r.navigator.MovingObject(), nullptr);
    r.navigator.SteerHorizontally(10); // harmless without an object
    r.navigator.Advance(1);

    // An object given up earlier no longer reaches the navigator.
    TGLNavigator n;
    auto a = std::make_unique<TGLBaseSceneObject>();
    TGLBaseSceneObject b;
    n.SetMovingObject(a.get());
    // Taking b must also end the link to a. If it stayed, destroying a would clear the pointer
    // that now belongs to b.
    n.SetMovingObject(&b);
    a.reset();
    EXPECT_EQ(n.MovingObject(), &b);
}

TEST(Navigator, ObjectOutlivingItsNavigatorIsUnaffected)
{
    TGLBaseSceneObject object;
    {
        // The inner scope destroys the navigator first, which must detach it from the object that
        // lives on.
        TGLNavigator n;
        n.SetMovingObject(&object);
    }
    object.Position().SetPoint(1, 2, 3); // no dangling link left behind
    EXPECT_EQ(object.Position().X(), 1);
}

TEST(Navigator, DegenerateCasesLeaveTheObjectUnchangedAndFinite)
{
    // No object at all: nothing is tracked either.
    TGLNavigator empty;
    empty.SteerVertically(30);
    empty.SteerHorizontally(30);
    empty.Advance(10);
    empty.Climb(10);
    // Without an object SteerVertically returns before tracking, so an object attached later does
    // not inherit pitch it never made.
    EXPECT_EQ(empty.AccumulatedPitch(), 0.0f);

    // Zero VirtualUp: no axis to turn about and no side vector.
    {
        FlightRig r;
        r.navigator.VirtualUp().SetVector(0, 0, 0, 0);
        r.navigator.SteerHorizontally(30);
        r.navigator.Advance(10);
        // Tolerance 0: with no axis the vectors must be left untouched, not rotated and rounded.
        ExpectNear(r.D(), {0, 0, -1, 0}, 0);
        ExpectNear(r.U(), {0, 1, 0, 0}, 0);
        EXPECT_EQ(r.P(), (TVector4f{0, 0, 0, 1}));
    }
    // Looking straight up along VirtualUp: no horizontal heading.
    {
        FlightRig r;
        // The view is now parallel to VirtualUp, so their cross product, the side vector, is zero.
        // Normalising it without a check would put NaN into the position or the axes.
        r.camera->Direction().SetVector(0, 1, 0);
        r.navigator.Advance(10);
        EXPECT_EQ(r.P(), (TVector4f{0, 0, 0, 1}));
        r.navigator.SteerHorizontally(30);
        EXPECT_TRUE(IsFinite(r.D()));
        EXPECT_TRUE(IsFinite(r.U()));
        ExpectNear(r.D(), {0, 1, 0, 0});
    }
}
