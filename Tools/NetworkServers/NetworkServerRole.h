#pragma once

// One role of the stand-in network servers program: a peer of the engine's own peer layer that
// listens on a port and answers what the engine's network manager sends to an outside server of
// that kind. The program starts one role; tests host the same classes in process.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"

// What the command line gave: the port (0: any) and the role's own "--name value" settings.
struct NetworkServerOptions
{
    uint16_t port = 0;
    std::map<std::string, std::string> values;

    std::string Get(const std::string& name, const std::string& fallback = std::string()) const;
    // The setting as an integer; the fallback when it is absent. False (with the error printed)
    // when it is present but not a whole number in [minimum, maximum].
    bool GetInt(const std::string& name, long long minimum, long long maximum, long long fallback,
                long long& value) const;
};

class NetworkServerRole
{
public:
    virtual ~NetworkServerRole();

    // Opens the peer on the options' port; false with the error printed.
    virtual bool Start(const NetworkServerOptions& options) = 0;
    // Waits up to timeoutMs for a packet, then handles everything that arrived.
    void Poll(int timeoutMs);
    void Stop();
    // The port the role listens on (the one bound when 0 was asked for), 0 when stopped.
    uint16_t GetPort() const;
    NetworkPeer& GetPeer() { return m_Peer; }

protected:
    // Starts the peer; false with the error printed.
    bool StartPeer(const char* role, uint16_t port, int maxConnections, const std::string& password);
    virtual void HandlePacket(const NetworkPacket& packet) = 0;
    // Called once per poll after the packets (time-outs of a role's own).
    virtual void Tick() {}
    bool SendTo(const std::vector<uint8_t>& bytes, const NetworkAddress& address);

    NetworkPeer m_Peer;
};

// One line of the role table: its name on the command line, what makes it (null: not built into
// this program) and a line for the usage text.
struct NetworkServerRoleEntry
{
    const char* name;
    std::unique_ptr<NetworkServerRole> (*create)();
    const char* summary;
};

const std::vector<NetworkServerRoleEntry>& GetNetworkServerRoles();
// The role of that name, or null with the error printed ("unknown role" or "not built in").
std::unique_ptr<NetworkServerRole> CreateNetworkServerRole(const std::string& name);

// Reads "--port N" and "--name value" pairs; false with the error printed.
bool ParseNetworkServerOptions(const std::vector<std::string>& arguments, NetworkServerOptions& options);
