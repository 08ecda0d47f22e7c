// The C allocator's settings (glibc's mallopt and malloc_trim).
#include "platform/Allocator.h"

#include <malloc.h>

namespace platform {

void KeepLargeBlocksApart()
{
    // A threshold set by hand stays where it is set.
    mallopt(M_MMAP_THRESHOLD, cLargeBlockBytes);
}

void ReturnFreeMemory()
{
    malloc_trim(0);
}

} // namespace platform
