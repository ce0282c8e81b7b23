/*
 * Builds the two-byte detection answer and sends the one-byte request, which needs the peer
 * pointer that is set only between OnAttach and OnDetach.
 */
#include "External/NetworkPeer/NatTypeDetectionPlugin.h"

std::vector<uint8_t> WriteNatTypeDetectionResult(uint8_t type)
{
    return std::vector<uint8_t>{kNetworkNatTypeDetectionResult, type};
}

bool NatTypeDetectionPlugin::StartDetection(const NetworkAddress& tester)
{
    if (m_Peer == nullptr)
        return false;
    const uint8_t request = kNetworkNatTypeDetectionRequest;
    return m_Peer->Send(&request, 1, NetworkReliability::ReliableOrdered, tester);
}
