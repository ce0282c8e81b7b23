/*
 * Runs peers against each other on loopback and checks what each side's queue reports as
 * connections are accepted, refused, closed, lost or banned, and as packets are sent. Outcomes are
 * read as packets whose first byte is an id, mostly through waits with a deadline, so a missing
 * packet fails a test instead of hanging it. Where a second peer cannot produce the situation, a
 * test uses a forked process that it can kill or a bare ENet host that it drives by hand. Short
 * time-outs and a clock the test can move keep the waiting brief.
 */
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkPeerHandshake.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"

TEST(NetworkPeerTests, PasswordDecidesBetweenAcceptAndRefusal)
{
    struct Case
    {
        const char* serverPassword;
        const char* clientPassword;
        uint8_t clientSees;
    };
    // The comparison is exact: a change of case in the last letter is refused, and so is a
    // password given to a server that has none.
    const Case cases[] = {
        {"", "", kNetworkConnectionRequestAccepted},
        {"open sesame", "open sesame", kNetworkConnectionRequestAccepted},
        {"open sesame", "open sesamE", kNetworkInvalidPassword},
        {"open sesame", "", kNetworkInvalidPassword},
        {"", "unexpected", kNetworkInvalidPassword},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.serverPassword) + " / " + c.clientPassword);
        NetworkPeer server, client;
        uint16_t port = StartPeerServer(server, 4, c.serverPassword);
        ASSERT_NE(0, port);
        ASSERT_TRUE(client.Startup(1, 1, 0));
        ASSERT_TRUE(client.Connect("127.0.0.1", port, c.clientPassword, std::strlen(c.clientPassword)));
        NetworkPacket outcome;
        // Takes the first packet whatever it is, so the outcome must be the first thing the client
        // hears.
        ASSERT_TRUE(client.WaitForPacket(outcome, kPeerTestDeadlineMs));
        ASSERT_EQ(1u, outcome.data.size());
        EXPECT_EQ(c.clientSees, outcome.data[0]);
        EXPECT_EQ(LoopbackAddress(port), outcome.sender);
        if (c.clientSees == kNetworkConnectionRequestAccepted)
        {
            NetworkPacket incoming;
            ASSERT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection, &incoming));
            // Both sides learn each other's GUID and the address the other sees.
            EXPECT_EQ(client.GetGuid(), incoming.guid);
            EXPECT_EQ(server.GetGuid(), outcome.guid);
            // The server knows the client by the sender of its announcement, and the client must
            // report that same address as its external one.
            EXPECT_EQ(incoming.sender, client.GetExternalAddress(outcome.sender));
            EXPECT_EQ(1, server.GetConnectionCount());
        }
        else
        {
            EXPECT_EQ(0, server.GetConnectionCount());
            NetworkPacket none;
            // Receive does not wait. The client already has its refusal by now, so the server has
            // dealt with the request.
            EXPECT_FALSE(server.Receive(none)) << "a refused client must not be announced";
        }
    }
}

TEST(NetworkPeerTests, ClientBeyondTheFreeSlotsIsToldSo)
{
    NetworkPeer server, first, second;
    // The helper starts the server with slots + 1, here 2, so a second client can still get
    // through to be told that the one slot is taken.
    uint16_t port = StartPeerServer(server, 1, "");
    ASSERT_TRUE(first.Startup(1, 1, 0));
    ASSERT_TRUE(second.Startup(1, 1, 0));
    ASSERT_TRUE(first.Connect("127.0.0.1", port, "", 0));
    // The first client must hold the slot before the second one tries, or either of them could get
    // it.
    ASSERT_TRUE(WaitForPacketId(first, kNetworkConnectionRequestAccepted));
    ASSERT_TRUE(second.Connect("127.0.0.1", port, "", 0));
    NetworkPacket outcome;
    ASSERT_TRUE(second.WaitForPacket(outcome, kPeerTestDeadlineMs));
    EXPECT_EQ(kNetworkNoFreeIncomingConnections, outcome.data[0]);
    EXPECT_EQ(1, server.GetConnectionCount());
}

TEST(NetworkPeerTests, ConnectingToAClosedPortFailsAfterTheAttempts)
{
    // Find a port nobody listens on: open a peer, note its port, close it.
    uint16_t port;
    {
        // The inner scope destroys the probe, which gives up its port before the client tries it.
        NetworkPeer probe;
        ASSERT_TRUE(probe.Startup(1, 1, 0));
        port = probe.GetInternalAddress().port;
    }
    NetworkPeer client;
    ASSERT_TRUE(client.Startup(1, 1, 0));
    // The last two arguments are kept small so that the failure is reported well within the 5000
    // ms wait below.
    ASSERT_TRUE(client.Connect("127.0.0.1", port, "", 0, 3, 20));
    NetworkPacket outcome;
    ASSERT_TRUE(client.WaitForPacket(outcome, kPeerTestDeadlineMs));
    EXPECT_EQ(kNetworkConnectionAttemptFailed, outcome.data[0]);
    EXPECT_FALSE(client.IsConnected(LoopbackAddress(port)));
}

