/*
 * Runs pings one after another on a worker thread; the reference taken in StartPing travels with
 * the record and is given back by the thread, or by Stop for records still queued.
 */
#include "PlatformDependent/Sockets/PingWorker.h"

#include "PlatformDependent/Sockets/Ping.h"
#include "PlatformDependent/Sockets/PingRecord.h"

PingWorker::~PingWorker()
{
    Stop();
}

void PingWorker::StartPing(PingRecord* record)
{
    record->Retain();
    if (m_Running.load())
        m_Queue.push_back(record);
    else
        StartThread(record);
}

void PingWorker::Update()
{
    if (m_Running.load() || m_Queue.empty())
        return;
    PingRecord* next = m_Queue.front();
    m_Queue.pop_front();
    StartThread(next);
}

void PingWorker::Stop()
{
    if (m_Thread.joinable())
        m_Thread.join();
    m_Running = false;
    for (PingRecord* record : m_Queue)
        record->Release();
    m_Queue.clear();
}

void PingWorker::StartThread(PingRecord* record)
{
    // A finished thread stays joinable, and assigning over a joinable std::thread terminates the
    // process.
    if (m_Thread.joinable())
        m_Thread.join();
    m_Running = true;
    m_Thread = std::thread([this, record] {
        PingOnce(*record);
        record->Release();
        m_Running = false;
    });
}
