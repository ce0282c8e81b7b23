#pragma once

// A peer's IPv4 address and port. The address bytes are kept as stored on the wire (network
// order); the port is a plain number.

#include <cstdint>
#include <string>

struct NetworkAddress
{
    uint8_t ip[4] = {0, 0, 0, 0};
    uint16_t port = 0;

    bool operator==(const NetworkAddress& other) const
    {
        return ip[0] == other.ip[0] && ip[1] == other.ip[1] && ip[2] == other.ip[2] && ip[3] == other.ip[3] &&
               port == other.port;
    }
    bool operator!=(const NetworkAddress& other) const { return !(*this == other); }
    bool IsUnassigned() const { return ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0 && port == 0; }

    // "a.b.c.d:port"
    std::string ToString() const
    {
        return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
               std::to_string(ip[3]) + ":" + std::to_string(port);
    }
};
