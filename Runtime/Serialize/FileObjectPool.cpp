#include "Runtime/Serialize/FileObjectPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "Runtime/Utilities/ChunkArena.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Blocks not handed out, and blocks freed while their chunk lives on, stay unreadable, so a read
// of a freed object is still reported as one.
#define POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define POOL_POISON(address, size) ((void)(address), (void)(size))
#define POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace fileobjectpool
{
// At the start of each chunk. One reference per live block, and one held by the scope that
// cuts from it, so the chunk cannot go while blocks are still being cut.
struct alignas(16) Chunk
{
    std::atomic<size_t> references;
    size_t size;
};

// Before each block: the chunk it was cut from and its size.
struct alignas(16) BlockHeader
{
    Chunk* chunk;
    size_t size;
};
} // namespace fileobjectpool

using fileobjectpool::BlockHeader;
using fileobjectpool::Chunk;

namespace
{
static_assert(sizeof(Chunk) % alignof(std::max_align_t) == 0, "blocks after the chunk head stay aligned");
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0, "blocks after their header stay aligned");

const size_t kBlockAlignment = alignof(std::max_align_t);

// Constant-initialised like the default allocator: usable before main, never destroyed early.
FileObjectPool s_Pool;
std::atomic<size_t> s_LiveChunks{0};

// The chunk the open scope of this thread cuts from, and where the next block goes in it.
thread_local Chunk* t_Chunk = nullptr;
thread_local size_t t_Cursor = 0;
thread_local bool t_Open = false;

// The chunks objects are cut from, kept from level to level (ChunkArena.h): the address space
// reserved for them holds some 16,000 chunks, far more than any level fills.
const size_t kReservedChunkBytes = size_t(1) << 30;

ChunkArena& GetChunkArena()
{
    // Never destroyed: objects freed by late destructors still give their chunks back here.
    static ChunkArena* arena = new ChunkArena(FileObjectPool::kChunkSize, kReservedChunkBytes);
    return *arena;
}

Chunk* NewChunk(size_t size, size_t references)
{
    // Blocks with a chunk of their own come from the heap, at their size.
    void* memory = size == FileObjectPool::kChunkSize ? GetChunkArena().Allocate() : nullptr;
    if (memory == nullptr)
        memory = std::malloc(size);
    if (memory == nullptr)
        return nullptr;
    Chunk* chunk = new (memory) Chunk;
    chunk->references.store(references, std::memory_order_relaxed);
    chunk->size = size;
    POOL_POISON(static_cast<char*>(memory) + sizeof(Chunk), size - sizeof(Chunk));
    s_LiveChunks.fetch_add(1, std::memory_order_relaxed);
    return chunk;
}

void ReleaseChunk(Chunk* chunk)
{
    if (chunk->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const size_t size = chunk->size;
    POOL_UNPOISON(chunk, size);
    chunk->~Chunk();
    ChunkArena& arena = GetChunkArena();
    if (size == FileObjectPool::kChunkSize && arena.Owns(chunk))
        arena.Free(chunk);
    else
        std::free(chunk);
    s_LiveChunks.fetch_sub(1, std::memory_order_relaxed);
}

void* PlaceBlock(Chunk* chunk, size_t offset, size_t size)
{
    char* at = reinterpret_cast<char*>(chunk) + offset;
    POOL_UNPOISON(at, sizeof(BlockHeader) + size);
    BlockHeader* header = new (at) BlockHeader;
    header->chunk = chunk;
    header->size = size;
    return at + sizeof(BlockHeader);
}
} // namespace

ObjectAllocator& FileObjectPool::GetAllocator()
{
    return s_Pool;
}

bool FileObjectPool::IsOpenOnThisThread()
{
    return t_Open;
}

size_t FileObjectPool::GetLiveChunkCount()
{
    return s_LiveChunks.load(std::memory_order_relaxed);
}

void* FileObjectPool::Allocate(size_t size)
{
    // Past any size a chunk head and a header could be added to without wrapping around.
    if (size > static_cast<size_t>(-1) / 2)
        return nullptr;
    const size_t rounded = ((size != 0 ? size : 1) + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
    const size_t needed = sizeof(BlockHeader) + rounded;

    if (!t_Open || rounded > kLargestPooledBlock)
    {
        // A chunk of its own, freed with the block.
        Chunk* own = NewChunk(sizeof(Chunk) + needed, 1);
        return own != nullptr ? PlaceBlock(own, sizeof(Chunk), rounded) : nullptr;
    }

    if (t_Chunk == nullptr || t_Cursor + needed > t_Chunk->size)
    {
        Chunk* next = NewChunk(kChunkSize, 1);
        if (next == nullptr)
            return nullptr;
        if (t_Chunk != nullptr)
            ReleaseChunk(t_Chunk);
        t_Chunk = next;
        t_Cursor = sizeof(Chunk);
    }
    t_Chunk->references.fetch_add(1, std::memory_order_relaxed);
    void* block = PlaceBlock(t_Chunk, t_Cursor, rounded);
    t_Cursor += needed;
    return block;
}

void FileObjectPool::Free(void* block)
{
    if (block == nullptr)
        return;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
    Chunk* chunk = header->chunk;
    POOL_POISON(header, sizeof(BlockHeader) + header->size);
    ReleaseChunk(chunk);
}

FileObjectPoolScope::FileObjectPoolScope() : m_OuterChunk(t_Chunk), m_OuterCursor(t_Cursor), m_OuterOpen(t_Open)
{
    t_Chunk = nullptr;
    t_Cursor = 0;
    t_Open = true;
}

FileObjectPoolScope::~FileObjectPoolScope()
{
    if (t_Chunk != nullptr)
        ReleaseChunk(t_Chunk);
    t_Chunk = m_OuterChunk;
    t_Cursor = m_OuterCursor;
    t_Open = m_OuterOpen;
}
