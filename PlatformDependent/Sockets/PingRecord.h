#pragma once

// One ping as a script's Ping object, the network manager's queue and the ping thread share it:
// reference counted, every field under the record's own lock. The last release deletes it.

#include <mutex>
#include <string>

class PingRecord
{
public:
    // Reference count 1, time -1, not done.
    explicit PingRecord(const std::string& ip);
    PingRecord(const PingRecord&) = delete;
    PingRecord& operator=(const PingRecord&) = delete;

    int GetTime() const;
    void SetTime(int milliseconds);
    bool GetIsDone() const;
    void SetIsDone(bool done);
    std::string GetIP() const;

    void Retain();
    void Release();

private:
    ~PingRecord() = default;

    mutable std::mutex m_Lock;
    int m_Time = -1;
    bool m_IsDone = false;
    std::string m_IP;
    int m_References = 1;
};
