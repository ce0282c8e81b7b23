#pragma once

// The far side of FuzzPeerConnection, shared by the target and the test that writes and checks
// its seeds: a bare ENet host on loopback that speaks to a NetworkPeer message by message.
//
// Input: a flags byte (bit 0: the peer is the client; bit 1: secured; bit 2: a password "pw"),
// then records of an operation byte (modulo 6), a 16-bit little-endian length and that many bytes:
//   0 raw message: byte 0 bit 0 the channel, bit 1 reliable; the rest is sent as it is
//   1 sealed message: as 0, sealed under the far side's session keys (as 0 without keys)
//   2 the far side's handshake: as a client its request (the rest is the password), sealed when
//     the peer offered security; as a server its offer (byte 0 bit 0) or its accept
//   3 clock message: byte 0 bit 0 a ping, else a pong; the times follow (8 bytes each)
//   4 the peer's clock moves on by the first two bytes (little-endian) times 10 ms
//   5 the far side closes: byte 0 the reason word, byte 1 bit 0 at once; the input ends

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkPeerHandshake.h"
#include "External/NetworkPeer/NetworkPeerSecurity.h"

namespace fuzzpeerconnection
{
enum Operation
{
    kRaw = 0,
    kSealed = 1,
    kHandshake = 2,
    kClock = 3,
    kAdvanceClock = 4,
    kClose = 5,
    kOperationCount = 6,
};
const uint8_t kPeerIsClient = 1;
const uint8_t kSecured = 2;
const uint8_t kPassword = 4;
const char kPasswordText[] = "pw";
const uint64_t kFarGuid = 0x0123456789ABCDEFull;
const size_t kMaximumRecords = 64;
const int kDeadlineMs = 5000;

inline std::atomic<uint64_t>& Clock()
{
    static std::atomic<uint64_t> s_Clock{1000000};
    return s_Clock;
}

inline std::atomic<uint64_t>& LastPong()
{
    static std::atomic<uint64_t> s_LastPong{0};
    return s_LastPong;
}

inline uint64_t PeerClock()
{
    return Clock().load();
}

inline uint64_t ReadUInt64(const uint8_t* bytes, size_t size)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes, size < 8 ? size : 8);
    return value;
}

// The far side's pongs are caught before ENet sees them; anything else of ours is dropped.
inline int InterceptPong(ENetHost* host, ENetEvent*)
{
    uint64_t time = 0;
    switch (ReadPeerOfflineDatagram(host->receivedData, host->receivedDataLength, time))
    {
    case PeerOfflineDatagram::NotOurs:
        return 0;
    case PeerOfflineDatagram::Pong:
        LastPong().store(time);
        return 1;
    default:
        return 1;
    }
}

inline bool InitializeENetOnce()
{
    static const bool initialized = enet_initialize() == 0;
    return initialized;
}

class FarSide
{
public:
    FarSide(NetworkPeer& peer, bool peerIsClient, bool secured)
        : m_Peer(peer), m_PeerIsClient(peerIsClient), m_Secured(secured)
    {
    }
    ~FarSide()
    {
        if (m_Host != nullptr)
            enet_host_destroy(m_Host);
    }

    // The connection made: the far side joined the peer, or the peer joined it.
    bool Open(const std::string& password)
    {
        if (!InitializeENetOnce())
            return false;
        ENetAddress any;
        any.host = ENET_HOST_ANY;
        any.port = 0;
        m_Host = enet_host_create(m_PeerIsClient ? &any : nullptr, 1, 2, 0, 0);
        if (m_Host == nullptr)
            return false;
        m_Host->intercept = &InterceptPong;
        enet_address_set_host_ip(&m_PeerAddress, "127.0.0.1");
        m_PeerAddress.port = m_Peer.GetInternalAddress().port;
        if (m_PeerIsClient)
        {
            if (!ReadOwnPort())
                return false;
            if (!m_Peer.Connect("127.0.0.1", m_OwnPort, password.data(), password.size(), 3, 500))
                return false;
        }
        else if (enet_host_connect(m_Host, &m_PeerAddress, 2, 0) == nullptr)
        {
            return false;
        }
        // An unbound socket has its port once it has sent.
        if (!ServiceUntil([this] { return m_Link != nullptr; }) || !ReadOwnPort())
            return false;
        // A server speaks first: its offer tells the far side how to present itself.
        return m_PeerIsClient || ServiceUntil([this] { return m_OfferSeen || m_Closed; });
    }

