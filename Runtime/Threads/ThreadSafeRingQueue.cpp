/*
 * Moves fixed-size records through one heap block used as a ring: Push copies a record in at the
 * write index, Pop copies one out at the read index, and each then releases the other side's
 * semaphore. A waiter drops its lock before sleeping and tests the ring again under it afterwards,
 * since a wake-up promises nothing. Init must succeed before records can pass; until then, and
 * after Destroy, both calls return false.
 */
#include "Runtime/Threads/ThreadSafeRingQueue.h"

#include <cstdlib>
#include <cstring>

ThreadSafeRingQueue::ThreadSafeRingQueue()
    : m_ItemsAvailable(0, 1), m_SpaceAvailable(0, 1), m_WaitingConsumers(0), m_WaitingProducers(0),
      m_ReadIndex(0), m_WriteIndex(0), m_SlotCount(0), m_ItemSize(0), m_Growable(false), m_Slots(nullptr)
{
}

ThreadSafeRingQueue::~ThreadSafeRingQueue()
{
    Destroy();
}

bool ThreadSafeRingQueue::Init(size_t itemSize, size_t capacity)
{
    Destroy();
    m_Growable = capacity == 0;
    if (m_Growable)
        capacity = kInitialGrowableCapacity;
    // Keeps (capacity + 1) * itemSize from wrapping round to a small allocation; the zero test
    // comes first because the division needs it.
    if (itemSize == 0 || capacity >= SIZE_MAX / itemSize - 1)
        return false;
    m_Slots = static_cast<uint8_t*>(std::malloc((capacity + 1) * itemSize));
    if (m_Slots == nullptr)
        return false;
    m_ItemSize = itemSize;
    m_SlotCount = capacity + 1;
    m_ReadIndex.store(0);
    m_WriteIndex.store(0);
    m_WaitingConsumers.store(0);
    m_WaitingProducers.store(0);
    return true;
}

void ThreadSafeRingQueue::Destroy()
{
    std::free(m_Slots);
    m_Slots = nullptr;
    m_SlotCount = 0;
    m_ItemSize = 0;
    m_ReadIndex.store(0);
    m_WriteIndex.store(0);
}

bool ThreadSafeRingQueue::Grow()
{
    // Consumers copy out of the slots under their lock; taking it keeps them off the block
    // while it moves.
    Mutex::AutoLock consumerLock(m_ConsumerLock);
    const size_t oldSlotCount = m_SlotCount;
    // Tested before realloc so that the doubled byte count can't wrap. On either failure the old
    // block and its records stay as they were.
    if (oldSlotCount > SIZE_MAX / 2 / m_ItemSize)
        return false;
    uint8_t* slots = static_cast<uint8_t*>(std::realloc(m_Slots, oldSlotCount * 2 * m_ItemSize));
    if (slots == nullptr)
        return false;
    m_Slots = slots;
    const size_t write = m_WriteIndex.load(std::memory_order_relaxed);
    const size_t read = m_ReadIndex.load(std::memory_order_relaxed);
    // With 33 slots, read 10 and write 9, the 9 records in slots 0..8 move to 33..41 and write
    // becomes 42; 42 - 10 still gives 32 records.
    if (write < read)
    {
        // The records wrap: read..old end, then 0..write. Moving the head part to just past the
        // old end makes them one run again, in order.
        std::memcpy(Slot(oldSlotCount), Slot(0), write * m_ItemSize);
        m_WriteIndex.store(write + oldSlotCount, std::memory_order_release);
    }
    m_SlotCount = oldSlotCount * 2;
    return true;
}

bool ThreadSafeRingQueue::Push(const void* record, bool wait)
{
    m_ProducerLock.Lock();
    if (m_Slots == nullptr)
    {
        m_ProducerLock.Unlock();
        return false;
    }
    size_t next;
    for (;;)
    {
        next = m_WriteIndex.load(std::memory_order_relaxed) + 1;
        if (next == m_SlotCount)
            next = 0;
        // The acquire pairs with Pop's release store, so a slot seen as free has already been
        // copied out.
        if (next != m_ReadIndex.load(std::memory_order_acquire))
            break;
        if (m_Growable)
        {
            if (!Grow())
            {
                m_ProducerLock.Unlock();
                return false;
            }
            // Growth may have moved the write index, so next has to be worked out again.
            continue;
        }
        if (!wait)
        {
            m_ProducerLock.Unlock();
            return false;
        }
        // Counted before the lock is dropped, so the next producer to succeed sees this waiter. A
        // Pop that comes before the Wait isn't lost: the semaphore keeps its release.
        m_WaitingProducers.fetch_add(1);
        m_ProducerLock.Unlock();
        m_SpaceAvailable.Wait();
        m_ProducerLock.Lock();
        m_WaitingProducers.fetch_sub(1);
    }

    std::memcpy(Slot(m_WriteIndex.load(std::memory_order_relaxed)), record, m_ItemSize);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_WriteIndex.store(next, std::memory_order_release);

    m_ItemsAvailable.Release();
    if (m_WaitingProducers.load() > 0)
        m_SpaceAvailable.Release();
    m_ProducerLock.Unlock();
    return true;
}

bool ThreadSafeRingQueue::Pop(void* record, bool wait)
{
    // Cheap early out for pollers; the test is repeated under the lock.
    if (!wait && m_ReadIndex.load(std::memory_order_acquire) == m_WriteIndex.load(std::memory_order_acquire))
        return false;

    m_ConsumerLock.Lock();
    while (m_Slots == nullptr || m_ReadIndex.load(std::memory_order_relaxed) == m_WriteIndex.load(std::memory_order_acquire))
    {
        if (!wait || m_Slots == nullptr)
        {
            m_ConsumerLock.Unlock();
            return false;
        }
        m_WaitingConsumers.fetch_add(1);
        m_ConsumerLock.Unlock();
        m_ItemsAvailable.Wait();
        m_ConsumerLock.Lock();
        m_WaitingConsumers.fetch_sub(1);
    }

    const size_t read = m_ReadIndex.load(std::memory_order_relaxed);
    std::memcpy(record, Slot(read), m_ItemSize);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_ReadIndex.store(read + 1 == m_SlotCount ? 0 : read + 1, std::memory_order_release);

    m_SpaceAvailable.Release();
    // Two quick pushes may leave a single wake-up, as the semaphore holds at most 1; the consumer
    // that took it wakes the next.
    if (m_WaitingConsumers.load() > 0)
        m_ItemsAvailable.Release();
    m_ConsumerLock.Unlock();
    return true;
}

size_t ThreadSafeRingQueue::Count()
{
    Mutex::AutoLock producerLock(m_ProducerLock);
    const size_t write = m_WriteIndex.load(std::memory_order_relaxed);
    const size_t read = m_ReadIndex.load(std::memory_order_acquire);
    // When wrapped, write 2 and read 30 in 33 slots give 2 + 33 - 30 = 5. Consumers may still
    // advance read meanwhile, so the result is a snapshot.
    return write >= read ? write - read : write + m_SlotCount - read;
}

size_t ThreadSafeRingQueue::GetSlotCount()
{
    Mutex::AutoLock producerLock(m_ProducerLock);
    return m_SlotCount;
}
