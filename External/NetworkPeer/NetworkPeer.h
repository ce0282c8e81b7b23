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

    // Starts connecting; the outcome arrives later as packet 14, 15, 18, 22 or 23. False when the
    // host cannot be resolved, the password is too long or no slot is free.
    bool Connect(const char* host, uint16_t port, const void* password, size_t passwordLength,
                 int attempts = 12, int attemptIntervalMs = 500);
    bool IsConnected(const NetworkAddress& address) const;
    // With notification the far side gets 19; without, it only notices the silence (20).
    void CloseConnection(const NetworkAddress& address, bool notify);

    // Sends on channel 0 to one connected peer. False when it cannot be queued.
    bool Send(const uint8_t* data, size_t length, NetworkReliability reliability, const NetworkAddress& address);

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

    struct Connection;

private:
    static int InterceptDatagram(void* host);
    void ServiceLoop();
    void ServiceOnce();
    void Deliver(const NetworkAddress& sender, uint64_t guid, std::vector<uint8_t> data);
    void DeliverId(const NetworkAddress& sender, uint64_t guid, uint8_t id);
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

    std::thread m_Thread;
    bool m_Stop = false;
    std::mutex m_StopLock;
    std::condition_variable m_StopSignal;

    std::mutex m_QueueLock; // guards the packet queue; taken after m_HostLock, never before it
    std::condition_variable m_QueueSignal;
    std::deque<NetworkPacket> m_Queue;
};
