// The AsyncOperation members: the state of a background operation. A managed object whose field is
// empty (made by a script with `new`, or already released) answers "not done", progress 0 and
// priority 0, and ignores a new priority.

#include "Runtime/Export/ManagedAsyncOperation.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/FinalizerReleaseQueue.h"

namespace
{
void ReleaseOperation(void* operation)
{
    static_cast<AsyncOperation*>(operation)->Release();
}
} // namespace

void AsyncOperation_InternalDestroy(MonoObject* self)
{
    // The field is emptied first, so a second call releases nothing more than the one reference the
    // managed object owned. The finalizer thread calls this; the reference may be the last, and an
    // operation is deleted with what it holds of the main thread's world, so the release waits for
    // the main thread.
    if (AsyncOperation* operation = TakeNativeAsyncOperation(self))
        QueueFinalizerRelease(&ReleaseOperation, operation);
}

ScriptingBool AsyncOperation_get_isDone(MonoObject* self)
{
    AsyncOperation* operation = GetNativeAsyncOperation(self);
    return ToScriptingBool(operation != nullptr && operation->IsDone());
}

float AsyncOperation_get_progress(MonoObject* self)
{
    AsyncOperation* operation = GetNativeAsyncOperation(self);
    return operation != nullptr ? operation->GetProgress() : 0.0f;
}

int32_t AsyncOperation_get_priority(MonoObject* self)
{
    AsyncOperation* operation = GetNativeAsyncOperation(self);
    return operation != nullptr ? operation->GetPriority() : 0;
}

void AsyncOperation_set_priority(MonoObject* self, int32_t value)
{
    if (AsyncOperation* operation = GetNativeAsyncOperation(self))
        operation->SetPriority(value);
}