    void Run(uint8_t operation, const uint8_t* bytes, size_t size)
    {
        const uint8_t first = size > 0 ? bytes[0] : 0;
        const uint8_t* rest = size > 0 ? bytes + 1 : bytes;
        const size_t restSize = size > 0 ? size - 1 : 0;
        switch (operation)
        {
        case kRaw:
            Send(first & 1, rest, restSize, (first & 2) != 0, false);
            break;
        case kSealed:
            Send(first & 1, rest, restSize, (first & 2) != 0, true);
            break;
        case kHandshake:
            SendHandshake(first, rest, restSize);
            break;
        case kClock:
        {
            const uint64_t echoed = ReadUInt64(rest, restSize);
            const uint64_t time = restSize > 8 ? ReadUInt64(rest + 8, restSize - 8) : Clock().load();
            const std::vector<uint8_t> message =
                (first & 1) != 0 ? WritePeerClockPing(echoed) : WritePeerClockPong(echoed, time);
            Send(1, message.data(), message.size(), true, true);
            break;
        }
        case kAdvanceClock:
            Clock().fetch_add(10 * (uint64_t(first) | uint64_t(restSize > 0 ? rest[0] : 0) << 8));
            break;
        case kClose:
            if (m_Link != nullptr && !m_Closed)
            {
                if (restSize > 0 && (rest[0] & 1) != 0)
                    enet_peer_disconnect_now(m_Link, first);
                else
                    enet_peer_disconnect(m_Link, first);
                enet_host_flush(m_Host);
            }
            m_Closed = true;
            break;
        default:
            break;
        }
    }

    // Every message sent so far has reached the peer and been handled, and what the peer sent
    // while handling them has reached the far side.
    bool Barrier()
    {
        enet_host_flush(m_Host);
        if (!PingPong())
            return false;
        // The service round that answered may still be handling what came before the ping.
        m_Peer.GetConnectionCount();
        // That round has sent its answers; the next pong comes after them.
        if (!PingPong())
            return false;
        ENetEvent event;
        while (enet_host_service(m_Host, &event, 0) > 0)
            OnEvent(event);
        return true;
    }

    bool IsClosed() const { return m_Closed; }
    NetworkAddress GetOwnAddress() const
    {
        NetworkAddress address;
        address.ip[0] = 127;
        address.ip[3] = 1;
        address.port = m_OwnPort;
        return address;
    }

private:
    bool PingPong()
    {
        const uint64_t mark = ++m_PingCount;
        const std::vector<uint8_t> ping = WritePeerOfflineDatagram(kNetworkUnconnectedPing, mark);
        ENetBuffer buffer;
        buffer.data = const_cast<uint8_t*>(ping.data());
        buffer.dataLength = ping.size();
        if (enet_socket_send(m_Host->socket, &m_PeerAddress, &buffer, 1) <= 0)
            return false;
        return ServiceUntil([mark] { return LastPong().load() == mark; });
    }

    bool ReadOwnPort()
    {
        ENetAddress own;
        if (enet_socket_get_address(m_Host->socket, &own) != 0)
            return false;
        m_OwnPort = own.port;
        return true;
    }

