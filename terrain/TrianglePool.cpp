// The ROAM node store: growth and the split with its forced splits.
#include "terrain/TrianglePool.h"

#include <algorithm>
#include <cstring>

namespace terrain {

namespace {

// In `neighbour`, the link that pointed at the node being split now points at
// `child`: the first of Base and LeftNeighbour that refers to `from`, else
// RightNeighbour.
inline void Redirect(TBinTriangle& neighbour, TTriangleIndex from, TTriangleIndex child)
{
    if (neighbour.Base == from)
        neighbour.Base = child;
    else if (neighbour.LeftNeighbour == from)
        neighbour.LeftNeighbour = child;
    else
        neighbour.RightNeighbour = child;
}

} // namespace

void TTrianglePool::Reset(int capacity)
{
    count_ = 0;
    capacity_ = std::max(capacity, 0);
    EnsureStorage(capacity_);
}

void TTrianglePool::Reserve(int nodes)
{
    EnsureStorage(std::min(nodes, cMaxReservedNodes));
}

void TTrianglePool::Free()
{
    storage_.reset();
    nodes_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    storageCapacity_ = 0;
}

void TTrianglePool::Grow(int needed)
{
    capacity_ = std::max(capacity_ + capacity_ / 2, needed);
    EnsureStorage(capacity_);
}

void TTrianglePool::EnsureStorage(int capacity)
{
    if (capacity <= storageCapacity_)
        return;
    // Trivial nodes: the new slots are left uninitialised; every node handed
    // out gets all its links written before anyone reads them.
    std::unique_ptr<TBinTriangle[]> grown(new TBinTriangle[static_cast<size_t>(capacity) + 1]);
    if (nodes_)
        std::memcpy(grown.get(), nodes_, (static_cast<size_t>(count_) + 1) * sizeof(TBinTriangle));
    storage_ = std::move(grown);
    nodes_ = storage_.get();
    storageCapacity_ = capacity;
}

TTriangleIndex TTrianglePool::NewTriangle()
{
    if (count_ >= capacity_)
        Grow(count_ + 1);
    const TTriangleIndex node = static_cast<TTriangleIndex>(++count_);
    nodes_[node].LeftChild = cNoTriangle;
    return node;
}

bool TTrianglePool::SplitTriangle(TTriangleIndex node)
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
        Redirect(n[t.LeftNeighbour], node, left);
    if (t.RightNeighbour != cNoTriangle)
        Redirect(n[t.RightNeighbour], node, right);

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
