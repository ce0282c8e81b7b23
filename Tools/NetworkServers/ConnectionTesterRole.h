#pragma once

// The connection tester: a game server asks it (253, with its listen port) to connect back to the
// address it sees the server at; it connects and closes again (the server sees a new connection
// from the tester's address), or answers 254 when it cannot. A peer asking for its NAT type (107)
// is told the type given at start (108).
//   options: --nat-type 1..4 (default 1: full cone), --connect-back-attempts N (default 12, 500 ms
//   apart), --connections N (default 64)

#include <map>

#include "Tools/NetworkServers/NetworkServerRole.h"

class ConnectionTesterRole : public NetworkServerRole
{
public:
    bool Start(const NetworkServerOptions& options) override;

protected:
    void HandlePacket(const NetworkPacket& packet) override;

private:
    void ConnectBack(const NetworkPacket& packet);

    uint8_t m_NatType = 1;
    int m_ConnectBackAttempts = 12;
    // The address connected back to → who asked.
    std::map<std::pair<uint32_t, uint16_t>, NetworkAddress> m_Pending;
};
