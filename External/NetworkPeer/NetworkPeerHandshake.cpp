/*
 * Turns the peers' connection, clock and offline messages into bytes and back, keeping no state
 * between calls. Writers put a kind byte first, after a fixed header in offline datagrams, and the
 * matching reader tests the kind and the length before it reports success. Except for the secure
 * request, whose sealed tail may have any length above zero, a reader accepts one exact size.
 * Readers may fill their outputs before a later check fails, so callers should use those values
 * only after a successful result.
 */
#include "External/NetworkPeer/NetworkPeerHandshake.h"

#include <cstring>

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
const uint8_t kPeerHandshakeRequestKind = 1;
const uint8_t kPeerHandshakeAcceptKind = 2;
const uint8_t kPeerHandshakeOfferKind = 3;
const uint8_t kPeerSecureRequestKind = 4;
const uint8_t kPeerClockPingKind = 5;
const uint8_t kPeerClockPongKind = 6;
const size_t kPeerHandshakeKeyBytes = 32;
// Kind, version, GUID, password length, then four address bytes and two port bytes: 17 in all with
// an empty password.
const size_t kPeerHandshakeRequestFixedBytes = 1 + 1 + 8 + 1 + 6;
const size_t kPeerHandshakeAcceptBytes = 1 + 8 + 6;
// The password length travels in a single byte, so 255 is the largest it can state.
const size_t kPeerHandshakeMaxPassword = 255;
const uint8_t kPeerOfflineHeader[4] = {0xFF, 0xFF, 'Q', 'P'};
// Header 4, kind 1 and time 8 make 13 bytes.
const size_t kPeerOfflineBytes = sizeof(kPeerOfflineHeader) + 1 + 8;
const uint8_t kPeerOfflinePing = 1;
const uint8_t kPeerOfflinePong = 28;

// Copies the bytes out because the stream passed in is a local of the calling writer.
std::vector<uint8_t> HandshakeBytes(const NetworkBitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}
} // namespace

std::vector<uint8_t> WritePeerHandshakeRequest(const PeerHandshakeRequest& request)
{
    // A longer password is cut, not refused: 300 bytes go out as the first 255. The limit also
    // keeps the cast to one byte below from losing bits.
    size_t passwordLength = request.password.size() < kPeerHandshakeMaxPassword ? request.password.size()
                                                                                 : kPeerHandshakeMaxPassword;
    NetworkBitStream stream;
    stream.WriteUInt8(kPeerHandshakeRequestKind);
    stream.WriteUInt8(request.version);
    stream.WriteUInt64(request.guid);
    stream.WriteUInt8((uint8_t)passwordLength);
    stream.WriteBytes((const uint8_t*)request.password.data(), passwordLength);
    stream.WriteBytes(request.serverSeenAs.ip, 4);
    stream.WriteUInt16(request.serverSeenAs.port);
    return HandshakeBytes(stream);
}

bool ReadPeerHandshakeRequest(const uint8_t* data, size_t length, PeerHandshakeRequest& request)
{
    // The variable password is not counted yet; this only ensures that the fixed fields are there
    // to be read.
    if (data == nullptr || length < kPeerHandshakeRequestFixedBytes)
        return false;
    NetworkBitStream stream(data, length);
    uint8_t kind = 0, passwordLength = 0;
    // The order matters: passwordLength must be read before the total can be compared with it. A
    // five-byte password needs exactly 22 bytes. The version is handed back without being compared
    // to kPeerProtocolVersion, so that decision belongs to the caller.
    if (!stream.ReadUInt8(kind) || kind != kPeerHandshakeRequestKind || !stream.ReadUInt8(request.version) ||
        !stream.ReadUInt64(request.guid) || !stream.ReadUInt8(passwordLength) ||
        length != kPeerHandshakeRequestFixedBytes + passwordLength)
        return false;
    // Sizes the string first so the stream can write straight into its storage; an empty password
    // skips the read and goes on to the address.
    request.password.assign(passwordLength, '\0');
    if (passwordLength > 0)
        stream.ReadBytes((uint8_t*)&request.password[0], passwordLength);
    return stream.ReadBytes(request.serverSeenAs.ip, 4) && stream.ReadUInt16(request.serverSeenAs.port);
}

std::vector<uint8_t> WritePeerHandshakeAccept(const PeerHandshakeAccept& accept)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kPeerHandshakeAcceptKind);
    stream.WriteUInt64(accept.guid);
    stream.WriteBytes(accept.clientSeenAs.ip, 4);
    stream.WriteUInt16(accept.clientSeenAs.port);
    return HandshakeBytes(stream);
}

bool ReadPeerHandshakeAccept(const uint8_t* data, size_t length, PeerHandshakeAccept& accept)
{
    if (data == nullptr || length != kPeerHandshakeAcceptBytes)
        return false;
    NetworkBitStream stream(data, length);
    uint8_t kind = 0;
    return stream.ReadUInt8(kind) && kind == kPeerHandshakeAcceptKind && stream.ReadUInt64(accept.guid) &&
           stream.ReadBytes(accept.clientSeenAs.ip, 4) && stream.ReadUInt16(accept.clientSeenAs.port);
}

std::vector<uint8_t> WritePeerOfflineDatagram(uint8_t kind, uint64_t time)
{
    NetworkBitStream stream;
    stream.WriteBytes(kPeerOfflineHeader, sizeof(kPeerOfflineHeader));
    stream.WriteUInt8(kind);
    stream.WriteUInt64(time);
    return HandshakeBytes(stream);
}

