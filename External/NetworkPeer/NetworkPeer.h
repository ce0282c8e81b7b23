#pragma once

// One network peer over ENet: a host serviced on a thread of the layer's own, a handshake before
// anything is delivered, and a queue of packets the engine drains on its main thread. The engine
// sees only what the peer library it was written against offered: packet ids, addresses, GUIDs,
// and sends by reliability on channel 0.
//
// Every packet from the wire is treated as hostile: the handshake is parsed with exact lengths,
// and nothing reaches the queue from a connection whose handshake has not completed.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkPeer/NetworkAddress.h"

// The ids the peer delivers as the first byte of a packet; the engine's own start at 127.
enum NetworkPacketId : uint8_t
{
    kNetworkUnconnectedPing = 1,
    kNetworkRemoteProcedureCall = 11,
    kNetworkConnectionRequestAccepted = 14,
    kNetworkConnectionAttemptFailed = 15,
    kNetworkNewIncomingConnection = 17,
    kNetworkNoFreeIncomingConnections = 18,
    kNetworkDisconnectionNotification = 19,
    kNetworkConnectionLost = 20,
    kNetworkPublicKeyMismatch = 21,
    kNetworkConnectionBanned = 22,
    kNetworkInvalidPassword = 23,
    kNetworkModifiedPacket = 26,
    kNetworkTimestamp = 27,
    kNetworkUnconnectedPong = 28,
};

// Reliable and reliable-ordered both travel as ENet's reliable packets (ordered within the
// channel); unreliable-sequenced as its unreliable ones, which drop anything older than the last.
enum class NetworkReliability
{
    UnreliableSequenced,
    Reliable,
    ReliableOrdered,
};

struct NetworkPacket
{
    NetworkAddress sender;
    uint64_t guid = 0;
    std::vector<uint8_t> data;
};

const size_t kMaxNetworkPasswordBytes = 255;

class NetworkBitStream;
class NetworkErrorLimiter;
class NetworkPeer;
struct PeerKeyPair;

// One remote procedure call as its registered handler gets it: the parameter bits stay inside the
// packet being dispatched and are valid only during the call.
struct NetworkRpcCall
{
    std::string name;
    const uint8_t* bits = nullptr;
    size_t bitCount = 0;
    NetworkAddress sender;
    bool hasTimestamp = false;
    uint64_t timestamp = 0; // in the receiver's clock
};
typedef void (*NetworkRpcHandler)(const NetworkRpcCall& call, void* userData);

// A slot for a plug-in that lives on a peer's traffic (NAT punch-through, the master server's
// database, the connection tester). The peer calls it on the thread that drains the queue: Update
// before each drain, then OnReceive with every packet in turn; a packet it answers true for is its
// own and goes no further.
class NetworkPeerPlugin
{
public:
    virtual ~NetworkPeerPlugin() = default;
    virtual void OnAttach(NetworkPeer&) {}
    virtual void OnDetach(NetworkPeer&) {}
    virtual void Update(NetworkPeer&) {}
    virtual bool OnReceive(NetworkPeer&, const NetworkPacket&) { return false; }
};

class NetworkPeer
{
public:
    NetworkPeer();
    ~NetworkPeer();
    NetworkPeer(const NetworkPeer&) = delete;
    NetworkPeer& operator=(const NetworkPeer&) = delete;

    // Opens one UDP socket on the port (0: any) of every local address and starts the service
    // thread, which sleeps threadSleepMs between rounds. False when the socket cannot open.
    bool Startup(int maxConnections, int threadSleepMs, uint16_t port);
    // Closes every connection (with notification) and stops the thread; waits up to blockMs for
    // the far sides to acknowledge.
    void Shutdown(int blockMs);
    bool IsActive() const;

    // Starts connecting; the outcome arrives later as packet 14, 15, 18, 21, 22 or 23. False when
    // the host cannot be resolved, the password is too long or no slot is free. With the server's
    // public key given in advance (32 bytes), a server presenting another key, or none, gives 21.
    bool Connect(const char* host, uint16_t port, const void* password, size_t passwordLength,
                 int attempts = 12, int attemptIntervalMs = 500, const uint8_t* serverPublicKey = nullptr);
    bool IsConnected(const NetworkAddress& address) const;
    // With notification the far side gets 19; without, it only notices the silence (20).
    void CloseConnection(const NetworkAddress& address, bool notify);

    // Sends on channel 0 to one connected peer. False when it cannot be queued.
    bool Send(const uint8_t* data, size_t length, NetworkReliability reliability, const NetworkAddress& address);

    // Sends a remote procedure call by name (packet 11) with the parameter stream's bits and, when
    // given, a timestamp of this peer's clock, which the receiver gets in its own clock.
    bool SendRpc(const char* name, const NetworkBitStream& parameters, NetworkReliability reliability,
                 const NetworkAddress& address, const uint64_t* timestamp);
    // Calls made by name later reach the handler through DispatchRpc. False for an empty name or
    // one longer than the string compressor carries.
    bool RegisterRpc(const char* name, NetworkRpcHandler handler, void* userData);
    void UnregisterRpc(const char* name);
    // Runs the registered handler of a packet 11 as received; answers an error text, or an empty
    // one when the handler ran.
    std::string DispatchRpc(const uint8_t* data, size_t length, const NetworkAddress& sender);

    // Secured connections: the server's key pair, generated here, and from the next connection on
    // every packet sealed both ways (the password travels only inside). Disabling returns to plain
    // packets for the next connection; connections already made stay as they were made.
    bool InitializeSecurity();
    void DisableSecurity();
    bool IsSecurityEnabled() const;
    // The server's public key (32 bytes), for clients to be given in advance. False when disabled.
    bool GetPublicKey(uint8_t* publicKey) const;

