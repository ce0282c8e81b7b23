/*
 * Makes key pairs, derives session keys and seals or opens packets through libsodium. A key pair
 * leads to a PeerSessionKeys by the client or server derivation, and a PeerPacketSealer keeps its
 * own copy of those keys. Seal advances a send counter per channel; Open checks the counter it
 * receives against a 64-packet window per channel. That state belongs to one connection, and since
 * no lock guards it, calls on one sealer must not overlap.
 */
#include "External/NetworkPeer/NetworkPeerSecurity.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace
{
const size_t kPeerReplayWindowBits = 64;

bool InitializeSodiumOnce()
{
    // call_once lets several threads arrive together and still start the library once. A failure
    // is remembered and not tried again.
    static std::once_flag once;
    static bool initialized = false;
    // sodium_init gives 0 on the first success, 1 if already started and -1 on failure, hence the
    // test for zero or more.
    std::call_once(once, [] { initialized = sodium_init() >= 0; });
    return initialized;
}

void WriteSealedCounter(uint64_t counter, uint8_t* bytes)
{
    // Fills from the last byte back, so the most significant byte comes first: 258 ends in 01 02.
    for (int i = 7; i >= 0; --i)
    {
        bytes[i] = (uint8_t)counter;
        counter >>= 8;
    }
}

uint64_t ReadSealedCounter(const uint8_t* bytes)
{
    uint64_t counter = 0;
    for (int i = 0; i < 8; ++i)
        counter = (counter << 8) | bytes[i];
    return counter;
}

// The nonce is the channel and the counter; both are authenticated data too.
void SealedNonceAndData(const uint8_t* counterBytes, uint8_t channel,
                        uint8_t (&nonce)[crypto_aead_chacha20poly1305_IETF_NPUBBYTES], uint8_t (&data)[9])
{
    // The 12-byte nonce is the channel, three zero bytes, then the counter in bytes 4 to 11. Seal
    // and Open must build it identically or the tag will not match.
    std::memset(nonce, 0, sizeof(nonce));
    nonce[0] = channel;
    std::memcpy(nonce + sizeof(nonce) - kPeerSealedCounterBytes, counterBytes, kPeerSealedCounterBytes);
    std::memcpy(data, counterBytes, kPeerSealedCounterBytes);
    data[8] = channel;
}
} // namespace

// The header states its sizes as plain numbers; these checks stop the build if libsodium's sizes
// differ.
static_assert(kPeerPublicKeyBytes == crypto_kx_PUBLICKEYBYTES, "X25519 public key size");
static_assert(kPeerSecretKeyBytes == crypto_kx_SECRETKEYBYTES, "X25519 secret key size");
static_assert(kPeerSessionKeyBytes == crypto_kx_SESSIONKEYBYTES, "session key size");
static_assert(kPeerSessionKeyBytes == crypto_aead_chacha20poly1305_IETF_KEYBYTES, "AEAD key size");
static_assert(kPeerSealedTagBytes == crypto_aead_chacha20poly1305_IETF_ABYTES, "AEAD tag size");

PeerKeyPair::~PeerKeyPair()
{
    // sodium_memzero is used because a compiler may drop an ordinary memset on memory about to
    // die.
    sodium_memzero(secretKey, sizeof(secretKey));
}

PeerSessionKeys::~PeerSessionKeys()
{
    sodium_memzero(receive, sizeof(receive));
    sodium_memzero(transmit, sizeof(transmit));
}

bool GeneratePeerKeyPair(PeerKeyPair& keys)
{
    if (!InitializeSodiumOnce())
        return false;
    return crypto_kx_keypair(keys.publicKey, keys.secretKey) == 0;
}

bool DerivePeerClientSessionKeys(const PeerKeyPair& client, const uint8_t* serverPublicKey, PeerSessionKeys& keys)
{
    // The library must be started before it is used, so that test stands first. The client call
    // pairs with the server call below; using the same one on both sides would give keys that do
    // not match.
    return InitializeSodiumOnce() && serverPublicKey != nullptr &&
           crypto_kx_client_session_keys(keys.receive, keys.transmit, client.publicKey, client.secretKey,
                                         serverPublicKey) == 0;
}

