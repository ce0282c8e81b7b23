/*
 * Keeps the host and port of one outside server and turns them into an IPv4 address. SetHost only
 * stores text, so Resolve must run before the address is used, while SetAddress fills it at once.
 * With no host set, Resolve reads the environment variable afresh through SplitHostAndPort, as
 * does GetPort unless a port was set.
 */
#include "Runtime/Network/NetworkServiceHost.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>

NetworkServiceHost::NetworkServiceHost(const char* environmentVariable, uint16_t defaultPort)
    : m_EnvironmentVariable(environmentVariable), m_Port(defaultPort)
{
}

void NetworkServiceHost::SetHost(const std::string& host)
{
    m_Host = host;
    m_Resolved = false;
    m_Address = NetworkAddress();
}

void NetworkServiceHost::SetPort(uint16_t port)
{
    m_Port = port;
    m_PortSet = true;
    // The port plays no part in the lookup, so an address already resolved takes it without a new
    // Resolve.
    m_Address.port = port;
}

void NetworkServiceHost::SetAddress(const NetworkAddress& address)
{
    m_Host = IPv4Text(address);
    m_Port = address.port;
    m_PortSet = true;
    m_Address = address;
    m_Resolved = true;
}

uint16_t NetworkServiceHost::GetPort() const
{
    // A set host shuts out the environment, so its port is not paired with a host it was not meant
    // for.
    if (m_PortSet || !m_Host.empty())
        return m_Port;
    const char* value = m_EnvironmentVariable != nullptr ? getenv(m_EnvironmentVariable) : nullptr;
    std::string host;
    uint16_t port = 0;
    bool hasPort = false;
    if (value != nullptr && SplitHostAndPort(value, host, port, hasPort) && hasPort)
        return port;
    return m_Port;
}

bool NetworkServiceHost::Resolve()
{
    std::string host = m_Host;
    uint16_t port = m_Port;
    if (host.empty())
    {
        const char* value = m_EnvironmentVariable != nullptr ? getenv(m_EnvironmentVariable) : nullptr;
        uint16_t environmentPort = 0;
        bool hasPort = false;
        if (!SplitHostAndPort(value != nullptr ? value : "", host, environmentPort, hasPort))
            return false;
        // A port the game set wins over the environment's.
        if (hasPort && !m_PortSet)
            port = environmentPort;
    }
    // Filled aside first: a failed lookup leaves the previous address and resolved flag as they
    // were.
    NetworkAddress address;
    if (host.empty() || !ResolveIPv4(host, address))
        return false;
    address.port = port;
    m_Address = address;
    m_Resolved = true;
    return true;
}

std::string NetworkServiceHost::GetIPText() const
{
    return m_Resolved ? IPv4Text(m_Address) : m_Host;
}

bool SplitHostAndPort(const std::string& value, std::string& host, uint16_t& port, bool& hasPort)
{
    host = value;
    hasPort = false;
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos)
        return true;
    const char* digits = value.c_str() + colon + 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = strtoul(digits, &end, 10);
    // strtoul would skip spaces and take a sign, so the first character must be a digit.
    // "relay:80" gives 80; "relay:", "relay:80x", "relay:0" and "relay:70000" fail, with host
    // still holding the whole text.
    if (*digits < '0' || *digits > '9' || *end != '\0' || errno != 0 || parsed == 0 || parsed > 65535)
        return false;
    host.resize(colon);
    port = (uint16_t)parsed;
    hasPort = true;
    return true;
}

bool ResolveIPv4(const std::string& host, NetworkAddress& address)
{
    in_addr parsed;
    if (inet_pton(AF_INET, host.c_str(), &parsed) == 1)
    {
        memcpy(address.ip, &parsed, 4);
        return true;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Asking for IPv4 only is what makes the cast to sockaddr_in below valid. The first result is
    // the one used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr)
        return false;
    const sockaddr_in* found = reinterpret_cast<const sockaddr_in*>(results->ai_addr);
    memcpy(address.ip, &found->sin_addr, 4);
    freeaddrinfo(results);
    return true;
}

std::string IPv4Text(const NetworkAddress& address)
{
    return std::to_string(address.ip[0]) + "." + std::to_string(address.ip[1]) + "." + std::to_string(address.ip[2]) +
           "." + std::to_string(address.ip[3]);
}
