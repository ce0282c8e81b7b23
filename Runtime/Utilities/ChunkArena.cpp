#include "Runtime/Utilities/ChunkArena.h"

#include <sys/mman.h>

#include "Runtime/Utilities/HugePageBlock.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
// A chunk given back stays unreadable until handed out again, so a read of a freed object is still
// reported as one. The part of the range in use is scanned for pointers like the heap, or objects
// kept in chunks would make what they point to look leaked.
#define ARENA_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define ARENA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#define ARENA_SCAN(address, size) __lsan_register_root_region((address), (size))
#define ARENA_UNSCAN(address, size) __lsan_unregister_root_region((address), (size))
#else
#define ARENA_POISON(address, size) ((void)(address), (void)(size))
#define ARENA_UNPOISON(address, size) ((void)(address), (void)(size))
#define ARENA_SCAN(address, size) ((void)(address), (void)(size))
#define ARENA_UNSCAN(address, size) ((void)(address), (void)(size))
#endif

namespace
{
const size_t kChunkAlignment = 64;

size_t RoundUp(size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

ChunkArena::ChunkArena(size_t chunkSize, size_t reservedBytes)
    : m_ChunkSize(RoundUp(chunkSize != 0 ? chunkSize : 1, kChunkAlignment)),
      m_ReservedBytes(RoundUp(reservedBytes, m_ChunkSize))
{
}

ChunkArena::~ChunkArena()
{
    if (m_Mapping == nullptr)
        return;
    // Chunks still out would point into a range given back: then the range stays.
    if (m_LiveChunks != 0)
        return;
    ARENA_UNPOISON(m_Begin, static_cast<size_t>(m_Cut - m_Begin));
    ARENA_UNSCAN(m_Begin, RoundUp(static_cast<size_t>(m_Cut - m_Begin), kHugePageBytes));
    munmap(m_Mapping, m_MappingBytes);
}

bool ChunkArena::ReserveOnce()
{
    if (m_ReserveTried)
        return m_Begin != nullptr;
    m_ReserveTried = true;
    if (m_ReservedBytes == 0)
        return false;
    // Address space only: pages are committed as they are first written. A huge page more, so the
    // chunks can start on a huge-page boundary.
    const size_t bytes = m_ReservedBytes + kHugePageBytes;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    m_Mapping = static_cast<char*>(mapping);
    m_MappingBytes = bytes;
    m_Begin = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(m_Mapping), kHugePageBytes));
    m_End = m_Begin + m_ReservedBytes;
    m_Cut = m_Begin;
    // Only a request: a system without huge pages for the process maps ordinary ones.
    madvise(m_Begin, m_ReservedBytes, MADV_HUGEPAGE);
    return true;
}

void* ChunkArena::Allocate()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_FreeChunks != nullptr)
    {
        FreeChunk* chunk = m_FreeChunks;
        ARENA_UNPOISON(chunk, m_ChunkSize);
        m_FreeChunks = chunk->next;
        ++m_LiveChunks;
        return chunk;
    }
    if (!ReserveOnce() || static_cast<size_t>(m_End - m_Cut) < m_ChunkSize)
        return nullptr;
    char* chunk = m_Cut;
    // The scanned part grows a huge page at a time, as the cut crosses into the next one.
    const size_t scannedBefore = RoundUp(static_cast<size_t>(m_Cut - m_Begin), kHugePageBytes);
    m_Cut += m_ChunkSize;
    const size_t scannedAfter = RoundUp(static_cast<size_t>(m_Cut - m_Begin), kHugePageBytes);
    if (scannedAfter != scannedBefore)
        ARENA_SCAN(m_Begin + scannedBefore, scannedAfter - scannedBefore);
    ++m_LiveChunks;
    return chunk;
}

void ChunkArena::Free(void* chunk)
{
    if (chunk == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    FreeChunk* freed = static_cast<FreeChunk*>(chunk);
    freed->next = m_FreeChunks;
    m_FreeChunks = freed;
    --m_LiveChunks;
    // The link stays readable for the arena; the rest waits for the next owner.
    ARENA_POISON(static_cast<char*>(chunk) + sizeof(FreeChunk), m_ChunkSize - sizeof(FreeChunk));
}

bool ChunkArena::Owns(const void* block) const
{
    // The range never moves once reserved, and a block below the cut was cut from it.
    std::lock_guard<std::mutex> lock(m_Lock);
    const char* at = static_cast<const char*>(block);
    return m_Begin != nullptr && at >= m_Begin && at < m_Cut;
}

size_t ChunkArena::GetLiveChunkCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_LiveChunks;
}

size_t ChunkArena::GetCutChunkCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Begin != nullptr ? static_cast<size_t>(m_Cut - m_Begin) / m_ChunkSize : 0;
}
