// Replaced global allocation functions that count blocks on one thread.
// The counters are plain integers: only the counted thread changes them.
// The thread mark is a constant-initialised thread_local, read without
// any allocation or initialisation function (safe inside malloc itself).
#include "tools/bench/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounted = false;
std::uint64_t gNewBlocks = 0;
std::uint64_t gMallocBlocks = 0;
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
void __libc_free(void* block);

void* malloc(std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    // A resize may move the block: counted as an allocation (a free is not).
    if (tCounted && size != 0)
        ++gMallocBlocks;
    return __libc_realloc(block, size);
}

void free(void* block)
{
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (tCounted)
        ++gMallocBlocks;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (tCounted)
        ++gMallocBlocks;
    void* block = __libc_memalign(alignment, size);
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
