#include "External/NetworkPeer/NetworkPeer.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkErrorLimiter.h"
#include "External/NetworkPeer/NetworkPeerHandshake.h"
#include "External/NetworkPeer/NetworkPeerSecurity.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"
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

// What a client keeps of the server's packets that overtake its accept (the accept's datagram was
// lost and a later one of the other channel came first); beyond that a server is not honest.
const size_t kPeerEarlyPacketLimit = 256;

// How often an established connection measures the far clock again.
const uint64_t kPeerClockPingIntervalMs = 1000;

// A connection whose handshake has not completed this long after ENet connected it is dropped: a
// far side that only acknowledges would otherwise hold a slot for ever.
const uint64_t kPeerHandshakeDeadlineMs = 5000;
// Connections still handshaking that one IPv4 address may hold at once; the next is refused as
// if no slot were free.
const int kPeerHandshakesPerAddress = 2;
// How long one round of the service thread may work the socket while datagrams keep coming, and
// how long it then leaves the host alone, so that the engine's sends get in, before the next.
const uint64_t kPeerServiceBudgetMs = 2;
const int kPeerServicePauseUs = 100;

// The ids only this layer delivers: a peer's payload that would read as one of them is refused.
bool IsPeerEventId(uint8_t id)
{
    switch (id)
    {
    case kNetworkConnectionRequestAccepted:
    case kNetworkConnectionAttemptFailed:
    case kNetworkNewIncomingConnection:
    case kNetworkNoFreeIncomingConnections:
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
    case kNetworkPublicKeyMismatch:
    case kNetworkConnectionBanned:
    case kNetworkInvalidPassword:
    case kNetworkModifiedPacket:
    case kNetworkUnconnectedPong:
        return true;
    default:
        return false;
    }
}

// The id the engine reads a payload by: its first byte, or the byte after the timestamp block.
uint8_t PayloadKind(const std::vector<uint8_t>& data)
{
    return data.size() > 9 && data[0] == kNetworkTimestamp ? data[9] : data[0];
}

bool SameIPv4(const NetworkAddress& a, const NetworkAddress& b)
{
    return std::memcmp(a.ip, b.ip, sizeof(a.ip)) == 0;
}

// Whether a datagram waits on the host's socket.
bool SocketHasDatagrams(ENetHost* host)
{
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    return enet_socket_wait(host->socket, &condition, 0) == 0 && (condition & ENET_SOCKET_WAIT_RECEIVE) != 0;
}

void WriteBigEndian64(uint64_t value, uint8_t* bytes)
{
    for (int i = 7; i >= 0; --i)
    {
        bytes[i] = (uint8_t)value;
        value >>= 8;
    }
}

uint64_t ReadBigEndian64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

bool ParsePeerIPv4(const char* text, uint32_t& stored)
{
    ENetAddress address;
    if (text == nullptr || enet_address_set_host_ip(&address, text) != 0)
        return false;
    stored = address.host;
    return true;
}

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

    // Outgoing: the server's offer came, and the server key the caller expects, if any.
    bool offerReceived = false;
    bool expectsServerKey = false;
    uint8_t expectedServerKey[kPeerPublicKeyBytes] = {};
    // Incoming: the key pair offered to this client (null: offered plain packets).
    std::shared_ptr<PeerKeyPair> offeredKeys;
    // Present once the keys are agreed: every packet after that passes through it.
    std::unique_ptr<PeerPacketSealer> sealer;
    // Outgoing: engine packets that arrived before the accept, delivered right after it.
    std::vector<std::vector<uint8_t>> early;

    // When ENet connected it (the steady clock): the handshake must complete within the deadline.
    uint64_t handshakeStart = 0;

    // The far clock minus ours, from the clock ping with the shortest round trip so far.
    bool clockMeasured = false;
    int64_t clockOffset = 0;
    int clockRoundTrip = 0;
    uint64_t lastClockPing = 0;
};

