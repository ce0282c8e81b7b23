#pragma once

// The process-wide pool of free chunks of downloaded web-stream bytes: streams take a chunk for
// every 131072 bytes a download delivers and give it back once it is decoded. Reusing a few
// chunks saves the repeated large allocations of a running download; the pool keeps at most
// kMaximumPooled, last in first out, and frees the rest. Any thread; its own lock.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Threads/Mutex.h"

class WebStreamChunkPool
{
public:
    enum
    {
        kChunkSize = 131072,
        kMaximumPooled = 4,
    };

    WebStreamChunkPool() = default;
    ~WebStreamChunkPool();
    WebStreamChunkPool(const WebStreamChunkPool&) = delete;
    WebStreamChunkPool& operator=(const WebStreamChunkPool&) = delete;

    // The chunk given back last, or a new one: kChunkSize bytes of undefined content.
    uint8_t* Take();
    // Keeps the chunk for the next Take, or frees it when the pool is full.
    void GiveBack(uint8_t* chunk);
    size_t GetPooledCount();

private:
    Mutex m_Lock;
    std::vector<uint8_t*> m_Free;
};

WebStreamChunkPool& GetWebStreamChunkPool();
