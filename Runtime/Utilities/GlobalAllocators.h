#pragma once

#include <cstddef>

class BlockLinearAllocator;
class MemoryPool;

// Process-wide allocators, constructed before main in the static-initialisation order and
// destroyed in reverse at exit:
// - the frame allocator: scratch memory valid until the end of the current frame, when the
//   player loop resets it;
// - the delayed-call pool: the nodes of the delayed-call manager's map of calls.
// Both are used on the main thread only.

const size_t kDelayedCallPoolBubbleSize = 32768;
const size_t kFrameAllocatorBlockSize = 2097152;

BlockLinearAllocator& GetFrameAllocator();

// One map node of the delayed-call manager's time-ordered multimap of DelayedCall per block.
size_t GetDelayedCallNodeSize();
MemoryPool& GetDelayedCallPool();
