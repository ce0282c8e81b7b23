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
