/*
 * Introduces two connected peers to each other. Connection notices keep a map from GUID to address
 * up to date, and a punch-through request looks its target up there. On a hit, both sides are sent
 * the other's address and GUID; otherwise only the asker gets an answer. The map is the only state
 * shared between packets.
 */
#include "Tools/NetworkServers/FacilitatorRole.h"

#include <cstdio>

#include "External/NetworkPeer/NatPunchthroughPlugin.h"

bool FacilitatorRole::Start(const NetworkServerOptions& options)
{
    // GetInt admits 1 to 4000, so the cast to int below cannot lose anything.
    long long connections = 0;
    if (!options.GetInt("connections", 1, 4000, 64, connections))
        return false;
    return StartPeer("facilitator", options.port, (int)connections, std::string());
}

void FacilitatorRole::HandlePacket(const NetworkPacket& packet)
{
    if (packet.data.empty())
        return;
    switch (packet.data[0])
    {
    case kNetworkNewIncomingConnection:
        // A GUID that connects again overwrites its old address.
        m_PeersByGuid[packet.guid] = packet.sender;
        break;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
        // Entries are matched by address, not GUID. If GUID 7 moved from address A to B, a late
        // loss notice for A matches nothing and B stays registered.
        for (auto it = m_PeersByGuid.begin(); it != m_PeersByGuid.end(); ++it)
            if (it->second == packet.sender)
            {
                m_PeersByGuid.erase(it);
                break;
            }
        break;
    case kNetworkNatPunchthroughRequest:
    {
        uint64_t target = 0;
        if (!ReadNatPunchthroughRequest(packet.data.data(), packet.data.size(), target))
        {
            fprintf(stderr, "Malformed punch-through request from %s ignored\n", packet.sender.ToString().c_str());
            break;
        }
        auto found = m_PeersByGuid.find(target);
        // A peer that names its own GUID gets the same answer as for an unknown one.
        if (found == m_PeersByGuid.end() || found->second == packet.sender)
        {
            SendTo(WriteNatTargetMessage(kNetworkNatTargetNotConnected, target), packet.sender);
            break;
        }
        NatPunchthroughSuccess toTarget;
        toTarget.initiator = false;
        toTarget.other = packet.sender;
        toTarget.otherGuid = packet.guid;
        NatPunchthroughSuccess toAsker;
        toAsker.initiator = true;
        toAsker.other = found->second;
        toAsker.otherGuid = target;
        // The target first, so that its opening datagram is on its way when the asker connects.
        SendTo(WriteNatPunchthroughSuccess(toTarget), found->second);
        SendTo(WriteNatPunchthroughSuccess(toAsker), packet.sender);
        break;
    }
    default:
        break;
    }
}
