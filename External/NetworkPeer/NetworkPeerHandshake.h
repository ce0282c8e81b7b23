#pragma once

// The peer's own handshake on its internal channel: what a client presents and what a server
// answers. Parsing is exact: a datagram of any other length or kind is not a handshake.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkAddress.h"

const uint8_t kPeerProtocolVersion = 1;

struct PeerHandshakeRequest
{
    uint8_t version = kPeerProtocolVersion;
    uint64_t guid = 0;
    std::string password; // at most 255 bytes
    NetworkAddress serverSeenAs;
};

struct PeerHandshakeAccept
{
    uint64_t guid = 0;
    NetworkAddress clientSeenAs;
};

// kind, version, GUID, password length, password, address (4 bytes as stored, port network order)
std::vector<uint8_t> WritePeerHandshakeRequest(const PeerHandshakeRequest& request);
bool ReadPeerHandshakeRequest(const uint8_t* data, size_t length, PeerHandshakeRequest& request);
// kind, GUID, address
std::vector<uint8_t> WritePeerHandshakeAccept(const PeerHandshakeAccept& accept);
bool ReadPeerHandshakeAccept(const uint8_t* data, size_t length, PeerHandshakeAccept& accept);

// What a server says first on a new connection: kind, 0 for plain or 1 for secured, then (secured)
// its public key. The client presents its request only after it, sealed when the server is secured.
struct PeerHandshakeOffer
{
    bool secured = false;
    uint8_t publicKey[32] = {};
};
std::vector<uint8_t> WritePeerHandshakeOffer(const PeerHandshakeOffer& offer);
bool ReadPeerHandshakeOffer(const uint8_t* data, size_t length, PeerHandshakeOffer& offer);
// To a secured server: kind, the client's one-off public key, then the sealed request. The sealed
// part is only located here; it is opened with the keys the two public keys give.
std::vector<uint8_t> WritePeerSecureRequest(const uint8_t* clientPublicKey, const std::vector<uint8_t>& sealedRequest);
bool ReadPeerSecureRequest(const uint8_t* data, size_t length, const uint8_t*& clientPublicKey,
                           const uint8_t*& sealed, size_t& sealedLength);

// On an established connection's internal channel: a clock ping (kind, the sender's UInt64 time)
// and its answer (kind, the echoed time, the answerer's time), from which each side learns how far
// the other's clock is from its own.
enum class PeerClockMessage
{
    Invalid,
    Ping,
    Pong,
};
std::vector<uint8_t> WritePeerClockPing(uint64_t time);
std::vector<uint8_t> WritePeerClockPong(uint64_t echoedTime, uint64_t time);
PeerClockMessage ReadPeerClockMessage(const uint8_t* data, size_t length, uint64_t& echoedTime, uint64_t& time);

// Unconnected ping and pong share the socket with ENet: a header ENet never sends (peer ID 0xFFF
// with the compression flag, and no compression is in use), a marker, the kind (1 ping, 28 pong)
// and the UInt64 time of the ping.
enum class PeerOfflineDatagram
{
    NotOurs,   // ENet's own: let it through
    Malformed, // ours, but not an exact ping or pong: dropped
    Ping,
    Pong,
};
std::vector<uint8_t> WritePeerOfflineDatagram(uint8_t kind, uint64_t time);
PeerOfflineDatagram ReadPeerOfflineDatagram(const uint8_t* data, size_t length, uint64_t& time);
