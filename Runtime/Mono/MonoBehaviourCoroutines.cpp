// MonoBehaviour's coroutine and Invoke members: starting coroutines from a script call's result, an
// enumerator or a method name, stopping them, and the delayed calls of Invoke and InvokeRepeating.
// The coroutine record and its stepping are Coroutine.cpp.

#include <cstring>

#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Invoke and InvokeRepeating run in the first fixed-step or post-Update pass once due.
const int kInvokePhase = kRunFixedFrameRate | kRunDynamicFrameRate;

// The smallest repeat rate InvokeRepeating takes; smaller ones would flood the delayed-call queue.
const float kMinimumInvokeRepeatRate = 0.00001F;

// The enumerator's MoveNext, and its Current getter (explicit interface implementations end with
// "get_Current" too).
bool FindEnumeratorMethods(MonoObject* enumerator, MonoMethod*& moveNext, MonoMethod*& current)
{
    // Looks both methods up on the object's own class, so any enumerator class will do, whether
    // compiler-generated or written by hand. There is no null check: the callers test the object
    // before they come here.
    MonoClass* enumeratorClass = mono_object_get_class(enumerator);
    moveNext = FindMethodInClassHierarchy(enumeratorClass, "MoveNext", false);
    // The suffix lookup is needed because an explicit implementation carries the interface in its
    // name, as in "System.Collections.IEnumerator.get_Current", which a search for the plain name
    // would miss.
    current = FindInstanceMethodBySuffix(enumeratorClass, "get_Current");
    // Stepping needs both methods, so one alone counts as failure. The two outputs have been
    // overwritten by then, and on false one of them may still be non-null.
    return moveNext != nullptr && current != nullptr;
}

// Gives a delayed call a name of its own, since the call can run long after the caller's string is
// gone. The result comes from new[] and belongs to whoever receives it; FreeMethodName is the
// matching release. The name must not be null.
char* CopyMethodName(const char* methodName)
{
    const size_t length = std::strlen(methodName);
    char* copy = new char[length + 1];
    // Copies the terminator along with the text: "Fire" has length 4, so 5 bytes are allocated and
    // 5 are copied.
    std::memcpy(copy, methodName, length + 1);
    return copy;
}

// The cleanup function handed to ScheduleCall together with the copied name. It must stay in step
// with CopyMethodName: memory from new[] has to be released with delete[], through the type it was
// allocated as.
void FreeMethodName(void* methodName)
{
    delete[] static_cast<char*>(methodName);
}

// The filter CancelInvoke and IsInvoking pass to the delayed-call manager. It compares text rather
// than pointers, because every scheduled call holds its own copy and two equal names never share
// an address.
bool IsInvokeOfMethod(void* userData, void* methodName)
{
    return std::strcmp(static_cast<const char*>(userData), static_cast<const char*>(methodName)) == 0;
}
} // namespace

// Decides by the method's declared return type whether a script call's result is a coroutine, then
// starts it. Null means that nothing was started, which is also the normal outcome for a method
// that isn't a coroutine; a log message appears only when the declared type fits but the
// enumerator's methods can't be found.
Coroutine* MonoBehaviour::StartCoroutineFromEnumerator(MonoMethod* method, MonoObject* enumerator)
{
    // A method that returns void or null leaves no object to step, so this is an ordinary exit and
    // not an error.
    if (method == nullptr || enumerator == nullptr)
        return nullptr;
    MonoManager* manager = GetMonoManager();
    // Without a manager the interface stays null, and the test below then ends the call in the
    // same quiet way as a return type that doesn't match.
    MonoClass* enumeratorInterface = manager != nullptr ? manager->GetCommonClasses().iEnumerator : nullptr;
    MonoType* returnType = mono_signature_get_return_type(mono_method_signature(method));
    // The match is exact and looks at the signature, not at the object. A method declared to
    // return IEnumerator passes; one declared to return object, or a class that implements
    // IEnumerator, does not, even if the object it returned could be enumerated.
    if (enumeratorInterface == nullptr || returnType == nullptr ||
        mono_class_from_mono_type(returnType) != enumeratorInterface)
        return nullptr;

    MonoMethod* moveNext = nullptr;
    MonoMethod* current = nullptr;
    if (!FindEnumeratorMethods(enumerator, moveNext, current))
    {
        LogMessageFromString(FormatString("Coroutine '%s' couldn't be started!", mono_method_get_name(method)), 0,
                             __FILE__, __LINE__, kLogModeLog, GetInstanceID());
        return nullptr;
    }
    // The method goes into the record here, whereas StartCoroutineManaged has no method to give
    // and passes null in its place.
    return Coroutine::CreateAndRun(*this, enumerator, method, moveNext, current);
}

