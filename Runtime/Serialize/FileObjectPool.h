#pragma once

// The memory of the objects a loading thread reads from one file. A file read whole makes
// thousands of small objects one after the other on the loading thread, and the main thread
// frees them later, one by one, as the level goes: a heap call per object on each side. Here
// they are cut one after the other from large chunks that belong to that file alone, and a
// chunk goes back when the last object cut from it is freed: to the chunk arena (ChunkArena.h),
// which hands it to the next level already touched. An object that survives its level keeps only
// its own chunk.
//
// One allocator serves every file: while a FileObjectPoolScope is open on a thread, what that
// thread allocates through FileObjectPool::GetAllocator() comes from that scope's chunks: the
// objects it creates and their containers (names, component lists) as they are read. Without a
// scope, each block comes from a chunk of its own (as from the heap): a container that grows on
// the main thread long after the load. Every block carries its chunk, so an object and its
// containers free themselves through this allocator from any thread.

#include <cstddef>

#include "Runtime/BaseClasses/ObjectAllocator.h"

namespace fileobjectpool
{
struct Chunk;
}

class FileObjectPool : public ObjectAllocator
{
public:
    // Stateless: every instance serves the same chunks. Use GetAllocator().
    constexpr FileObjectPool() {}

    // The allocator to hand to CreateObjectOfClass for objects read from a file.
    static ObjectAllocator& GetAllocator();
    // True while a scope is open on the calling thread.
    static bool IsOpenOnThisThread();

    // Thread-safe for blocks of different chunks and for the chunk the calling thread cuts from.
    void* Allocate(size_t size) override;
    void Free(void* block) override;
    // The containers of the objects made here allocate here too, and every block they hold
    // came from here.
    bool UsesFallback() const override { return false; }
    bool Owns(const void*) const override { return true; }

    // Chunks cut into for one file; a block above this size gets a chunk of its own.
    static const size_t kChunkSize = 64 * 1024;
    static const size_t kLargestPooledBlock = 4 * 1024;

    // Live chunks in the whole process, for tests and benchmarks.
    static size_t GetLiveChunkCount();
};

// Opens a pool for one file on the calling thread for the scope's lifetime. Scopes nest (a read
// of one file that must read an object of another): the inner file gets chunks of its own and
// the outer one continues in its chunk afterwards.
class FileObjectPoolScope
{
public:
    FileObjectPoolScope();
    ~FileObjectPoolScope();
    FileObjectPoolScope(const FileObjectPoolScope&) = delete;
    FileObjectPoolScope& operator=(const FileObjectPoolScope&) = delete;

private:
    fileobjectpool::Chunk* m_OuterChunk;
    size_t m_OuterCursor;
    bool m_OuterOpen;
};
