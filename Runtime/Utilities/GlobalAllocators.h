#pragma once

#include <cstddef>

class BlockLinearAllocator;
class MemoryPool;

// Process-wide allocators, constructed before main in the static-initialisation order and
// destroyed in reverse at exit:
// - the container node pools (labelled "mempoolalloc"), one per node size of the node-based
//   containers the engine keeps (lists, sets, maps of pointer-sized entries);
// - the frame allocator: scratch memory valid until the end of the current frame, when the
//   player loop resets it;
// - the delayed-call pool: the nodes of the delayed-call manager's map of calls.
// All are used on the main thread only, or under the lock of the structure that owns the use.

const int kNodePoolCount = 3;
const size_t kNodePoolBubbleSize = 32768;
const size_t kFrameAllocatorBlockSize = 2097152;

// Block sizes of the node pools, ascending: a list node of a pointer, a set node of a pointer,
// a map node of a pointer key and a pointer value.
size_t GetNodePoolBlockSize(int index);
MemoryPool& GetNodePool(int index);
// The pool with the smallest blocks that hold size bytes; null when no pool's blocks are that large.
MemoryPool* GetNodePoolForSize(size_t size);

BlockLinearAllocator& GetFrameAllocator();

// One map node of the delayed-call manager's time-ordered multimap of DelayedCall per block.
size_t GetDelayedCallNodeSize();
MemoryPool& GetDelayedCallPool();