bool DerivePeerServerSessionKeys(const PeerKeyPair& server, const uint8_t* clientPublicKey, PeerSessionKeys& keys)
{
    return InitializeSodiumOnce() && clientPublicKey != nullptr &&
           crypto_kx_server_session_keys(keys.receive, keys.transmit, server.publicKey, server.secretKey,
                                         clientPublicKey) == 0;
}

PeerPacketSealer::PeerPacketSealer(const PeerSessionKeys& keys)
{
    // Copied, so the caller's PeerSessionKeys may be destroyed once the sealer exists; each copy
    // wipes itself.
    std::memcpy(m_Keys.receive, keys.receive, sizeof(m_Keys.receive));
    std::memcpy(m_Keys.transmit, keys.transmit, sizeof(m_Keys.transmit));
}

PeerPacketSealer::~PeerPacketSealer() = default;

std::vector<uint8_t> PeerPacketSealer::Seal(uint8_t channel, const uint8_t* data, size_t length)
{
    // Counters start at 1 and never wrap within a connection's life (2^64 packets). The peer seals
    // only on its two channels.
    if (channel >= kPeerSealedChannels)
        return std::vector<uint8_t>();
    // Incremented before use, so the first packet carries 1 and zero stays free for Open to
    // refuse.
    uint64_t counter = ++m_SendCounter[channel];
    // The overhead is 24 bytes: a 10-byte packet becomes 34.
    std::vector<uint8_t> sealed(kPeerSealOverhead + length);
    WriteSealedCounter(counter, sealed.data());
    uint8_t nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
    uint8_t additional[9];
    SealedNonceAndData(sealed.data(), channel, nonce, additional);
    unsigned long long sealedLength = 0;
    // The counter stays readable in front because Open needs it to rebuild the nonce. Ciphertext
    // and tag follow it.
    crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data() + kPeerSealedCounterBytes, &sealedLength, data,
                                              length, additional, sizeof(additional), nullptr, nonce,
                                              m_Keys.transmit);
    sealed.resize(kPeerSealedCounterBytes + (size_t)sealedLength);
    return sealed;
}

bool PeerPacketSealer::Open(uint8_t channel, const uint8_t* data, size_t length, std::vector<uint8_t>& plain)
{
    // Cleared before data is read, so data must not point into plain.
    plain.clear();
    if (data == nullptr || length < kPeerSealOverhead || channel >= kPeerSealedChannels)
        return false;
    uint64_t counter = ReadSealedCounter(data);
    // With highest and window both still zero, a counter of 0 would pass the replay test below.
    if (counter == 0)
        return false;
    uint64_t& highest = m_HighestReceived[channel];
    uint64_t& window = m_ReceivedWindow[channel];
    // Checked before the tag, and the window moves only after it: a forgery cannot shift it.
    if (counter <= highest)
    {
        // With highest at 100, counter 37 has age 63 and is the oldest still judged by its bit; 36
        // is refused. Testing the age first also avoids a shift by 64, which is undefined.
        uint64_t age = highest - counter;
        if (age >= kPeerReplayWindowBits || (window & ((uint64_t)1 << age)) != 0)
            return false;
    }
    uint8_t nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
    uint8_t additional[9];
    SealedNonceAndData(data, channel, nonce, additional);
    plain.resize(length - kPeerSealOverhead);
    unsigned long long plainLength = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &plainLength, nullptr, data + kPeerSealedCounterBytes,
                                                  length - kPeerSealedCounterBytes, additional, sizeof(additional),
                                                  nonce, m_Keys.receive) != 0)
    {
        // Drops the buffer sized above, so a failed packet leaves no bytes behind.
        plain.clear();
        return false;
    }
    plain.resize((size_t)plainLength);
    if (counter > highest)
    {
        // If highest is 5 with window 11111 and counter 8 arrives, the shift of 3 gives 11111000
        // and bit 0 then marks 8. Bits 1 and 2 stay clear, so 7 and 6 may still arrive late. A
        // jump of 64 or more empties the window.
        uint64_t shift = counter - highest;
        window = shift >= kPeerReplayWindowBits ? 0 : window << shift;
        window |= 1;
        highest = counter;
    }
    else
    {
        // A late packet marks its own bit and leaves highest alone; the age test above keeps this
        // shift below 64.
        window |= (uint64_t)1 << (highest - counter);
    }
    return true;
}