    template<class Condition>
    bool ServiceUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ENetEvent event;
            if (enet_host_service(m_Host, &event, 1) > 0)
                OnEvent(event);
        }
        return true;
    }

    void OnEvent(const ENetEvent& event)
    {
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            m_Link = event.peer;
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (event.channelID == 1)
                OnHandshakeChannel(event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            m_Closed = true;
            m_Link = nullptr;
            break;
        default:
            break;
        }
    }

    // What the peer says on its internal channel: the offer a server makes, and the sealed
    // request a client answers a secured offer with (the far side derives the keys from it).
    void OnHandshakeChannel(const uint8_t* data, size_t size)
    {
        PeerHandshakeOffer offer;
        if (!m_PeerIsClient && !m_OfferSeen && ReadPeerHandshakeOffer(data, size, offer))
        {
            m_OfferSeen = true;
            m_PeerOffer = offer;
            return;
        }
        const uint8_t* clientKey = nullptr;
        const uint8_t* sealed = nullptr;
        size_t sealedLength = 0;
        PeerSessionKeys keys;
        if (m_PeerIsClient && m_ServerKeys != nullptr && m_Sealer == nullptr &&
            ReadPeerSecureRequest(data, size, clientKey, sealed, sealedLength) &&
            DerivePeerServerSessionKeys(*m_ServerKeys, clientKey, keys))
        {
            m_Sealer.reset(new PeerPacketSealer(keys));
            std::vector<uint8_t> plain;
            m_Sealer->Open(1, sealed, sealedLength, plain);
        }
    }

    void Send(int channel, const uint8_t* data, size_t size, bool reliable, bool seal)
    {
        if (m_Link == nullptr || m_Closed)
            return;
        std::vector<uint8_t> sealed;
        if (seal && m_Sealer != nullptr)
        {
            sealed = m_Sealer->Seal(static_cast<uint8_t>(channel), data, size);
            data = sealed.data();
            size = sealed.size();
        }
        ENetPacket* packet = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (packet != nullptr && enet_peer_send(m_Link, static_cast<enet_uint8>(channel), packet) != 0)
            enet_packet_destroy(packet);
    }

    void SendHandshake(uint8_t first, const uint8_t* rest, size_t restSize)
    {
        if (!m_PeerIsClient)
        {
            PeerHandshakeRequest request;
            request.guid = kFarGuid;
            request.password.assign(reinterpret_cast<const char*>(rest), restSize < 255 ? restSize : 255);
            request.serverSeenAs.ip[0] = 127;
            request.serverSeenAs.ip[3] = 1;
            request.serverSeenAs.port = m_PeerAddress.port;
            const std::vector<uint8_t> plain = WritePeerHandshakeRequest(request);
            if (!m_PeerOffer.secured)
            {
                Send(1, plain.data(), plain.size(), true, false);
                return;
            }
            // Sealed under keys of a one-off pair of the far side's and the key the peer offered.
            PeerKeyPair oneOff;
            PeerSessionKeys keys;
            if (!GeneratePeerKeyPair(oneOff) || !DerivePeerClientSessionKeys(oneOff, m_PeerOffer.publicKey, keys))
                return;
            m_Sealer.reset(new PeerPacketSealer(keys));
            const std::vector<uint8_t> request2 =
                WritePeerSecureRequest(oneOff.publicKey, m_Sealer->Seal(1, plain.data(), plain.size()));
            Send(1, request2.data(), request2.size(), true, false);
            return;
        }
        if ((first & 1) != 0)
        {
            PeerHandshakeOffer offer;
            offer.secured = m_Secured;
            if (m_Secured)
            {
                m_ServerKeys.reset(new PeerKeyPair());
                if (!GeneratePeerKeyPair(*m_ServerKeys))
                    return;
                std::memcpy(offer.publicKey, m_ServerKeys->publicKey, kPeerPublicKeyBytes);
                m_Sealer.reset();
            }
            const std::vector<uint8_t> message = WritePeerHandshakeOffer(offer);
            Send(1, message.data(), message.size(), true, false);
            return;
        }
        PeerHandshakeAccept accept;
        accept.guid = kFarGuid;
        accept.clientSeenAs.ip[0] = 127;
        accept.clientSeenAs.ip[3] = 1;
        accept.clientSeenAs.port = m_PeerAddress.port;
        const std::vector<uint8_t> message = WritePeerHandshakeAccept(accept);
        Send(1, message.data(), message.size(), true, true);
    }

    NetworkPeer& m_Peer;
    bool m_PeerIsClient;
    bool m_Secured;
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Link = nullptr;
    ENetAddress m_PeerAddress = {};
    uint16_t m_OwnPort = 0;
    bool m_Closed = false;
    bool m_OfferSeen = false;
    PeerHandshakeOffer m_PeerOffer;
    std::unique_ptr<PeerKeyPair> m_ServerKeys;
    std::unique_ptr<PeerPacketSealer> m_Sealer;
    uint64_t m_PingCount = 0;
};

inline bool IsAttemptOutcome(uint8_t id)
{
    return id == kNetworkConnectionRequestAccepted || id == kNetworkConnectionAttemptFailed ||
           id == kNetworkNoFreeIncomingConnections || id == kNetworkPublicKeyMismatch ||
           id == kNetworkConnectionBanned || id == kNetworkInvalidPassword;
}

inline void AddOperation(std::vector<uint8_t>& input, Operation operation, const std::vector<uint8_t>& bytes)
{
    input.push_back(static_cast<uint8_t>(operation));
    input.push_back(static_cast<uint8_t>(bytes.size()));
    input.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    input.insert(input.end(), bytes.begin(), bytes.end());
}

struct RunResult
{
    NetworkAddress farAddress;
    // What the peer delivered, in order.
    std::vector<NetworkPacket> delivered;
};

// Runs the input against a new peer. False when the peer could not start or the connection could
// not be made in time (a loaded machine): the input then told nothing.
inline bool RunInput(const uint8_t* data, size_t size, RunResult& result)
{
    if (size < 1)
        return false;
    const uint8_t flags = data[0];
    const bool peerIsClient = (flags & kPeerIsClient) != 0;
    const bool secured = (flags & kSecured) != 0;
    const std::string password = (flags & kPassword) != 0 ? kPasswordText : "";

    Clock().store(1000000);
    NetworkPeer peer;
    peer.SetClock(&PeerClock);
    if (!peer.Startup(2, 1, 0))
        return false;
    if (!peerIsClient)
    {
        peer.SetMaximumIncomingConnections(1);
        peer.SetIncomingPassword(password.data(), password.size());
        if (secured && !peer.InitializeSecurity())
            return false;
    }
    FarSide far(peer, peerIsClient, secured);
    if (!far.Open(password))
        return false;

    size_t position = 1;
    for (size_t records = 0; position + 3 <= size && records < kMaximumRecords && !far.IsClosed(); ++records)
    {
        const uint8_t operation = data[position] % kOperationCount;
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        if (length > size - position)
            length = size - position;
        far.Run(operation, data + position, length);
        position += length;
        if (!far.Barrier())
            break;
    }
    // After a close the peer's last events come once the close has gone through.
    if (far.IsClosed())
        far.Barrier();
    result.farAddress = far.GetOwnAddress();
    NetworkPacket packet;
    while (peer.Receive(packet))
        result.delivered.push_back(packet);
    peer.Shutdown(0);
    return true;
}
} // namespace fuzzpeerconnection