TEST(NetworkPeerTests, CloseWithNotificationGives19AndWithoutGives20)
{
    {
        PeerPair pair;
        // The time-out of 10000 is longer than the 5000 ms wait, so silence cannot end the
        // connection first: only the notification can satisfy the wait.
        ASSERT_TRUE(pair.Connect(4, "pw", 10000));
        pair.client.CloseConnection(pair.serverAddress, true);
        NetworkPacket packet;
        ASSERT_TRUE(WaitForPacketId(pair.server, kNetworkDisconnectionNotification, &packet));
        EXPECT_EQ(pair.clientAddress, packet.sender);
        EXPECT_EQ(0, pair.server.GetConnectionCount());
    }
    {
        // Only the silence tells the server; its time-out is short so the test does not wait long.
        PeerPair pair;
        ASSERT_TRUE(pair.Connect(4, "pw", 300));
        pair.client.CloseConnection(pair.serverAddress, false);
        // The closing side forgets the connection at once, while the server still has to run into
        // its time-out.
        EXPECT_FALSE(pair.client.IsConnected(pair.serverAddress));
        ASSERT_TRUE(WaitForPacketId(pair.server, kNetworkConnectionLost));
        EXPECT_EQ(0, pair.server.GetConnectionCount());
    }
}

namespace
{
// Kills the forked peer however the test ends.
struct ForkedPeerGuard
{
    pid_t pid = -1;
    ~ForkedPeerGuard()
    {
        // This skips -1, when there is no child to end, and 0, the value in the child's own copy:
        // kill with 0 would signal the whole process group.
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            // Collects the exit status, so no zombie is left behind.
            waitpid(pid, nullptr, 0);
        }
    }
};
} // namespace

TEST(NetworkPeerTests, KilledPeerProcessIsLost)
{
    // The child is forked before any peer thread runs, so it inherits no lock held mid-way.
    int toChild[2], toParent[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(toParent));
    ForkedPeerGuard guard;
    guard.pid = fork();
    ASSERT_GE(guard.pid, 0);
    if (guard.pid == 0)
    {
        uint16_t serverPort = 0;
        // Blocks until the parent has started its server and written the port, so the client never
        // tries too early. The child leaves through _exit, which keeps it from running the rest of
        // the test program.
        if (read(toChild[0], &serverPort, sizeof(serverPort)) != sizeof(serverPort))
            _exit(1);
        NetworkPeer client;
        bool connected = client.Startup(1, 1, 0) && client.Connect("127.0.0.1", serverPort, "", 0) &&
                         WaitForPacketId(client, kNetworkConnectionRequestAccepted);
        char answer = connected ? 1 : 0;
        // The answer is written even when connecting failed, so the parent reads a 0 and reports
        // it.
        if (write(toParent[1], &answer, 1) != 1 || !connected)
            _exit(1);
        // Keeps the connection open until the kill. SIGKILL cannot be caught, so the client gets
        // no chance to say goodbye.
        for (;;)
            pause();
    }
    // The parent drops its copies of the child's ends. If it kept the writing end, its read below
    // would block forever after the child died instead of returning 0.
    close(toChild[0]);
    close(toParent[1]);
    NetworkPeer server;
    uint16_t port = StartPeerServer(server, 2, "");
    ASSERT_NE(0, port);
    // Set before the child learns the port, so the short time-out is in place when it connects.
    server.SetTimeoutTime(300);
    ASSERT_EQ((ssize_t)sizeof(port), write(toChild[1], &port, sizeof(port)));
    char answer = 0;
    ASSERT_EQ(1, read(toParent[0], &answer, 1));
    close(toChild[1]);
    close(toParent[0]);
    ASSERT_EQ(1, answer);
    ASSERT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection));
    kill(guard.pid, SIGKILL);
    waitpid(guard.pid, nullptr, 0);
    // The child has been reaped and its process id may be given to another process, so the guard
    // must not signal it again.
    guard.pid = -1;
    ASSERT_TRUE(WaitForPacketId(server, kNetworkConnectionLost));
    EXPECT_EQ(0, server.GetConnectionCount());
}

