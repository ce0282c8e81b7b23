#pragma once

// An operation that completes later: level loads, asynchronous asset-bundle loads, the unloading
// of unused assets and cached downloads. Scripts poll it or wait for it in a coroutine.
//
// Reference counted: 1 after construction (the creator's reference); Release at 0 deletes it.
// Retain and Release may be called from any thread; the completion callback runs on the main
// thread.

#include <atomic>
#include <cstdint>

#include "Runtime/Threads/Mutex.h"

class Object;

class AsyncOperation
{
public:
    typedef void (*CompletionFunction)(Object* object, void* userData);
    typedef void (*CleanupFunction)(void* userData);

    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;
    virtual int GetPriority() { return 0; }
    // Set with done when the operation could not do its work (a level file that cannot be opened).
    bool HasFailed() const { return m_Failed; }
    virtual void SetPriority(int) {}

    void Retain();
    // Deletes the operation when the count reaches 0.
    void Release();
    int GetRetainCount();

    // Stores the callback; the object by its instance ID (null for none). Null arguments clear the
    // registration without calling anything (a waiting coroutine that ends early).
    void SetCompletionCallback(CompletionFunction function, Object* object, void* userData, CleanupFunction cleanup);
    // Calls the function when its object is in memory or can be loaded, then the cleanup in every
    // case; the function is cleared, so it runs at most once.
    void InvokeCompletionCallback();
    // Runs the cleanup of a set function without calling it.
    void ClearCompletionCallback();
    bool HasCompletionCallback() const { return m_CompletionFunction != nullptr; }

protected:
    // Only Release deletes an operation.
    virtual ~AsyncOperation() = default;

private:
    int32_t m_ReferenceCount = 1;
    Mutex m_Lock;
    CompletionFunction m_CompletionFunction = nullptr;
    CleanupFunction m_CleanupFunction = nullptr;
    void* m_UserData = nullptr;
    int32_t m_CallbackObjectID = 0;

protected:
    // Written by the loading thread or the main thread, read by either.
    std::atomic<int32_t> m_Priority{0};
    std::atomic<bool> m_Done{false};
    std::atomic<float> m_Progress{0.0f};
    std::atomic<bool> m_Failed{false};
};
