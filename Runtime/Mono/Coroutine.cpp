#include "Runtime/Mono/Coroutine.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Mono/FinalizerReleaseQueue.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The runtime's field attribute bit of a static field.
const uint32_t kFieldAttributeStatic = 0x10;

// The phases of a plain yield and of WaitForSeconds: after the Update (and LateUpdate) list of a
// later frame.
const int kNextFramePhase = kRunDynamicFrameRate | kWaitForNextFrame;

// Batch-mode frames render nothing, so the end-of-frame pass never runs and a coroutine waiting
// for it never resumes. Said once per process: a script that waits every frame would flood the log.
bool s_WarnedEndOfFrameInBatchMode = false;

void WarnThatEndOfFrameNeverComesInBatchMode(int32_t instanceID)
{
    if (!IsBatchMode() || s_WarnedEndOfFrameInBatchMode)
        return;
    s_WarnedEndOfFrameInBatchMode = true;
    WarningStringObject("A coroutine waits for WaitForEndOfFrame, which never comes in batch mode: frames are not "
                        "rendered, so the coroutine will not resume.",
                        instanceID);
}

std::atomic<size_t> s_LiveRecordCount{0};
std::atomic<size_t> s_RecordsKeptForManagedCount{0};

// The offset from the object's start of a class's first instance field, as the runtime laid it
// out; 0 when the class has none. Cached for the last class asked about, per call site.
struct FirstFieldOffset
{
    MonoClass* managedClass = nullptr;
    uint32_t offset = 0;

    uint32_t Get(MonoClass* klass)
    {
        if (klass != managedClass)
        {
            managedClass = klass;
            offset = 0;
            void* iterator = nullptr;
            while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
            {
                if ((mono_field_get_flags(field) & kFieldAttributeStatic) == 0)
                {
                    offset = mono_field_get_offset(field);
                    break;
                }
            }
        }
        return offset;
    }
};

template <typename T>
T ReadFirstField(MonoObject* object, MonoClass* declaringClass, FirstFieldOffset& cache)
{
    const uint32_t offset = cache.Get(declaringClass);
    if (offset == 0)
        return T();
    return ManagedObjectLayoutDetail::Read<T>(object, offset);
}

FirstFieldOffset s_CoroutinePointerField;
// The same offset for the finalizer thread, which must not touch the main thread's caches. Set
// before the first managed Coroutine exists, so every finalized one finds it.
std::atomic<uint32_t> s_ManagedCoroutinePointerOffset{0};
FirstFieldOffset s_WaitForSecondsField;
FirstFieldOffset s_AsyncOperationPointerField;
FirstFieldOffset s_DownloadPointerField;

bool IsOfClass(MonoClass* valueClass, MonoClass* cachedClass)
{
    return cachedClass != nullptr && mono_class_is_subclass_of(valueClass, cachedClass, 0);
}

int32_t InstanceIDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// ---- The finalizer's release ----

// The managed object's release, applied on the main thread (FinalizerReleaseQueue.h).
void ApplyManagedRelease(void* object)
{
    Coroutine* record = static_cast<Coroutine*>(object);
    if (!record->m_IsReferencedByManaged)
        return;
    if (record->m_RefCount != 0)
    {
        // Still running: the last Release frees it.
        record->m_IsReferencedByManaged = false;
        return;
    }
    if (record->m_Node.IsInList())
        ErrorString("coroutine->m_Node.is_attached()");
    --s_RecordsKeptForManagedCount;
    delete record;
}

// ---- Waiting for a download ----

// The poll of a download: once the download is done, the callback runs with the object and user
// data; then, or when the poll is cancelled, the clean-up.
struct DownloadPoll
{
    WWW* download;
    DelayedCallFunction* callback;
    void* userData;
    DelayedCallCleanupFunction* cleanup;
    // Set while a poll that was not yet done hands itself on to the next frame's call.
    bool handedOn;
};

