// Datagrams into the peer's handshake parsers, as a hostile peer would send them on the internal
// channel, and into the socket's unconnected ping and pong check: nothing may read past the datagram, and what parses must write back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "External/NetworkPeer/NetworkPeerHandshake.h"

namespace
{
void HandshakeFuzzCheck(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> datagram(data, data + size); // its own heap block, so overreads show
    PeerHandshakeRequest request;
    if (ReadPeerHandshakeRequest(datagram.data(), datagram.size(), request))
    {
        HandshakeFuzzCheck(request.password.size() <= 255);
        HandshakeFuzzCheck(WritePeerHandshakeRequest(request) == datagram);
    }
    PeerHandshakeAccept accept;
    if (ReadPeerHandshakeAccept(datagram.data(), datagram.size(), accept))
        HandshakeFuzzCheck(WritePeerHandshakeAccept(accept) == datagram);
    // The socket's intercept: a ping or pong must write back to the same bytes.
    uint64_t time = 0;
    PeerOfflineDatagram kind = ReadPeerOfflineDatagram(datagram.data(), datagram.size(), time);
    if (kind == PeerOfflineDatagram::Ping || kind == PeerOfflineDatagram::Pong)
        HandshakeFuzzCheck(WritePeerOfflineDatagram(datagram[4], time) == datagram);
    return 0;
}
