#pragma once

// The NAT facilitator: game servers and clients stay connected to it; a client that names a
// server's GUID (68) gets the server's address and the server the client's (74 to both), or 69
// when no peer of that GUID is connected.
//   options: --connections N (default 64)

#include <map>

#include "Tools/NetworkServers/NetworkServerRole.h"

class FacilitatorRole : public NetworkServerRole
{
public:
    bool Start(const NetworkServerOptions& options) override;

protected:
    void HandlePacket(const NetworkPacket& packet) override;

private:
    std::map<uint64_t, NetworkAddress> m_PeersByGuid;
};
