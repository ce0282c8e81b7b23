/*
 * Answers clients that want to learn how they can be reached: it reports a NAT type taken from the
 * options and tries to connect back to a port the client names. A connect-back spans several
 * packets. ConnectBack starts the attempt and records in m_Pending which requester it is for;
 * HandlePacket later matches the outcome, which arrives from the target's address, to that entry.
 * A failure is sent on to the requester as a single byte, while success just ends the test
 * connection.
 */
#include "Tools/NetworkServers/ConnectionTesterRole.h"

#include <cstdio>
#include <cstring>

#include "External/NetworkPeer/NatTypeDetectionPlugin.h"
#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
const uint8_t kConnectBackRequest = 253;
const uint8_t kConnectBackFailed = 254;

// Copies the four address bytes as they lie in memory, so the number serves only as a map key and
// not as an address value.
std::pair<uint32_t, uint16_t> KeyOf(const NetworkAddress& address)
{
    uint32_t ip = 0;
    memcpy(&ip, address.ip, 4);
    return std::make_pair(ip, address.port);
}
} // namespace

bool ConnectionTesterRole::Start(const NetworkServerOptions& options)
{
    long long natType = 0, attempts = 0, connections = 0;
    if (!options.GetInt("nat-type", 1, 4, 1, natType) || !options.GetInt("connect-back-attempts", 1, 100, 12, attempts) ||
        !options.GetInt("connections", 1, 4000, 64, connections))
        return false;
    // The members change only after all three options were read, so a bad option leaves the role
    // as it was.
    m_NatType = (uint8_t)natType;
    m_ConnectBackAttempts = (int)attempts;
    return StartPeer("connection tester", options.port, (int)connections, std::string());
}

void ConnectionTesterRole::ConnectBack(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    uint8_t id = 0;
    uint32_t port = 0;
    // The range check comes before the cast to 16 bits, which would turn 65537 into port 1.
    if (!stream.ReadUInt8(id) || !stream.ReadUInt32(port) || port == 0 || port > 65535)
    {
        fprintf(stderr, "Malformed connect-back request from %s ignored\n", packet.sender.ToString().c_str());
        return;
    }
    NetworkAddress target = packet.sender;
    target.port = (uint16_t)port;
    // Fits the longest dotted address, 15 characters, and its terminator.
    char ip[16];
    snprintf(ip, sizeof(ip), "%u.%u.%u.%u", target.ip[0], target.ip[1], target.ip[2], target.ip[3]);
    if (!m_Peer.Connect(ip, target.port, nullptr, 0, m_ConnectBackAttempts, 500))
    {
        const uint8_t failed = kConnectBackFailed;
        m_Peer.Send(&failed, 1, NetworkReliability::ReliableOrdered, packet.sender);
        return;
    }
    // Keyed by the target because the outcome comes from there. If a client on port 40000 names
    // port 25002, the key holds 25002 and the value 40000, both with the same IP. A repeated
    // target replaces the earlier requester.
    m_Pending[KeyOf(target)] = packet.sender;
}

void ConnectionTesterRole::HandlePacket(const NetworkPacket& packet)
{
    if (packet.data.empty())
        return;
    auto pending = m_Pending.find(KeyOf(packet.sender));
    switch (packet.data[0])
    {
    case kConnectBackRequest:
        ConnectBack(packet);
        return;
    case kNetworkNatTypeDetectionRequest:
        // The configured type is sent as it is; nothing is measured here.
        SendTo(WriteNatTypeDetectionResult(m_NatType), packet.sender);
        return;
    case kNetworkConnectionRequestAccepted:
        // Reached: the server has seen the connection; nothing more to say to it.
        if (pending != m_Pending.end())
        {
            m_Pending.erase(pending);
            m_Peer.CloseConnection(packet.sender, true);
        }
        return;
    case kNetworkConnectionAttemptFailed:
    case kNetworkNoFreeIncomingConnections:
    case kNetworkConnectionBanned:
    case kNetworkInvalidPassword:
    case kNetworkPublicKeyMismatch:
        if (pending != m_Pending.end())
        {
            const uint8_t failed = kConnectBackFailed;
            // Sent before the erase, which invalidates the iterator holding the requester's
            // address.
            m_Peer.Send(&failed, 1, NetworkReliability::ReliableOrdered, pending->second);
            m_Pending.erase(pending);
        }
        return;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
        // Here the sender is a requester that has gone, so the search goes by value. It may have
        // several targets pending, and dropping them all keeps later failures from being sent to
        // it.
        for (auto it = m_Pending.begin(); it != m_Pending.end();)
            it = it->second == packet.sender ? m_Pending.erase(it) : std::next(it);
        return;
    default:
        return;
    }
}
