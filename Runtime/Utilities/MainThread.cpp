/*
 * Keeps one pthread identity behind an atomic flag and compares the calling thread with it.
 */
#include "Runtime/Utilities/MainThread.h"

#include <atomic>
#include <pthread.h>

static std::atomic<bool> s_MainThreadRecorded{false};
static pthread_t s_MainThread;

void SetCurrentThreadAsMainThread()
{
    s_MainThread = pthread_self();
    // Stored after s_MainThread, so a reader that sees the flag also sees the identity.
    s_MainThreadRecorded.store(true, std::memory_order_release);
}

bool CurrentThreadIsMainThread()
{
    return s_MainThreadRecorded.load(std::memory_order_acquire) && pthread_equal(s_MainThread, pthread_self());
}
