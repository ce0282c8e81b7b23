#include <cstdio>

#include "Tools/NetworkServers/ConnectionTesterRole.h"
#include "Tools/NetworkServers/FacilitatorRole.h"
#include "Tools/NetworkServers/NetworkServerRole.h"
#include "Tools/NetworkServers/ProxyServerRole.h"

namespace
{
template <typename Role>
std::unique_ptr<NetworkServerRole> Make()
{
    return std::unique_ptr<NetworkServerRole>(new Role());
}
} // namespace

const std::vector<NetworkServerRoleEntry>& GetNetworkServerRoles()
{
    // One line per role. A role whose maker is null is named here but not built into this program;
    // starting it prints an error.
    static const std::vector<NetworkServerRoleEntry> roles = {
        {"master", nullptr, "the master server's host list"},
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
