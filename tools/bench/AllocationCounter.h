// Heap-allocation counting for the benchmark. The benchmark executable
// replaces the global operator new / delete and, in the C library's place,
// malloc, calloc, realloc, the aligned allocators and free (all passing on
// to glibc's own allocator). Only allocations made on the threads that
// called CountAllocationsOnThisThread are counted (the frame loop's, and
// the terrain's refine worker, which does part of the frame's work), so
// the height source's idle worker and the GL driver's rasteriser threads
// do not disturb the figures of the frame loop.
//
// Two counts: blocks from operator new (the program's C++ code) and blocks
// from the C allocation functions, which include those of operator new and
// everything the GL driver allocates on the counted thread. Each counted
// block is also put down to its call site: the code that called operator
// new or malloc lies either in the program's own image and the block is
// "ours", or in another shared library (the GL driver, SDL, the C library)
// and the block is the driver's. A block the C++ library asks for goes to
// the first caller outside the C++ library (the driver's compiler uses it
// as much as the program does). Besides, the
// blocks and bytes in use by the whole process are kept (atomically), so
// that a soak run can tell a leak from the allocator keeping freed pages.
//
// Built without the replacements in sanitizer builds (the sanitizers bring
// their own allocator); Available() then reports false and the counts stay 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tools {

struct TAllocationCounts {
    std::uint64_t NewBlocks = 0;    // operator new / new[] (every form)
    std::uint64_t MallocBlocks = 0; // malloc, calloc, realloc, aligned allocations (new included)
    std::uint64_t OurBlocks = 0;    // of all blocks, those called for by the program's own code
    std::uint64_t DriverBlocks = 0; // of all blocks, those called for by other libraries
};

// Blocks and bytes (usable size) live on the heap now, all threads together.
struct THeapInUse {
    std::int64_t Blocks = 0;
    std::int64_t Bytes = 0;
};

// Counts allocations made on the calling thread from now on (the first
// call also notes where the program's code lies in memory).
void CountAllocationsOnThisThread();
// Totals since the program started, on the counted threads.
TAllocationCounts AllocationCounts();
// The heap in use by the whole process (every thread), for leak checks.
THeapInUse HeapInUse();
// While on, the call sites of the blocks put down to our code are noted
// (the first 64), for finding where they come from.
void TraceOurCallSites(bool on);
// Prints the noted call sites as offsets into their object files (for
// addr2line -i -f -C -e).
void PrintOurCallSites(std::FILE* out);
// From now on, every block of at least `bytes` made on any thread is noted
// with its backtrace until it is freed, tagged with `turn` (the soak's turn;
// a later call with the same size moves the tag on). 0 bytes stops it.
// For finding what a soak still holds that it made after its warm-up.
void TrackLargeBlocksFrom(std::size_t bytes, int turn);
// Prints the noted blocks still held, with their backtraces (offsets into
// their object files, for addr2line -f -C -e).
void PrintLargeBlocksHeld(std::FILE* out);
// Whether the replacements are built in.
bool AllocationCountingAvailable();

} // namespace tools
