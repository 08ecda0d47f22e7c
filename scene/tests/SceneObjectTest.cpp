// Orthonormal Direction / Up on assignment, with the fall-back side vectors,
// and absolute matrices through a parent.
#include <gtest/gtest.h>

#include "scene/BaseSceneObject.h"
#include "scene/DummyCube.h"

using namespace scene;

namespace {
void ExpectVector(const TVector4f& v, float x, float y, float z, float w)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
    EXPECT_EQ(v.w, w);
}
} // namespace

TEST(SceneObject, DirectionAndUpStayOrthonormal)
{
    TGLBaseSceneObject o;
    o.Direction().SetVector(0, 0, -2, 1); // w forced to 0, normalised
    ExpectVector(o.Direction().AsVector(), 0, 0, -1, 0);
    ExpectVector(o.Up().AsVector(), 0, 1, 0, 0);

    o.Direction().SetVector(0, 1, -1); // tilted up: Up follows
    ExpectVector(o.Up().AsVector(), 0, 0.70710678f, 0.70710678f, 0);

    o.Direction().SetVector(0, 0, 0); // zero becomes (0, 0, 1)
    ExpectVector(o.Direction().AsVector(), 0, 0, 1, 0);

    o.Up().SetVector(0, 0, 0); // zero becomes (0, 1, 0); Direction re-derived
    ExpectVector(o.Up().AsVector(), 0, 1, 0, 0);
    ExpectVector(o.Direction().AsVector(), 0, 0, 1, 0);
}

TEST(SceneObject, ParallelDirectionAndUpUseTheFallBackSides)
{
    TGLBaseSceneObject o;
    o.Up().SetVector(0, 1, 0);
    // Direction along Up: side := (0, 0, 1) × Up = (-1, 0, 0); Up := side × Direction.
    o.Direction().SetVector(0, 1, 0);
    ExpectVector(o.Direction().AsVector(), 0, 1, 0, 0);
    ExpectVector(o.Up().AsVector(), 0, 0, -1, 0);
    // Up along (0, 0, 1) and Direction along it too: the second fall-back,
    // side := (1, 0, 0) × Up = (0, -1, 0); Direction := Up × side = (1, 0, 0).
    TGLBaseSceneObject p;
    p.Direction().SetVector(0, 0, 1);
    p.Up().SetVector(0, 0, 1);
    ExpectVector(p.Up().AsVector(), 0, 0, 1, 0);
    ExpectVector(p.Direction().AsVector(), 1, 0, 0, 0);
}

TEST(SceneObject, TerrainFrameMapsLocalPointsToWorld)
{
    // The terrain's settings: local (x, y, h) lies at world (64 x, 3.2 h, -64 y).
    TGLDummyCube root;
    TGLBaseSceneObject* terrain = root.AddNewChild<TGLBaseSceneObject>();
    terrain->Direction().SetVector(0, 1, 0);
    terrain->Up().SetVector(0, 0, -1);
    terrain->Scale().SetVector(64, 64, 3.2f);
    const TAffineVector w = terrain->LocalToAbsolute({2, 3, 10});
    EXPECT_NEAR(w.x, 128, 1e-4f);
    EXPECT_NEAR(w.y, 32, 1e-4f);
    EXPECT_NEAR(w.z, -192, 1e-4f);
    const TAffineVector back = terrain->AbsoluteToLocal(w);
    EXPECT_NEAR(back.x, 2, 1e-4f);
    EXPECT_NEAR(back.y, 3, 1e-4f);
    EXPECT_NEAR(back.z, 10, 1e-4f);
    // A moved parent carries its child.
    root.Position().SetPoint(100, 0, 0);
    EXPECT_NEAR(terrain->LocalToAbsolute({0, 0, 0}).x, 100, 1e-4f);
}
