#pragma once

// Two peers on loopback and waits on their queues. The waits end as soon as the packet arrives;
// their deadline is only a safety net against a hang.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"

const int kPeerTestDeadlineMs = 5000;

// Pops packets until one whose first byte is id; false at the deadline. Skipped packets are lost.
inline bool WaitForPacketId(NetworkPeer& peer, uint8_t id, NetworkPacket* result = nullptr,
                            int deadlineMs = kPeerTestDeadlineMs)
{
    uint64_t end = NetworkPeer::GetTime() + (uint64_t)deadlineMs;
    NetworkPacket packet;
    for (;;)
    {
        uint64_t now = NetworkPeer::GetTime();
        if (now >= end)
            return false;
        if (!peer.WaitForPacket(packet, (int)(end - now)))
            return false;
        if (!packet.data.empty() && packet.data[0] == id)
        {
            if (result != nullptr)
                *result = packet;
            return true;
        }
    }
}

inline uint16_t StartPeerServer(NetworkPeer& server, int slots, const char* password)
{
    if (!server.Startup(slots + 1, 1, 0))
        return 0;
    server.SetMaximumIncomingConnections(slots);
    server.SetIncomingPassword(password, std::strlen(password));
    return server.GetInternalAddress().port;
}

inline NetworkAddress LoopbackAddress(uint16_t port)
{
    NetworkAddress address;
    address.ip[0] = 127;
    address.ip[3] = 1;
    address.port = port;
    return address;
}

// A server and a client connected on loopback, and the address each side knows the other by.
struct PeerPair
{
    NetworkPeer server, client;
    NetworkAddress serverAddress, clientAddress;

    // Starts the server with the slots and password and connects the client with that password;
    // a timeoutMs above 0 replaces both sides' default for a silent connection.
    bool Connect(int slots, const char* password, int timeoutMs = 0)
    {
        uint16_t port = StartPeerServer(server, slots, password);
        if (port == 0 || !client.Startup(1, 1, 0))
            return false;
        if (timeoutMs > 0)
        {
            server.SetTimeoutTime(timeoutMs);
            client.SetTimeoutTime(timeoutMs);
        }
        if (!client.Connect("127.0.0.1", port, password, std::strlen(password)))
            return false;
        NetworkPacket incoming;
        if (!WaitForPacketId(client, kNetworkConnectionRequestAccepted) ||
            !WaitForPacketId(server, kNetworkNewIncomingConnection, &incoming))
            return false;
        serverAddress = LoopbackAddress(port);
        clientAddress = incoming.sender;
        return true;
    }
};

// A UDP relay between one client and a server that drops a share of the datagrams both ways and,
// when asked, keeps a copy of every datagram it passes on (what an eavesdropper on the path sees).
class LossyRelay
{
public:
    LossyRelay(uint16_t serverPort, double dropShare, bool capture = false) : m_DropShare(dropShare), m_Capture(capture)
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Socket, (sockaddr*)&local, sizeof(local));
        socklen_t length = sizeof(local);
        getsockname(m_Socket, (sockaddr*)&local, &length);
        m_Port = ntohs(local.sin_port);
        m_Server.sin_family = AF_INET;
        m_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Server.sin_port = htons(serverPort);
        m_Thread = std::thread([this] { Run(); });
    }
    ~LossyRelay()
    {
        m_Stop = true;
        m_Thread.join();
        close(m_Socket);
    }
    uint16_t GetPort() const { return m_Port; }

    std::vector<std::vector<uint8_t>> GetCaptured()
    {
        std::lock_guard<std::mutex> lock(m_CaptureLock);
        return m_Captured;
    }
    // Whether any datagram passed on holds the text as plain bytes.
    bool CapturedContains(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_CaptureLock);
        for (const std::vector<uint8_t>& datagram : m_Captured)
            if (std::search(datagram.begin(), datagram.end(), text.begin(), text.end()) != datagram.end())
                return true;
        return false;
    }

private:
    void Run()
    {
        std::mt19937 random(74);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        sockaddr_in client = {};
        uint8_t buffer[2048];
        while (!m_Stop)
        {
            pollfd descriptor = {m_Socket, POLLIN, 0};
            if (poll(&descriptor, 1, 10) <= 0)
                continue;
            sockaddr_in from = {};
            socklen_t fromLength = sizeof(from);
            ssize_t received = recvfrom(m_Socket, buffer, sizeof(buffer), 0, (sockaddr*)&from, &fromLength);
            if (received < 0)
                continue;
            bool fromServer = from.sin_port == m_Server.sin_port && from.sin_addr.s_addr == m_Server.sin_addr.s_addr;
            if (!fromServer)
                client = from;
            if (m_DropShare > 0 && share(random) < m_DropShare)
                continue;
            const sockaddr_in& to = fromServer ? client : m_Server;
            if (to.sin_port == 0)
                continue;
            if (m_Capture)
            {
                std::lock_guard<std::mutex> lock(m_CaptureLock);
                m_Captured.emplace_back(buffer, buffer + received);
            }
            sendto(m_Socket, buffer, (size_t)received, 0, (const sockaddr*)&to, sizeof(to));
        }
    }

    int m_Socket = -1;
    uint16_t m_Port = 0;
    sockaddr_in m_Server = {};
    double m_DropShare;
    bool m_Capture;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
    std::mutex m_CaptureLock;
    std::vector<std::vector<uint8_t>> m_Captured;
};
