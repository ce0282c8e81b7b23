#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"

namespace
{
// A bare ENet client that speaks whatever bytes a test gives it on the peer's channels, as a
// hostile peer would.
class RawENetClient
{
public:
    RawENetClient() { m_Host = enet_host_create(nullptr, 1, 2, 0, 0); }
    ~RawENetClient()
    {
        if (m_Host != nullptr)
            enet_host_destroy(m_Host);
    }

    bool Connect(uint16_t port)
    {
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        m_Peer = enet_host_connect(m_Host, &address, 2, 0);
        return m_Peer != nullptr && WaitFor(ENET_EVENT_TYPE_CONNECT);
    }

    void Send(int channel, const std::vector<uint8_t>& bytes)
    {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(m_Peer, (enet_uint8)channel, packet);
        enet_host_flush(m_Host);
    }

    // Services until the event comes (true) or the deadline passes.
    bool WaitFor(ENetEventType type, int deadlineMs = kPeerTestDeadlineMs)
    {
        uint64_t end = NetworkPeer::GetTime() + (uint64_t)deadlineMs;
        ENetEvent event;
        while (NetworkPeer::GetTime() < end)
        {
            if (enet_host_service(m_Host, &event, 5) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            if (event.type == type)
                return true;
        }
        return false;
    }

private:
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
};

std::vector<uint8_t> HandshakeRequest(const std::string& password, int declaredLength, size_t cut)
{
    std::vector<uint8_t> bytes = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, (uint8_t)declaredLength};
    for (char c : password)
        bytes.push_back((uint8_t)c);
    for (uint8_t b : {127, 0, 0, 1, 0x30, 0x39})
        bytes.push_back(b);
    if (cut < bytes.size())
        bytes.resize(cut);
    return bytes;
}
} // namespace

TEST(NetworkPeerHostileTests, MalformedHandshakesMakeNoConnection)
{
    NetworkPeer server;
    uint16_t port = StartPeerServer(server, 4, "pw");
    ASSERT_NE(0, port);

    struct Case
    {
        const char* name;
        int channel;
        std::vector<uint8_t> bytes;
    };
    std::mt19937 random(7);
    std::vector<uint8_t> garbage(300);
    for (uint8_t& b : garbage)
        b = (uint8_t)random();
    const Case cases[] = {
        {"garbage", 1, garbage},
        {"empty kind only", 1, {1}},
        {"truncated before the password", 1, HandshakeRequest("pw", 2, 9)},
        {"truncated address", 1, HandshakeRequest("pw", 2, 15)},
        {"password longer than the packet", 1, HandshakeRequest("pw", 200, 1000)},
        {"password shorter than the packet", 1, HandshakeRequest("pwx", 2, 1000)},
        {"accept sent to a server", 1, {2, 1, 2, 3, 4, 5, 6, 7, 8, 127, 0, 0, 1, 0, 1}},
        {"engine packet before any handshake", 0, {127, 1, 2, 3}},
        {"wrong password", 1, HandshakeRequest("wrong", 5, 1000)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RawENetClient hostile;
        ASSERT_TRUE(hostile.Connect(port));
        hostile.Send(c.channel, c.bytes);
        if (c.channel == 1)
            EXPECT_TRUE(hostile.WaitFor(ENET_EVENT_TYPE_DISCONNECT)) << "the server drops it";
        else
            EXPECT_FALSE(hostile.WaitFor(ENET_EVENT_TYPE_DISCONNECT, 50)) << "ignored until a handshake comes";
        NetworkPacket packet;
        EXPECT_FALSE(server.Receive(packet)) << "nothing may reach the engine";
        EXPECT_EQ(0, server.GetConnectionCount());
    }

    // A valid handshake followed by a second one: the first connects, the repeat is ignored.
    {
        RawENetClient twice;
        ASSERT_TRUE(twice.Connect(port));
        twice.Send(1, HandshakeRequest("pw", 2, 1000));
        ASSERT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection));
        twice.Send(1, HandshakeRequest("pw", 2, 1000));
        twice.Send(0, {200, 1});
        NetworkPacket packet;
        ASSERT_TRUE(server.WaitForPacket(packet, kPeerTestDeadlineMs));
        EXPECT_EQ(200, packet.data[0]) << "the repeated handshake produced no second announcement";
        EXPECT_EQ(1, server.GetConnectionCount());
    }

    // Plain UDP garbage at the socket, then a real client still gets in.
    int socketHandle = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(socketHandle, 0);
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (size_t length : {0, 1, 2, 4, 12, 48, 300, 1400})
    {
        std::vector<uint8_t> datagram(length);
        for (uint8_t& b : datagram)
            b = (uint8_t)random();
        sendto(socketHandle, datagram.data(), datagram.size(), 0, (sockaddr*)&target, sizeof(target));
    }
    // Datagrams with the unconnected ping's header but not an exact ping: dropped unanswered.
    const std::vector<uint8_t> offline[] = {
        {0xFF, 0xFF, 'Q', 'P'},
        {0xFF, 0xFF, 'Q', 'P', 1},
        {0xFF, 0xFF, 'Q', 'P', 99, 0, 0, 0, 0, 0, 0, 0, 0},
        {0xFF, 0xFF, 'Q', 'P', 28, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const std::vector<uint8_t>& datagram : offline)
        sendto(socketHandle, datagram.data(), datagram.size(), 0, (sockaddr*)&target, sizeof(target));
    close(socketHandle);
    NetworkPeer client;
    ASSERT_TRUE(client.Startup(1, 1, 0));
    ASSERT_TRUE(client.Connect("127.0.0.1", port, "pw", 2));
    EXPECT_TRUE(WaitForPacketId(client, kNetworkConnectionRequestAccepted));
    EXPECT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection));
    EXPECT_EQ(2, server.GetConnectionCount());
}
