#pragma once

// What a secured connection stands on (libsodium): the server's X25519 key pair, the session keys
// both sides derive from it and the client's one-off key pair, and the sealer every packet of the
// connection passes through once the keys exist.
//
// A sealed packet is the UInt64 counter of its direction and channel (network order), then the
// packet encrypted with ChaCha20-Poly1305 and its 16-byte tag; the nonce is the channel and the
// counter, so a packet moved to another channel fails its tag. Each direction has its own key and
// each channel its own counter, so no two packets share a nonce under one key, and a channel's
// counters arrive in the order ENet keeps within it, whatever the other channel does. A packet
// that fails the tag, is cut short, or carries a counter already seen or too old for the window
// is dropped.

#include <cstddef>
#include <cstdint>
#include <vector>

const size_t kPeerPublicKeyBytes = 32;
const size_t kPeerSecretKeyBytes = 32;
const size_t kPeerSessionKeyBytes = 32;
const size_t kPeerSealedCounterBytes = 8;
const size_t kPeerSealedTagBytes = 16;
const size_t kPeerSealOverhead = kPeerSealedCounterBytes + kPeerSealedTagBytes;
const size_t kPeerSealedChannels = 2;

struct PeerKeyPair
{
    uint8_t publicKey[kPeerPublicKeyBytes] = {};
    uint8_t secretKey[kPeerSecretKeyBytes] = {};
    ~PeerKeyPair();
};

// False when libsodium cannot start.
bool GeneratePeerKeyPair(PeerKeyPair& keys);

struct PeerSessionKeys
{
    uint8_t receive[kPeerSessionKeyBytes] = {};
    uint8_t transmit[kPeerSessionKeyBytes] = {};
    ~PeerSessionKeys();
};

// The two sides derive the same pair, each one's transmit key being the other's receive key.
// False for a public key no honest peer sends (one that gives a degenerate shared secret).
bool DerivePeerClientSessionKeys(const PeerKeyPair& client, const uint8_t* serverPublicKey, PeerSessionKeys& keys);
bool DerivePeerServerSessionKeys(const PeerKeyPair& server, const uint8_t* clientPublicKey, PeerSessionKeys& keys);

class PeerPacketSealer
{
public:
    explicit PeerPacketSealer(const PeerSessionKeys& keys);
    ~PeerPacketSealer();
    PeerPacketSealer(const PeerPacketSealer&) = delete;
    PeerPacketSealer& operator=(const PeerPacketSealer&) = delete;

    std::vector<uint8_t> Seal(uint8_t channel, const uint8_t* data, size_t length);
    // False (and nothing in plain) for a forged, cut, replayed or too old packet, or a channel
    // beyond the peer's two.
    bool Open(uint8_t channel, const uint8_t* data, size_t length, std::vector<uint8_t>& plain);

private:
    PeerSessionKeys m_Keys;
    uint64_t m_SendCounter[kPeerSealedChannels] = {};
    // Per channel, the highest counter received and a bit per counter below it (bit i: highest − i
    // seen).
    uint64_t m_HighestReceived[kPeerSealedChannels] = {};
    uint64_t m_ReceivedWindow[kPeerSealedChannels] = {};
};
