// Replaced global allocation functions that count blocks on the counted
// threads. The counters are atomic: the frame thread and the refine worker
// count at once. The thread mark is a constant-initialised thread_local,
// read without any allocation or initialisation function (safe inside
// malloc itself).
#include "tools/bench/AllocationCounter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounted = false;
thread_local bool tInNew = false; // inside operator new: its malloc is already put down
std::atomic<std::uint64_t> gNewBlocks{0};
std::atomic<std::uint64_t> gMallocBlocks{0};
std::atomic<std::uint64_t> gOurBlocks{0};
std::atomic<std::uint64_t> gDriverBlocks{0};

// Address ranges of the program's own code (the executable's loaded
// segments) and of the C++ library, which allocates for whoever calls it.
// Filled once, before counting starts.
struct TCodeRange {
    std::uintptr_t Begin = 0, End = 0;
};
TCodeRange gOurCode[8];
int gOurCodeCount = 0;
TCodeRange gCxxLibrary[8];
int gCxxLibraryCount = 0;

int NoteOurCode(struct dl_phdr_info* info, std::size_t, void*)
{
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    const bool program = name[0] == '\0';
    const bool cxx = std::strstr(name, "libstdc++") != nullptr;
    if (!program && !cxx)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type == PT_LOAD && (h.p_flags & PF_X)) {
            const std::uintptr_t begin = info->dlpi_addr + h.p_vaddr;
            if (program && gOurCodeCount < 8)
                gOurCode[gOurCodeCount++] = {begin, begin + h.p_memsz};
            else if (cxx && gCxxLibraryCount < 8)
                gCxxLibrary[gCxxLibraryCount++] = {begin, begin + h.p_memsz};
        }
    }
    return 0;
}

bool In(const TCodeRange* ranges, int count, std::uintptr_t a)
{
    for (int i = 0; i < count; ++i)
        if (a >= ranges[i].Begin && a < ranges[i].End)
            return true;
    return false;
}

thread_local bool tUnwinding = false;

std::atomic<bool> gTracing{false};
const void* gTraced[64][6]; // the call site and the frames above it
std::atomic<int> gTracedCount{0}; // slots claimed (may pass 64: those are not written)

// Puts one counted block down to the code that asked for it.
// A block asked for by the C++ library goes to whoever called the library:
// the stack is walked (by the unwinder, a few frames) to the first caller
// outside it.
[[maybe_unused]] void Attribute(const void* caller)
{
    auto a = reinterpret_cast<std::uintptr_t>(caller);
    if (In(gCxxLibrary, gCxxLibraryCount, a) && !tUnwinding) {
        tUnwinding = true;
        void* frames[12];
        const int n = backtrace(frames, 12);
        tUnwinding = false;
        for (int i = 0; i < n; ++i) {
            const auto f = reinterpret_cast<std::uintptr_t>(frames[i]);
            if (f == a) {
                // The first frame outside the library above the caller.
                for (int k = i + 1; k < n; ++k) {
                    const auto g = reinterpret_cast<std::uintptr_t>(frames[k]);
                    if (!In(gCxxLibrary, gCxxLibraryCount, g)) {
                        a = g;
                        caller = frames[k];
                        break;
                    }
                }
                break;
            }
        }
    }
    if (In(gOurCode, gOurCodeCount, a) && !tUnwinding) {
        // Library code may call an out-of-line C++ library function that
        // the program's image carries (a string member, say): then a
        // function just above the call site lies in that library, and the
        // block is the library's.
        tUnwinding = true;
        void* frames[12];
        const int n = backtrace(frames, 12);
        tUnwinding = false;
        // Such chains are short (a string's assign calling its create):
        // the three frames above the call site are looked at.
        for (int i = 0; i + 1 < n; ++i) {
            if (frames[i] == caller) {
                for (int k = i + 1; k < n && k <= i + 3; ++k) {
                    const auto above = reinterpret_cast<std::uintptr_t>(frames[k]);
                    if (!In(gOurCode, gOurCodeCount, above) && !In(gCxxLibrary, gCxxLibraryCount, above)) {
                        ++gDriverBlocks;
                        return;
                    }
                }
                break;
            }
        }
    }
    if (In(gOurCode, gOurCodeCount, a)) {
        ++gOurBlocks;
        if (gTracing.load(std::memory_order_relaxed) && !tUnwinding) {
            const int slot = gTracedCount.fetch_add(1, std::memory_order_relaxed);
            if (slot >= 64)
                return;
            tUnwinding = true;
            void* frames[12];
            const int n = backtrace(frames, 12);
            tUnwinding = false;
            gTraced[slot][0] = caller;
            int k = 1;
            for (int i = 0; i < n && k < 6; ++i)
                if (frames[i] == caller)
                    for (int j = i + 1; j < n && k < 6; ++j)
                        gTraced[slot][k++] = frames[j];
            for (; k < 6; ++k)
                gTraced[slot][k] = nullptr;
        }
        return;
    }
    ++gDriverBlocks;
}
// Large blocks tracked while they live, each with its backtrace and the
// turn it was made in (0 bytes: tracking off). A spin lock guards the table:
// any thread may make or free a block.
std::atomic<std::size_t> gTrackFrom{0};
std::atomic<int> gTrackTurn{0};
std::atomic_flag gTrackLock = ATOMIC_FLAG_INIT;
thread_local bool tTracking = false;
struct TLargeBlock {
    void* Block = nullptr; // null: a free slot
    std::size_t Size = 0;  // bytes asked for
    int Turn = 0;
    bool FrameLoop = false; // made on the counted thread
    int FrameCount = 0;
    void* Frames[16];
};
constexpr int cTrackedBlocks = 2048;
TLargeBlock gTracked[cTrackedBlocks];
int gTrackedDropped = 0; // large blocks the full table could not hold

