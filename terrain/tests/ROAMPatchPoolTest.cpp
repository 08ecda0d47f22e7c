// The shared node pool: its growth rule, forced splits, links that survive
// growth, and storage reused from one pass to the next.
#include "terrain/ROAMPatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "terrain/tests/ROAMPatchTestTiles.h"

namespace terrain {
namespace {

using testing::TBuffers;
using testing::TRandomLandscape;

TEST(ROAMPatchPool, GrowsByHalfOrToWhatTheRequestNeeds)
{
    TROAMContext roam;
    roam.Pool.Reset(4);
    for (int i = 0; i < 4; ++i)
        roam.Pool.NewTriangle();
    EXPECT_EQ(roam.Pool.Capacity(), 4);
    roam.Pool.NewTriangle();
    EXPECT_EQ(roam.Pool.Capacity(), 6);

    // An empty start is served as well: 0 -> 1 -> 2 (half of 1 is 0).
    roam.Pool.Reset(0);
    EXPECT_EQ(roam.Pool.Capacity(), 0);
    EXPECT_EQ(roam.Pool.NewTriangle(), 1u);
    EXPECT_EQ(roam.Pool.Capacity(), 1);
    EXPECT_EQ(roam.Pool.NewTriangle(), 2u);
    EXPECT_EQ(roam.Pool.Capacity(), 2);

    // A split takes two nodes; its forced split of the partner two more.
    roam.Pool.Reset(3);
    TGLROAMPatch patch(roam);
    patch.ResetTree();
    roam.Pool.SplitTriangle(patch.UpperLeftRoot);
    EXPECT_EQ(roam.Pool.Count(), 6);
    EXPECT_EQ(roam.Pool.Capacity(), 6);

    roam.Pool.Reset(-10);
    EXPECT_EQ(roam.Pool.Capacity(), 0);
    EXPECT_EQ(roam.Pool.Count(), 0);
}

TEST(ROAMPatchPool, NewTriangleClearsChildrenOfReusedNodes)
{
    TROAMContext roam;
    roam.Pool.Reset(8);
    const TTriangleIndex a = roam.Pool.NewTriangle();
    roam.Pool[a].LeftChild = 5;
    roam.Pool.Reset(8);
    const TTriangleIndex again = roam.Pool.NewTriangle();
    ASSERT_EQ(again, a);
    EXPECT_EQ(roam.Pool[again].LeftChild, cNoTriangle);
}

// Splitting a node whose base is coarser splits the base first, even across
// the two trees, and leaves the diamonds cross-linked; the pool grows in the
// middle of the recursion from an empty start.
TEST(ROAMPatchPool, ForcedSplitsLinkTheDiamonds)
{
    TROAMContext roam;
    roam.Pool.Reset(0);
    TGLROAMPatch patch(roam);
    patch.ResetTree();
    TTrianglePool& pool = roam.Pool;
    const TTriangleIndex ul = patch.UpperLeftRoot, lr = patch.LowerRightRoot;

    ASSERT_TRUE(roam.Pool.SplitTriangle(ul));
    ASSERT_NE(pool[lr].LeftChild, cNoTriangle) << "the partner across the diagonal splits too";
    const TTriangleIndex ulLeft = pool[ul].LeftChild, ulRight = pool[ul].RightChild();
    const TTriangleIndex lrLeft = pool[lr].LeftChild, lrRight = pool[lr].RightChild();
    EXPECT_EQ(pool[ulLeft].RightNeighbour, lrRight);
    EXPECT_EQ(pool[lrRight].LeftNeighbour, ulLeft);
    EXPECT_EQ(pool[ulRight].LeftNeighbour, lrLeft);
    EXPECT_EQ(pool[lrLeft].RightNeighbour, ulRight);
    EXPECT_EQ(pool[ulLeft].LeftNeighbour, ulRight);
    EXPECT_EQ(pool[ulRight].RightNeighbour, ulLeft);

    // The right child of ulLeft has its hypotenuse on ulLeft's right leg,
    // which lrRight (one level coarser) shares: splitting it splits lrRight.
    ASSERT_TRUE(roam.Pool.SplitTriangle(ulLeft));
    const TTriangleIndex fine = pool[ulLeft].RightChild();
    EXPECT_EQ(pool[fine].Base, lrRight);
    ASSERT_TRUE(roam.Pool.SplitTriangle(fine));
    EXPECT_NE(pool[lrRight].LeftChild, cNoTriangle);
    const TTriangleIndex partner = pool[fine].Base;
    EXPECT_NE(partner, lrRight);
    EXPECT_EQ(pool[partner].Base, fine) << "the base is now the diamond partner";
    EXPECT_NE(pool[partner].LeftChild, cNoTriangle);
    EXPECT_EQ(pool[pool[fine].LeftChild].RightNeighbour, pool[partner].RightChild());
    EXPECT_EQ(pool[pool[partner].LeftChild].RightNeighbour, pool[fine].RightChild());

    // Splitting a node again does nothing.
    const int count = pool.Count();
    EXPECT_TRUE(roam.Pool.SplitTriangle(ul));
    EXPECT_EQ(pool.Count(), count);
}

// One frame of two linked refined patches, emitted into fresh buffers.
std::vector<float> RefineLinkedPair(int poolCapacity, TGLROAMPatch& left, TGLROAMPatch& right)
{
    left.Context().Pool.Reset(poolCapacity);
    left.ResetTree();
    right.ResetTree();
    right.LinkLeftPatch(&left);
    left.Refine();
    right.Refine();
    TBuffers b;
    left.AppendTriangles(b.Vertices, b.Indices, b.TexCoords);
    right.AppendTriangles(b.Vertices, b.Indices, b.TexCoords);
    std::vector<float> mesh;
    for (int i = 0; i < b.Indices.Count(); ++i) {
        const scene::TAffineVector& v = b.Vertices[b.Indices[i]];
        mesh.insert(mesh.end(), {v.x, v.y, v.z});
    }
    return mesh;
}

// Links and roots are indices: growing the pool while the trees are built
// (and while forced splits cross into the neighbour) leaves the same mesh as
// a pool that never grows. A second pass reuses the storage.
TEST(ROAMPatchPool, GrowthKeepsLinksAndTheSecondPassReusesStorage)
{
    const TRandomLandscape land(32, 2, 1, 21);
    auto tileA = land.Tile(0, 0), tileB = land.Tile(1, 0);
    TROAMContext roam;
    TGLROAMPatch left(roam), right(roam);
    left.AttachTile(tileA.get());
    right.AttachTile(tileB.get());
    left.BuildErrorTables(10);
    right.BuildErrorTables(10);
    left.Observer = {10, 3, 5};
    right.Observer = {-22, 3, 5};

    roam.Pool.Free();
    const std::vector<float> reference = RefineLinkedPair(1 << 20, left, right);
    ASSERT_GT(reference.size(), 9u * 200) << "the landscape refines deeply enough to need growth";
    for (int capacity : {0, 1, 2, 3, 17, 100}) {
        roam.Pool.Free();
        EXPECT_EQ(RefineLinkedPair(capacity, left, right), reference) << "starting capacity " << capacity;
        EXPECT_GT(roam.Pool.Capacity(), capacity);

        const TBinTriangle* storage = roam.Pool.Nodes();
        const int storageCapacity = roam.Pool.StorageCapacity();
        EXPECT_EQ(RefineLinkedPair(capacity, left, right), reference);
        EXPECT_EQ(roam.Pool.Nodes(), storage) << "steady pass allocates no nodes";
        EXPECT_EQ(roam.Pool.StorageCapacity(), storageCapacity);
    }
}

} // namespace
} // namespace terrain
