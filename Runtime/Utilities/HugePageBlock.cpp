#include "Runtime/Utilities/HugePageBlock.h"

#include <sys/mman.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Scanned for pointers like the heap: a table of object pointers must not make the objects look
// leaked.
#define BLOCK_SCAN(address, size) __lsan_register_root_region((address), (size))
#define BLOCK_UNSCAN(address, size) __lsan_unregister_root_region((address), (size))
#else
#define BLOCK_SCAN(address, size) ((void)(address), (void)(size))
#define BLOCK_UNSCAN(address, size) ((void)(address), (void)(size))
#endif

namespace
{
size_t MappedBytes(size_t bytes)
{
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}
} // namespace

void* AllocateHugePageBlock(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePageBytes)
        return nullptr;
    const size_t mapped = MappedBytes(bytes);
    // A huge page more, so the block can start on a huge-page boundary; the ends are given back.
    void* mapping = mmap(nullptr, mapped + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    char* start = static_cast<char*>(mapping);
    char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1));
    if (block != start)
        munmap(start, static_cast<size_t>(block - start));
    char* end = block + mapped;
    if (end != start + mapped + kHugePageBytes)
        munmap(end, static_cast<size_t>(start + mapped + kHugePageBytes - end));
    // Only a request: a system without huge pages for the process maps ordinary ones.
    madvise(block, mapped, MADV_HUGEPAGE);
    BLOCK_SCAN(block, mapped);
    return block;
}

void FreeHugePageBlock(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    const size_t mapped = MappedBytes(bytes);
    BLOCK_UNSCAN(block, mapped);
    munmap(block, mapped);
}
