#include "External/NetworkPeer/NetworkPeerHandshake.h"

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
const uint8_t kPeerHandshakeRequestKind = 1;
const uint8_t kPeerHandshakeAcceptKind = 2;
const size_t kPeerHandshakeRequestFixedBytes = 1 + 1 + 8 + 1 + 6;
const size_t kPeerHandshakeAcceptBytes = 1 + 8 + 6;
const size_t kPeerHandshakeMaxPassword = 255;
const uint8_t kPeerOfflineHeader[4] = {0xFF, 0xFF, 'Q', 'P'};
const size_t kPeerOfflineBytes = sizeof(kPeerOfflineHeader) + 1 + 8;
const uint8_t kPeerOfflinePing = 1;
const uint8_t kPeerOfflinePong = 28;

std::vector<uint8_t> HandshakeBytes(const NetworkBitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}
} // namespace

std::vector<uint8_t> WritePeerHandshakeRequest(const PeerHandshakeRequest& request)
{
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
    if (data == nullptr || length < kPeerHandshakeRequestFixedBytes)
        return false;
    NetworkBitStream stream(data, length);
    uint8_t kind = 0, passwordLength = 0;
    if (!stream.ReadUInt8(kind) || kind != kPeerHandshakeRequestKind || !stream.ReadUInt8(request.version) ||
        !stream.ReadUInt64(request.guid) || !stream.ReadUInt8(passwordLength) ||
        length != kPeerHandshakeRequestFixedBytes + passwordLength)
        return false;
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
    if (data == nullptr || length < sizeof(kPeerOfflineHeader))
        return PeerOfflineDatagram::NotOurs;
    for (size_t i = 0; i < sizeof(kPeerOfflineHeader); ++i)
        if (data[i] != kPeerOfflineHeader[i])
            return PeerOfflineDatagram::NotOurs;
    if (length != kPeerOfflineBytes)
        return PeerOfflineDatagram::Malformed;
    NetworkBitStream stream(data + sizeof(kPeerOfflineHeader), length - sizeof(kPeerOfflineHeader));
    uint8_t kind = 0;
    stream.ReadUInt8(kind);
    stream.ReadUInt64(time);
    if (kind == kPeerOfflinePing)
        return PeerOfflineDatagram::Ping;
    if (kind == kPeerOfflinePong)
        return PeerOfflineDatagram::Pong;
    return PeerOfflineDatagram::Malformed;
}