// The clean-up of a poll's delayed call: ends the poll unless it was handed on to a new call.
void EndDownloadPoll(void* data)
{
    DownloadPoll* poll = static_cast<DownloadPoll*>(data);
    if (poll->handedOn)
    {
        poll->handedOn = false;
        return;
    }
    if (poll->cleanup != nullptr)
        poll->cleanup(poll->userData);
    poll->download->Release();
    delete poll;
}

// False without a delayed-call manager; the caller then ends the poll.
bool SchedulePoll(int32_t objectInstanceID, DownloadPoll* poll)
{
    DelayedCallManager* calls = GetDelayedCallManager();
    if (calls == nullptr)
        return false;
    calls->ScheduleCall(&Coroutine::PollDownload, objectInstanceID, 0.0f, poll, 0.0f, &EndDownloadPoll,
                        kNextFramePhase);
    return true;
}

// Polls once a frame, after the Update list, until the download is done. The download is retained
// meanwhile, so a script that drops it does not free it under the poll.
void CallWhenDownloadDone(WWW& download, DelayedCallFunction* callback, Object* object, void* userData,
                          DelayedCallCleanupFunction* cleanup)
{
    download.Retain();
    DownloadPoll* poll = new DownloadPoll{&download, callback, userData, cleanup, false};
    if (!SchedulePoll(InstanceIDOf(object), poll))
        EndDownloadPoll(poll);
}

// The clean-up of a coroutine's wait for an asynchronous operation.
void ReleaseAfterAsyncOperation(void* data)
{
    Coroutine* record = static_cast<Coroutine*>(data);
    record->m_AsyncCallbackPending = false;
    Coroutine::Release(record);
}

bool HasMethodNamed(void* userData, void* methodName)
{
    const Coroutine* record = static_cast<const Coroutine*>(userData);
    return record->m_CoroutineMethod != nullptr &&
           std::strcmp(mono_method_get_name(record->m_CoroutineMethod), static_cast<const char*>(methodName)) == 0;
}
} // namespace

Coroutine::Coroutine(MonoObject* enumerator, MonoMethod* method, MonoMethod* moveNext, MonoMethod* current,
                     MonoBehaviour* behaviour)
    : m_CoroutineEnumerator(enumerator),
      m_CoroutineEnumeratorGCHandle(mono_gchandle_new(enumerator, 1)),
      m_CoroutineMethod(method),
      m_MoveNext(moveNext),
      m_Current(current),
      m_Behaviour(behaviour),
      m_RefCount(1),
      m_IsReferencedByManaged(false),
      m_DoneRunning(false),
      m_AsyncCallbackPending(false),
      m_ContinueWhenFinished(nullptr),
      m_WaitingFor(nullptr),
      m_AsyncOperation(nullptr),
      m_Node(this)
{
    ++s_LiveRecordCount;
}

Coroutine::~Coroutine()
{
    if (m_CoroutineEnumeratorGCHandle != 0 && mono_gchandle_free != nullptr)
        mono_gchandle_free(m_CoroutineEnumeratorGCHandle);
    m_Node.Unlink();
    --s_LiveRecordCount;
}

size_t Coroutine::GetLiveRecordCount()
{
    return s_LiveRecordCount.load();
}

size_t Coroutine::GetRecordsKeptForManagedCount()
{
    return s_RecordsKeptForManagedCount.load();
}

Coroutine* Coroutine::CreateAndRun(MonoBehaviour& behaviour, MonoObject* enumerator, MonoMethod* method,
                                   MonoMethod* moveNext, MonoMethod* current)
{
    FreeCoroutinesReleasedByFinalizer();
    Coroutine* record = new Coroutine(enumerator, method, moveNext, current, &behaviour);
    behaviour.GetActiveCoroutines().PushBack(record->m_Node);
    record->Run();
    // Only the creation reference left: the coroutine finished, failed or was stopped in its
    // first step, and the release frees it.
    const bool pending = record->m_RefCount > 1;
    Release(record);
    return pending ? record : nullptr;
}

