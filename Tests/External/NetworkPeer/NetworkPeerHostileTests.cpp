#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkErrorLimiter.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// A bare ENet client that speaks whatever bytes a test gives it on the peer's channels, as a
// hostile peer would.
class RawENetClient
{
public:
    // Bound to the given local address ("127.0.0.2" looks like another machine on loopback).
    explicit RawENetClient(const char* localAddress = nullptr)
    {
        ENetAddress local;
        if (localAddress != nullptr)
        {
            enet_address_set_host_ip(&local, localAddress);
            local.port = 0;
        }
        m_Host = enet_host_create(localAddress != nullptr ? &local : nullptr, 1, 2, 0, 0);
    }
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
        if (m_Peer == nullptr || !WaitFor(ENET_EVENT_TYPE_CONNECT))
            return false;
        // The acknowledgement that completes the connection on the far side goes out now.
        enet_host_flush(m_Host);
        return true;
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
        while (NetworkPeer::GetTime() < end)
            if (ServiceOnce(type, 5))
                return true;
        return false;
    }

    // One service call; true when it brought the event. A disconnect is remembered with its data.
    bool ServiceOnce(ENetEventType type, int waitMs)
    {
        ENetEvent event;
        if (enet_host_service(m_Host, &event, (enet_uint32)waitMs) <= 0)
            return false;
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            m_Disconnected = true;
            m_DisconnectData = event.data;
        }
        return event.type == type;
    }

    bool IsDisconnected() const { return m_Disconnected; }
    uint32_t GetDisconnectData() const { return m_DisconnectData; }

private:
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    bool m_Disconnected = false;
    uint32_t m_DisconnectData = 0;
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

