/*
 * Lends out fixed-size buffers from a mutex-guarded stack; allocating and freeing single chunks
 * happens outside the lock, so threads wait on each other only for the vector operations.
 */
#include "Runtime/Misc/WebStreamChunkPool.h"

WebStreamChunkPool::~WebStreamChunkPool()
{
    // Frees just the chunks lying in the pool; one still taken belongs to its taker.
    for (uint8_t* chunk : m_Free)
        delete[] chunk;
}

uint8_t* WebStreamChunkPool::Take()
{
    {
        Mutex::AutoLock lock(m_Lock);
        if (!m_Free.empty())
        {
            uint8_t* chunk = m_Free.back();
            m_Free.pop_back();
            return chunk;
        }
    }
    return new uint8_t[kChunkSize];
}

void WebStreamChunkPool::GiveBack(uint8_t* chunk)
{
    // Null would otherwise be pooled and later handed out as a chunk.
    if (chunk == nullptr)
        return;
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Free.size() < kMaximumPooled)
        {
            m_Free.push_back(chunk);
            return;
        }
    }
    delete[] chunk;
}

size_t WebStreamChunkPool::GetPooledCount()
{
    Mutex::AutoLock lock(m_Lock);
    return m_Free.size();
}

WebStreamChunkPool& GetWebStreamChunkPool()
{
    // Made on first use, so no global does work before main.
    static WebStreamChunkPool s_Pool;
    return s_Pool;
}