PeerOfflineDatagram ReadPeerOfflineDatagram(const uint8_t* data, size_t length, uint64_t& time)
{
    // Too short to hold the header means it cannot be claimed, so it is left to the socket's other
    // user.
    if (data == nullptr || length < sizeof(kPeerOfflineHeader))
        return PeerOfflineDatagram::NotOurs;
    for (size_t i = 0; i < sizeof(kPeerOfflineHeader); ++i)
        if (data[i] != kPeerOfflineHeader[i])
            return PeerOfflineDatagram::NotOurs;
    // From here the header has matched, so a wrong length is Malformed and no longer NotOurs.
    if (length != kPeerOfflineBytes)
        return PeerOfflineDatagram::Malformed;
    NetworkBitStream stream(data + sizeof(kPeerOfflineHeader), length - sizeof(kPeerOfflineHeader));
    uint8_t kind = 0;
    // Exactly nine bytes remain after the header, enough for both reads, so their results need no
    // check. The time is stored even if the kind then proves unknown.
    stream.ReadUInt8(kind);
    stream.ReadUInt64(time);
    if (kind == kPeerOfflinePing)
        return PeerOfflineDatagram::Ping;
    if (kind == kPeerOfflinePong)
        return PeerOfflineDatagram::Pong;
    return PeerOfflineDatagram::Malformed;
}

std::vector<uint8_t> WritePeerHandshakeOffer(const PeerHandshakeOffer& offer)
{
    // A plain offer ends after these two bytes; a secured one grows to 34 with the key.
    std::vector<uint8_t> bytes = {kPeerHandshakeOfferKind, (uint8_t)(offer.secured ? 1 : 0)};
    if (offer.secured)
        bytes.insert(bytes.end(), offer.publicKey, offer.publicKey + kPeerHandshakeKeyBytes);
    return bytes;
}

bool ReadPeerHandshakeOffer(const uint8_t* data, size_t length, PeerHandshakeOffer& offer)
{
    // The length test comes before data[0] and data[1] are touched. A flag above 1 is refused, so
    // each state has a single encoding.
    if (data == nullptr || length < 2 || data[0] != kPeerHandshakeOfferKind || data[1] > 1)
        return false;
    offer.secured = data[1] == 1;
    // The flag decides the size: a plain offer with a key attached fails just as a secured one
    // without it does.
    if (length != (offer.secured ? 2 + kPeerHandshakeKeyBytes : 2))
        return false;
    // A plain offer leaves publicKey as the caller had it.
    if (offer.secured)
        std::memcpy(offer.publicKey, data + 2, kPeerHandshakeKeyBytes);
    return true;
}

std::vector<uint8_t> WritePeerSecureRequest(const uint8_t* clientPublicKey, const std::vector<uint8_t>& sealedRequest)
{
    std::vector<uint8_t> bytes = {kPeerSecureRequestKind};
    // The key has no length parameter, so clientPublicKey must point to at least 32 readable
    // bytes.
    bytes.insert(bytes.end(), clientPublicKey, clientPublicKey + kPeerHandshakeKeyBytes);
    bytes.insert(bytes.end(), sealedRequest.begin(), sealedRequest.end());
    return bytes;
}

bool ReadPeerSecureRequest(const uint8_t* data, size_t length, const uint8_t*& clientPublicKey,
                           const uint8_t*& sealed, size_t& sealedLength)
{
    // At least one sealed byte is required: 33 bytes fail, while 34 give a sealedLength of 1.
    // Whether the sealed part is long enough to open is for PeerPacketSealer::Open to judge.
    if (data == nullptr || length <= 1 + kPeerHandshakeKeyBytes || data[0] != kPeerSecureRequestKind)
        return false;
    // Both pointers refer into data and nothing is copied, so they last only as long as the
    // caller's buffer.
    clientPublicKey = data + 1;
    sealed = data + 1 + kPeerHandshakeKeyBytes;
    sealedLength = length - 1 - kPeerHandshakeKeyBytes;
    return true;
}

std::vector<uint8_t> WritePeerClockPing(uint64_t time)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kPeerClockPingKind);
    stream.WriteUInt64(time);
    return HandshakeBytes(stream);
}

std::vector<uint8_t> WritePeerClockPong(uint64_t echoedTime, uint64_t time)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kPeerClockPongKind);
    stream.WriteUInt64(echoedTime);
    stream.WriteUInt64(time);
    return HandshakeBytes(stream);
}

PeerClockMessage ReadPeerClockMessage(const uint8_t* data, size_t length, uint64_t& echoedTime, uint64_t& time)
{
    if (data == nullptr || length == 0)
        return PeerClockMessage::Invalid;
    NetworkBitStream stream(data, length);
    uint8_t kind = 0;
    stream.ReadUInt8(kind);
    // One kind byte and one time make 9; the pong's second time makes 17. Testing the length here
    // is what lets the reads below go unchecked.
    if (kind == kPeerClockPingKind && length == 9)
    {
        // A ping echoes nothing, so this clears whatever the caller's variable held before.
        echoedTime = 0;
        stream.ReadUInt64(time);
        return PeerClockMessage::Ping;
    }
    if (kind == kPeerClockPongKind && length == 17)
    {
        stream.ReadUInt64(echoedTime);
        stream.ReadUInt64(time);
        return PeerClockMessage::Pong;
    }
    // Neither time has been written on this path.
    return PeerClockMessage::Invalid;
}
