#pragma once

// Two peers on loopback and waits on their queues. The waits end as soon as the packet arrives;
// their deadline is only a safety net against a hang.

#include <cstdint>
#include <cstring>

#include "External/NetworkPeer/NetworkPeer.h"

const int kPeerTestDeadlineMs = 5000;

// Pops packets until one whose first byte is id; false at the deadline. Skipped packets are lost.
inline bool WaitForPacketId(NetworkPeer& peer, uint8_t id, NetworkPacket* result = nullptr,
                            int deadlineMs = kPeerTestDeadlineMs)
{
    uint64_t end = NetworkPeer::GetTime() + (uint64_t)deadlineMs;
    NetworkPacket packet;
    for (;;)
    {
        uint64_t now = NetworkPeer::GetTime();
        if (now >= end)
            return false;
        if (!peer.WaitForPacket(packet, (int)(end - now)))
            return false;
        if (!packet.data.empty() && packet.data[0] == id)
        {
            if (result != nullptr)
                *result = packet;
            return true;
        }
    }
}

inline uint16_t StartPeerServer(NetworkPeer& server, int slots, const char* password)
{
    if (!server.Startup(slots + 1, 1, 0))
        return 0;
    server.SetMaximumIncomingConnections(slots);
    server.SetIncomingPassword(password, std::strlen(password));
    return server.GetInternalAddress().port;
}

inline NetworkAddress LoopbackAddress(uint16_t port)
{
    NetworkAddress address;
    address.ip[0] = 127;
    address.ip[3] = 1;
    address.port = port;
    return address;
}