NetworkPeer::NetworkPeer() : m_Guid(MakePeerGuid()), m_ErrorLimiter(new NetworkErrorLimiter())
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
        // Given time, what was sent last (a host's goodbye to its master server) goes out before the
        // close; a plain disconnect would drop it from the queue.
        if (blockMs > 0)
            enet_peer_disconnect_later(connection->peer, kPeerCloseNotified);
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
                          int attempts, int attemptIntervalMs, const uint8_t* serverPublicKey)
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
    if (serverPublicKey != nullptr)
    {
        connection->expectsServerKey = true;
        std::memcpy(connection->expectedServerKey, serverPublicKey, kPeerPublicKeyBytes);
    }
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
    return SendOnConnection(*connection, kPeerUserChannel, data, length,
                            reliability != NetworkReliability::UnreliableSequenced);
}

bool NetworkPeer::SendOnConnection(Connection& connection, int channel, const uint8_t* data, size_t length,
                                   bool reliable)
{
    std::vector<uint8_t> sealed;
    if (connection.sealer != nullptr)
    {
        sealed = connection.sealer->Seal((uint8_t)channel, data, length);
        if (sealed.empty())
            return false;
        data = sealed.data();
        length = sealed.size();
    }
    ENetPacket* packet = enet_packet_create(data, length, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (packet == nullptr)
        return false;
    if (enet_peer_send(connection.peer, (enet_uint8)channel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

bool NetworkPeer::SendRpc(const char* name, const NetworkBitStream& parameters, NetworkReliability reliability,
                          const NetworkAddress& address, const uint64_t* timestamp)
{
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > kMaxCompressedStringBytes)
        return false;
    std::vector<uint8_t> packet =
        WriteNetworkRpcPacket(name, parameters.GetData(), parameters.GetNumberOfBitsUsed(), timestamp);
    return Send(packet.data(), packet.size(), reliability, address);
}

bool NetworkPeer::RegisterRpc(const char* name, NetworkRpcHandler handler, void* userData)
{
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > kMaxCompressedStringBytes || handler == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_RpcLock);
    m_RpcHandlers[name] = RpcHandlerSlot{handler, userData};
    return true;
}

void NetworkPeer::UnregisterRpc(const char* name)
{
    if (name == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_RpcLock);
    m_RpcHandlers.erase(name);
}

std::string NetworkPeer::DispatchRpc(const uint8_t* data, size_t length, const NetworkAddress& sender)
{
    NetworkRpcPacket packet;
    if (!ReadNetworkRpcPacket(data, length, packet))
        return "Malformed remote procedure call packet";
    RpcHandlerSlot slot;
    {
        std::lock_guard<std::mutex> lock(m_RpcLock);
        auto found = m_RpcHandlers.find(packet.name);
        if (found == m_RpcHandlers.end())
            return "No remote procedure call is registered under the name '" + EscapeNetworkText(packet.name) + "'";
        slot = found->second;
    }
    NetworkRpcCall call;
    call.name = packet.name;
    call.bits = packet.bits;
    call.bitCount = packet.bitCount;
    call.sender = sender;
    call.hasTimestamp = packet.hasTimestamp;
    call.timestamp = packet.timestamp;
    slot.handler(call, slot.userData);
    return std::string();
}

bool NetworkPeer::InitializeSecurity()
{
    auto keys = std::make_shared<PeerKeyPair>();
    if (!GeneratePeerKeyPair(*keys))
    {
        ErrorString("Failed to generate the key pair of a secured server");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_HostLock);
    m_ServerKeys = keys;
    return true;
}

void NetworkPeer::DisableSecurity()
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    m_ServerKeys.reset();
}

bool NetworkPeer::IsSecurityEnabled() const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    return m_ServerKeys != nullptr;
}

bool NetworkPeer::GetPublicKey(uint8_t* publicKey) const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    if (m_ServerKeys == nullptr || publicKey == nullptr)
        return false;
    std::memcpy(publicKey, m_ServerKeys->publicKey, kPeerPublicKeyBytes);
    return true;
}

void NetworkPeer::AddToBanList(const char* ip, uint32_t milliseconds)
{
    uint32_t stored = 0;
    if (!ParsePeerIPv4(ip, stored))
    {
        ErrorString("Cannot ban an address that is not an IPv4 address");
        return;
    }
    uint64_t end = milliseconds == 0 ? 0 : Now() + milliseconds;
    std::lock_guard<std::mutex> lock(m_HostLock);
    m_BanList[stored] = end;
}

