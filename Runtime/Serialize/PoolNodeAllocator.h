#pragma once

// Gives the nodes of a node-based standard container (map, set, list) blocks of one MemoryPool,
// so the persistent manager's tables grow without a heap call per entry. The pool is made on the
// first allocation with the size of the container's node type, which only the container knows;
// anything larger or any array request goes to the heap.
//
// No lock: the owner of the containers guards the pool with the lock that guards them.

#include <cstddef>
#include <memory>
#include <new>

#include "Runtime/Utilities/MemoryPool.h"

class PoolNodeSource
{
public:
    PoolNodeSource(const char* label, uint32_t bubbleSize) : m_Label(label), m_BubbleSize(bubbleSize) {}
    PoolNodeSource(const PoolNodeSource&) = delete;
    PoolNodeSource& operator=(const PoolNodeSource&) = delete;

    void* Allocate(size_t size)
    {
        if (m_Pool == nullptr)
            m_Pool.reset(new MemoryPool(false, m_Label, static_cast<uint32_t>(size), m_BubbleSize));
        if (size <= m_Pool->GetBlockSize())
        {
            void* block = m_Pool->AllocateBlock();
            if (block != nullptr)
                return block;
            // Out of memory: what a standard allocator reports to its container.
            throw std::bad_alloc();
        }
        return ::operator new(size);
    }

    // The size must be the one the block was allocated with: it tells pool blocks from heap ones.
    void Deallocate(void* block, size_t size)
    {
        if (m_Pool != nullptr && size <= m_Pool->GetBlockSize())
            m_Pool->Deallocate(block);
        else
            ::operator delete(block);
    }

    // Null until the first allocation.
    const MemoryPool* GetPool() const { return m_Pool.get(); }

private:
    const char* m_Label;
    uint32_t m_BubbleSize;
    std::unique_ptr<MemoryPool> m_Pool;
};

template<class T>
class PoolNodeAllocator
{
public:
    typedef T value_type;

    explicit PoolNodeAllocator(PoolNodeSource& source) : m_Source(&source) {}
    template<class U>
    PoolNodeAllocator(const PoolNodeAllocator<U>& other) : m_Source(other.GetSource()) {}

    T* allocate(size_t count) { return static_cast<T*>(m_Source->Allocate(count * sizeof(T))); }
    void deallocate(T* block, size_t count) { m_Source->Deallocate(block, count * sizeof(T)); }

    PoolNodeSource* GetSource() const { return m_Source; }

    template<class U>
    bool operator==(const PoolNodeAllocator<U>& other) const { return m_Source == other.GetSource(); }
    template<class U>
    bool operator!=(const PoolNodeAllocator<U>& other) const { return m_Source != other.GetSource(); }

private:
    PoolNodeSource* m_Source;
};
