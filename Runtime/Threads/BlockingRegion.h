#pragma once

// Around the moment a thread actually waits. The scripting runtime, started with a cooperative
// thread-suspension mode, stops a thread that runs its code for a collection only where the thread
// says it may be stopped; a thread that waits for another thread without saying so holds up every
// collection until its wait ends, and when the other thread needs a collection to go on, forever.
// The engine's primitives say so at every wait: a contended lock, a semaphore with nothing to
// take, a sleep, the join of a thread. The runtime installs the pair when it was started in such a
// mode; without them a region does nothing.
//
// Nothing may run inside a region but the wait itself: no engine code, no lock other than the
// waited-for one taken, and no managed memory touched.

struct BlockingRegionHooks
{
    // Lets a collection run on while the calling thread waits; returns what leave needs (null when
    // there was nothing to do, as for a thread the runtime does not know).
    void* (*enter)();
    // Back to running the runtime's code; waits for a collection that runs right now.
    void (*leave)(void* cookie);
};

// Null removes them. Installed once, before the threads that wait exist.
void SetBlockingRegionHooks(const BlockingRegionHooks* hooks);
bool AreBlockingRegionHooksSet();

class BlockingRegion
{
public:
    BlockingRegion();
    ~BlockingRegion();
    BlockingRegion(const BlockingRegion&) = delete;
    BlockingRegion& operator=(const BlockingRegion&) = delete;

private:
    const BlockingRegionHooks* m_Hooks;
    void* m_Cookie;
};