void NetworkPeer::RemoveFromBanList(const char* ip)
{
    uint32_t stored = 0;
    if (!ParsePeerIPv4(ip, stored))
        return;
    std::lock_guard<std::mutex> lock(m_HostLock);
    m_BanList.erase(stored);
}

void NetworkPeer::ClearBanList()
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    m_BanList.clear();
}

bool NetworkPeer::IsBanned(const char* ip) const
{
    uint32_t stored = 0;
    if (!ParsePeerIPv4(ip, stored))
        return false;
    std::lock_guard<std::mutex> lock(m_HostLock);
    auto found = m_BanList.find(stored);
    return found != m_BanList.end() && (found->second == 0 || Now() < found->second);
}

bool NetworkPeer::IsBannedLocked(const NetworkAddress& address)
{
    uint32_t stored = 0;
    std::memcpy(&stored, address.ip, 4);
    auto found = m_BanList.find(stored);
    if (found == m_BanList.end())
        return false;
    if (found->second != 0 && Now() >= found->second)
    {
        m_BanList.erase(found);
        return false;
    }
    return true;
}

void NetworkPeer::AttachPlugin(NetworkPeerPlugin* plugin)
{
    if (plugin == nullptr)
        return;
    for (NetworkPeerPlugin* attached : m_Plugins)
        if (attached == plugin)
            return;
    m_Plugins.push_back(plugin);
    plugin->OnAttach(*this);
}

void NetworkPeer::DetachPlugin(NetworkPeerPlugin* plugin)
{
    for (size_t i = 0; i < m_Plugins.size(); ++i)
    {
        if (m_Plugins[i] == plugin)
        {
            m_Plugins.erase(m_Plugins.begin() + i);
            plugin->OnDetach(*this);
            return;
        }
    }
}

bool NetworkPeer::OfferToPlugins(const NetworkPacket& packet)
{
    // A copy: a plug-in may detach itself, or another, while it handles the packet.
    std::vector<NetworkPeerPlugin*> plugins = m_Plugins;
    for (NetworkPeerPlugin* plugin : plugins)
        if (plugin->OnReceive(*this, packet))
            return true;
    return false;
}

bool NetworkPeer::Ping(const char* hostName, uint16_t port)
{
    ENetAddress address;
    if (hostName == nullptr ||
        (enet_address_set_host_ip(&address, hostName) != 0 && enet_address_set_host(&address, hostName) != 0))
        return false;
    address.port = port;
    std::vector<uint8_t> datagram = WritePeerOfflineDatagram(kNetworkUnconnectedPing, Now());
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

bool NetworkPeer::PopPacket(NetworkPacket& packet)
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    if (m_Queue.empty())
        return false;
    packet = std::move(m_Queue.front());
    m_Queue.pop_front();
    return true;
}

bool NetworkPeer::Receive(NetworkPacket& packet)
{
    std::vector<NetworkPeerPlugin*> plugins = m_Plugins;
    for (NetworkPeerPlugin* plugin : plugins)
        plugin->Update(*this);
    // Plug-ins are called outside the queue's lock: they may send, which takes the host's lock.
    while (PopPacket(packet))
        if (!OfferToPlugins(packet))
            return true;
    return false;
}

bool NetworkPeer::WaitForPacket(NetworkPacket& packet, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (Receive(packet))
            return true;
        std::unique_lock<std::mutex> lock(m_QueueLock);
        if (!m_QueueSignal.wait_until(lock, deadline, [this] { return !m_Queue.empty(); }))
            return false;
    }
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

uint64_t NetworkPeer::Now() const
{
    return m_Clock ? m_Clock() : GetTime();
}

void NetworkPeer::SetClock(std::function<uint64_t()> clock)
{
    if (m_Thread.joinable())
    {
        ErrorString("A peer's clock can only be set while it is stopped");
        return;
    }
    m_Clock = std::move(clock);
}

