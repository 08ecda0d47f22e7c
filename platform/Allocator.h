// How the program's heap gives memory back to the system. Pictures, textures
// and their mipmaps come and go with every change of landscape: blocks of
// megabytes, made on the texture thread and on the frame thread alike. Left
// to its defaults the C allocator raises its threshold for mapping a block
// on its own each time such a block is freed, so later large blocks land in
// the heap among small ones and their space is held after they are gone:
// resident memory creeps up with every change of landscape. Here large
// blocks always get their own mapping (given back at once when freed), and
// after a change of landscape the free space the heap still holds is handed
// back.
#pragma once

namespace platform {

// Blocks from cLargeBlockBytes on are mapped on their own, always. Called
// once at the start of the program, before any thread starts.
void KeepLargeBlocksApart();
inline constexpr int cLargeBlockBytes = 256 * 1024;

// Hands the whole free pages the heap holds back to the system (every
// arena). Takes a few milliseconds; meant for the moment after a new
// landscape's first frame, when the old one's memory has been freed.
void ReturnFreeMemory();

} // namespace platform
