#pragma once

// Chunks of one size cut from one range of address space reserved once, and taken back for the
// next user instead of going back to the system. A level load fills tens of thousands of small
// objects into fresh chunks; memory the process touches for the first time costs a page fault per
// page, and on a virtual machine a fault can cost as much as reading the object. Here a chunk
// freed when its level goes is handed out again to the next level, already touched, and the range
// asks the system for huge pages (one fault per 2 MB where the system grants them).
//
// The range is reserved on the first allocation. When it is used up, or could not be reserved,
// Allocate returns null and the caller takes its memory from the heap as before.
//
// Thread-safe: chunks are taken and given back from any thread.

#include <cstddef>
#include <cstdint>
#include <mutex>

class ChunkArena
{
public:
    // `chunkSize` is rounded up to 64 bytes; `reservedBytes` to whole chunks.
    ChunkArena(size_t chunkSize, size_t reservedBytes);
    // Gives the range back; every chunk must have come back first.
    ~ChunkArena();
    ChunkArena(const ChunkArena&) = delete;
    ChunkArena& operator=(const ChunkArena&) = delete;

    // A chunk of GetChunkSize() bytes aligned to 64, or null when none is left. A chunk given back
    // earlier comes first (the last one given back first).
    void* Allocate();
    // `chunk` must have come from Allocate of this arena.
    void Free(void* chunk);
    bool Owns(const void* block) const;

    size_t GetChunkSize() const { return m_ChunkSize; }
    // Handed out and not yet given back.
    size_t GetLiveChunkCount() const;
    // Ever cut from the range: the chunks the process has touched.
    size_t GetCutChunkCount() const;

private:
    // A chunk given back holds the next one given back before it.
    struct FreeChunk
    {
        FreeChunk* next;
    };

    bool ReserveOnce();

    const size_t m_ChunkSize;
    const size_t m_ReservedBytes;
    mutable std::mutex m_Lock;
    char* m_Mapping = nullptr; // the whole reservation, as mapped
    size_t m_MappingBytes = 0;
    char* m_Begin = nullptr; // the chunks' range, aligned for huge pages
    char* m_End = nullptr;
    char* m_Cut = nullptr; // the next chunk never handed out
    bool m_ReserveTried = false;
    FreeChunk* m_FreeChunks = nullptr;
    size_t m_LiveChunks = 0;
};
