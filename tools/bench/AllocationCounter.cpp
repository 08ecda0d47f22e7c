// Replaced global allocation functions that count blocks on one thread.
// The counters are plain integers: only the counted thread changes them.
// The thread mark is a constant-initialised thread_local, read without
// any allocation or initialisation function (safe inside malloc itself).
#include "tools/bench/AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounted = false;
std::uint64_t gNewBlocks = 0;
std::uint64_t gMallocBlocks = 0;
std::atomic<std::int64_t> gLiveBlocks{0};
std::atomic<std::int64_t> gLiveBytes{0};

// Books a block that the allocator handed out (null: nothing).
[[maybe_unused]] void* Born(void* block)
{
    if (block) {
        gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
        gLiveBytes.fetch_add(std::int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
    }
    return block;
}

// Books a block about to go back to the allocator (null: nothing).
[[maybe_unused]] void Dies(void* block)
{
    if (block) {
        gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
        gLiveBytes.fetch_sub(std::int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
    }
}
} // namespace

namespace tools {

void CountAllocationsOnThisThread()
{
    tCounted = true;
}

TAllocationCounts AllocationCounts()
{
    return {gNewBlocks, gMallocBlocks};
}

THeapInUse HeapInUse()
{
    return {gLiveBlocks.load(std::memory_order_relaxed), gLiveBytes.load(std::memory_order_relaxed)};
}

#ifdef TF_BENCH_COUNT_ALLOCATIONS
bool AllocationCountingAvailable()
{
    return true;
}
#else
bool AllocationCountingAvailable()
{
    return false;
}
#endif

} // namespace tools

#ifdef TF_BENCH_COUNT_ALLOCATIONS

// ---- The C allocation functions, passed on to glibc's allocator ----

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return Born(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return Born(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size)
{
    // A resize may move the block: counted as an allocation (a free is not).
    if (tCounted && size != 0)
        ++gMallocBlocks;
    // The old block is booked out first; when the resize fails it stays
    // allocated and is booked in again.
    Dies(block);
    void* moved = __libc_realloc(block, size);
    if (moved)
        Born(moved);
    else if (size != 0)
        Born(block);
    return moved;
}

void free(void* block)
{
    Dies(block);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return Born(__libc_memalign(alignment, size));
}

void* valloc(std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return Born(__libc_valloc(size));
}

void* pvalloc(std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return Born(__libc_pvalloc(size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return Born(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (tCounted)
        ++gMallocBlocks;
    void* block = Born(__libc_memalign(alignment, size));
    if (!block)
        return ENOMEM;
    *result = block;
    return 0;
}
} // extern "C"

// ---- operator new / delete ----

namespace {

void* CountedNew(std::size_t size)
{
    if (tCounted)
        ++gNewBlocks;
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* block = std::malloc(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* CountedAlignedNew(std::size_t size, std::size_t alignment)
{
    if (tCounted)
        ++gNewBlocks;
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    for (;;) {
        void* block = nullptr;
        if (posix_memalign(&block, alignment, size == 0 ? 1 : size) == 0)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return CountedAlignedNew(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return CountedAlignedNew(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return CountedAlignedNew(size, static_cast<std::size_t>(alignment));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return CountedAlignedNew(size, static_cast<std::size_t>(alignment));
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }

#endif // TF_BENCH_COUNT_ALLOCATIONS