MonoObject* Coroutine::CreateManagedCoroutine(Coroutine* record)
{
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    if (record == nullptr || classes == nullptr || classes->coroutine == nullptr)
        return nullptr;
    const uint32_t offset = s_CoroutinePointerField.Get(classes->coroutine);
    if (offset == 0)
        return nullptr;
    MonoObject* managed = mono_object_new(mono_domain_get(), classes->coroutine);
    if (managed == nullptr)
        return nullptr;
    s_ManagedCoroutinePointerOffset.store(offset, std::memory_order_release);
    ManagedObjectLayoutDetail::Write<Coroutine*>(managed, offset, record);
    record->m_IsReferencedByManaged = true;
    return managed;
}

void Coroutine::Run()
{
    ++m_RefCount;
    MonoObject* exception = nullptr;
    // An enumerator of a value type is stepped in its box.
    void* target = mono_class_is_valuetype(mono_method_get_class(m_MoveNext)) ? mono_object_unbox(m_CoroutineEnumerator)
                                                                               : m_CoroutineEnumerator;
    MonoObject* moved = mono_runtime_invoke(m_MoveNext, target, nullptr, &exception);
    const bool continues = exception == nullptr && moved != nullptr && ManagedObjectToBool(moved);

    // Only this step still holds the record: it was stopped while MoveNext ran.
    const bool stoppedMeanwhile = m_RefCount == 1;
    Release(this);
    if (stoppedMeanwhile)
        return;

    if (exception != nullptr)
    {
        LogManagedException(exception, InstanceIDOf(m_Behaviour));
        return;
    }
    if (!continues)
    {
        Finished();
        return;
    }
    if (m_Behaviour == nullptr)
        return;

    MonoObject* yielded = mono_runtime_invoke(m_Current, target, nullptr, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, InstanceIDOf(m_Behaviour));
        return;
    }
    ContinueAfterYield(yielded);
}

void Coroutine::Finished()
{
    Coroutine* waiting = m_ContinueWhenFinished;
    if (waiting == nullptr)
        return;
    waiting->m_WaitingFor = nullptr;
    m_ContinueWhenFinished = nullptr;
    if (waiting->m_Behaviour != nullptr)
        waiting->Run();
    Release(waiting);
}

void Coroutine::ContinueAfterYield(MonoObject* yielded)
{
    if (yielded == nullptr)
    {
        ScheduleDelayedContinuation(0.0f, kNextFramePhase);
        return;
    }
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    if (classes == nullptr)
    {
        ScheduleDelayedContinuation(0.0f, kNextFramePhase);
        return;
    }
    MonoClass* valueClass = mono_object_get_class(yielded);
    if (IsOfClass(valueClass, classes->waitForSeconds))
    {
        ScheduleDelayedContinuation(ReadFirstField<float>(yielded, classes->waitForSeconds, s_WaitForSecondsField),
                                    kNextFramePhase);
    }
    else if (IsOfClass(valueClass, classes->waitForFixedUpdate))
    {
        ScheduleDelayedContinuation(0.0f, kRunFixedFrameRate);
    }
    else if (IsOfClass(valueClass, classes->waitForEndOfFrame))
    {
        WarnThatEndOfFrameNeverComesInBatchMode(InstanceIDOf(m_Behaviour));
        ScheduleDelayedContinuation(0.0f, kEndOfFrame);
    }
    else if (IsOfClass(valueClass, classes->coroutine))
    {
        Coroutine* other = ReadFirstField<Coroutine*>(yielded, classes->coroutine, s_CoroutinePointerField);
        if (other != nullptr)
            WaitForCoroutine(other);
        else
            ScheduleDelayedContinuation(0.0f, kNextFramePhase);
    }
    else if (IsOfClass(valueClass, classes->www) && WaitForDownload(yielded, classes->www))
    {
    }
    else if (IsOfClass(valueClass, classes->asyncOperation) && WaitForAsyncOperation(yielded, classes->asyncOperation))
    {
    }
    else
    {
        ScheduleDelayedContinuation(0.0f, kNextFramePhase);
    }
}

