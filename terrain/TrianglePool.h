// The store of ROAM tree nodes: one flat, growable array of TBinTriangle that
// every patch draws its nodes from. Nodes are handed out in order and never
// returned one by one; the whole store is emptied at the start of every
// terrain pass.
//
// Links between nodes are 32-bit indices into the array, with 0 meaning
// "none" (slot 0 is never handed out). An index stays valid while the array
// grows, so a node keeps its identity however often the store grows during a
// pass. A split hands out its two children side by side, so a node holds
// only its left child and the right one is the next slot: a node costs 16
// bytes, four to a cache line, none of them across two.
//
// Two capacities are kept apart: the capacity the growth rule works with
// (reset to the caller's figure every pass, grown by half when a request
// does not fit) and the storage actually held, which only grows. A pass that
// needs more nodes than the reset figure therefore allocates only the first
// time; later passes reuse the storage. The renderer reserves, once per
// size of its square, storage for the most nodes a pass can ask for
// (Reserve): a large block is a mapping of its own (platform/Allocator.h)
// whose pages the system provides when they are first written, so room
// that is never used costs address space, not memory.
#pragma once

#include <cstdint>
#include <memory>

namespace terrain {

// Index of a node in the pool; cNoTriangle = none.
using TTriangleIndex = std::uint32_t;
inline constexpr TTriangleIndex cNoTriangle = 0;

// One node of a binary triangle tree: a right isosceles triangle (left
// vertex, right vertex, apex at the right angle). Only links, no geometry.
struct TBinTriangle {
    TTriangleIndex Base;           // across the hypotenuse (left vertex - right vertex)
    TTriangleIndex LeftNeighbour;  // across the left leg (left vertex - apex)
    TTriangleIndex RightNeighbour; // across the right leg (apex - right vertex)
    TTriangleIndex LeftChild;      // set exactly when the node is split

    // The right child: the slot after the left one (only when split).
    TTriangleIndex RightChild() const { return LeftChild + 1; }
};
static_assert(sizeof(TBinTriangle) == 16, "four nodes to a cache line");

class TTrianglePool {
public:
    TTrianglePool() = default;
    TTrianglePool(const TTrianglePool&) = delete;
    TTrianglePool& operator=(const TTrianglePool&) = delete;

    // Empties the pool; the capacity becomes `capacity` (0 for values below
    // 0). Storage is only allocated when it is too small, never given back.
    void Reset(int capacity);
    // Gives the storage back and leaves an empty pool of capacity 0.
    void Free();
    // Storage for `nodes` nodes (at most cMaxReservedNodes) ahead of use,
    // so that a pass needing no more allocates nothing; the nodes in use
    // stay. The growth rule's capacity is left alone.
    void Reserve(int nodes);
    // The most Reserve holds room for: 2^25 nodes, 512 MiB of address space.
    static constexpr int cMaxReservedNodes = 1 << 25;

    // Next free node, not split; its other links are the caller's.
    TTriangleIndex NewTriangle();
    // Splits `node` at its hypotenuse midpoint, first splitting the base
    // triangle when it is not this node's diamond partner (the forced split
    // that keeps the mesh free of T-junctions). Always succeeds.
    bool SplitTriangle(TTriangleIndex node);

    TBinTriangle& operator[](TTriangleIndex index) { return nodes_[index]; }
    const TBinTriangle& operator[](TTriangleIndex index) const { return nodes_[index]; }
    // The node array (index 0 unused); moves when the storage grows.
    const TBinTriangle* Nodes() const { return nodes_; }

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    int StorageCapacity() const { return storageCapacity_; }

private:
    // Makes room for `needed` nodes in use: capacity + capacity div 2, at
    // least `needed`.
    void Grow(int needed);
    void EnsureStorage(int capacity);
    // In `neighbour`, the link that pointed at the node being split now
    // points at `child`: the first of Base and LeftNeighbour that refers to
    // `from`, else RightNeighbour.
    static void RedirectLink(TBinTriangle& neighbour, TTriangleIndex from, TTriangleIndex child);

    std::unique_ptr<TBinTriangle[]> storage_; // slot 0 unused; 1 .. storageCapacity_ usable
    TBinTriangle* nodes_ = nullptr;           // storage_.get(); moves only when the storage grows
    int count_ = 0;                           // nodes handed out: indices 1 .. count_
    int capacity_ = 0;                        // capacity of the growth rule
    int storageCapacity_ = 0;                 // nodes the storage can hold
};

inline TTriangleIndex TTrianglePool::NewTriangle()
{
    if (count_ >= capacity_)
        Grow(count_ + 1);
    const TTriangleIndex node = static_cast<TTriangleIndex>(++count_);
    nodes_[node].LeftChild = cNoTriangle;
    return node;
}

inline void TTrianglePool::RedirectLink(TBinTriangle& neighbour, TTriangleIndex from, TTriangleIndex child)
{
    if (neighbour.Base == from)
        neighbour.Base = child;
    else if (neighbour.LeftNeighbour == from)
        neighbour.LeftNeighbour = child;
    else
        neighbour.RightNeighbour = child;
}

// Inline: the refinement calls it at every node it splits, and the call
// itself was a good part of its cost.
inline bool TTrianglePool::SplitTriangle(TTriangleIndex node)
{
    if (nodes_[node].LeftChild != cNoTriangle)
        return true;

    // A base that is not our diamond partner is coarser: split it first, which
    // redirects our Base to the half of it that faces us.
    const TTriangleIndex oldBase = nodes_[node].Base;
    if (oldBase != cNoTriangle && nodes_[oldBase].Base != node)
        SplitTriangle(oldBase);

    if (count_ + 2 > capacity_)
        Grow(count_ + 2);
    const TTriangleIndex left = static_cast<TTriangleIndex>(count_ + 1);
    const TTriangleIndex right = static_cast<TTriangleIndex>(count_ + 2);
    count_ += 2;

    // No growth happens from here until the recursive split of the base at
    // the end, so these references stay valid until then.
    TBinTriangle* const n = nodes_;
    TBinTriangle& t = n[node];
    TBinTriangle& l = n[left];
    TBinTriangle& r = n[right];
    t.LeftChild = left; // the right child is the slot after it

    r.Base = t.RightNeighbour;
    r.RightNeighbour = left;
    r.LeftChild = cNoTriangle;
    l.Base = t.LeftNeighbour;
    l.LeftNeighbour = right;
    l.LeftChild = cNoTriangle;

    if (t.LeftNeighbour != cNoTriangle)
        RedirectLink(n[t.LeftNeighbour], node, left);
    if (t.RightNeighbour != cNoTriangle)
        RedirectLink(n[t.RightNeighbour], node, right);

    const TTriangleIndex base = t.Base;
    if (base == cNoTriangle) {
        l.RightNeighbour = cNoTriangle;
        r.LeftNeighbour = cNoTriangle;
    } else if (n[base].LeftChild != cNoTriangle) {
        // The diamond's other half is split already: cross-link the halves.
        const TTriangleIndex baseLeft = n[base].LeftChild;
        const TTriangleIndex baseRight = n[base].RightChild();
        n[baseLeft].RightNeighbour = right;
        r.LeftNeighbour = baseLeft;
        n[baseRight].LeftNeighbour = left;
        l.RightNeighbour = baseRight;
    } else {
        // Splitting the partner links the diamond from its side.
        SplitTriangle(base);
    }
    return true;
}

} // namespace terrain
