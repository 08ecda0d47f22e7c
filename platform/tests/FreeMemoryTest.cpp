// Releasing the allocator's free pages: memory freed below a block still in
// use stays resident until it is released.
#include "platform/FreeMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Resident set size of this process, bytes.
long long ResidentBytes()
{
    long long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

TEST(FreeHeapPages, FreedMemoryBelowABlockInUseLeavesTheResidentSet)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps a heap of its own";
#endif
    // 32 MiB in blocks small enough to come from the heap rather than
    // from mappings of their own, every page written; all but the last
    // freed, so that the free space lies below a block in use and is not
    // given back on its own.
    constexpr std::size_t cBlock = 64 * 1024, cBlocks = 512;
    std::vector<void*> blocks;
    blocks.reserve(cBlocks);
    for (std::size_t i = 0; i < cBlocks; ++i) {
        blocks.push_back(std::malloc(cBlock));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), int(i), cBlock);
    }
    for (std::size_t i = 0; i + 1 < cBlocks; ++i)
        std::free(blocks[i]);
    const long long before = ResidentBytes();

    ReleaseFreeHeapPages();
    const long long after = ResidentBytes();
    std::free(blocks.back());

    EXPECT_LT(after, before - 16 * 1024 * 1024) << "before " << before << " bytes, after " << after;
}

} // namespace
} // namespace platform
