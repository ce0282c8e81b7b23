#pragma once

// One running coroutine: a managed enumerator that a script behaviour steps over several frames,
// resuming it when the value it yielded says so (the next frame, some seconds later, the next fixed
// step, the end of the frame, the end of another coroutine, a finished download or asynchronous
// operation). Each wait is a continuation: a delayed call, a link to the coroutine waited for, a
// download poll or an operation's completion callback; each holds one reference to the record.
//
// Lifetime: 1 reference at creation, one per pending continuation and one for a running step. At
// 0 the record is done: it leaves its behaviour's list and is freed, unless a managed Coroutine
// object refers to it; then the managed object's finalizer frees it.
//
// Threads: everything runs on the main thread except ReleaseCoroutine, which the runtime's
// finalizer thread calls. It only queues the release (FinalizerReleaseQueue.h); the main thread
// applies it at the end of the frame, or sooner at its next coroutine operation, so no record
// field is ever touched by two threads.

#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AsyncOperation;
class MonoBehaviour;
class Object;

class Coroutine
{
public:
    // The creation reference is the caller's; the record joins no list yet.
    Coroutine(MonoObject* enumerator, MonoMethod* method, MonoMethod* moveNext, MonoMethod* current,
              MonoBehaviour* behaviour);
    // Frees the enumerator's handle and leaves the behaviour's list.
    ~Coroutine();
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    // One step: MoveNext, then the continuation the yielded value asks for.
    void Run();
    // The callback of every continuation: steps the record when `object` is its behaviour.
    static void ContinueCoroutine(Object* object, void* record);
    // Drops one reference (also the clean-up of every continuation).
    static void Release(Coroutine* record);
    static void CleanupCoroutine(void* record) { Release(static_cast<Coroutine*>(record)); }

    // The download poll of a yielded WWW: its callback, for the cancellations of StopAllCoroutines.
    static void PollDownload(Object* object, void* poll);

    // Creation shared by the start operations: the record appended to the behaviour's list and
    // stepped once. The record when a continuation is pending, else null (it was freed).
    static Coroutine* CreateAndRun(MonoBehaviour& behaviour, MonoObject* enumerator, MonoMethod* method,
                                   MonoMethod* moveNext, MonoMethod* current);
    // A managed Coroutine object holding the record, which it then refers to; null without the class.
    static MonoObject* CreateManagedCoroutine(Coroutine* record);

    // StopAllCoroutines: cancels every continuation of the behaviour's coroutines (delayed calls and
    // download polls, whose clean-ups drop their references), then empties its list, clearing each
    // record's behaviour and dropping the reference of a wait on another coroutine or operation.
    static void StopAll(MonoBehaviour& behaviour);
    // StopCoroutine: cancels the behaviour's delayed continuations of coroutines started for the
    // method of that name. Other waits and coroutines started from an enumerator are not matched.
    static void StopByMethodName(MonoBehaviour& behaviour, const char* methodName);

    MonoObject* m_CoroutineEnumerator;
    uint32_t m_CoroutineEnumeratorGCHandle;
    // The script method whose result the enumerator is; null when started from an enumerator.
    MonoMethod* m_CoroutineMethod;
    MonoMethod* m_MoveNext;
    MonoMethod* m_Current;
    // Null once the coroutine was stopped or is done.
    MonoBehaviour* m_Behaviour;
    int m_RefCount;
    bool m_IsReferencedByManaged;
    bool m_DoneRunning;
    // The asynchronous operation's completion callback names this record and holds a reference.
    bool m_AsyncCallbackPending;
    Coroutine* m_ContinueWhenFinished;
    Coroutine* m_WaitingFor;
    // Held (retained) from the yield of the operation until the record is done.
    AsyncOperation* m_AsyncOperation;
    IntrusiveListElement<Coroutine> m_Node;

    // Records alive in this process, and among them the done ones kept only for their managed
    // Coroutine object's finalizer (tests).
    static size_t GetLiveRecordCount();
    static size_t GetRecordsKeptForManagedCount();

private:
    // The continuation of a yielded value.
    void ScheduleDelayedContinuation(float time, int phase);
    void WaitForCoroutine(Coroutine* other);
    // False when the object carries no native download or operation (then it waits a frame).
    bool WaitForDownload(MonoObject* download, MonoClass* downloadClass);
    bool WaitForAsyncOperation(MonoObject* operation, MonoClass* operationClass);
    // Sets up the continuation the yielded value asks for.
    void ContinueAfterYield(MonoObject* yielded);
    // The end of a step whose MoveNext returned false.
    void Finished();
};

// QuarnEngine.Coroutine's finalizer: gives up the managed object's hold on the record. Any thread:
// the record is queued and the release applied on the main thread.
void ReleaseCoroutine(Coroutine* record);
// The finalizer's entry: ReleaseCoroutine of the record the managed Coroutine object holds, read
// through the field offset recorded when the first managed Coroutine was made. Any thread.
void ReleaseManagedCoroutine(MonoObject* managedCoroutine);
// Main thread: applies the coroutine releases the finalizer queued. Every coroutine operation calls
// it first; the frame's run of every queued release (RunQueuedFinalizerReleases) applies them too,
// so a game that stops using coroutines frees them all the same.
void FreeCoroutinesReleasedByFinalizer();
// The record a managed Coroutine object holds; null for null or without the class's field.
Coroutine* GetCoroutineRecord(MonoObject* managedCoroutine);

// The delayed-call callback of Invoke and InvokeRepeating: calls the parameterless method named by
// `methodName` (a UTF-8 copy the call owns) when the behaviour has an instance.
void InvokeCallback(Object* behaviour, void* methodName);