bool NetworkPeer::GetClockOffset(const NetworkAddress& address, int64_t& offset, int& roundTripMs) const
{
    std::lock_guard<std::mutex> lock(m_HostLock);
    Connection* connection = FindConnection(address);
    if (connection == nullptr || connection->state != Connection::kEstablished || !connection->clockMeasured)
        return false;
    offset = connection->clockOffset;
    roundTripMs = connection->clockRoundTrip;
    return true;
}

void NetworkPeer::ServiceLoop()
{
    for (;;)
    {
        bool more = ServiceOnce();
        std::unique_lock<std::mutex> lock(m_StopLock);
        if (m_Stop)
            return;
        if (more)
        {
            // Datagrams still wait: only a moment without the host, long enough for a thread
            // waiting for it (the engine's, sending) to take it, before the next round.
            if (m_StopSignal.wait_for(lock, std::chrono::microseconds(kPeerServicePauseUs), [this] { return m_Stop; }))
                return;
            continue;
        }
        if (m_StopSignal.wait_for(lock, std::chrono::milliseconds(m_SleepMs), [this] { return m_Stop; }))
            return;
    }
}

bool NetworkPeer::ServiceOnce()
{
    bool more = false;
    std::vector<std::string> errors;
    {
        std::lock_guard<std::mutex> lock(m_HostLock);
        ENetHost* host = (ENetHost*)m_Host;
        t_ServicingPeer = this;
        // Until the socket is empty, within the round's budget. A call that finds no event has
        // read what it could (up to 256 datagrams); a flood of garbage keeps the socket full, and
        // reading on rather than sleeping keeps the genuine datagrams among it from being dropped.
        const uint64_t start = GetTime();
        ENetEvent event;
        for (;;)
        {
            int serviced = enet_host_service(host, &event, 0);
            if (serviced > 0)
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
            else if (serviced < 0 || !SocketHasDatagrams(host))
                break;
            if (GetTime() - start >= kPeerServiceBudgetMs)
            {
                more = true;
                break;
            }
        }
        DropLateHandshakes();
        uint64_t now = Now();
        for (auto& connection : m_Connections)
        {
            if (connection->state != Connection::kEstablished ||
                now - connection->lastClockPing < kPeerClockPingIntervalMs)
                continue;
            connection->lastClockPing = now;
            std::vector<uint8_t> ping = WritePeerClockPing(now);
            SendOnConnection(*connection, kPeerHandshakeChannel, ping.data(), ping.size(), true);
        }
        enet_host_flush(host);
        errors.swap(m_PendingErrors);
        for (std::string& report : m_ErrorLimiter->TakeReports(GetTime()))
            errors.push_back(std::move(report));
    }
    // Logged without the host: the log may take its time.
    for (const std::string& error : errors)
        ErrorString(error);
    return more;
}

void NetworkPeer::DropLateHandshakes()
{
    const uint64_t now = GetTime();
    std::vector<ENetPeer*> late;
    for (const auto& connection : m_Connections)
        if (connection->state == Connection::kHandshaking && now - connection->handshakeStart >= kPeerHandshakeDeadlineMs)
            late.push_back(connection->peer);
    for (ENetPeer* peer : late)
    {
        Connection* connection = (Connection*)peer->data;
        NetworkAddress address = connection->address;
        bool outgoing = connection->outgoing;
        ForgetConnection(peer);
        enet_peer_disconnect_now(peer, 0);
        // Our own attempt ends as one the far side never answered; a silent incoming one just goes.
        if (outgoing)
            DeliverId(address, 0, kNetworkConnectionAttemptFailed);
    }
}

void NetworkPeer::ReportPeerError(const NetworkAddress& peer, const void* kind, const std::string& text)
{
    for (std::string& line : m_ErrorLimiter->Admit(peer, kind, text, GetTime()))
        m_PendingErrors.push_back(std::move(line));
}

