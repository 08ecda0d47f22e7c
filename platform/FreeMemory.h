// Giving the C allocator's free memory back to the system. Memory freed in
// the middle of the heap stays resident until something reuses it, and how
// much of it there is depends on the order in which threads happened to
// allocate and free; after a burst of work (a preset change: tiles, patches,
// pictures and textures of different sizes, made partly on background
// threads) resident memory would creep and wander from one burst to the
// next. Releasing the free pages once the burst is over keeps it following
// what is actually in use.
#pragma once

namespace platform {

// Returns the whole free pages of every allocator arena to the system
// (glibc's malloc_trim); a no-op where the C library has no such call.
// Takes a few milliseconds; allocates nothing.
void ReleaseFreeHeapPages();

} // namespace platform
