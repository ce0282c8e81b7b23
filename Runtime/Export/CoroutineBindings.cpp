// The managed Coroutine's finalizer: it gives up the managed object's hold on the native record.

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/Coroutine.h"

void Coroutine_ReleaseCoroutine(MonoObject* self)
{
    ReleaseManagedCoroutine(self);
}
