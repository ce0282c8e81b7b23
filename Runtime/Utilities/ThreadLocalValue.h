#pragma once

// One pointer-sized value per thread (0 until a thread sets it).
//
// It lives with the logging unit, whose re-entrancy flag is one of these, below the threads
// library that every other thread type lives in.

#include <pthread.h>
#include <cstdint>

#include "Runtime/Utilities/LogAssert.h"

class ThreadLocalValue
{
public:
    ThreadLocalValue()
    {
        m_Valid = pthread_key_create(&m_TLSKey, nullptr) == 0;
        if (!m_Valid)
            LogMessageFromString("m_TLSKey == TLS_OUT_OF_INDEXES", 0, __FILE__, __LINE__, kLogModeError);
    }
    ~ThreadLocalValue()
    {
        // Globals are destroyed at exit while other code may still log: an unusable slot reads 0.
        if (m_Valid)
            pthread_key_delete(m_TLSKey);
        m_Valid = false;
    }
    ThreadLocalValue(const ThreadLocalValue&) = delete;
    ThreadLocalValue& operator=(const ThreadLocalValue&) = delete;

    // An unusable slot (no key was left) reads 0 and ignores writes.
    void* GetValue() const { return m_Valid ? pthread_getspecific(m_TLSKey) : nullptr; }
    void SetValue(void* value)
    {
        if (m_Valid)
            pthread_setspecific(m_TLSKey, value);
    }
    bool IsValid() const { return m_Valid; }

private:
    pthread_key_t m_TLSKey;
    bool m_Valid;
};
