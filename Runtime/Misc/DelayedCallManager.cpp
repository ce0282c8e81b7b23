#include "Runtime/Misc/DelayedCallManager.h"

#include <cmath>
#include <new>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/GlobalAllocators.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MemoryPool.h"

QUARN_IMPLEMENT_OBJECT_CLASS(DelayedCallManager)

namespace
{
// A delay of exactly 0 means "now": the call is placed a second in the past, so it is due at the
// next pass whatever rounding the float time suffers.
const double kDueAtOnceDelay = -1.0;

int32_t InstanceIDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

void RunCleanup(const DelayedCall& call)
{
    if (call.cleanup != nullptr && call.userData != nullptr)
        call.cleanup(call.userData);
}

struct CallbackMatch
{
    DelayedCallFunction* callback;
    DelayedCallManager::DelayedCallMatchFunction* match;
    void* matchData;
};

bool MatchesCallback(const DelayedCall& call, const void* context)
{
    const CallbackMatch& wanted = *static_cast<const CallbackMatch*>(context);
    return call.call == wanted.callback && (wanted.match == nullptr || wanted.match(call.userData, wanted.matchData));
}

struct EitherCallback
{
    DelayedCallFunction* a;
    DelayedCallFunction* b;
};

bool MatchesEitherCallback(const DelayedCall& call, const void* context)
{
    const EitherCallback& wanted = *static_cast<const EitherCallback*>(context);
    return call.call == wanted.a || call.call == wanted.b;
}

bool MatchesAnyCall(const DelayedCall&, const void*)
{
    return true;
}

void DestroyObjectNow(Object* object, void*)
{
    DestroyObjectImmediate(object, false);
}
} // namespace

void* AllocateDelayedCallNode(size_t size)
{
    MemoryPool& pool = GetDelayedCallPool();
    void* node = size <= pool.GetBlockSize() ? pool.Allocate(size) : ::operator new(size);
    // The containers cannot carry on without the node; this is the standard allocator contract.
    if (node == nullptr)
        throw std::bad_alloc();
    return node;
}

void DeallocateDelayedCallNode(void* node, size_t size)
{
    MemoryPool& pool = GetDelayedCallPool();
    if (size <= pool.GetBlockSize())
        pool.Deallocate(node);
    else
        ::operator delete(node);
}

DelayedCallManager* GetDelayedCallManager()
{
    GameManager* manager = GetGameManager(kDelayedCallManagerSlot);
    return manager != nullptr && manager->InheritsFrom(ClassID::DelayedCallManager)
               ? static_cast<DelayedCallManager*>(manager)
               : nullptr;
}

DelayedCallManager::DelayedCallManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_NextIterator(m_CallObjects.end()), m_PassCounter(0)
{
}

DelayedCallManager::~DelayedCallManager()
{
    // Taken out first: a clean-up that reaches this manager again finds nothing left to free twice.
    Container remaining;
    remaining.swap(m_CallObjects);
    m_NextIterator = m_CallObjects.end();
    for (Container::const_iterator i = remaining.begin(); i != remaining.end(); ++i)
        RunCleanup(i->second);
}

void DelayedCallManager::ScheduleCall(DelayedCallFunction* callback, int32_t objectInstanceID, float delay,
                                      void* userData, float repeatRate, DelayedCallCleanupFunction* cleanup, int mode)
{
    const TimeManager* time = GetTimeManager();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    const int32_t frame = time != nullptr ? time->GetFrameCount() : 0;

    const float dueTime = static_cast<float>(now + (delay == 0.0f ? kDueAtOnceDelay : static_cast<double>(delay)));
    // A time that is not a number has no place in the order: every call behind it would wait
    // forever. An infinite repeat rate would make one the moment it meets an infinite time.
    if (std::isnan(dueTime) || !std::isfinite(repeatRate))
    {
        ErrorString("A delayed call was not scheduled: its delay or repeat rate is not a finite number");
        if (cleanup != nullptr && userData != nullptr)
            cleanup(userData);
        return;
    }

    DelayedCall call;
    call.time = dueTime;
    call.earliestFrame = (mode & kWaitForNextFrame) != 0 ? frame + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    // "Now" is stored in the past only to be due; a cadence counted from there would owe calls
    // for the time before the call was asked for and pay them at once. A rate of 0 or less (a
    // download poll) keeps the call due by design and moves on from its stored time.
    call.anchorAtFirstRun = repeatRate > 0.0f && delay <= 0.0f;
    call.userData = userData;
    call.call = callback;
    call.cleanup = cleanup;
    call.objectInstanceID = objectInstanceID;
    call.mode = static_cast<uint32_t>(mode);
    call.stamp = m_PassCounter;
    // A multimap inserts after the entries of an equal key, so equal times keep scheduling order.
    m_CallObjects.insert(Container::value_type(call.time, call));
}

