#include "Runtime/Network/NetworkServiceHost.h"

#include <arpa/inet.h>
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

bool NetworkServiceHost::Resolve()
{
    std::string host = m_Host;
    uint16_t port = m_Port;
    if (host.empty())
    {
        const char* value = m_EnvironmentVariable != nullptr ? getenv(m_EnvironmentVariable) : nullptr;
        host = value != nullptr ? value : "";
        size_t colon = host.rfind(':');
        if (colon != std::string::npos)
        {
            char* end = nullptr;
            unsigned long parsed = strtoul(host.c_str() + colon + 1, &end, 10);
            if (*end != '\0' || parsed == 0 || parsed > 65535)
                return false;
            // A port the game set wins over the environment's.
            if (!m_PortSet)
                port = (uint16_t)parsed;
            host.resize(colon);
        }
    }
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