void Coroutine::ScheduleDelayedContinuation(float time, int phase)
{
    DelayedCallManager* calls = GetDelayedCallManager();
    // Without a delayed-call manager nothing can resume the coroutine: it ends here.
    if (calls == nullptr || m_Behaviour == nullptr)
        return;
    ++m_RefCount;
    calls->ScheduleCall(&ContinueCoroutine, m_Behaviour->GetInstanceID(), time, this, 0.0f, &CleanupCoroutine, phase);
}

void Coroutine::WaitForCoroutine(Coroutine* other)
{
    if (other->m_DoneRunning)
    {
        Run();
        return;
    }
    if (other->m_ContinueWhenFinished != nullptr)
    {
        LogMessageFromString("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine "
                             "can wait for another coroutine!",
                             0, __FILE__, __LINE__, kLogModeLog, InstanceIDOf(m_Behaviour));
        return;
    }
    ++m_RefCount;
    other->m_ContinueWhenFinished = this;
    m_WaitingFor = other;
}

bool Coroutine::WaitForDownload(MonoObject* download, MonoClass* downloadClass)
{
    WWW* native = ReadFirstField<WWW*>(download, downloadClass, s_DownloadPointerField);
    if (native == nullptr)
        return false;
    ++m_RefCount;
    CallWhenDownloadDone(*native, &ContinueCoroutine, m_Behaviour, this, &CleanupCoroutine);
    return true;
}

bool Coroutine::WaitForAsyncOperation(MonoObject* operation, MonoClass* operationClass)
{
    AsyncOperation* native = ReadFirstField<AsyncOperation*>(operation, operationClass, s_AsyncOperationPointerField);
    if (native == nullptr)
        return false;
    if (native->IsDone())
    {
        ScheduleDelayedContinuation(0.0f, kNextFramePhase);
        return true;
    }
    if (native->HasCompletionCallback())
    {
        ErrorString("This asynchronous operation is already being yielded from another coroutine. An asynchronous "
                    "operation can only be yielded once.");
        ScheduleDelayedContinuation(0.0f, kNextFramePhase);
        return true;
    }
    ++m_RefCount;
    m_AsyncCallbackPending = true;
    native->SetCompletionCallback(&ContinueCoroutine, m_Behaviour, this, &ReleaseAfterAsyncOperation);
    // A record keeps one operation: the one it waited for before is no longer needed.
    if (m_AsyncOperation != nullptr)
        m_AsyncOperation->Release();
    native->Retain();
    m_AsyncOperation = native;
    return true;
}

void Coroutine::ContinueCoroutine(Object* object, void* userData)
{
    FreeCoroutinesReleasedByFinalizer();
    Coroutine* record = static_cast<Coroutine*>(userData);
    if (object != nullptr && object == record->m_Behaviour)
        record->Run();
    else
        ErrorString("Coroutine continue failure");
}

void Coroutine::Release(Coroutine* record)
{
    if (--record->m_RefCount > 0)
        return;
    record->m_DoneRunning = true;

    if (Coroutine* waiting = record->m_ContinueWhenFinished)
    {
        record->m_ContinueWhenFinished = nullptr;
        waiting->m_WaitingFor = nullptr;
        Release(waiting);
    }
    if (Coroutine* waitedFor = record->m_WaitingFor)
    {
        waitedFor->m_ContinueWhenFinished = nullptr;
        record->m_WaitingFor = nullptr;
    }
    record->m_Node.Unlink();
    // A done record never runs again; its behaviour may go before its managed object does.
    record->m_Behaviour = nullptr;
    if (AsyncOperation* operation = record->m_AsyncOperation)
    {
        if (record->m_AsyncCallbackPending)
        {
            // Cleared without its clean-up: the reference that clean-up would drop is gone already.
            operation->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
            record->m_AsyncCallbackPending = false;
        }
        record->m_AsyncOperation = nullptr;
        operation->Release();
    }
    // The managed Coroutine object frees the record when it is finalized.
    if (record->m_IsReferencedByManaged)
    {
        ++s_RecordsKeptForManagedCount;
        return;
    }
    delete record;
}

