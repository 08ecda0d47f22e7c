// Matrix conventions the whole program relies on: row vectors, translation
// in row 3, inverse, right-hand rotation.
#include <gtest/gtest.h>

#include "scene/VectorGeometry.h"

using namespace scene;

TEST(VectorGeometry, RowVectorTransformAndInverse)
{
    TMatrix4f m = IdentityMatrix();
    m.row[0] = {1, 0, 0, 0};
    // Local y goes to world -z and local z to world +y, so (1, 2, 3) scaled to (64, 128, 9.6)
    // lands at (69, 15.6, -121).
    m.row[1] = {0, 0, -1, 0};
    m.row[2] = {0, 1, 0, 0};
    m.row[3] = {5, 6, 7, 1};
    const TMatrix4f scale = [] { TMatrix4f s = IdentityMatrix(); s.row[0].x = 64; s.row[1].y = 64; s.row[2].z = 3.2f; return s; }();
    // With row vectors the left factor applies first; swapped, the translation would be scaled too
    // and x would be (1 + 5) * 64 = 384.
    const TMatrix4f a = MatrixMultiply(scale, m);
    const TAffineVector p = PointTransform({1, 2, 3}, a);
    EXPECT_FLOAT_EQ(p.x, 64 + 5);
    EXPECT_FLOAT_EQ(p.y, 3.2f * 3 + 6);
    EXPECT_FLOAT_EQ(p.z, -128 + 7);
    const TAffineVector back = PointTransform(p, MatrixInvert(a));
    EXPECT_NEAR(back.x, 1, 1e-5);
    EXPECT_NEAR(back.y, 2, 1e-5);
    EXPECT_NEAR(back.z, 3, 1e-5);
    // A direction skips the translation row: 64, not 69.
    EXPECT_FLOAT_EQ(DirectionTransform({1, 0, 0}, a).x, 64);
}

TEST(VectorGeometry, RotationFollowsTheRightHandRule)
{
    // A quarter turn about +Y takes +X to -Z.
    const TAffineVector r = DirectionTransform({1, 0, 0}, CreateRotationMatrix({0, 1, 0}, 90 * cDegToRad));
    // The float cosine of a quarter turn isn't exactly 0, hence the tolerance.
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.z, -1, 1e-6);
    const TVector4f c = CrossProduct(VectorMake(0, 0, -1), VectorMake(0, 1, 0));
    EXPECT_EQ(c, VectorMake(1, 0, 0));
}
