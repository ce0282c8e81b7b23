/*
 * Starts a server role by name and polls it on a thread; a failed start leaves m_Role null and
 * starts no thread.
 */
#include "Tests/Network/Periphery/NetworkServerRoleHost.h"

NetworkServerRoleHost::NetworkServerRoleHost(const std::string& role, const std::vector<std::string>& settings)
{
    NetworkServerOptions options;
    std::unique_ptr<NetworkServerRole> made = CreateNetworkServerRole(role);
    if (!made || !ParseNetworkServerOptions(settings, options) || !made->Start(options))
        return;
    m_Role = std::move(made);
    m_Port = m_Role->GetPort();
    m_Thread = std::thread([this] {
        while (!m_Stop)
            m_Role->Poll(5);
    });
}

NetworkServerRoleHost::~NetworkServerRoleHost()
{
    m_Stop = true;
    // Join first, so that Stop never runs while the thread is inside Poll.
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Role)
        m_Role->Stop();
}