void NetworkPeer::OnConnect(void* enetPeer)
{
    ENetPeer* peer = (ENetPeer*)enetPeer;
    Connection* connection = (Connection*)peer->data;
    if (connection == nullptr)
    {
        NetworkAddress address = AddressFromENet(peer->address);
        if (IsBannedLocked(address))
        {
            enet_peer_disconnect(peer, kNetworkConnectionBanned);
            return;
        }
        // One address may not hold more than a few slots with handshakes it never finishes.
        int handshaking = 0;
        for (const auto& other : m_Connections)
            handshaking += !other->outgoing && other->state == Connection::kHandshaking && SameIPv4(other->address, address);
        if (handshaking >= kPeerHandshakesPerAddress)
        {
            enet_peer_disconnect_now(peer, kNetworkNoFreeIncomingConnections);
            return;
        }
        // A new incoming connection: nothing is delivered until its handshake checks out.
        auto incoming = std::make_unique<Connection>();
        incoming->peer = peer;
        incoming->address = address;
        incoming->outgoing = false;
        incoming->state = Connection::kHandshaking;
        incoming->offeredKeys = m_ServerKeys;
        incoming->handshakeStart = GetTime();
        peer->data = incoming.get();
        // One that falls silent is dropped as any silent one; one that only acknowledges, at the
        // handshake's deadline.
        enet_peer_timeout(peer, 0, (enet_uint32)m_TimeoutMs, (enet_uint32)m_TimeoutMs);
        // The server speaks first, saying whether the request must come sealed and under which key.
        PeerHandshakeOffer offer;
        offer.secured = incoming->offeredKeys != nullptr;
        if (offer.secured)
            std::memcpy(offer.publicKey, incoming->offeredKeys->publicKey, kPeerPublicKeyBytes);
        std::vector<uint8_t> bytes = WritePeerHandshakeOffer(offer);
        SendOnConnection(*incoming, kPeerHandshakeChannel, bytes.data(), bytes.size(), true);
        m_Connections.push_back(std::move(incoming));
        return;
    }
    if (!connection->outgoing || connection->state != Connection::kConnecting)
        return;
    // The request waits for the server's offer: only then is it known whether it goes sealed.
    connection->state = Connection::kHandshaking;
    connection->handshakeStart = GetTime();
}

void NetworkPeer::OnReceive(void* enetPeer, int channel, const uint8_t* data, size_t length)
{
    ENetPeer* peer = (ENetPeer*)enetPeer;
    Connection* connection = (Connection*)peer->data;
    if (connection == nullptr || connection->state == Connection::kClosing)
        return;
    if (channel == kPeerUserChannel)
    {
        if (length == 0)
            return;
        // Nothing from a peer that has not completed its handshake reaches the engine; a server
        // that has answered our request may have sent packets that overtook its accept, and they
        // wait for it.
        if (connection->state == Connection::kEstablished)
            DeliverUserPacket(*connection, data, length);
        else if (connection->outgoing && connection->state == Connection::kHandshaking && connection->offerReceived &&
                 connection->early.size() < kPeerEarlyPacketLimit)
            connection->early.emplace_back(data, data + length);
        return;
    }
    if (channel != kPeerHandshakeChannel)
        return;
    if (connection->state == Connection::kEstablished)
    {
        OnClockMessage(*connection, data, length);
        return;
    }
    if (connection->state != Connection::kHandshaking)
        return;
    if (connection->outgoing)
        OnClientHandshake(*connection, data, length);
    else
        OnServerHandshake(*connection, data, length);
}

bool NetworkPeer::DeliverUserPacket(Connection& connection, const uint8_t* data, size_t length)
{
    std::vector<uint8_t> packet;
    if (connection.sealer != nullptr)
    {
        if (!connection.sealer->Open(kPeerUserChannel, data, length, packet) || packet.empty())
        {
            EndTamperedConnection(connection);
            return false;
        }
    }
    else
    {
        packet.assign(data, data + length);
    }
    // Only this layer speaks of connections: a payload that would read as its news is a forgery.
    uint8_t kind = PayloadKind(packet);
    if (IsPeerEventId(kind))
    {
        static const char kRefused[] = "A packet from %s that reads as the network layer's own message %d was refused.";
        char text[160];
        std::snprintf(text, sizeof(text), kRefused, connection.address.ToString().c_str(), (int)kind);
        ReportPeerError(connection.address, kRefused, text);
        return true;
    }
    RewriteTimestamps(connection, packet);
    Deliver(connection.address, connection.guid, std::move(packet));
    return true;
}

