#pragma once

// What a secured connection stands on (libsodium): the server's X25519 key pair, the session keys
// both sides derive from it and the client's one-off key pair, and the sealer every packet of the
// connection passes through once the keys exist.
//
// A sealed packet is the UInt64 counter of its direction (network order), then the packet
// encrypted with ChaCha20-Poly1305 (the counter is the nonce; the counter and the channel are
// authenticated with it) and its 16-byte tag. Each direction has its own key, so the counters of
// the two directions never share a nonce. A packet that fails the tag, is cut short, or carries
// a counter already seen or too old for the window is dropped.

#include <cstddef>
#include <cstdint>
#include <vector>

const size_t kPeerPublicKeyBytes = 32;
const size_t kPeerSecretKeyBytes = 32;
const size_t kPeerSessionKeyBytes = 32;
const size_t kPeerSealedCounterBytes = 8;
const size_t kPeerSealedTagBytes = 16;
const size_t kPeerSealOverhead = kPeerSealedCounterBytes + kPeerSealedTagBytes;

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
    // False (and nothing in plain) for a forged, cut, replayed or too old packet.
    bool Open(uint8_t channel, const uint8_t* data, size_t length, std::vector<uint8_t>& plain);

private:
    PeerSessionKeys m_Keys;
    uint64_t m_SendCounter = 0;
    // The highest counter received and a bit per counter below it (bit i: highest − i seen).
    uint64_t m_HighestReceived = 0;
    uint64_t m_ReceivedWindow = 0;
};
