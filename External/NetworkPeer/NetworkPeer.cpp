#include "External/NetworkPeer/NetworkPeer.h"

#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <random>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeerHandshake.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Channel 0 carries the engine's packets; channel 1 the peer's own handshake.
const enet_uint8 kPeerUserChannel = 0;
const enet_uint8 kPeerHandshakeChannel = 1;
const size_t kPeerChannelCount = 2;

// The peer whose host this thread is servicing: ENet's intercept hook carries no user data.
thread_local NetworkPeer* t_ServicingPeer = nullptr;

// The data word of an ENet disconnect: a close with notification, or the refusal's packet id.
const enet_uint32 kPeerCloseNotified = 1;

NetworkAddress AddressFromENet(const ENetAddress& address)
{
    NetworkAddress result;
    std::memcpy(result.ip, &address.host, 4);
    result.port = address.port;
    return result;
}

bool InitializeENetOnce()
{
    static std::once_flag once;
    static bool initialized = false;
    std::call_once(once, [] { initialized = enet_initialize() == 0; });
    return initialized;
}

uint64_t MakePeerGuid()
{
    std::random_device device;
    uint64_t guid = 0;
    while (guid == 0)
        guid = ((uint64_t)device() << 32) | device();
    return guid;
}
} // namespace

struct NetworkPeer::Connection
{
    enum State
    {
        kConnecting,   // ENet connecting (outgoing)
        kHandshaking,  // ENet connected, our handshake not yet answered
        kEstablished,
        kClosing,      // we closed it; its last events are swallowed
    };
    ENetPeer* peer = nullptr;
    NetworkAddress address;
    bool outgoing = false;
    State state = kConnecting;
    uint64_t guid = 0;
    NetworkAddress seenAs; // our address as the far side reported it
    std::string password;  // outgoing: the password to present
};

NetworkPeer::NetworkPeer() : m_Guid(MakePeerGuid())
{
}

NetworkPeer::~NetworkPeer()
{
    Shutdown(0);
}

bool NetworkPeer::Startup(int maxConnections, int threadSleepMs, uint16_t port)
{
    if (IsActive() || maxConnections <= 0 || !InitializeENetOnce())
        return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    // One slot more than allowed, so a client beyond the limit can be told "no free slot"
    // instead of being left to time out.
    ENetHost* host = enet_host_create(&address, (size_t)maxConnections + 1, kPeerChannelCount, 0, 0);
    if (host == nullptr)
        return false;
    host->intercept = [](ENetHost* interceptedHost, ENetEvent*) -> int { return InterceptDatagram(interceptedHost); };
    {
        std::lock_guard<std::mutex> lock(m_HostLock);
        m_Host = host;
        m_MaxConnections = maxConnections;
        m_SleepMs = threadSleepMs < 0 ? 0 : threadSleepMs;
    }
    {
        std::lock_guard<std::mutex> lock(m_StopLock);
        m_Stop = false;
    }
    m_Thread = std::thread(&NetworkPeer::ServiceLoop, this);
    return true;
}

void NetworkPeer::Shutdown(int blockMs)
{
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_StopLock);
        m_Stop = true;
    }
    m_StopSignal.notify_all();
    m_Thread.join();

    std::lock_guard<std::mutex> lock(m_HostLock);
    ENetHost* host = (ENetHost*)m_Host;
    for (auto& connection : m_Connections)
    {
        if (connection->state == Connection::kClosing)
            continue;
        if (blockMs > 0)
            enet_peer_disconnect(connection->peer, kPeerCloseNotified);
        else
            enet_peer_disconnect_now(connection->peer, kPeerCloseNotified);
    }
    if (blockMs > 0)
    {
        // Give the far sides the chance to acknowledge, so they see a notified close.
        uint64_t deadline = GetTime() + (uint64_t)blockMs;
        ENetEvent event;
        while (host->connectedPeers > 0 && GetTime() < deadline)
        {
            if (enet_host_service(host, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }
    enet_host_flush(host);
    enet_host_destroy(host);
    m_Host = nullptr;
    m_Connections.clear();
}

bool NetworkPeer::IsActive() const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    return m_Host != nullptr;
}

bool NetworkPeer::Connect(const char* hostName, uint16_t port, const void* password, size_t passwordLength,
                          int attempts, int attemptIntervalMs)
{
    if (passwordLength > kMaxNetworkPasswordBytes)
    {
        ErrorString("The connection password may be at most 255 bytes long");
        return false;
    }
    ENetAddress address;
    if (hostName == nullptr || enet_address_set_host_ip(&address, hostName) != 0)
    {
        if (hostName == nullptr || enet_address_set_host(&address, hostName) != 0)
            return false;
    }
    address.port = port;

    std::lock_guard<std::mutex> lock(m_HostLock);
    if (m_Host == nullptr || (int)m_Connections.size() >= m_MaxConnections)
        return false;
    NetworkAddress target = AddressFromENet(address);
    if (FindConnection(target) != nullptr)
        return false;
    ENetPeer* peer = enet_host_connect((ENetHost*)m_Host, &address, kPeerChannelCount, 0);
    if (peer == nullptr)
        return false;
    // The attempts are over when their total time has passed without an answer.
    enet_uint32 total = (enet_uint32)((attempts > 0 ? attempts : 1) * (attemptIntervalMs > 0 ? attemptIntervalMs : 1));
    enet_peer_timeout(peer, (enet_uint32)(attempts > 0 ? attempts : 1), total, total);
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->address = target;
    connection->outgoing = true;
    connection->state = Connection::kConnecting;
    if (passwordLength > 0)
        connection->password.assign((const char*)password, passwordLength);
    peer->data = connection.get();
    m_Connections.push_back(std::move(connection));
    return true;
}

NetworkPeer::Connection* NetworkPeer::FindConnection(const NetworkAddress& address) const
{
    for (const auto& connection : m_Connections)
        if (connection->address == address && connection->state != Connection::kClosing)
            return connection.get();
    return nullptr;
}

bool NetworkPeer::IsConnected(const NetworkAddress& address) const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    Connection* connection = FindConnection(address);
    return connection != nullptr && connection->state == Connection::kEstablished;
}

