#pragma once

// Where one outside server of multiplayer play lives (the NAT facilitator, the connection tester,
// the relay proxy): a host text and a port that games set. An empty host falls back to an
// environment variable of that server's own, itself empty unless the user sets it, so nothing
// leaves the machine unless someone names a host.

#include <cstdint>
#include <string>

#include "External/NetworkPeer/NetworkAddress.h"

class NetworkServiceHost
{
public:
    NetworkServiceHost(const char* environmentVariable, uint16_t defaultPort);

    // The host as set (not resolved); setting it forgets the last resolution.
    const std::string& GetHost() const { return m_Host; }
    void SetHost(const std::string& host);
    // The port in use: the one the game set; else, while no host is set, the environment's
    // ":port" when it names one; else the default.
    uint16_t GetPort() const;
    void SetPort(uint16_t port);
    // An address already known (a master server's redirect): resolved as it is.
    void SetAddress(const NetworkAddress& address);

    // Resolves the host (or the environment's "host[:port]" when none is set) to an IPv4 address;
    // false when neither names one or it does not resolve.
    bool Resolve();
    bool IsResolved() const { return m_Resolved; }
    // The last resolved address with the port; unassigned before.
    const NetworkAddress& GetAddress() const { return m_Address; }
    // The resolved IPv4 address as text (no port); the host as set when not resolved.
    std::string GetIPText() const;

private:
    const char* m_EnvironmentVariable;
    std::string m_Host;
    uint16_t m_Port;
    bool m_PortSet = false;
    bool m_Resolved = false;
    NetworkAddress m_Address;
};

// An environment value "host[:port]": the host, and the port when one follows the last ':'
// (hasPort). False when a port is there but is no number from 1 to 65535.
bool SplitHostAndPort(const std::string& value, std::string& host, uint16_t& port, bool& hasPort);

// A host name or dotted IPv4 text to an IPv4 address (the port left alone); false when it does not
// resolve.
bool ResolveIPv4(const std::string& host, NetworkAddress& address);
std::string IPv4Text(const NetworkAddress& address);
