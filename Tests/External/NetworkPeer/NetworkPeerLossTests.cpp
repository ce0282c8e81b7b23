#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "External/NetworkPeer/NetworkPeer.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"

namespace
{
// A UDP relay between one client and a server that drops a share of the datagrams both ways.
class LossyRelay
{
public:
    LossyRelay(uint16_t serverPort, double dropShare) : m_DropShare(dropShare)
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
            if (share(random) < m_DropShare)
                continue;
            const sockaddr_in& to = fromServer ? client : m_Server;
            if (to.sin_port != 0)
                sendto(m_Socket, buffer, (size_t)received, 0, (const sockaddr*)&to, sizeof(to));
        }
    }

    int m_Socket = -1;
    uint16_t m_Port = 0;
    sockaddr_in m_Server = {};
    double m_DropShare;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
} // namespace

TEST(NetworkPeerLossTests, ReliableOrderedMessagesSurviveLossCompleteAndInOrder)
{
    NetworkPeer server, client;
    uint16_t port = StartPeerServer(server, 1, "");
    ASSERT_NE(0, port);
    LossyRelay relay(port, 0.2);
    ASSERT_TRUE(client.Startup(1, 1, 0));
    ASSERT_TRUE(client.Connect("127.0.0.1", relay.GetPort(), "", 0));
    ASSERT_TRUE(WaitForPacketId(client, kNetworkConnectionRequestAccepted, nullptr, 20000));
    ASSERT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection, nullptr, 20000));
    const NetworkAddress relayAddress = LoopbackAddress(relay.GetPort());
    const int count = 10000;
    for (int i = 0; i < count; ++i)
    {
        uint8_t message[3] = {200, (uint8_t)(i >> 8), (uint8_t)i};
        ASSERT_TRUE(client.Send(message, sizeof(message), NetworkReliability::ReliableOrdered, relayAddress));
    }
    for (int i = 0; i < count; ++i)
    {
        NetworkPacket packet;
        ASSERT_TRUE(server.WaitForPacket(packet, 20000)) << "message " << i << " never came";
        ASSERT_EQ(3u, packet.data.size());
        ASSERT_EQ(200, packet.data[0]);
        ASSERT_EQ(i, (packet.data[1] << 8) | packet.data[2]);
    }
}