TEST(NetworkPeerTests, SendsArriveWithTheirSenderAndOrder)
{
    PeerPair pair;
    ASSERT_TRUE(pair.Connect(4, "pw", 10000));
    const int count = 200;
    for (int i = 0; i < count; ++i)
    {
        // The index is split into high and low byte: 199 becomes 0 and 199, and the receiver joins
        // them again as (0 << 8) | 199.
        uint8_t message[3] = {200, (uint8_t)(i >> 8), (uint8_t)i};
        // Alternates the two reliable kinds. The check below wants one unbroken order across both,
        // not one order for each.
        NetworkReliability reliability = i % 2 ? NetworkReliability::Reliable : NetworkReliability::ReliableOrdered;
        ASSERT_TRUE(pair.client.Send(message, sizeof(message), reliability, pair.serverAddress));
    }
    for (int i = 0; i < count; ++i)
    {
        NetworkPacket packet;
        ASSERT_TRUE(pair.server.WaitForPacket(packet, kPeerTestDeadlineMs)) << i;
        ASSERT_EQ(3u, packet.data.size());
        EXPECT_EQ(i, (packet.data[1] << 8) | packet.data[2]);
        EXPECT_EQ(pair.clientAddress, packet.sender);
        EXPECT_EQ(pair.client.GetGuid(), packet.guid);
    }
    // Unreliable-sequenced: whatever arrives, arrives in the order sent.
    for (int i = 0; i < count; ++i)
    {
        uint8_t message[3] = {201, (uint8_t)(i >> 8), (uint8_t)i};
        ASSERT_TRUE(pair.server.Send(message, sizeof(message), NetworkReliability::UnreliableSequenced, pair.clientAddress));
    }
    // A reliable packet ends the series, because any of the unreliable ones may be lost and their
    // number cannot be relied on.
    uint8_t marker[1] = {202};
    ASSERT_TRUE(pair.server.Send(marker, 1, NetworkReliability::ReliableOrdered, pair.clientAddress));
    // Starts below 0 so that index 0 passes. Gaps are allowed: 0, 3, 7 is fine, but a repeat or a
    // step back is not.
    int last = -1;
    NetworkPacket packet;
    while (pair.client.WaitForPacket(packet, kPeerTestDeadlineMs) && packet.data[0] != 202)
    {
        ASSERT_EQ(201, packet.data[0]);
        int index = (packet.data[1] << 8) | packet.data[2];
        EXPECT_GT(index, last);
        last = index;
    }
    // The loop also ends when the deadline passes; this tells the two endings apart.
    EXPECT_EQ(202, packet.data[0]);
    // Nothing goes to an address that is not connected.
    EXPECT_FALSE(pair.client.Send(marker, 1, NetworkReliability::Reliable, LoopbackAddress(1)));
}

TEST(NetworkPeerTests, UnconnectedPingIsAnsweredFromTheRightAddress)
{
    NetworkPeer target, pinger;
    ASSERT_TRUE(target.Startup(1, 1, 0));
    ASSERT_TRUE(pinger.Startup(1, 1, 0));
    uint16_t port = target.GetInternalAddress().port;
    uint64_t before = NetworkPeer::GetTime();
    ASSERT_TRUE(pinger.Ping("127.0.0.1", port));
    NetworkPacket pong;
    ASSERT_TRUE(WaitForPacketId(pinger, kNetworkUnconnectedPong, &pong));
    EXPECT_EQ(LoopbackAddress(port), pong.sender);
    // One id byte and an eight-byte time, most significant byte first, which the loop below puts
    // together.
    ASSERT_EQ(9u, pong.data.size());
    uint64_t sent = 0;
    for (int i = 1; i < 9; ++i)
        sent = (sent << 8) | pong.data[i];
    // Both peers live in this process and share one clock, so the time in the pong must lie
    // between the moment before the ping and now.
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, NetworkPeer::GetTime());
    // The ping made no connection and reached neither queue as anything else.
    EXPECT_EQ(0, target.GetConnectionCount());
    NetworkPacket none;
    EXPECT_FALSE(target.Receive(none));
}