// A connected peer's payloads that would read as the layer's own news (a connection accepted,
// lost, refused, a modified packet, a pong), bare or behind the timestamp block, are refused with
// an error; every other payload passes, and the connection goes on.
TEST(NetworkPeerHostileTests, PayloadsThatReadAsTheLayersNewsAreRefused)
{
    LogCapture log;
    NetworkPeer server;
    uint16_t port = StartPeerServer(server, 4, "pw");
    ASSERT_NE(0, port);
    RawENetClient hostile;
    ASSERT_TRUE(hostile.Connect(port));
    hostile.Send(1, HandshakeRequest("pw", 2, 1000));
    NetworkPacket incoming;
    ASSERT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection, &incoming));

    const std::vector<uint8_t> stamp = {kNetworkTimestamp, 0, 0, 0, 0, 0, 0, 0, 42};
    auto stamped = [&stamp](std::vector<uint8_t> rest) {
        rest.insert(rest.begin(), stamp.begin(), stamp.end());
        return rest;
    };
    struct Case
    {
        std::vector<uint8_t> payload;
        bool delivered;
    };
    const Case cases[] = {
        {{kNetworkInvalidPassword}, false},
        {{kNetworkDisconnectionNotification}, false},
        {{kNetworkConnectionRequestAccepted, 1, 2}, false},
        {{kNetworkModifiedPacket}, false},
        {{kNetworkUnconnectedPong, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {stamped({kNetworkConnectionLost}), false},
        {stamped({kNetworkNewIncomingConnection, 9}), false},
        // What is not the layer's passes: engine messages, a timestamp block with nothing after it.
        {{200, 1}, true},
        {stamped({127, 5}), true},
        {stamp, true},
        {{kNetworkTimestamp, kNetworkConnectionLost}, true},
        {{200, 2}, true},
    };
    for (const Case& c : cases)
        hostile.Send(0, c.payload);
    for (const Case& c : cases)
    {
        if (!c.delivered)
            continue;
        NetworkPacket packet;
        ASSERT_TRUE(server.WaitForPacket(packet, kPeerTestDeadlineMs));
        EXPECT_EQ(c.payload, packet.data) << "a forged payload was delivered, or one was lost";
    }
    NetworkPacket none;
    EXPECT_FALSE(server.Receive(none));
    EXPECT_EQ(1, server.GetConnectionCount()) << "the connection goes on";

    // Seven refusals in a moment: five are logged, the other two counted and reported after.
    const std::string from = incoming.sender.ToString();
    const std::string first = "A packet from " + from + " that reads as the network layer's own message 23 was refused.";
    const std::string last = "A packet from " + from + " that reads as the network layer's own message 17 was refused.";
    const std::string report = "2 more errors like this from " + from + " in the last ";
    bool reported = false;
    for (uint64_t end = NetworkPeer::GetTime() + kPeerTestDeadlineMs; !reported && NetworkPeer::GetTime() < end;)
    {
        for (const std::string& message : log.GetMessages())
            reported = reported || (message.rfind(report, 0) == 0 && message.find(last) != std::string::npos);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reported) << log.Dump();
    EXPECT_TRUE(log.Contains(first)) << log.Dump();
    int refusals = 0;
    for (const std::string& message : log.GetMessages())
        refusals += message.rfind("A packet from ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(NetworkErrorLimiter::kLoggedPerWindow, refusals) << log.Dump();
}

// Connections that ENet made but that never send a handshake: one address holds at most two (a
// third is refused at once as if no slot were free), a newcomer from elsewhere still gets in, and
// at the deadline they are dropped; a client whose server never answers its handshake fails with
// 15 at the same deadline.
TEST(NetworkPeerHostileTests, SilentHandshakesAreCappedPerAddressAndDroppedAtTheirDeadline)
{
    NetworkPeer server;
    uint16_t port = StartPeerServer(server, 1, "");
    ASSERT_NE(0, port);

    RawENetClient first("127.0.0.2"), second("127.0.0.2");
    RawENetClient* held[] = {&first, &second};
    for (RawENetClient* silent : held)
        ASSERT_TRUE(silent->Connect(port));
    RawENetClient third("127.0.0.2");
    ASSERT_TRUE(third.Connect(port));
    EXPECT_TRUE(third.WaitFor(ENET_EVENT_TYPE_DISCONNECT, 2000)) << "a third silent handshake from one address";
    EXPECT_EQ((uint32_t)kNetworkNoFreeIncomingConnections, third.GetDisconnectData());

    NetworkPeer newcomer;
    ASSERT_TRUE(newcomer.Startup(1, 1, 0));
    ASSERT_TRUE(newcomer.Connect("127.0.0.1", port, "", 0));
    EXPECT_TRUE(WaitForPacketId(newcomer, kNetworkConnectionRequestAccepted)) << "the held slots locked the server";
    EXPECT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection));
    for (RawENetClient* silent : held)
    {
        silent->ServiceOnce(ENET_EVENT_TYPE_DISCONNECT, 5);
        EXPECT_FALSE(silent->IsDisconnected()) << "dropped before its deadline";
    }

    // A bare ENet host as a server that never offers anything.
    ENetAddress mute;
    enet_address_set_host_ip(&mute, "127.0.0.1");
    mute.port = 0;
    ENetHost* muteServer = enet_host_create(&mute, 1, 2, 0, 0);
    ASSERT_NE(nullptr, muteServer);
    ENetAddress muteBound;
    enet_socket_get_address(muteServer->socket, &muteBound);
    NetworkPeer stuck;
    ASSERT_TRUE(stuck.Startup(1, 1, 0));
    ASSERT_TRUE(stuck.Connect("127.0.0.1", muteBound.port, "", 0));
    const uint64_t start = NetworkPeer::GetTime();

    // Serviced all along, so they answer ENet's pings: only the deadline can drop them.
    const uint64_t deadline = 5000;
    NetworkPacket outcome;
    bool stuckFailed = false;
    for (uint64_t end = start + deadline + kPeerTestDeadlineMs; NetworkPeer::GetTime() < end;)
    {
        for (RawENetClient* silent : held)
            silent->ServiceOnce(ENET_EVENT_TYPE_DISCONNECT, 1);
        ENetEvent event;
        while (enet_host_service(muteServer, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        if (!stuckFailed && stuck.Receive(outcome))
        {
            stuckFailed = true;
            EXPECT_EQ(std::vector<uint8_t>({kNetworkConnectionAttemptFailed}), outcome.data);
            EXPECT_GE(NetworkPeer::GetTime() - start, deadline - 100);
        }
        if (stuckFailed && first.IsDisconnected() && second.IsDisconnected())
            break;
    }
    EXPECT_TRUE(stuckFailed) << "a client whose server never answers waits for ever";
    for (RawENetClient* silent : held)
        EXPECT_TRUE(silent->IsDisconnected()) << "a silent handshake outlived its deadline";
    EXPECT_EQ(1, server.GetConnectionCount());
    enet_host_destroy(muteServer);

    // Their places are free again: the address may start a handshake.
    RawENetClient again("127.0.0.2");
    ASSERT_TRUE(again.Connect(port));
    EXPECT_FALSE(again.WaitFor(ENET_EVENT_TYPE_DISCONNECT, 200));
}
