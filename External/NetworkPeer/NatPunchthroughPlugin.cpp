/*
 * Encodes and decodes the punch-through messages and runs the peer's side of the exchange. OpenNAT
 * remembers the facilitator and sends it the request; when a success message comes back from that
 * same address, OnReceive pings the other side from this peer. The side that did not ask takes the
 * same path, but needs SetFacilitator called beforehand. The peer pointer is set only between
 * OnAttach and OnDetach.
 */
#include "External/NetworkPeer/NatPunchthroughPlugin.h"

#include <cstdio>

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
// Copies the bytes out, since the writers' streams are local and end with the call.
std::vector<uint8_t> BytesOf(const NetworkBitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

bool ReadId(NetworkBitStream& stream, uint8_t expected)
{
    uint8_t id = 0;
    return stream.ReadUInt8(id) && id == expected;
}
} // namespace

std::vector<uint8_t> WriteNatPunchthroughRequest(uint64_t target)
{
    return WriteNatTargetMessage(kNetworkNatPunchthroughRequest, target);
}

bool ReadNatPunchthroughRequest(const uint8_t* data, size_t length, uint64_t& target)
{
    NetworkBitStream stream(data, length);
    return ReadId(stream, kNetworkNatPunchthroughRequest) && stream.ReadUInt64(target);
}

std::vector<uint8_t> WriteNatPunchthroughSuccess(const NatPunchthroughSuccess& message)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kNetworkNatPunchthroughSucceeded);
    stream.WriteUInt8(message.initiator ? 1 : 0);
    stream.WriteAddress(message.other);
    stream.WriteUInt64(message.otherGuid);
    return BytesOf(stream);
}

bool ReadNatPunchthroughSuccess(const uint8_t* data, size_t length, NatPunchthroughSuccess& message)
{
    NetworkBitStream stream(data, length);
    uint8_t initiator = 0;
    if (!ReadId(stream, kNetworkNatPunchthroughSucceeded) || !stream.ReadUInt8(initiator) ||
        !stream.ReadAddress(message.other) || !stream.ReadUInt64(message.otherGuid))
        return false;
    // Any value other than 1 reads as "the other side asked" rather than failing the message.
    message.initiator = initiator == 1;
    return true;
}

std::vector<uint8_t> WriteNatTargetMessage(uint8_t id, uint64_t target)
{
    NetworkBitStream stream;
    stream.WriteUInt8(id);
    stream.WriteUInt64(target);
    return BytesOf(stream);
}

// The id is read but not checked or returned, so the caller must tell 69 from 71 by the first
// byte.
bool ReadNatTargetMessage(const uint8_t* data, size_t length, uint64_t& target)
{
    NetworkBitStream stream(data, length);
    uint8_t id = 0;
    return stream.ReadUInt8(id) && stream.ReadUInt64(target);
}

std::vector<uint8_t> WriteNatPunchthroughFailed(bool initiator)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kNetworkNatPunchthroughFailed);
    stream.WriteBit(initiator);
    return BytesOf(stream);
}

bool ReadNatPunchthroughFailed(const uint8_t* data, size_t length, bool& initiator)
{
    NetworkBitStream stream(data, length);
    return ReadId(stream, kNetworkNatPunchthroughFailed) && stream.ReadBit(initiator);
}

bool NatPunchthroughPlugin::OnReceive(NetworkPeer& peer, const NetworkPacket& packet)
{
    // The empty test must come first, as data[0] needs a byte. A success message from any other
    // sender causes no ping.
    if (packet.data.empty() || packet.data[0] != kNetworkNatPunchthroughSucceeded || packet.sender != m_Facilitator)
        return false;
    NatPunchthroughSuccess success;
    if (!ReadNatPunchthroughSuccess(packet.data.data(), packet.data.size(), success))
        return false;
    // The datagram that opens this side's router for the other side's packets; its answer, if any,
    // is an ordinary pong.
    char ip[16];
    snprintf(ip, sizeof(ip), "%u.%u.%u.%u", success.other.ip[0], success.other.ip[1], success.other.ip[2],
             success.other.ip[3]);
    peer.Ping(ip, success.other.port);
    // False even after the ping, so the engine still receives the message and learns the other
    // side's address.
    return false;
}

bool NatPunchthroughPlugin::OpenNAT(uint64_t target, const NetworkAddress& facilitator)
{
    if (m_Peer == nullptr)
        return false;
    // Set before sending, so that the answer passes the sender check in OnReceive. It replaces any
    // earlier facilitator and stays set even if the send fails.
    m_Facilitator = facilitator;
    std::vector<uint8_t> request = WriteNatPunchthroughRequest(target);
    return m_Peer->Send(request.data(), request.size(), NetworkReliability::ReliableOrdered, facilitator);
}