// Starts a coroutine from an enumerator the script already holds. Unlike
// StartCoroutineFromEnumerator it has no signature to check, so any object with the two enumerator
// methods is accepted, and the failure messages can't name a method.
MonoObject* MonoBehaviour::StartCoroutineManaged(MonoObject* enumerator)
{
    // Checked before the enumerator is looked at, so on an inactive object the script gets this
    // error even when it passed null.
    if (!IsGameObjectActive())
    {
        ErrorStringObject(
            FormatString("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName()),
            GetInstanceID());
        return nullptr;
    }
    MonoMethod* moveNext = nullptr;
    MonoMethod* current = nullptr;
    // The null test has to come first: FindEnumeratorMethods asks for the object's class straight
    // away.
    if (enumerator == nullptr || !FindEnumeratorMethods(enumerator, moveNext, current))
    {
        LogMessageFromString("Coroutine couldn't be started!", 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
        return nullptr;
    }
    Coroutine* record = Coroutine::CreateAndRun(*this, enumerator, nullptr, moveNext, current);
    // CreateAndRun may give no record. The script then receives null instead of a managed object
    // with no coroutine behind it.
    return record != nullptr ? Coroutine::CreateManagedCoroutine(record) : nullptr;
}

// Starts a coroutine by name: finds the script's method, calls it with the value and lets the
// checked invoke turn the result into a coroutine. An inactive object or an unknown name is
// reported as an error and gives null.
Coroutine* MonoBehaviour::StartCoroutine(const char* methodName, MonoObject* value)
{
    // The name is used below as a "%s" argument and for the lookup, and neither place checks for
    // null again.
    if (methodName == nullptr)
        methodName = "";
    if (!IsGameObjectActive())
    {
        ErrorStringObject(FormatString("Coroutine '%s' couldn't be started because the the game object '%s' is "
                                       "inactive!",
                                       methodName, GetName()),
                          GetInstanceID());
        return nullptr;
    }
    // Whatever the invoke returns is passed on, null included. The error below is therefore
    // reserved for a name that has no method; a method that was found but gave no coroutine
    // doesn't reach it.
    if (MonoMethod* method = FindMethodByName(methodName))
        return InvokeMethodOrCoroutineChecked(method, value);
    ErrorStringObject(FormatString("Coroutine '%s' couldn't be started!", methodName), GetInstanceID());
    return nullptr;
}

// The script-facing form of StartCoroutine. That call has already reported an inactive object or
// an unknown name, so a missing record just becomes null here without a second message.
MonoObject* MonoBehaviour::StartCoroutineByNameManaged(const char* methodName, MonoObject* value)
{
    Coroutine* record = StartCoroutine(methodName, value);
    return record != nullptr ? Coroutine::CreateManagedCoroutine(record) : nullptr;
}

void MonoBehaviour::StopCoroutine(const char* methodName)
{
    Coroutine::StopByMethodName(*this, methodName);
}

void MonoBehaviour::StopAllCoroutines()
{
    Coroutine::StopAll(*this);
}

void MonoBehaviour::InvokeDelayed(const char* methodName, float time, float repeatRate)
{
    // Raising does not return: nothing that owns memory may exist yet.
    if (repeatRate != 0.0f && !(repeatRate > kMinimumInvokeRepeatRate))
        RaiseQuarnException("Invoke repeat rate has to be larger than 0.00001F)");
    // Both checks come before the name is copied, so leaving early has nothing to free.
    DelayedCallManager* calls = GetDelayedCallManager();
    if (calls == nullptr || methodName == nullptr)
        return;
    // The behaviour is given by instance ID rather than by pointer. The copied name travels as the
    // call's user data with FreeMethodName beside it, so this function must not free it or use it
    // after the call.
    calls->ScheduleCall(&InvokeCallback, GetInstanceID(), time, CopyMethodName(methodName), repeatRate,
                        &FreeMethodName, kInvokePhase);
}

// Cancels the pending calls of one method on this behaviour. Object, callback and name must all
// match, so Invoke calls of other methods stay scheduled. A null name cancels nothing;
// CancelInvokeAll is the way to drop them all.
void MonoBehaviour::CancelInvoke(const char* methodName)
{
    DelayedCallManager* calls = GetDelayedCallManager();
    // The cast only fits the name through the filter's void* parameter. IsInvokeOfMethod reads it
    // and doesn't write to it, and the string remains the caller's.
    if (calls != nullptr && methodName != nullptr)
        calls->CancelCalls(this, &InvokeCallback, &IsInvokeOfMethod, const_cast<char*>(methodName));
}

void MonoBehaviour::CancelInvokeAll()
{
    // With no name filter the callback alone picks the calls, so every Invoke of this behaviour
    // matches, while delayed calls the engine scheduled on it with another callback are left
    // alone.
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->CancelCalls(this, &InvokeCallback);
}

// Uses the same callback and name filter as CancelInvoke, so it answers true for just those calls
// that CancelInvoke would remove. Without a manager or a name the answer is false.
bool MonoBehaviour::IsInvoking(const char* methodName)
{
    DelayedCallManager* calls = GetDelayedCallManager();
    return calls != nullptr && methodName != nullptr &&
           calls->HasPendingCall(this, &InvokeCallback, &IsInvokeOfMethod, const_cast<char*>(methodName));
}

bool MonoBehaviour::IsInvokingAll()
{
    DelayedCallManager* calls = GetDelayedCallManager();
    // The question without a name filter, paired with CancelInvokeAll in the way IsInvoking is
    // paired with CancelInvoke.
    return calls != nullptr && calls->HasPendingCall(this, &InvokeCallback);
}