void NetworkPeer::EndTamperedConnection(Connection& connection)
{
    // ENet has acknowledged the packet: the far side will never send it again, so a reliable
    // stream would go on with a hole in it. The engine hears of the tampering, then of the loss of
    // the connection; the far side sees the connection lost.
    DeliverId(connection.address, connection.guid, kNetworkModifiedPacket);
    DeliverId(connection.address, connection.guid, kNetworkConnectionLost);
    connection.state = Connection::kClosing;
    enet_peer_disconnect(connection.peer, 0);
}

void NetworkPeer::OnServerHandshake(Connection& connection, const uint8_t* data, size_t length)
{
    ENetPeer* peer = connection.peer;
    PeerHandshakeRequest request;
    bool parsed = false;
    if (connection.offeredKeys != nullptr)
    {
        // Secured: the client's one-off key, then the request sealed under the keys both derive.
        const uint8_t* clientKey = nullptr;
        const uint8_t* sealed = nullptr;
        size_t sealedLength = 0;
        PeerSessionKeys keys;
        std::vector<uint8_t> plain;
        if (ReadPeerSecureRequest(data, length, clientKey, sealed, sealedLength) &&
            DerivePeerServerSessionKeys(*connection.offeredKeys, clientKey, keys))
        {
            auto sealer = std::make_unique<PeerPacketSealer>(keys);
            if (sealer->Open(kPeerHandshakeChannel, sealed, sealedLength, plain) &&
                ReadPeerHandshakeRequest(plain.data(), plain.size(), request))
            {
                connection.sealer = std::move(sealer);
                parsed = true;
            }
        }
    }
    else
    {
        parsed = ReadPeerHandshakeRequest(data, length, request);
    }
    if (!parsed)
    {
        // Garbage in place of a handshake, or a plain one to a secured server: dropped at once.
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
    connection.guid = request.guid;
    connection.seenAs = request.serverSeenAs;

    PeerHandshakeAccept accept;
    accept.guid = m_Guid;
    accept.clientSeenAs = connection.address;
    std::vector<uint8_t> bytes = WritePeerHandshakeAccept(accept);
    SendOnConnection(connection, kPeerHandshakeChannel, bytes.data(), bytes.size(), true);
    Establish(connection);
    DeliverId(connection.address, request.guid, kNetworkNewIncomingConnection);
}

void NetworkPeer::OnClientHandshake(Connection& connection, const uint8_t* data, size_t length)
{
    ENetPeer* peer = connection.peer;
    NetworkAddress address = connection.address;
    if (!connection.offerReceived)
    {
        PeerHandshakeOffer offer;
        if (!ReadPeerHandshakeOffer(data, length, offer))
        {
            ForgetConnection(peer);
            enet_peer_disconnect_now(peer, 0);
            DeliverId(address, 0, kNetworkConnectionAttemptFailed);
            return;
        }
        if (connection.expectsServerKey &&
            (!offer.secured || std::memcmp(offer.publicKey, connection.expectedServerKey, kPeerPublicKeyBytes) != 0))
        {
            // Not the server we were told of: nothing, least of all the password, is sent to it.
            ForgetConnection(peer);
            enet_peer_disconnect_now(peer, 0);
            DeliverId(address, 0, kNetworkPublicKeyMismatch);
            return;
        }
        connection.offerReceived = true;
        PeerHandshakeRequest request;
        request.guid = m_Guid;
        request.password = connection.password;
        request.serverSeenAs = connection.address;
        std::vector<uint8_t> bytes = WritePeerHandshakeRequest(request);
        connection.password.clear();
        if (!offer.secured)
        {
            SendOnConnection(connection, kPeerHandshakeChannel, bytes.data(), bytes.size(), true);
            return;
        }
        PeerKeyPair oneOff;
        PeerSessionKeys keys;
        if (!GeneratePeerKeyPair(oneOff) || !DerivePeerClientSessionKeys(oneOff, offer.publicKey, keys))
        {
            ForgetConnection(peer);
            enet_peer_disconnect_now(peer, 0);
            DeliverId(address, 0, kNetworkConnectionAttemptFailed);
            return;
        }
        connection.sealer = std::make_unique<PeerPacketSealer>(keys);
        std::vector<uint8_t> sealed = connection.sealer->Seal(kPeerHandshakeChannel, bytes.data(), bytes.size());
        std::vector<uint8_t> secureRequest = WritePeerSecureRequest(oneOff.publicKey, sealed);
        // The sealed request is already sealed: it goes out as it is.
        ENetPacket* packet = enet_packet_create(secureRequest.data(), secureRequest.size(), ENET_PACKET_FLAG_RELIABLE);
        if (packet != nullptr && enet_peer_send(peer, kPeerHandshakeChannel, packet) != 0)
            enet_packet_destroy(packet);
        return;
    }

    std::vector<uint8_t> plain;
    if (connection.sealer != nullptr)
    {
        if (!connection.sealer->Open(kPeerHandshakeChannel, data, length, plain))
            plain.clear();
        data = plain.data();
        length = plain.size();
    }
    PeerHandshakeAccept accept;
    if (!ReadPeerHandshakeAccept(data, length, accept))
    {
        // A server answering garbage: the attempt failed.
        ForgetConnection(peer);
        enet_peer_disconnect_now(peer, 0);
        DeliverId(address, 0, kNetworkConnectionAttemptFailed);
        return;
    }
    connection.guid = accept.guid;
    connection.seenAs = accept.clientSeenAs;
    Establish(connection);
    DeliverId(connection.address, accept.guid, kNetworkConnectionRequestAccepted);
    std::vector<std::vector<uint8_t>> early;
    early.swap(connection.early);
    for (const std::vector<uint8_t>& packet : early)
        if (!DeliverUserPacket(connection, packet.data(), packet.size()))
            break;
}

void NetworkPeer::Establish(Connection& connection)
{
    connection.state = Connection::kEstablished;
    enet_peer_timeout(connection.peer, 0, (enet_uint32)m_TimeoutMs, (enet_uint32)m_TimeoutMs);
    // Measure the far clock at once, so timestamps are rewritten from the first messages on.
    connection.lastClockPing = Now();
    std::vector<uint8_t> ping = WritePeerClockPing(connection.lastClockPing);
    SendOnConnection(connection, kPeerHandshakeChannel, ping.data(), ping.size(), true);
}

void NetworkPeer::OnClockMessage(Connection& connection, const uint8_t* data, size_t length)
{
    std::vector<uint8_t> plain;
    if (connection.sealer != nullptr)
    {
        if (!connection.sealer->Open(kPeerHandshakeChannel, data, length, plain))
        {
            EndTamperedConnection(connection);
            return;
        }
        data = plain.data();
        length = plain.size();
    }
    uint64_t echoed = 0, farTime = 0;
    switch (ReadPeerClockMessage(data, length, echoed, farTime))
    {
    case PeerClockMessage::Ping:
    {
        std::vector<uint8_t> pong = WritePeerClockPong(farTime, Now());
        SendOnConnection(connection, kPeerHandshakeChannel, pong.data(), pong.size(), true);
        break;
    }
    case PeerClockMessage::Pong:
    {
        uint64_t now = Now();
        if (echoed > now || now - echoed > 60000)
            break; // not a ping of ours
        int roundTrip = (int)(now - echoed);
        // The far clock read halfway through the round trip; the shortest round trip is the least
        // uncertain, so it is kept.
        if (connection.clockMeasured && roundTrip > connection.clockRoundTrip)
            break;
        connection.clockMeasured = true;
        connection.clockRoundTrip = roundTrip;
        connection.clockOffset = (int64_t)(farTime - (echoed + (uint64_t)roundTrip / 2));
        break;
    }
    default:
        break;
    }
}

void NetworkPeer::RewriteTimestamps(const Connection& connection, std::vector<uint8_t>& data) const
{
    if (!connection.clockMeasured)
        return;
    // The timestamp block leads the message (27, then the sender's time); an RPC carries its own.
    size_t offset = 0;
    if (data.size() >= 9 && data[0] == kNetworkTimestamp)
        offset = 1;
    else
        offset = FindNetworkRpcTimestamp(data.data(), data.size());
    if (offset == 0)
        return;
    uint64_t time = ReadBigEndian64(data.data() + offset);
    WriteBigEndian64(time - (uint64_t)connection.clockOffset, data.data() + offset);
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
