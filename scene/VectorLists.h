// Growable flat arrays with a count apart from the capacity: the shared
// vertex, texture-coordinate and index buffers of the terrain are emptied
// (count 0) and refilled every frame without giving their storage back, so a
// steady frame allocates nothing. `List()` is the raw storage handed to GL;
// it moves only when the capacity grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "scene/VectorGeometry.h"

namespace scene {

template <typename T>
class TVectorList {
public:
    TVectorList() = default;
    TVectorList(const TVectorList&) = delete;
    TVectorList& operator=(const TVectorList&) = delete;

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    T* List() { return items_.get(); }
    const T* List() const { return items_.get(); }

    T& operator[](int i) { return items_[i]; }
    const T& operator[](int i) const { return items_[i]; }

    // Sets the capacity exactly (the count is cut when it no longer fits).
    void SetCapacity(int capacity)
    {
        if (capacity < 0)
            capacity = 0;
        if (capacity == capacity_)
            return;
        std::unique_ptr<T[]> grown(capacity ? new T[capacity] : nullptr);
        if (count_ > capacity)
            count_ = capacity;
        for (int i = 0; i < count_; ++i)
            grown[i] = items_[i];
        items_ = std::move(grown);
        capacity_ = capacity;
    }

    // Raises the capacity to at least `capacity`; never shrinks.
    void EnsureCapacity(int capacity)
    {
        if (capacity > capacity_)
            SetCapacity(capacity);
    }

    // Sets the count; grows the capacity when needed. New entries are not cleared.
    void SetCount(int count)
    {
        EnsureCapacity(count);
        count_ = count < 0 ? 0 : count;
    }

    // Empties the list; the storage stays.
    void Flush() { count_ = 0; }

    // Appends one entry, growing by half when full; returns its index.
    int Add(const T& item)
    {
        if (count_ == capacity_)
            Grow(count_ + 1);
        items_[count_] = item;
        return count_++;
    }

private:
    void Grow(int needed)
    {
        int capacity = capacity_ + capacity_ / 2;
        if (capacity < needed)
            capacity = needed < 16 ? 16 : needed;
        SetCapacity(capacity);
    }

    std::unique_ptr<T[]> items_;
    int count_ = 0;
    int capacity_ = 0;
};

using TAffineVectorList = TVectorList<TAffineVector>; // x, y, z Singles
using TTexPointList = TVectorList<TTexPoint>;         // s, t Singles
using TIntegerList = TVectorList<std::int32_t>;       // 32-bit indices (GL_UNSIGNED_INT)

} // namespace scene
