#pragma once

// Runs callbacks later on behalf of an object: script invocations after a delay and repeating
// ones, resumed coroutines, the deferred start of script behaviours, destruction after a delay and
// per-frame polls of pending downloads. The player loop calls Update several times a frame, each
// time with the bit of the frame's phase; a call runs only in the phases its mode names, once its
// time has come in the time base of the time manager's current clock.
//
// Calls are kept in time order (equal times in scheduling order) in a multimap whose nodes come
// from the process's delayed-call pool. Main thread only; callbacks may schedule and cancel calls
// of any object, the running one included.

#include <cstddef>
#include <cstdint>
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/DelayedCall.h"

// The phases of a frame in which a call may run (the mask Update is called with), and the bit
// that keeps a call out of the frame in which it was scheduled.
enum DelayedCallMode
{
    kRunFixedFrameRate = 1,      // after each fixed step
    kRunDynamicFrameRate = 2,    // after the Update pass, and again after the LateUpdate pass
    kRunStartupFrame = 4,        // start of the frame, before the fixed steps
    kWaitForNextFrame = 8,       // not before the next frame
    kAfterLoadingCompleted = 16, // once after a level has finished loading
    kEndOfFrame = 32,            // after rendering
};

// The map's nodes live in the delayed-call pool (GlobalAllocators.h), one node per block; any
// other request goes to the heap.
void* AllocateDelayedCallNode(size_t size);
void DeallocateDelayedCallNode(void* node, size_t size);

template <class T>
struct DelayedCallNodeAllocator
{
    typedef T value_type;
    DelayedCallNodeAllocator() = default;
    template <class U>
    DelayedCallNodeAllocator(const DelayedCallNodeAllocator<U>&)
    {
    }
    T* allocate(size_t count) { return static_cast<T*>(AllocateDelayedCallNode(sizeof(T) * count)); }
    void deallocate(T* node, size_t count) { DeallocateDelayedCallNode(node, sizeof(T) * count); }
    bool operator==(const DelayedCallNodeAllocator&) const { return true; }
    bool operator!=(const DelayedCallNodeAllocator&) const { return false; }
};

class DelayedCallManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(DelayedCallManager, GlobalGameManager)
public:
    // Decides, from a call's user data and the caller's match data, whether a cancellation or a
    // query concerns that call.
    typedef bool DelayedCallMatchFunction(void* userData, void* matchData);

    DelayedCallManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Runs the clean-up of every call still pending, then frees them.
    ~DelayedCallManager() override;

    // Due at the time manager's current time plus `delay` (a delay of exactly 0 makes the call
    // due at once); a repeat rate other than 0 makes it repeat, moving its time on by the rate
    // after each run. A call repeating at a positive rate and due at once (delay 0 or less) counts
    // its cadence from the pass that first runs it; one with a later due time counts from that due
    // time. Either way a repeat that fell due during a long frame still runs once the frame's passes
    // come. `cleanup`, when given, frees `userData` once the call ends or is cancelled.
    // `mode` holds the DelayedCallMode bits of the phases it may run in.
    void ScheduleCall(DelayedCallFunction* callback, int32_t objectInstanceID, float delay, void* userData,
                      float repeatRate, DelayedCallCleanupFunction* cleanup, int mode);

    // Erase the object's calls (null names instance ID 0) and run their clean-ups: those with the
    // callback that `match`, when given, accepts; those with either callback; or all of them.
    void CancelCalls(Object* object, DelayedCallFunction* callback, DelayedCallMatchFunction* match = nullptr,
                     void* matchData = nullptr);
    void CancelCallsWithEitherCallback(Object* object, DelayedCallFunction* callbackA, DelayedCallFunction* callbackB);
    void CancelAllCallsOfObject(Object* object);
    // Whether a call of the object with the callback is pending (and `match`, when given,
    // accepts its user data).
    bool HasPendingCall(Object* object, DelayedCallFunction* callback, DelayedCallMatchFunction* match = nullptr,
                        void* matchData = nullptr) const;

    // Runs, in time order, every due call whose mode shares a bit with `mask`, that was not
    // scheduled during this very pass and whose earliest frame has come. Calls of objects that no
    // longer exist are dropped with their clean-up.
    virtual void Update(int mask);

    size_t GetCallCount() const { return m_CallObjects.size(); }

private:
    typedef std::multimap<float, DelayedCall, std::less<float>,
                          DelayedCallNodeAllocator<std::pair<const float, DelayedCall>>>
        Container;
    typedef bool (*CallPredicate)(const DelayedCall& call, const void* context);

    // Erases every call of the instance ID that the predicate accepts, then runs their clean-ups.
    void CancelMatchingCalls(int32_t objectInstanceID, CallPredicate predicate, const void* context);
    // Erases one entry, first moving the running pass's next position past it.
    void EraseCall(Container::iterator call);

    Container m_CallObjects;
    // The entry the running Update pass visits next; callbacks may erase entries.
    Container::iterator m_NextIterator;
    // Raised at the start of every Update; a call stamped with the current value waits.
    uint32_t m_PassCounter;
};

// Manager-table slot 9; null when no delayed-call manager is loaded.
DelayedCallManager* GetDelayedCallManager();

// Destroys the object (null is allowed) with DestroyObjectImmediate once `delay` seconds have
// passed, in the first fixed-step or update phase after that. Nothing happens without a
// delayed-call manager.
void DestroyObjectDelayed(Object* object, float delay);

// DelayedCallManager is a row of the engine class list that this library implements. Whoever
// starts the engine calls this before RegisterEngineClasses. False, with an error, when the row
// does not take it.
bool ProvideDelayedCallManagerClass();
