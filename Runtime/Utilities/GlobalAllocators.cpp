/*
 * Holds the two process-wide allocators as static objects and hands out references to them. The
 * getters check nothing, so they may be called only after static initialisation has reached the
 * object concerned.
 */
#include "Runtime/Utilities/GlobalAllocators.h"

#include "Runtime/Utilities/BlockLinearAllocator.h"
#include "Runtime/Utilities/ContainerNodeLayout.h"
#include "Runtime/Utilities/DelayedCall.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
// The delayed-call map is keyed by the call's float time.
const size_t kDelayedCallNodeSize = sizeof(TreeNodeLayout<MapValueLayout<float, DelayedCall>>);

struct FrameAllocator
{
    BlockLinearAllocator allocator;

    FrameAllocator()
        : allocator(kFrameAllocatorBlockSize)
    {
        // The member is already built when this body runs, so the step is recorded once the
        // allocator is usable.
        RecordStaticInit(kStaticInitFrameAllocator);
    }
};

struct DelayedCallPool
{
    MemoryPool pool;

    // The block size derives from sizeof(DelayedCall), so a field added there resizes the blocks
    // too.
    DelayedCallPool()
        : pool(false, "mempoolalloc", static_cast<uint32_t>(kDelayedCallNodeSize), kDelayedCallPoolBubbleSize)
    {
        RecordStaticInit(kStaticInitDelayedCallPool);
    }
};

QUARN_STATIC_INIT(kStaticInitFrameAllocator) FrameAllocator s_FrameAllocator;
QUARN_STATIC_INIT(kStaticInitDelayedCallPool) DelayedCallPool s_DelayedCallPool;
}

BlockLinearAllocator& GetFrameAllocator()
{
    return s_FrameAllocator.allocator;
}

size_t GetDelayedCallNodeSize()
{
    return kDelayedCallNodeSize;
}

MemoryPool& GetDelayedCallPool()
{
    return s_DelayedCallPool.pool;
}