void NetworkPeer::CloseConnection(const NetworkAddress& address, bool notify)
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    Connection* connection = FindConnection(address);
    if (connection == nullptr)
        return;
    if (notify)
    {
        enet_peer_disconnect(connection->peer, kPeerCloseNotified);
        connection->state = Connection::kClosing;
    }
    else
    {
        // Forget it without a word: the far side only notices the silence.
        ENetPeer* peer = connection->peer;
        ForgetConnection(peer);
        enet_peer_reset(peer);
    }
}

void NetworkPeer::ForgetConnection(void* enetPeer)
{
    ENetPeer* peer = (ENetPeer*)enetPeer;
    peer->data = nullptr;
    for (size_t i = 0; i < m_Connections.size(); ++i)
    {
        if (m_Connections[i]->peer == peer)
        {
            m_Connections.erase(m_Connections.begin() + i);
            return;
        }
    }
}

bool NetworkPeer::Send(const uint8_t* data, size_t length, NetworkReliability reliability, const NetworkAddress& address)
{
    if (data == nullptr || length == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_HostLock);
    Connection* connection = FindConnection(address);
    if (connection == nullptr || connection->state != Connection::kEstablished)
        return false;
    enet_uint32 flags = reliability == NetworkReliability::UnreliableSequenced ? 0 : ENET_PACKET_FLAG_RELIABLE;
    ENetPacket* packet = enet_packet_create(data, length, flags);
    if (packet == nullptr)
        return false;
    if (enet_peer_send(connection->peer, kPeerUserChannel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

bool NetworkPeer::Ping(const char* hostName, uint16_t port)
{
    ENetAddress address;
    if (hostName == nullptr ||
        (enet_address_set_host_ip(&address, hostName) != 0 && enet_address_set_host(&address, hostName) != 0))
        return false;
    address.port = port;
    std::vector<uint8_t> datagram = WritePeerOfflineDatagram(kNetworkUnconnectedPing, GetTime());
    std::lock_guard<std::mutex> lock(m_HostLock);
    if (m_Host == nullptr)
        return false;
    ENetBuffer buffer;
    buffer.data = datagram.data();
    buffer.dataLength = datagram.size();
    return enet_socket_send(((ENetHost*)m_Host)->socket, &address, &buffer, 1) > 0;
}

int NetworkPeer::InterceptDatagram(void* enetHost)
{
    ENetHost* host = (ENetHost*)enetHost;
    uint64_t time = 0;
    switch (ReadPeerOfflineDatagram(host->receivedData, host->receivedDataLength, time))
    {
    case PeerOfflineDatagram::NotOurs:
        return 0;
    case PeerOfflineDatagram::Ping:
    {
        std::vector<uint8_t> pong = WritePeerOfflineDatagram(kNetworkUnconnectedPong, time);
        ENetBuffer buffer;
        buffer.data = pong.data();
        buffer.dataLength = pong.size();
        enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
        return 1;
    }
    case PeerOfflineDatagram::Pong:
        if (t_ServicingPeer != nullptr)
        {
            NetworkBitStream packet;
            packet.WriteUInt8(kNetworkUnconnectedPong);
            packet.WriteUInt64(time);
            t_ServicingPeer->Deliver(AddressFromENet(host->receivedAddress), 0,
                                     std::vector<uint8_t>(packet.GetData(), packet.GetData() + packet.GetNumberOfBytesUsed()));
        }
        return 1;
    default:
        return 1;
    }
}

bool NetworkPeer::Receive(NetworkPacket& packet)
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    if (m_Queue.empty())
        return false;
    packet = std::move(m_Queue.front());
    m_Queue.pop_front();
    return true;
}

bool NetworkPeer::WaitForPacket(NetworkPacket& packet, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    if (!m_QueueSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_Queue.empty(); }))
        return false;
    packet = std::move(m_Queue.front());
    m_Queue.pop_front();
    return true;
}

