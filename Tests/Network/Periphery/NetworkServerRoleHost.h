#pragma once

// A stand-in server role hosted in the test's process, polled on a thread of its own until the
// host goes.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Tools/NetworkServers/NetworkServerRole.h"

class NetworkServerRoleHost
{
public:
    // Starts the named role with "--name value" settings; IsRunning says whether it did.
    NetworkServerRoleHost(const std::string& role, const std::vector<std::string>& settings = {});
    ~NetworkServerRoleHost();

    bool IsRunning() const { return m_Role != nullptr; }
    uint16_t GetPort() const { return m_Port; }
    uint64_t GetGuid() { return m_Role->GetPeer().GetGuid(); }

private:
    std::unique_ptr<NetworkServerRole> m_Role;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