struct TTrackLock {
    TTrackLock()
    {
        while (gTrackLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~TTrackLock() { gTrackLock.clear(std::memory_order_release); }
};

// Notes a large block just made (null: nothing). Nothing here allocates.
[[maybe_unused]] void TrackIfLarge(void* block, std::size_t size)
{
    const std::size_t from = gTrackFrom.load(std::memory_order_relaxed);
    if (from == 0 || size < from || !block || tTracking)
        return;
    tTracking = true;
    TLargeBlock b;
    b.Block = block;
    b.Size = size;
    b.Turn = gTrackTurn.load(std::memory_order_relaxed);
    b.FrameLoop = tCounted;
    b.FrameCount = backtrace(b.Frames, 16);
    {
        const TTrackLock lock;
        int i = 0;
        while (i < cTrackedBlocks && gTracked[i].Block)
            ++i;
        if (i < cTrackedBlocks)
            gTracked[i] = b;
        else
            ++gTrackedDropped;
    }
    tTracking = false;
}

// Forgets a tracked block about to be freed (only large ones are looked up).
[[maybe_unused]] void ForgetIfLarge(void* block)
{
    const std::size_t from = gTrackFrom.load(std::memory_order_relaxed);
    if (from == 0 || !block || malloc_usable_size(block) < from)
        return;
    const TTrackLock lock;
    for (TLargeBlock& b : gTracked)
        if (b.Block == block) {
            b.Block = nullptr;
            break;
        }
}

std::atomic<std::int64_t> gLiveBlocks{0};
std::atomic<std::int64_t> gLiveBytes{0};

// Books a block that the allocator handed out (null: nothing).
[[maybe_unused]] void* Born(void* block)
{
    if (block) {
        gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
        const std::size_t size = malloc_usable_size(block);
        gLiveBytes.fetch_add(std::int64_t(size), std::memory_order_relaxed);
        TrackIfLarge(block, size);
    }
    return block;
}

// Books a block about to go back to the allocator (null: nothing).
[[maybe_unused]] void Dies(void* block)
{
    if (block) {
        ForgetIfLarge(block);
        gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
        gLiveBytes.fetch_sub(std::int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
    }
}
} // namespace

namespace tools {

void CountAllocationsOnThisThread()
{
    if (gOurCodeCount == 0) {
        dl_iterate_phdr(NoteOurCode, nullptr);
        // The unwinder loads what it needs at its first use: not inside malloc.
        void* frames[4];
        backtrace(frames, 4);
    }
    tCounted = true;
}

void TrackLargeBlocksFrom(std::size_t bytes, int turn)
{
    // The unwinder loads what it needs at its first use: not inside malloc.
    void* frames[4];
    backtrace(frames, 4);
    gTrackTurn.store(turn, std::memory_order_relaxed);
    gTrackFrom.store(bytes, std::memory_order_relaxed);
}

void PrintLargeBlocksHeld(std::FILE* out)
{
    // Copied out under the lock; printed (which may allocate) after it.
    static TLargeBlock held[cTrackedBlocks];
    int count = 0, dropped = 0;
    {
        const TTrackLock lock;
        for (const TLargeBlock& b : gTracked)
            if (b.Block)
                held[count++] = b;
        dropped = gTrackedDropped;
    }
    std::fprintf(out, "large blocks made after the warm-up and still held: %d (%d not tracked: table full)\n", count,
                 dropped);
    for (int i = 0; i < count; ++i) {
        const TLargeBlock& b = held[i];
        std::fprintf(out, "held: %zu bytes, made in turn %d on %s\n", b.Size, b.Turn,
                     b.FrameLoop ? "the frame loop's thread" : "another thread");
        for (int k = 0; k < b.FrameCount; ++k) {
            Dl_info info{};
            if (dladdr(b.Frames[k], &info) && info.dli_fname)
                std::fprintf(out, "    %s+0x%zx %s\n", info.dli_fname,
                             std::size_t(static_cast<const char*>(b.Frames[k]) - static_cast<const char*>(info.dli_fbase)),
                             info.dli_sname ? info.dli_sname : "");
        }
    }
}

void TraceOurCallSites(bool on)
{
    gTracing = on;
}

void PrintOurCallSites(std::FILE* out)
{
    const int count = std::min(gTracedCount.load(), 64);
    for (int i = 0; i < count; ++i) {
        std::fprintf(out, "our block from");
        for (int k = 0; k < 6 && gTraced[i][k]; ++k) {
            Dl_info info{};
            if (dladdr(gTraced[i][k], &info) && info.dli_fname)
                std::fprintf(out, " %s+0x%zx", k == 0 ? info.dli_fname : "",
                             std::size_t(static_cast<const char*>(gTraced[i][k]) -
                                         static_cast<const char*>(info.dli_fbase)));
        }
        std::fprintf(out, "\n");
    }
}

TAllocationCounts AllocationCounts()
{
    return {gNewBlocks.load(std::memory_order_relaxed), gMallocBlocks.load(std::memory_order_relaxed),
            gOurBlocks.load(std::memory_order_relaxed), gDriverBlocks.load(std::memory_order_relaxed)};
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
    if (tCounted) {
        ++gMallocBlocks;
        if (!tInNew)
            Attribute(__builtin_return_address(0));
    }
    return Born(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    if (tCounted) {
        ++gMallocBlocks;
        if (!tInNew)
            Attribute(__builtin_return_address(0));
    }
    return Born(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size)
{
    // A resize may move the block: counted as an allocation (a free is not).
    if (tCounted && size != 0) {
        ++gMallocBlocks;
        Attribute(__builtin_return_address(0));
    }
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
    if (tCounted) {
        ++gMallocBlocks;
        if (!tInNew)
            Attribute(__builtin_return_address(0));
    }
    return Born(__libc_memalign(alignment, size));
}

void* valloc(std::size_t size)
{
    if (tCounted) {
        ++gMallocBlocks;
        if (!tInNew)
            Attribute(__builtin_return_address(0));
    }
    return Born(__libc_valloc(size));
}

void* pvalloc(std::size_t size)
{
    if (tCounted) {
        ++gMallocBlocks;
        if (!tInNew)
            Attribute(__builtin_return_address(0));
    }
    return Born(__libc_pvalloc(size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (tCounted) {
        ++gMallocBlocks;
        if (!tInNew)
            Attribute(__builtin_return_address(0));
    }
    return Born(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (tCounted) {
        ++gMallocBlocks;
        if (!tInNew)
            Attribute(__builtin_return_address(0));
    }
    void* block = Born(__libc_memalign(alignment, size));
    if (!block)
        return ENOMEM;
    *result = block;
    return 0;
}
} // extern "C"

// ---- operator new / delete ----

namespace {

// The allocation behind operator new; its malloc is not put down again.
struct TInNew {
    TInNew() { tInNew = true; }
    ~TInNew() { tInNew = false; }
};

void* CountedNew(std::size_t size, const void* caller)
{
    if (tCounted) {
        ++gNewBlocks;
        Attribute(caller);
    }
    if (size == 0)
        size = 1;
    const TInNew inNew;
    for (;;) {
        if (void* block = std::malloc(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* CountedAlignedNew(std::size_t size, std::size_t alignment, const void* caller)
{
    if (tCounted) {
        ++gNewBlocks;
        Attribute(caller);
    }
    const TInNew inNew;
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

// Not inlined, so that the return address is the caller's.
[[gnu::noinline]] void* operator new(std::size_t size) { return CountedNew(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return CountedNew(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedNew(size, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedNew(size, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return CountedAlignedNew(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return CountedAlignedNew(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return CountedAlignedNew(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return CountedAlignedNew(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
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
