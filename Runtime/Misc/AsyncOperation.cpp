/*
 * Implements the shared lifetime of an operation and its one-shot completion callback. The mutex
 * guards the reference count only; the callback fields are read and written without it, so they
 * belong to one thread.
 */
#include "Runtime/Misc/AsyncOperation.h"

#include "Runtime/BaseClasses/BaseObject.h"

void AsyncOperation::Retain()
{
    Mutex::AutoLock lock(m_Lock);
    ++m_ReferenceCount;
}

void AsyncOperation::Release()
{
    // The decision is copied to a local because the count may not be read again once the lock is
    // released: another thread's Release could delete the object in between.
    bool last;
    {
        Mutex::AutoLock lock(m_Lock);
        last = --m_ReferenceCount == 0;
    }
    // Deleted outside the lock: the lock is a member.
    if (last)
        delete this;
}

int AsyncOperation::GetRetainCount()
{
    Mutex::AutoLock lock(m_Lock);
    return m_ReferenceCount;
}

// Overwrites an earlier registration without running its cleanup; ClearCompletionCallback is the
// call that runs it.
void AsyncOperation::SetCompletionCallback(CompletionFunction function, Object* object, void* userData,
                                           CleanupFunction cleanup)
{
    m_CompletionFunction = function;
    m_CallbackObjectID = object != nullptr ? object->GetInstanceID() : 0;
    m_UserData = userData;
    m_CleanupFunction = cleanup;
}

void AsyncOperation::InvokeCompletionCallback()
{
    if (m_CompletionFunction == nullptr)
        return;
    // Cleared first so that a callback that queries or re-registers sees a consistent state.
    CompletionFunction function = m_CompletionFunction;
    CleanupFunction cleanup = m_CleanupFunction;
    void* userData = m_UserData;
    const int32_t objectID = m_CallbackObjectID;
    m_CompletionFunction = nullptr;
    m_CleanupFunction = nullptr;
    m_UserData = nullptr;
    m_CallbackObjectID = 0;

    // With no object (ID 0), or one that can't be found or loaded, the function is skipped and
    // only the cleanup runs.
    if (objectID != 0)
    {
        Object* object = FindObjectByInstanceID(objectID);
        if (object == nullptr)
            object = LoadObjectForInstanceID(objectID);
        if (object != nullptr)
            function(object, userData);
    }
    if (cleanup != nullptr)
        cleanup(userData);
}

void AsyncOperation::ClearCompletionCallback()
{
    if (m_CompletionFunction == nullptr)
        return;
    // Copied and cleared before the call, so a registration made inside the cleanup isn't wiped
    // afterwards.
    CleanupFunction cleanup = m_CleanupFunction;
    void* userData = m_UserData;
    m_CompletionFunction = nullptr;
    m_CleanupFunction = nullptr;
    m_UserData = nullptr;
    m_CallbackObjectID = 0;
    if (cleanup != nullptr)
        cleanup(userData);
}