void NetworkPeer::SetIncomingPassword(const void* password, size_t length)
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    if (length > kMaxNetworkPasswordBytes)
        length = kMaxNetworkPasswordBytes;
    m_IncomingPassword.assign((const char*)password, password != nullptr ? length : 0);
}

std::string NetworkPeer::GetIncomingPassword() const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    return m_IncomingPassword;
}

void NetworkPeer::SetMaximumIncomingConnections(int count)
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    m_MaxIncoming = count < 0 ? 0 : count;
}

int NetworkPeer::GetMaximumIncomingConnections() const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    return m_MaxIncoming;
}

int NetworkPeer::GetConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    int count = 0;
    for (const auto& connection : m_Connections)
        count += connection->state == Connection::kEstablished ? 1 : 0;
    return count;
}

void NetworkPeer::SetTimeoutTime(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    m_TimeoutMs = milliseconds > 0 ? milliseconds : 1;
    for (auto& connection : m_Connections)
        if (connection->state == Connection::kEstablished)
            enet_peer_timeout(connection->peer, 0, (enet_uint32)m_TimeoutMs, (enet_uint32)m_TimeoutMs);
}

uint64_t NetworkPeer::GetGuidOf(const NetworkAddress& address) const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    Connection* connection = FindConnection(address);
    return connection != nullptr && connection->state == Connection::kEstablished ? connection->guid : 0;
}

NetworkAddress NetworkPeer::GetInternalAddress() const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    NetworkAddress result;
    if (m_Host == nullptr)
        return result;
    ENetAddress address;
    if (enet_socket_get_address(((ENetHost*)m_Host)->socket, &address) == 0)
        result = AddressFromENet(address);
    return result;
}

NetworkAddress NetworkPeer::GetExternalAddress(const NetworkAddress& remote) const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    Connection* connection = FindConnection(remote);
    return connection != nullptr && connection->state == Connection::kEstablished ? connection->seenAs : NetworkAddress();
}

int NetworkPeer::GetLastPing(const NetworkAddress& address) const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    Connection* connection = FindConnection(address);
    if (connection == nullptr || connection->state != Connection::kEstablished)
        return -1;
    return (int)connection->peer->roundTripTime;
}

uint64_t NetworkPeer::GetTime()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NetworkPeer::ServiceLoop()
{
    for (;;)
    {
        ServiceOnce();
        std::unique_lock<std::mutex> lock(m_StopLock);
        if (m_StopSignal.wait_for(lock, std::chrono::milliseconds(m_SleepMs), [this] { return m_Stop; }))
            return;
    }
}

void NetworkPeer::ServiceOnce()
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    ENetHost* host = (ENetHost*)m_Host;
    t_ServicingPeer = this;
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0)
    {
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            OnConnect(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            OnReceive(event.peer, event.channelID, event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            OnDisconnect(event.peer, event.data);
            break;
        default:
            break;
        }
    }
    enet_host_flush(host);
}

void NetworkPeer::OnConnect(void* enetPeer)
{
    ENetPeer* peer = (ENetPeer*)enetPeer;
    Connection* connection = (Connection*)peer->data;
    if (connection == nullptr)
    {
        // A new incoming connection: nothing is delivered until its handshake checks out.
        auto incoming = std::make_unique<Connection>();
        incoming->peer = peer;
        incoming->address = AddressFromENet(peer->address);
        incoming->outgoing = false;
        incoming->state = Connection::kHandshaking;
        peer->data = incoming.get();
        // An incoming connection that never presents a handshake is dropped as any silent one.
        enet_peer_timeout(peer, 0, (enet_uint32)m_TimeoutMs, (enet_uint32)m_TimeoutMs);
        m_Connections.push_back(std::move(incoming));
        return;
    }
    if (!connection->outgoing || connection->state != Connection::kConnecting)
        return;
    connection->state = Connection::kHandshaking;
    PeerHandshakeRequest request;
    request.guid = m_Guid;
    request.password = connection->password;
    request.serverSeenAs = connection->address;
    std::vector<uint8_t> bytes = WritePeerHandshakeRequest(request);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(peer, kPeerHandshakeChannel, packet) != 0)
        enet_packet_destroy(packet);
}