    // Connections from a banned IPv4 address are refused with packet 22 at the far side, for the
    // given milliseconds of this peer's clock (0: until removed).
    void AddToBanList(const char* ip, uint32_t milliseconds = 0);
    void RemoveFromBanList(const char* ip);
    void ClearBanList();
    bool IsBanned(const char* ip) const;

    // The plug-in stays the caller's; it is called until detached.
    void AttachPlugin(NetworkPeerPlugin* plugin);
    void DetachPlugin(NetworkPeerPlugin* plugin);

    // Sends an unconnected ping from this peer's socket; a started peer there answers, and its
    // answer arrives as packet 28 (then the UInt64 time of this call) from its address.
    bool Ping(const char* host, uint16_t port);

    // The next packet in arrival order, or false when the queue is empty.
    bool Receive(NetworkPacket& packet);
    // As Receive, waiting up to timeoutMs for one to arrive.
    bool WaitForPacket(NetworkPacket& packet, int timeoutMs);

    void SetIncomingPassword(const void* password, size_t length);
    std::string GetIncomingPassword() const;
    void SetMaximumIncomingConnections(int count);
    int GetMaximumIncomingConnections() const;
    int GetConnectionCount() const;
    int GetMaximumPeers() const { return m_MaxConnections; }
    // How long an established connection may stay silent before it counts as lost.
    void SetTimeoutTime(int milliseconds);

    uint64_t GetGuid() const { return m_Guid; }
    // The GUID of a connected peer, 0 when not connected.
    uint64_t GetGuidOf(const NetworkAddress& address) const;
    // The socket's own address (all local addresses show as 0.0.0.0) and port.
    NetworkAddress GetInternalAddress() const;
    // The address a connected far side reported seeing us at.
    NetworkAddress GetExternalAddress(const NetworkAddress& remote) const;
    // Milliseconds of the round trip to a connected peer, -1 when not connected.
    int GetLastPing(const NetworkAddress& address) const;
    // Milliseconds on a steady clock.
    static uint64_t GetTime();
    // This peer's clock in milliseconds: the time of its timestamps, and what a timestamp that
    // arrives is rewritten into. GetTime unless a clock was set; set it only while stopped.
    uint64_t Now() const;
    void SetClock(std::function<uint64_t()> clock);
    // How far a connected peer's clock is ahead of ours, as measured by the layer's clock pings,
    // and the round trip of the ping that measured it. False until one has come back.
    bool GetClockOffset(const NetworkAddress& address, int64_t& offset, int& roundTripMs) const;

    struct Connection;

private:
    static int InterceptDatagram(void* host);
    void ServiceLoop();
    // One round; true when it ended on its budget with datagrams still waiting.
    bool ServiceOnce();
    void DropLateHandshakes();
    // Logged after the round, at a bounded rate per peer and kind of error.
    void ReportPeerError(const NetworkAddress& peer, const void* kind, const std::string& text);
    void Deliver(const NetworkAddress& sender, uint64_t guid, std::vector<uint8_t> data);
    void DeliverId(const NetworkAddress& sender, uint64_t guid, uint8_t id);
    bool SendOnConnection(Connection& connection, int channel, const uint8_t* data, size_t length, bool reliable);
    void OnServerHandshake(Connection& connection, const uint8_t* data, size_t length);
    void OnClientHandshake(Connection& connection, const uint8_t* data, size_t length);
    void OnClockMessage(Connection& connection, const uint8_t* data, size_t length);
    // False when the packet ended the connection.
    bool DeliverUserPacket(Connection& connection, const uint8_t* data, size_t length);
    void EndTamperedConnection(Connection& connection);
    void Establish(Connection& connection);
    void RewriteTimestamps(const Connection& connection, std::vector<uint8_t>& data) const;
    bool IsBannedLocked(const NetworkAddress& address);
    bool PopPacket(NetworkPacket& packet);
    bool OfferToPlugins(const NetworkPacket& packet);
    void OnReceive(void* enetPeer, int channel, const uint8_t* data, size_t length);
    void OnDisconnect(void* enetPeer, uint32_t data);
    void OnConnect(void* enetPeer);
    Connection* FindConnection(const NetworkAddress& address) const;
    void ForgetConnection(void* enetPeer);

    mutable std::mutex m_HostLock; // guards the ENet host, the connections and the settings
    void* m_Host = nullptr;
    std::vector<std::unique_ptr<Connection>> m_Connections;
    std::string m_IncomingPassword;
    int m_MaxConnections = 0;
    int m_MaxIncoming = 0;
    int m_TimeoutMs = 10000;
    int m_SleepMs = 10;
    uint64_t m_Guid;
    std::shared_ptr<PeerKeyPair> m_ServerKeys; // present while security is on
    std::map<uint32_t, uint64_t> m_BanList;    // IPv4 as stored → end time (0: until removed)
    std::function<uint64_t()> m_Clock;
    std::unique_ptr<NetworkErrorLimiter> m_ErrorLimiter;
    std::vector<std::string> m_PendingErrors; // what the service round logs once it lets go of the host

    std::mutex m_RpcLock; // guards the RPC handlers
    struct RpcHandlerSlot
    {
        NetworkRpcHandler handler;
        void* userData;
    };
    std::map<std::string, RpcHandlerSlot> m_RpcHandlers;
    std::vector<NetworkPeerPlugin*> m_Plugins; // the draining thread's alone

    std::thread m_Thread;
    bool m_Stop = false;
    std::mutex m_StopLock;
    std::condition_variable m_StopSignal;

    std::mutex m_QueueLock; // guards the packet queue; taken after m_HostLock, never before it
    std::condition_variable m_QueueSignal;
    std::deque<NetworkPacket> m_Queue;
};