void DelayedCallManager::EraseCall(Container::iterator call)
{
    if (call == m_NextIterator)
        ++m_NextIterator;
    m_CallObjects.erase(call);
}

void DelayedCallManager::CancelMatchingCalls(int32_t objectInstanceID, CallPredicate predicate, const void* context)
{
    // Clean-ups run after the walk, so one that cancels further calls cannot pull an entry out
    // from under it.
    std::vector<DelayedCall> erased;
    Container::iterator i = m_CallObjects.begin();
    while (i != m_CallObjects.end())
    {
        Container::iterator next = i;
        ++next;
        if (i->second.objectInstanceID == objectInstanceID && predicate(i->second, context))
        {
            erased.push_back(i->second);
            EraseCall(i);
        }
        i = next;
    }
    for (const DelayedCall& call : erased)
        RunCleanup(call);
}

void DelayedCallManager::CancelCalls(Object* object, DelayedCallFunction* callback, DelayedCallMatchFunction* match,
                                     void* matchData)
{
    const CallbackMatch wanted = {callback, match, matchData};
    CancelMatchingCalls(InstanceIDOf(object), &MatchesCallback, &wanted);
}

void DelayedCallManager::CancelCallsWithEitherCallback(Object* object, DelayedCallFunction* callbackA,
                                                       DelayedCallFunction* callbackB)
{
    const EitherCallback wanted = {callbackA, callbackB};
    CancelMatchingCalls(InstanceIDOf(object), &MatchesEitherCallback, &wanted);
}

void DelayedCallManager::CancelAllCallsOfObject(Object* object)
{
    CancelMatchingCalls(InstanceIDOf(object), &MatchesAnyCall, nullptr);
}

bool DelayedCallManager::HasPendingCall(Object* object, DelayedCallFunction* callback,
                                        DelayedCallMatchFunction* match, void* matchData) const
{
    const int32_t instanceID = InstanceIDOf(object);
    const CallbackMatch wanted = {callback, match, matchData};
    for (Container::const_iterator i = m_CallObjects.begin(); i != m_CallObjects.end(); ++i)
    {
        if (i->second.objectInstanceID == instanceID && MatchesCallback(i->second, &wanted))
            return true;
    }
    return false;
}

void DelayedCallManager::Update(int mask)
{
    const TimeManager* time = GetTimeManager();
    const float now = time != nullptr ? static_cast<float>(time->GetCurTime()) : 0.0f;
    const int32_t frame = time != nullptr ? time->GetFrameCount() : 0;
    const uint32_t pass = ++m_PassCounter;

    Container::iterator i = m_CallObjects.begin();
    while (i != m_CallObjects.end() && now >= i->first)
    {
        m_NextIterator = i;
        ++m_NextIterator;

        const DelayedCall& call = i->second;
        if ((call.mode & static_cast<uint32_t>(mask)) != 0 && call.stamp != pass && frame >= call.earliestFrame)
        {
            Object* object = call.objectInstanceID != 0 ? InstanceIDToObjectThreadSafe(call.objectInstanceID) : nullptr;
            if (object == nullptr)
            {
                const DelayedCall dropped = call;
                EraseCall(i);
                RunCleanup(dropped);
            }
            else if (call.repeat)
            {
                DelayedCall again = call;
                again.time = again.anchorAtFirstRun ? now + again.repeatRate : again.time + again.repeatRate;
                again.anchorAtFirstRun = false;
                if ((again.mode & kWaitForNextFrame) != 0)
                    again.earliestFrame = frame + 1;
                m_CallObjects.insert(Container::value_type(again.time, again));
                EraseCall(i);
                again.call(object, again.userData);
            }
            else
            {
                const DelayedCall ran = call;
                EraseCall(i);
                ran.call(object, ran.userData);
                RunCleanup(ran);
            }
        }
        // Callbacks that erased the recorded entry have moved it on already.
        i = m_NextIterator;
    }
}

void DestroyObjectDelayed(Object* object, float delay)
{
    DelayedCallManager* manager = GetDelayedCallManager();
    if (manager == nullptr)
        return;
    manager->ScheduleCall(&DestroyObjectNow, InstanceIDOf(object), delay, nullptr, 0.0f, nullptr,
                          kRunFixedFrameRate | kRunDynamicFrameRate);
}

bool ProvideDelayedCallManagerClass()
{
    return ProvideEngineClassImplementation(DelayedCallManager::kClassID, &DelayedCallManager::RegisterClass, nullptr,
                                            nullptr);
}