void NetworkPeer::OnReceive(void* enetPeer, int channel, const uint8_t* data, size_t length)
{
    ENetPeer* peer = (ENetPeer*)enetPeer;
    Connection* connection = (Connection*)peer->data;
    if (connection == nullptr || connection->state == Connection::kClosing)
        return;
    if (channel == kPeerUserChannel)
    {
        // Nothing from a peer that has not completed its handshake reaches the engine.
        if (connection->state == Connection::kEstablished && length > 0)
            Deliver(connection->address, connection->guid, std::vector<uint8_t>(data, data + length));
        return;
    }
    if (channel != kPeerHandshakeChannel || connection->state != Connection::kHandshaking)
        return; // a second or a stray handshake: ignored

    if (!connection->outgoing)
    {
        PeerHandshakeRequest request;
        if (!ReadPeerHandshakeRequest(data, length, request))
        {
            // Garbage in place of a handshake: drop the connection at once.
            ForgetConnection(peer);
            enet_peer_disconnect_now(peer, 0);
            return;
        }
        if (request.version != kPeerProtocolVersion || request.password != m_IncomingPassword)
        {
            ForgetConnection(peer);
            enet_peer_disconnect(peer, kNetworkInvalidPassword);
            return;
        }
        int incoming = 0;
        for (const auto& other : m_Connections)
            incoming += (!other->outgoing && other->state == Connection::kEstablished) ? 1 : 0;
        if (incoming >= m_MaxIncoming)
        {
            ForgetConnection(peer);
            enet_peer_disconnect(peer, kNetworkNoFreeIncomingConnections);
            return;
        }
        connection->guid = request.guid;
        connection->seenAs = request.serverSeenAs;
        connection->state = Connection::kEstablished;
        enet_peer_timeout(peer, 0, (enet_uint32)m_TimeoutMs, (enet_uint32)m_TimeoutMs);

        PeerHandshakeAccept accept;
        accept.guid = m_Guid;
        accept.clientSeenAs = connection->address;
        std::vector<uint8_t> bytes = WritePeerHandshakeAccept(accept);
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (packet != nullptr && enet_peer_send(peer, kPeerHandshakeChannel, packet) != 0)
            enet_packet_destroy(packet);
        DeliverId(connection->address, request.guid, kNetworkNewIncomingConnection);
        return;
    }

    PeerHandshakeAccept accept;
    if (!ReadPeerHandshakeAccept(data, length, accept))
    {
        // A server answering garbage: the attempt failed.
        NetworkAddress address = connection->address;
        ForgetConnection(peer);
        enet_peer_disconnect_now(peer, 0);
        DeliverId(address, 0, kNetworkConnectionAttemptFailed);
        return;
    }
    connection->guid = accept.guid;
    connection->seenAs = accept.clientSeenAs;
    connection->state = Connection::kEstablished;
    connection->password.clear();
    enet_peer_timeout(peer, 0, (enet_uint32)m_TimeoutMs, (enet_uint32)m_TimeoutMs);
    DeliverId(connection->address, accept.guid, kNetworkConnectionRequestAccepted);
}

void NetworkPeer::OnDisconnect(void* enetPeer, uint32_t data)
{
    ENetPeer* peer = (ENetPeer*)enetPeer;
    Connection* connection = (Connection*)peer->data;
    if (connection == nullptr)
        return;
    NetworkAddress address = connection->address;
    uint64_t guid = connection->guid;
    Connection::State state = connection->state;
    bool outgoing = connection->outgoing;
    ForgetConnection(peer);
    if (state == Connection::kClosing)
        return;
    if (state == Connection::kEstablished)
    {
        DeliverId(address, guid, data == kPeerCloseNotified ? kNetworkDisconnectionNotification : kNetworkConnectionLost);
        return;
    }
    if (!outgoing)
        return; // an incoming connection that never completed its handshake
    // A refusal carries its reason; anything else is a failed attempt.
    uint8_t id = kNetworkConnectionAttemptFailed;
    if (state == Connection::kHandshaking &&
        (data == kNetworkInvalidPassword || data == kNetworkNoFreeIncomingConnections || data == kNetworkConnectionBanned))
        id = (uint8_t)data;
    DeliverId(address, 0, id);
}

void NetworkPeer::DeliverId(const NetworkAddress& sender, uint64_t guid, uint8_t id)
{
    Deliver(sender, guid, std::vector<uint8_t>(1, id));
}

void NetworkPeer::Deliver(const NetworkAddress& sender, uint64_t guid, std::vector<uint8_t> data)
{
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        NetworkPacket packet;
        packet.sender = sender;
        packet.guid = guid;
        packet.data = std::move(data);
        m_Queue.push_back(std::move(packet));
    }
    m_QueueSignal.notify_all();
}
