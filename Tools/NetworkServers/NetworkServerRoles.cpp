#include <cstdio>

#include "Tools/NetworkServers/ConnectionTesterRole.h"
#include "Tools/NetworkServers/FacilitatorRole.h"
#include "Tools/NetworkServers/NetworkServerRole.h"
#include "Tools/NetworkServers/ProxyServerRole.h"

#if __has_include("Tools/NetworkServers/MasterServerRole.h")
#include "Tools/NetworkServers/MasterServerRole.h"
#define QUARN_HAS_MASTER_SERVER_ROLE 1
#endif

namespace
{
template <typename Role>
std::unique_ptr<NetworkServerRole> Make()
{
    return std::unique_ptr<NetworkServerRole>(new Role());
}

#ifdef QUARN_HAS_MASTER_SERVER_ROLE
// The master server's host list on this program's peer.
//   options: --password TEXT (the bytes requests must carry), --message TEXT (sent to every peer
//   that connects), --connections N (default 256)
class MasterRole : public NetworkServerRole
{
public:
    bool Start(const NetworkServerOptions& options) override
    {
        long long connections = 0;
        if (!options.GetInt("connections", 1, 4000, 256, connections) ||
            !StartPeer("master server", options.port, (int)connections, std::string()))
            return false;
        if (options.values.count("password") != 0)
            m_Master.SetPassword(options.Get("password"));
        if (options.values.count("message") != 0)
            m_Master.SetGreeting(options.Get("message"));
        return true;
    }

protected:
    void HandlePacket(const NetworkPacket& packet) override { m_Master.HandlePacket(packet); }

private:
    MasterServerRole m_Master{m_Peer};
};
#endif
} // namespace

const std::vector<NetworkServerRoleEntry>& GetNetworkServerRoles()
{
    // One line per role. A role whose maker is null is named here but not built into this program;
    // starting it prints an error.
    static const std::vector<NetworkServerRoleEntry> roles = {
#ifdef QUARN_HAS_MASTER_SERVER_ROLE
        {"master", &Make<MasterRole>, "the master server's host list"},
#else
        {"master", nullptr, "the master server's host list"},
#endif
        {"facilitator", &Make<FacilitatorRole>, "introduces a client to a server by its GUID (NAT punch-through)"},
        {"tester", &Make<ConnectionTesterRole>, "connects back to a game server, tells a NAT type"},
        {"proxy", &Make<ProxyServerRole>, "relays a game server's traffic and its clients'"},
    };
    return roles;
}

std::unique_ptr<NetworkServerRole> CreateNetworkServerRole(const std::string& name)
{
    for (const NetworkServerRoleEntry& entry : GetNetworkServerRoles())
    {
        if (name != entry.name)
            continue;
        if (entry.create == nullptr)
        {
            fprintf(stderr, "The %s role is not built into this program\n", entry.name);
            return nullptr;
        }
        return entry.create();
    }
    fprintf(stderr, "Unknown role \"%s\"\n", name.c_str());
    return nullptr;
}
