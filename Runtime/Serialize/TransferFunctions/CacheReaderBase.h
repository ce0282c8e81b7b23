#pragma once

// The source of all serialized bytes: a stream cut into fixed-size blocks that readers and
// writers lock one at a time (a file on disk, a set of memory blocks, a growing byte vector).
// Any block index may be locked: a block past the end of the stream is empty (start == end), so
// a reader positioned exactly at the end needs no special case.
//
// Cachers have no locks of their own; whoever owns them serializes access (the persistent
// manager under its lock, or the one caller of a memory image).

#include <cstddef>
#include <cstdint>
#include <string>

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() {}

    // Makes the block available for reading: its first byte and one past its last valid byte.
    virtual void LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end) = 0;
    // The same for writing; false (and nothing locked) for cachers that only read.
    virtual bool LockCacheBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) { return false; }
    // Releases one lock of the block.
    virtual void UnlockCacheBlock(size_t block) = 0;
    // The writer's end; cachers that only read answer false.
    virtual bool CompletedWriting(size_t size) { return false; }
    virtual size_t GetFileLength() const = 0;
    // Copies bytes without touching any reader's cursor.
    virtual void DirectRead(void* buffer, size_t position, size_t size) = 0;
    // The block size.
    virtual size_t GetCacheSize() const = 0;
    // A name for messages.
    virtual std::string GetPathName() const = 0;
};

// What a block without bytes (start == end) points at: a block past the end of the stream, or a
// writer's before it has locked one. Nothing is ever read from it or written to it.
extern uint8_t gEmptyCacheBlock[1];

// Copies [position, position + size) block by block (lock, copy the overlap, unlock). Reads
// nothing and locks nothing when size is 0. The caller keeps the span inside the stream.
void ReadFileCache(CacheReaderBase& cacher, void* buffer, size_t position, size_t size);
