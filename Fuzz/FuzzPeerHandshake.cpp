// Datagrams into the peer's handshake parsers, as a hostile peer would send them on the internal
// channel (the offer, plain and sealed requests, the accept, clock pings), into the opening of a
// sealed packet, into the reader of remote procedure calls and into the socket's unconnected ping
// and pong check: nothing may read past the datagram, and what parses must write back to the same
// bytes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "External/NetworkPeer/NetworkPeerHandshake.h"
#include "External/NetworkPeer/NetworkPeerSecurity.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"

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
    PeerHandshakeOffer offer;
    if (ReadPeerHandshakeOffer(datagram.data(), datagram.size(), offer))
        HandshakeFuzzCheck(WritePeerHandshakeOffer(offer) == datagram);
    const uint8_t* clientKey = nullptr;
    const uint8_t* sealed = nullptr;
    size_t sealedLength = 0;
    if (ReadPeerSecureRequest(datagram.data(), datagram.size(), clientKey, sealed, sealedLength))
        HandshakeFuzzCheck(WritePeerSecureRequest(clientKey, std::vector<uint8_t>(sealed, sealed + sealedLength)) ==
                           datagram);
    uint64_t echoed = 0, clock = 0;
    switch (ReadPeerClockMessage(datagram.data(), datagram.size(), echoed, clock))
    {
    case PeerClockMessage::Ping:
        HandshakeFuzzCheck(WritePeerClockPing(clock) == datagram);
        break;
    case PeerClockMessage::Pong:
        HandshakeFuzzCheck(WritePeerClockPong(echoed, clock) == datagram);
        break;
    default:
        break;
    }
    // A sealed packet under fixed keys: whatever the bytes, opening must stay inside them (a
    // forgery that opened would be a broken cipher).
    static PeerSessionKeys fixedKeys;
    PeerPacketSealer sealer(fixedKeys);
    std::vector<uint8_t> plain;
    HandshakeFuzzCheck(!sealer.Open(0, datagram.data(), datagram.size(), plain) && plain.empty());
    NetworkRpcPacket rpc;
    if (ReadNetworkRpcPacket(datagram.data(), datagram.size(), rpc))
    {
        HandshakeFuzzCheck(rpc.name.size() <= 4096 && (rpc.bitCount + 7) / 8 <= datagram.size());
        std::vector<uint8_t> written =
            WriteNetworkRpcPacket(rpc.name, rpc.bits, rpc.bitCount, rpc.hasTimestamp ? &rpc.timestamp : nullptr);
        // The unused low bits of the last byte are not kept.
        HandshakeFuzzCheck(written.size() == datagram.size() &&
                           std::equal(written.begin(), written.end() - 1, datagram.begin()));
    }
    // The socket's intercept: a ping or pong must write back to the same bytes.
    uint64_t time = 0;
    PeerOfflineDatagram kind = ReadPeerOfflineDatagram(datagram.data(), datagram.size(), time);
    if (kind == PeerOfflineDatagram::Ping || kind == PeerOfflineDatagram::Pong)
        HandshakeFuzzCheck(WritePeerOfflineDatagram(datagram[4], time) == datagram);
    return 0;
}
