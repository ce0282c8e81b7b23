#pragma once

// NAT punch-through on a peer: the peer asks a facilitator it is connected to for a route to
// another peer of the facilitator's, named by GUID; the facilitator tells both sides each other's
// address as it sees them, and each side sends a datagram to the other from its own socket, which
// opens the way through an address-translating router for the connection that follows.
//
// Messages (the first byte is the id; numbers in network order):
//   68 peer → facilitator   UInt64 target GUID: open a route to the target
//   74 facilitator → peer   UInt8 1 when this side asked (0: the other side did), the other side's
//                           address (NetworkBitStream address), UInt64 the other side's GUID
//   69 facilitator → peer   UInt64 target GUID: the target is not connected to the facilitator
//   71 facilitator → peer   UInt64 target GUID: the facilitator lost the target
//   73 facilitator → peer   one bit, 1 when this side asked: the punch-through failed
// The plug-in lets every packet through to the engine; on 74 from its facilitator it only sends
// the opening datagram first.

#include <cstdint>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"

enum NetworkNatPacketId : uint8_t
{
    kNetworkNatPunchthroughRequest = 68,
    kNetworkNatTargetNotConnected = 69,
    kNetworkNatConnectionToTargetLost = 71,
    kNetworkNatPunchthroughFailed = 73,
    kNetworkNatPunchthroughSucceeded = 74,
};

struct NatPunchthroughSuccess
{
    bool initiator = false;
    NetworkAddress other;
    uint64_t otherGuid = 0;
};

std::vector<uint8_t> WriteNatPunchthroughRequest(uint64_t target);
bool ReadNatPunchthroughRequest(const uint8_t* data, size_t length, uint64_t& target);
std::vector<uint8_t> WriteNatPunchthroughSuccess(const NatPunchthroughSuccess& message);
bool ReadNatPunchthroughSuccess(const uint8_t* data, size_t length, NatPunchthroughSuccess& message);
// 69 and 71.
std::vector<uint8_t> WriteNatTargetMessage(uint8_t id, uint64_t target);
bool ReadNatTargetMessage(const uint8_t* data, size_t length, uint64_t& target);
std::vector<uint8_t> WriteNatPunchthroughFailed(bool initiator);
bool ReadNatPunchthroughFailed(const uint8_t* data, size_t length, bool& initiator);

class NatPunchthroughPlugin : public NetworkPeerPlugin
{
public:
    void OnAttach(NetworkPeer& peer) override { m_Peer = &peer; }
    void OnDetach(NetworkPeer&) override { m_Peer = nullptr; }
    bool OnReceive(NetworkPeer& peer, const NetworkPacket& packet) override;

    // Asks the facilitator (connected) for a route to the target; false when not attached or the
    // request cannot be sent.
    bool OpenNAT(uint64_t target, const NetworkAddress& facilitator);
    // The facilitator whose 74 this side answers with an opening datagram (a server sets it when it
    // connects; OpenNAT sets it too).
    void SetFacilitator(const NetworkAddress& facilitator) { m_Facilitator = facilitator; }

private:
    NetworkPeer* m_Peer = nullptr;
    NetworkAddress m_Facilitator;
};
