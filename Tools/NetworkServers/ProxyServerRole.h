#pragma once

// The relay proxy: a game server registers (136) and is given a relay port; its clients connect to
// the proxy, name the server by the proxy's address and that relay port (132), and from then on
// every message of a client (133) reaches the server as 135 with the client's address, and every
// message of the server for a client (134 with the client's address) reaches that client plainly.
// A client's departure reaches its server as a relayed 19; a server's departure closes its clients.
//   options: --password TEXT (the proxy's own connection password, default none),
//   --relay-ports FIRST (default the listen port + 1), --relay-count N (default 100),
//   --connections N (default 256)

#include <map>

#include "Tools/NetworkServers/NetworkServerRole.h"

class ProxyServerRole : public NetworkServerRole
{
public:
    bool Start(const NetworkServerOptions& options) override;

protected:
    void HandlePacket(const NetworkPacket& packet) override;

private:
    typedef std::pair<uint32_t, uint16_t> Key;
    static Key KeyOf(const NetworkAddress& address);

    void RegisterServer(const NetworkPacket& packet);
    void RegisterClient(const NetworkPacket& packet);
    void RelayToServer(const NetworkAddress& client, const uint8_t* message, size_t length);
    void RelayToClient(const NetworkPacket& packet);
    void Forget(const NetworkAddress& address);

    uint16_t m_FirstRelayPort = 0;
    int m_RelayCount = 100;
    std::map<uint16_t, NetworkAddress> m_ServersByRelayPort;
    std::map<Key, uint16_t> m_RelayPortOfServer;
    std::map<Key, NetworkAddress> m_ServerOfClient;
};
