#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"

// A blocking FIFO queue of fixed-size records for any number of producers and consumers.
//
// Producers serialise on one lock and consumers on another; each side reads the other side's
// index without its lock and publishes its own index only after the record copy and a full
// fence. Two semaphores with a maximum of 1 carry wake-ups rather than counts: every waiter
// re-tests the indices after waking, and passes a wake-up on to others of its own kind.
// Lock order: producer lock, then consumer lock (only growth takes both).
//
// One slot always stays empty: read == write means empty, write + 1 == read means full.
class ThreadSafeRingQueue
{
public:
    ThreadSafeRingQueue();
    ~ThreadSafeRingQueue();
    ThreadSafeRingQueue(const ThreadSafeRingQueue&) = delete;
    ThreadSafeRingQueue& operator=(const ThreadSafeRingQueue&) = delete;

    // Capacity 0 makes a growable queue that starts with room for 32 records and doubles its
    // slots whenever a push finds it full; any other capacity is fixed. False when the item size
    // is 0 or the slots cannot be allocated (the queue then stays unusable).
    bool Init(size_t itemSize, size_t capacity);
    // Frees the slots. No thread may be pushing or popping.
    void Destroy();

    // Copies itemSize bytes into the queue. A full fixed queue fails at once when not waiting,
    // and otherwise blocks until a consumer makes room. A full growable queue grows instead;
    // false when that fails.
    bool Push(const void* record, bool wait);
    bool TryPush(const void* record) { return Push(record, false); }
    // Copies the oldest record out. An empty queue fails at once when not waiting, and otherwise
    // blocks until a producer pushes.
    bool Pop(void* record, bool wait);
    bool PopBlocking(void* record) { return Pop(record, true); }
    bool TryPop(void* record) { return Pop(record, false); }

    size_t Count();
    // Slots in the ring (capacity + 1).
    size_t GetSlotCount();
    bool IsGrowable() const { return m_Growable; }

private:
    static const size_t kInitialGrowableCapacity = 32;

    // Called with the producer lock held.
    bool Grow();
    uint8_t* Slot(size_t index) { return m_Slots + index * m_ItemSize; }

    Mutex m_ProducerLock;
    Mutex m_ConsumerLock;
    Semaphore m_ItemsAvailable;
    Semaphore m_SpaceAvailable;
    std::atomic<int> m_WaitingConsumers;
    std::atomic<int> m_WaitingProducers;
    std::atomic<size_t> m_ReadIndex;
    std::atomic<size_t> m_WriteIndex;
    // Changed only under both locks, so either lock is enough to read it.
    size_t m_SlotCount;
    size_t m_ItemSize;
    bool m_Growable;
    uint8_t* m_Slots;
};
