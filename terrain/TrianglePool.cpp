// The ROAM node store: reset and growth (new nodes and the split, inline, are in
// the header).
#include "terrain/TrianglePool.h"

#include <algorithm>
#include <cstring>

namespace terrain {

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

} // namespace terrain
