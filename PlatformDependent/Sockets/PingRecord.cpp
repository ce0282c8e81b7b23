/*
 * Guards a ping's address, result, done flag and reference count with one mutex, so that threads
 * sharing the record each read and write whole values.
 */
#include "PlatformDependent/Sockets/PingRecord.h"

PingRecord::PingRecord(const std::string& ip) : m_IP(ip)
{
}

int PingRecord::GetTime() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Time;
}

void PingRecord::SetTime(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Time = milliseconds;
}

bool PingRecord::GetIsDone() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_IsDone;
}

void PingRecord::SetIsDone(bool done)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_IsDone = done;
}

std::string PingRecord::GetIP() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_IP;
}

void PingRecord::Retain()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_References;
}

void PingRecord::Release()
{
    // The count is tested under the lock, but the delete waits until the guard is gone: destroying
    // a mutex that is still locked is undefined behaviour.
    bool last;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        last = --m_References == 0;
    }
    if (last)
        delete this;
}
