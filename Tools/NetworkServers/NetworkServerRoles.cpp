/*
 * Maps role names to the classes that implement them. CreateNetworkServerRole searches the table
 * for the name and calls that entry's factory; the caller must then call Start on the result
 * before polling it. MasterRole adapts MasterServerRole, which works on a borrowed peer, to the
 * common role interface by lending it the peer inherited from NetworkServerRole.
 */
#include <cstdio>

#include "Tools/NetworkServers/ConnectionTesterRole.h"
#include "Tools/NetworkServers/FacilitatorRole.h"
#include "Tools/NetworkServers/MasterServerRole.h"
#include "Tools/NetworkServers/NetworkServerRole.h"
#include "Tools/NetworkServers/ProxyServerRole.h"


namespace
{
// Gives every role a plain function of the same signature, so the table can hold its address.
template <typename Role>
std::unique_ptr<NetworkServerRole> Make()
{
    return std::unique_ptr<NetworkServerRole>(new Role());
}

// The master server's host list on this program's peer.
//   options: --password TEXT (the bytes requests must carry), --message TEXT (sent to every peer
//   that connects), --connections N (default 256), --stand-in MODE (answers malformed on purpose:
//   none, row-without-port, bad-address-cell, truncated-table, huge-text-length),
//   --redirect-master HOST:PORT with --redirect-facilitator HOST:PORT (sends 201 to every peer)
class MasterRole : public NetworkServerRole
{
public:
    // Opens the port first and applies the settings after. No request is handled in between,
    // because packets reach the master only through Poll. When a later setting is refused, the
    // peer is already open and is shut down by the base destructor.
    bool Start(const NetworkServerOptions& options) override
    {
        long long connections = 0;
        if (!options.GetInt("connections", 1, 4000, 256, connections) ||
            !StartPeer("master server", options.port, (int)connections, std::string()))
            return false;
        // Tests for presence instead of using a fallback, so that without the option the master
        // keeps its default protocol prefix.
        if (options.values.count("password") != 0)
            m_Master.SetPassword(options.Get("password"));
        if (options.values.count("message") != 0)
            m_Master.SetGreeting(options.Get("message"));
        if (options.values.count("stand-in") != 0)
        {
            MasterServerStandInMode mode = kMasterWellFormed;
            if (!MasterServerRole::ParseStandInMode(options.Get("stand-in").c_str(), mode))
            {
                fprintf(stderr, "master: unknown stand-in mode %s\n", options.Get("stand-in").c_str());
                return false;
            }
            m_Master.SetStandInMode(mode);
        }
        // Either option alone brings us here, but both are needed: the absent one reads as text
        // without a colon, which ParseAddress rejects.
        if (options.values.count("redirect-master") != 0 || options.values.count("redirect-facilitator") != 0)
        {
            NetworkAddress master, facilitator;
            if (!MasterServerRole::ParseAddress(options.Get("redirect-master").c_str(), master) ||
                !MasterServerRole::ParseAddress(options.Get("redirect-facilitator").c_str(), facilitator))
            {
                fprintf(stderr, "master: --redirect-master and --redirect-facilitator take HOST:PORT\n");
                return false;
            }
            m_Master.SetRedirect(master, facilitator);
        }
        return true;
    }

protected:
    void HandlePacket(const NetworkPacket& packet) override { m_Master.HandlePacket(packet); }

private:
    // Base members are built before this one and destroyed after it, so the reference to m_Peer
    // stays valid for the master's whole life.
    MasterServerRole m_Master{m_Peer};
};
} // namespace

// Built on the first call and shared afterwards, so the returned reference stays valid until the
// program exits.
const std::vector<NetworkServerRoleEntry>& GetNetworkServerRoles()
{
    // One line per role.
    static const std::vector<NetworkServerRoleEntry> roles = {
        {"master", &Make<MasterRole>, "the master server's host list"},
        {"facilitator", &Make<FacilitatorRole>, "introduces a client to a server by its GUID (NAT punch-through)"},
        {"tester", &Make<ConnectionTesterRole>, "connects back to a game server, tells a NAT type"},
        {"proxy", &Make<ProxyServerRole>, "relays a game server's traffic and its clients'"},
    };
    return roles;
}

// Names must match exactly, including case. Each call makes a new role that the caller owns.
std::unique_ptr<NetworkServerRole> CreateNetworkServerRole(const std::string& name)
{
    for (const NetworkServerRoleEntry& entry : GetNetworkServerRoles())
    {
        if (name == entry.name)
            return entry.create();
    }
    fprintf(stderr, "Unknown role \"%s\"\n", name.c_str());
    return nullptr;
}