TEST(NetworkPeerTests, BannedAddressIsRefusedWith22UntilItsBanEnds)
{
    // The server's clock is the test's to move, so a timed ban ends without waiting it out.
    std::atomic<uint64_t> serverClock{1000000};
    NetworkPeer server;
    server.SetClock([&serverClock] { return serverClock.load(); });
    uint16_t port = StartPeerServer(server, 8, "");
    ASSERT_NE(0, port);
    // Uses a new client for each try and gives the id of its first packet, or -1, which no byte
    // can equal, when there is none.
    auto connectOutcome = [port]() -> int {
        NetworkPeer client;
        if (!client.Startup(1, 1, 0) || !client.Connect("127.0.0.1", port, "", 0))
            return -1;
        NetworkPacket outcome;
        return client.WaitForPacket(outcome, kPeerTestDeadlineMs) ? outcome.data[0] : -1;
    };

    server.AddToBanList("127.0.0.1", 1000);
    EXPECT_TRUE(server.IsBanned("127.0.0.1"));
    EXPECT_FALSE(server.IsBanned("127.0.0.2"));
    EXPECT_EQ(kNetworkConnectionBanned, connectOutcome());
    NetworkPacket none;
    EXPECT_FALSE(server.Receive(none)) << "a banned client must not be announced";
    // The ban was set at 1000000 for 1000, so the clock now stands exactly at its end, 1001000,
    // and the ban must already be over.
    serverClock += 1000;
    EXPECT_FALSE(server.IsBanned("127.0.0.1"));
    EXPECT_EQ(kNetworkConnectionRequestAccepted, connectOutcome());

    server.AddToBanList("127.0.0.1");
    serverClock += 1000000000;
    EXPECT_EQ(kNetworkConnectionBanned, connectOutcome()) << "a ban without a duration lasts";
    server.RemoveFromBanList("127.0.0.1");
    EXPECT_EQ(kNetworkConnectionRequestAccepted, connectOutcome());
    server.AddToBanList("127.0.0.1");
    server.ClearBanList();
    EXPECT_FALSE(server.IsBanned("127.0.0.1"));
    // Text that is not an address is ignored, and asking about it later answers false.
    server.AddToBanList("not an address");
    EXPECT_FALSE(server.IsBanned("not an address"));
}

TEST(NetworkPeerTests, PacketsThatOvertakeTheAcceptArriveRightAfterIt)
{
    // When the datagram with a server's accept is lost, its next packets on the engine's channel
    // come first. A bare ENet host plays that server by sending them before its accept.
    NetworkPeer client;
    ASSERT_TRUE(client.Startup(1, 1, 0));
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    // Port 0 lets the system choose a free one, which is read back from the socket below.
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 1, 2, 0, 0);
    ASSERT_NE(nullptr, server);
    ENetAddress bound;
    enet_socket_get_address(server->socket, &bound);
    ASSERT_TRUE(client.Connect("127.0.0.1", bound.port, "", 0));

    auto serviceUntil = [server](ENetEventType type, ENetEvent& event) {
        uint64_t end = NetworkPeer::GetTime() + (uint64_t)kPeerTestDeadlineMs;
        while (NetworkPeer::GetTime() < end)
            if (enet_host_service(server, &event, 5) > 0 && event.type == type)
                return true;
        return false;
    };
    auto send = [server](ENetPeer* peer, int channel, const std::vector<uint8_t>& bytes) {
        enet_peer_send(peer, (enet_uint8)channel, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    };
    ENetEvent event;
    ASSERT_TRUE(serviceUntil(ENET_EVENT_TYPE_CONNECT, event));
    ENetPeer* peer = event.peer;
    send(peer, 1, WritePeerHandshakeOffer(PeerHandshakeOffer()));
    enet_host_flush(server);
    ASSERT_TRUE(serviceUntil(ENET_EVENT_TYPE_RECEIVE, event));
    PeerHandshakeRequest request;
    // The request is read without opening a seal, because the offer sent here leads to a plain
    // handshake.
    EXPECT_TRUE(ReadPeerHandshakeRequest(event.packet->data, event.packet->dataLength, request));
    enet_packet_destroy(event.packet);
    // ENet keeps order within a channel but not between channels, so these two on channel 0 can
    // run ahead of the accept on channel 1.
    send(peer, 0, {200, 1});
    send(peer, 0, {200, 2});
    send(peer, 1, WritePeerHandshakeAccept(PeerHandshakeAccept()));
    enet_host_flush(server);

    // The client has to hold the early packets back: the engine hears of the accept first, then
    // gets both in the order sent.
    for (const std::vector<uint8_t>& expected :
         {std::vector<uint8_t>{kNetworkConnectionRequestAccepted}, std::vector<uint8_t>{200, 1}, std::vector<uint8_t>{200, 2}})
    {
        NetworkPacket packet;
        ASSERT_TRUE(client.WaitForPacket(packet, kPeerTestDeadlineMs));
        EXPECT_EQ(expected, packet.data);
    }
    client.Shutdown(0);
    // The host was made by hand, so it is freed by hand, together with the peer it holds.
    enet_host_destroy(server);
}