void Coroutine::PollDownload(Object* object, void* data)
{
    DownloadPoll* poll = static_cast<DownloadPoll*>(data);
    if (!poll->download->IsDone())
    {
        // The call that runs now ends after this; the poll moves to the next frame's call.
        poll->handedOn = SchedulePoll(InstanceIDOf(object), poll);
        return;
    }
    poll->callback(object, poll->userData);
}

void Coroutine::StopAll(MonoBehaviour& behaviour)
{
    FreeCoroutinesReleasedByFinalizer();
    IntrusiveList& active = behaviour.GetActiveCoroutines();
    if (active.IsEmpty())
        return;
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->CancelCallsWithEitherCallback(&behaviour, &ContinueCoroutine, &PollDownload);

    while (IntrusiveListNode* first = active.GetFirst())
    {
        Coroutine* record = static_cast<IntrusiveListElement<Coroutine>*>(first)->GetOwner();
        record->m_Node.Unlink();
        record->m_Behaviour = nullptr;
        if (Coroutine* waitedFor = record->m_WaitingFor)
        {
            waitedFor->m_ContinueWhenFinished = nullptr;
            record->m_WaitingFor = nullptr;
            Release(record);
        }
        else if (record->m_AsyncCallbackPending)
        {
            // The operation's callback holds a reference; take it back with the callback.
            record->m_AsyncOperation->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
            record->m_AsyncCallbackPending = false;
            Release(record);
        }
    }
}

void Coroutine::StopByMethodName(MonoBehaviour& behaviour, const char* methodName)
{
    FreeCoroutinesReleasedByFinalizer();
    DelayedCallManager* calls = GetDelayedCallManager();
    if (calls == nullptr || methodName == nullptr)
        return;
    calls->CancelCalls(&behaviour, &ContinueCoroutine, &HasMethodNamed, const_cast<char*>(methodName));
}

void ReleaseCoroutine(Coroutine* record)
{
    if (record != nullptr)
        QueueFinalizerRelease(&ApplyManagedRelease, record);
}

void ReleaseManagedCoroutine(MonoObject* managedCoroutine)
{
    const uint32_t offset = s_ManagedCoroutinePointerOffset.load(std::memory_order_acquire);
    if (managedCoroutine == nullptr || offset == 0)
        return;
    ReleaseCoroutine(ManagedObjectLayoutDetail::Read<Coroutine*>(managedCoroutine, offset));
}

void FreeCoroutinesReleasedByFinalizer()
{
    // Only the records: other queued releases wait for the frame's run.
    RunQueuedFinalizerReleasesOf(&ApplyManagedRelease);
}

Coroutine* GetCoroutineRecord(MonoObject* managedCoroutine)
{
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    if (managedCoroutine == nullptr || classes == nullptr || classes->coroutine == nullptr)
        return nullptr;
    return ReadFirstField<Coroutine*>(managedCoroutine, classes->coroutine, s_CoroutinePointerField);
}

void InvokeCallback(Object* object, void* methodName)
{
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(object);
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr || behaviour->GetClass() == nullptr)
        return;
    MonoMethod* method = FindParameterlessInstanceMethod(behaviour->GetClass(), static_cast<const char*>(methodName));
    if (method != nullptr)
        behaviour->CallMethodInactive(method);
}
