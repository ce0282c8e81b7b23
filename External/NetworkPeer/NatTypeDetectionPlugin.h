#pragma once

// NAT type detection on a peer: the peer asks a connection tester it is connected to what kind of
// address translation stands between them, and the answer arrives as packet 108.
//
// Messages (the first byte is the id):
//   107 peer → tester   nothing more: which NAT type is this peer behind?
//   108 tester → peer   UInt8 type: 1 full cone, 2 address restricted, 3 port restricted, 4 symmetric
// The plug-in lets every packet through to the engine.

#include <cstdint>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"

enum NetworkNatTypePacketId : uint8_t
{
    kNetworkNatTypeDetectionRequest = 107,
    kNetworkNatTypeDetectionResult = 108,
};

std::vector<uint8_t> WriteNatTypeDetectionResult(uint8_t type);

class NatTypeDetectionPlugin : public NetworkPeerPlugin
{
public:
    void OnAttach(NetworkPeer& peer) override { m_Peer = &peer; }
    void OnDetach(NetworkPeer&) override { m_Peer = nullptr; }

    // Asks the tester (connected); false when not attached or the request cannot be sent.
    bool StartDetection(const NetworkAddress& tester);

private:
    NetworkPeer* m_Peer = nullptr;
};
