// TErrorTable: a patch's error bound per bintree node index, and where that
// table lives. A patch made on its own keeps the table in storage of its
// own; a patch the terrain renderer keeps spare is lent a slot of one large
// block instead (TErrorTableSlab), so that reserving room for thousands of
// patches is one allocation whose pages are touched only when a patch
// first builds its table there, not thousands of small allocations made
// and touched up front.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace terrain {

class TErrorTable {
public:
    // Uses `slot` (room for `capacity` entries; not owned, it must outlive
    // the table) from now on, instead of storage of its own, which is given
    // back. The table is emptied.
    void Lend(std::int32_t* slot, std::size_t capacity)
    {
        own_ = {};
        data_ = slot;
        capacity_ = capacity;
        size_ = 0;
    }
    // Room for `capacity` entries ahead of use (a lent slot that is too small
    // is left for storage of the table's own).
    void Reserve(std::size_t capacity)
    {
        if (capacity <= capacity_)
            return;
        own_.reserve(capacity);
        own_.resize(size_);
        if (size_)
            std::copy(data_, data_ + size_, own_.begin());
        data_ = own_.data();
        capacity_ = own_.capacity();
    }
    // `length` zeros; the storage, for filling.
    std::int32_t* Assign(std::size_t length)
    {
        Reserve(length);
        std::fill(data_, data_ + length, 0);
        size_ = length;
        return data_;
    }
    // Storage for `length` entries, every one of which the caller writes
    // (nothing is filled in).
    std::int32_t* Overwrite(std::size_t length)
    {
        Reserve(length);
        size_ = length;
        return data_;
    }
    // Keeps the first `count` entries (count <= size), the room stays.
    void Truncate(std::size_t count) { size_ = count < size_ ? count : size_; }
    void Clear() { size_ = 0; }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    const std::int32_t* data() const { return data_; }
    const std::int32_t* begin() const { return data_; }
    const std::int32_t* end() const { return data_ + size_; }
    std::int32_t operator[](std::size_t i) const { return data_[i]; }
    std::vector<std::int32_t> ToVector() const { return {begin(), end()}; }

private:
    std::vector<std::int32_t> own_; // storage of its own, when no slot is lent
    std::int32_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Slots of a fixed number of entries in one block, lent for good: the
// block lives as long as the slab. Its memory is left untouched (not even
// zeroed) until a table is built in a slot.
class TErrorTableSlab {
public:
    TErrorTableSlab(std::size_t slots, std::size_t slotEntries)
        : block_(new std::int32_t[slots * slotEntries]), slots_(slots), slotEntries_(slotEntries)
    {
    }
    std::size_t SlotEntries() const { return slotEntries_; }
    // Whether every slot is lent.
    bool Full() const { return next_ == slots_; }
    // The next free slot's storage (the slab must not be Full).
    std::int32_t* TakeSlot() { return block_.get() + (next_++) * slotEntries_; }

private:
    std::unique_ptr<std::int32_t[]> block_;
    std::size_t slots_;
    std::size_t slotEntries_;
    std::size_t next_ = 0;
};

} // namespace terrain
