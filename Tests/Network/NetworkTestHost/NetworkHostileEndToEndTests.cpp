// Two network test hosts on loopback, a server and a client, meet scripts and peers that break
// things. Scripts destroy network views inside the engine's own network calls (an RPC to all that
// destroys its view at once, a state serialization that destroys a view the same walk meets next);
// a client asks to destroy the server's objects; a script sets up security while connected; a
// reliable packet is tampered with on its way (by a relay of the test's between the two); the
// client sends payloads that read as the network layer's own news; the test itself holds
// connections that never finish their handshake, and floods the server's socket with garbage while
// the server's state keeps flowing to the client. Run under the sanitizers, any use of a destroyed
// view ends a host at once, and its answers stop.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"
#include "Tests/Network/NetworkTestHost/NetworkTestHostProcess.h"

namespace hostilenetworktest
{
// Starting the scripting runtime in a sanitized build on a busy machine takes seconds.
const int kHostStartTimeout = 60000;
const int kAnswerTimeout = 10000;

long long ClockNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

std::string FinalWord(const std::string& line)
{
    return line.substr(line.rfind(' ') + 1);
}

int CountLines(const NetworkTestHostProcess& host, const std::string& text)
{
    int count = 0;
    for (const std::string& line : host.Lines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Reads the host's lines until the text has come that many times; the count then.
int WaitForCount(NetworkTestHostProcess& host, const std::string& text, int count)
{
    for (long long end = ClockNow() + kAnswerTimeout; CountLines(host, text) < count && ClockNow() < end;)
        host.WaitFor(text, 100, host.Lines().size());
    return CountLines(host, text);
}

void DumpOnFailure(const std::vector<std::pair<const char*, const NetworkTestHostProcess*>>& processes)
{
    if (!::testing::Test::HasFailure())
        return;
    for (const auto& process : processes)
    {
        std::string lines;
        for (const std::string& line : process.second->Lines())
            lines += line + "\n";
        ADD_FAILURE() << process.first << " wrote:\n" << lines;
    }
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A UDP relay between one client and the server, as a router on the path would be. Armed, it
// flips the last byte of the next datagram from the client that carries a reliable packet on the
// engine's channel (0): for a sealed packet, a bit of its tag.
class TamperingRelay
{
public:
    explicit TamperingRelay(uint16_t serverPort) : m_Server(Loopback(serverPort))
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = Loopback(0);
        bind(m_Socket, (sockaddr*)&local, sizeof(local));
        socklen_t length = sizeof(local);
        getsockname(m_Socket, (sockaddr*)&local, &length);
        m_Port = ntohs(local.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~TamperingRelay()
    {
        m_Stop = true;
        m_Thread.join();
        close(m_Socket);
    }
    uint16_t GetPort() const { return m_Port; }
    void Arm() { m_Armed = true; }
    bool HasTampered() const { return m_Tampered; }

private:
    // Whether the datagram's last command is a reliable send on channel 0 that ends the datagram.
    static bool EndsWithReliableEnginePacket(const uint8_t* data, size_t length)
    {
        if (length < sizeof(ENetProtocolHeader))
            return false;
        uint16_t peerID = ntohs(*(const uint16_t*)data);
        if (peerID & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
            return false;
        size_t offset = (peerID & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                       : offsetof(ENetProtocolHeader, sentTime);
        bool last = false;
        while (offset + sizeof(ENetProtocolCommandHeader) <= length)
        {
            const ENetProtocol* command = (const ENetProtocol*)(data + offset);
            uint8_t number = command->header.command & ENET_PROTOCOL_COMMAND_MASK;
            size_t size = enet_protocol_command_size(number);
            if (size == 0 || offset + size > length)
                return false;
            size_t payload = 0;
            if (number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
                payload = ntohs(command->sendReliable.dataLength);
            else if (number == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE)
                payload = ntohs(command->sendUnreliable.dataLength);
            else if (number == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED)
                payload = ntohs(command->sendUnsequenced.dataLength);
            else if (number == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ||
                     number == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT)
                payload = ntohs(command->sendFragment.dataLength);
            last = number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE && command->header.channelID == 0 && payload > 0;
            offset += size + payload;
        }
        return last && offset == length;
    }

    void Run()
    {
        sockaddr_in client = {};
        uint8_t buffer[4096];
        while (!m_Stop)
        {
            pollfd descriptor = {m_Socket, POLLIN, 0};
            if (poll(&descriptor, 1, 10) <= 0)
                continue;
            sockaddr_in from = {};
            socklen_t fromLength = sizeof(from);
            ssize_t received = recvfrom(m_Socket, buffer, sizeof(buffer), 0, (sockaddr*)&from, &fromLength);
            if (received <= 0)
                continue;
            bool fromServer = from.sin_port == m_Server.sin_port && from.sin_addr.s_addr == m_Server.sin_addr.s_addr;
            if (!fromServer)
                client = from;
            const sockaddr_in& to = fromServer ? client : m_Server;
            if (to.sin_port == 0)
                continue;
            if (!fromServer && m_Armed && EndsWithReliableEnginePacket(buffer, (size_t)received))
            {
                buffer[received - 1] ^= 0x01;
                m_Armed = false;
                m_Tampered = true;
            }
            sendto(m_Socket, buffer, (size_t)received, 0, (const sockaddr*)&to, sizeof(to));
        }
    }

    int m_Socket = -1;
    uint16_t m_Port = 0;
    sockaddr_in m_Server;
    std::atomic<bool> m_Armed{false};
    std::atomic<bool> m_Tampered{false};
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

// An ENet connection from another address of the machine that never sends the handshake: it only
// answers what ENet itself asks (acknowledgements, pings).
class SilentConnection
{
public:
    SilentConnection()
    {
        ENetAddress local;
        enet_address_set_host_ip(&local, "127.0.0.2");
        local.port = 0;
        m_Host = enet_host_create(&local, 1, 2, 0, 0);
    }
    ~SilentConnection()
    {
        if (m_Host != nullptr)
            enet_host_destroy(m_Host);
    }
    SilentConnection(const SilentConnection&) = delete;
    SilentConnection& operator=(const SilentConnection&) = delete;

    // ENet's connection made (the far side acknowledged it); false at the deadline.
    bool Connect(uint16_t port)
    {
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        if (m_Host == nullptr || enet_host_connect(m_Host, &address, 2, 0) == nullptr)
            return false;
        for (long long end = ClockNow() + kAnswerTimeout; ClockNow() < end && !m_Connected && !m_Disconnected;)
            Service(5);
        enet_host_flush(m_Host);
        m_ConnectedAt = ClockNow();
        return m_Connected;
    }
    void Service(int waitMs)
    {
        ENetEvent event;
        if (enet_host_service(m_Host, &event, (enet_uint32)waitMs) <= 0)
            return;
        if (event.type == ENET_EVENT_TYPE_CONNECT)
            m_Connected = true;
        else if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            m_Disconnected = true;
            m_DisconnectedAt = ClockNow();
        }
    }
    bool IsDisconnected() const { return m_Disconnected; }
    // How long the connection lasted once made.
    long long Lasted() const { return m_DisconnectedAt - m_ConnectedAt; }

private:
    ENetHost* m_Host = nullptr;
    bool m_Connected = false;
    bool m_Disconnected = false;
    long long m_ConnectedAt = 0;
    long long m_DisconnectedAt = 0;
};

// One thread of the test's floods the server as fast as it can, until stopped: garbage datagrams of
// random lengths at its socket, and junk engine messages over a connection of a peer of the layer's
// own that has joined it.
class Flood
{
public:
    explicit Flood(uint16_t port) : m_Target(Loopback(port))
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        NetworkPacket accepted;
        m_Joined = m_Peer.Startup(1, 1, 0) && m_Peer.Connect("127.0.0.1", port, "", 0) &&
                   m_Peer.WaitForPacket(accepted, kAnswerTimeout) && accepted.data.size() == 1 &&
                   accepted.data[0] == kNetworkConnectionRequestAccepted;
        m_Server = accepted.sender;
        m_Thread = std::thread([this] { Run(); });
    }
    ~Flood()
    {
        Stop();
        close(m_Socket);
    }
    bool HasJoined() const { return m_Joined; }
    void Stop()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    long long GetDatagrams() const { return m_Datagrams; }
    long long GetMessages() const { return m_Messages; }

private:
    void Run()
    {
        std::mt19937 random(93);
        uint8_t datagram[128];
        const uint8_t junk[] = {140, 1, 2, 3};
        NetworkPacket drained;
        while (!m_Stop)
        {
            for (int i = 0; i < 50; ++i)
            {
                size_t length = 1 + random() % sizeof(datagram);
                for (size_t j = 0; j < length; ++j)
                    datagram[j] = (uint8_t)random();
                if (sendto(m_Socket, datagram, length, 0, (const sockaddr*)&m_Target, sizeof(m_Target)) > 0)
                    ++m_Datagrams;
            }
            for (int i = 0; m_Joined && i < 50; ++i)
                if (m_Peer.Send(junk, sizeof(junk), NetworkReliability::UnreliableSequenced, m_Server))
                    ++m_Messages;
            while (m_Peer.Receive(drained))
            {
            }
        }
    }

    int m_Socket = -1;
    sockaddr_in m_Target;
    NetworkPeer m_Peer;
    NetworkAddress m_Server;
    bool m_Joined = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<long long> m_Datagrams{0};
    std::atomic<long long> m_Messages{0};
    std::thread m_Thread;
};

// The clock at which each of the client's Mover updates arrived, from the lines it wrote.
std::vector<long long> UpdateTimes(const NetworkTestHostProcess& client)
{
    std::vector<long long> times;
    for (const std::string& line : client.Lines())
        if (line.rfind("host: mover at ", 0) == 0)
            times.push_back(std::atoll(FinalWord(line).c_str()));
    return times;
}
} // namespace hostilenetworktest

using namespace hostilenetworktest;

// A secured server and a client through a relay of the test's.
TEST(NetworkHostileEndToEndTest, ScriptsDestroyViewsInsideNetworkCallsAndATamperedPacketEndsTheConnection)
{
    NetworkTestHostProcess server, client;
    ASSERT_TRUE(server.Start(QUARN_NETWORK_TEST_HOST, {}, kHostStartTimeout));
    ASSERT_TRUE(client.Start(QUARN_NETWORK_TEST_HOST, {}, kHostStartTimeout));
    ASSERT_TRUE(server.Send("secure"));
    ASSERT_TRUE(server.Send("key"));
    const std::string key = FinalWord(server.WaitFor("host: key ", kAnswerTimeout));
    ASSERT_EQ(64u, key.size()) << "no key after InitializeSecurity";
    ASSERT_TRUE(server.Send("server 0 4"));
    const std::string started = server.WaitFor("host: server on port ", kAnswerTimeout);
    ASSERT_FALSE(started.empty());
    TamperingRelay relay((uint16_t)std::atoi(FinalWord(started).c_str()));
    ASSERT_TRUE(client.Send("connect 127.0.0.1 " + std::to_string(relay.GetPort())));
    ASSERT_FALSE(client.WaitFor("script: OnConnectedToServer", kAnswerTimeout).empty());
    ASSERT_FALSE(server.WaitFor("script: OnPlayerConnected 1", kAnswerTimeout).empty());

    // Security asked for while connected: the error, and the server keeps its keys.
    size_t mark = server.Lines().size();
    ASSERT_TRUE(server.Send("secure"));
    ASSERT_FALSE(server.WaitFor("host: secure done", kAnswerTimeout, mark).empty());
    EXPECT_FALSE(server.WaitFor("log: You may not be connected when initializing security layer.", 0, mark).empty());
    ASSERT_TRUE(server.Send("key"));
    EXPECT_EQ(key, FinalWord(server.WaitFor("host: key ", kAnswerTimeout, mark)));

    // An RPC to all whose method destroys its view at once: the send completes, and the client
    // runs the call too.
    ASSERT_TRUE(server.Send("instantiate 1 1 1"));
    ASSERT_FALSE(client.WaitFor("script: OnNetworkInstantiate from 0", kAnswerTimeout).empty());
    ASSERT_TRUE(server.Send("vanish"));
    EXPECT_FALSE(server.WaitFor("script: Vanish from -1", kAnswerTimeout).empty());
    EXPECT_FALSE(server.WaitFor("host: vanish sent", kAnswerTimeout).empty());
    EXPECT_FALSE(client.WaitFor("script: Vanish from 0", kAnswerTimeout).empty());
    EXPECT_EQ(1, WaitForCount(client, "script: Ball destroyed", 1));
    EXPECT_EQ(1, WaitForCount(server, "script: Ball destroyed", 1));

    // A state serialization that destroys the view the walk meets next: skipped, and the state of
    // the rest keeps flowing.
    mark = client.Lines().size();
    ASSERT_TRUE(server.Send("instantiate 2 2 2"));
    ASSERT_FALSE(client.WaitFor("script: OnNetworkInstantiate from 0", kAnswerTimeout, mark).empty());
    ASSERT_TRUE(server.Send("arm"));
    ASSERT_FALSE(server.WaitFor("host: armed", kAnswerTimeout).empty());
    EXPECT_FALSE(server.WaitFor("script: Destroyer destroys the last ball", kAnswerTimeout).empty());
    ASSERT_TRUE(server.Send("move 7 8 9"));
    EXPECT_FALSE(client.WaitFor("host: mover at 7,8,9 ", kAnswerTimeout).empty());
    EXPECT_EQ(2, WaitForCount(server, "script: Ball destroyed", 2));

    // The client asks to destroy the server's objects: refused with the error, nothing destroyed
    // on either side; its own it may destroy, here and on the server.
    mark = client.Lines().size();
    ASSERT_TRUE(client.Send("destroy-player-objects 0"));
    ASSERT_FALSE(client.WaitFor("host: destroy-player-objects done", kAnswerTimeout, mark).empty());
    EXPECT_FALSE(
        client.WaitFor("log: A client can only destroy his own player objects, 0 is a remote player", 0, mark).empty());
    ASSERT_TRUE(client.Send("instantiate 4 4 4"));
    ASSERT_FALSE(server.WaitFor("script: OnNetworkInstantiate from 1", kAnswerTimeout).empty());
    ASSERT_TRUE(client.Send("destroy-player-objects 1"));
    EXPECT_EQ(3, WaitForCount(server, "script: Ball destroyed", 3));
    // Only its own went on the client: the ball the server's destroyer took there is still here.
    EXPECT_EQ(2, WaitForCount(client, "script: Ball destroyed", 2));
    client.WaitFor("no such line", 200);
    EXPECT_EQ(2, CountLines(client, "script: Ball destroyed"));

    // A reliable call from the client tampered with on the way: the server is told, the call never
    // runs, and the connection ends on both sides rather than go on with a hole in it.
    relay.Arm();
    ASSERT_TRUE(client.Send("echo 0 99 tampered"));
    EXPECT_FALSE(server.WaitFor("log: A packet has been tampered with in transit.", kAnswerTimeout).empty());
    EXPECT_TRUE(relay.HasTampered());
    EXPECT_FALSE(server.WaitFor("script: OnPlayerDisconnected 1", kAnswerTimeout).empty());
    EXPECT_FALSE(client.WaitFor("script: OnDisconnectedFromServer 20", kAnswerTimeout).empty());
    EXPECT_FALSE(server.Saw("script: Echo 99"));

    // Both hosts are alive and answer.
    ASSERT_TRUE(server.Send("guid"));
    EXPECT_FALSE(server.WaitFor("host: guid ", kAnswerTimeout).empty());
    ASSERT_TRUE(client.Send("guid"));
    EXPECT_FALSE(client.WaitFor("host: guid ", kAnswerTimeout).empty());
    DumpOnFailure({{"server", &server}, {"client", &client}});
}

// A server with two player slots and a client.
TEST(NetworkHostileEndToEndTest, ForgedNewsSilentHandshakesAndAGarbageFloodLeaveTheGameGoing)
{
    NetworkTestHostProcess server, client;
    ASSERT_TRUE(server.Start(QUARN_NETWORK_TEST_HOST, {}, kHostStartTimeout));
    ASSERT_TRUE(client.Start(QUARN_NETWORK_TEST_HOST, {}, kHostStartTimeout));
    ASSERT_TRUE(server.Send("server 0 2"));
    const std::string started = server.WaitFor("host: server on port ", kAnswerTimeout);
    ASSERT_FALSE(started.empty());
    const std::string port = FinalWord(started);
    ASSERT_TRUE(client.Send("connect 127.0.0.1 " + port));
    ASSERT_FALSE(client.WaitFor("script: OnConnectedToServer", kAnswerTimeout).empty());
    ASSERT_FALSE(server.WaitFor("script: OnPlayerConnected 1", kAnswerTimeout).empty());

    // Payloads that read as the layer's news: a wrong password, a disconnection, a lost
    // connection behind a timestamp. Refused with the error; the client stays a player.
    const char* const forgeries[] = {"raw 17", "raw 13", "raw 1b 00 00 00 00 00 00 00 01 14"};
    const char* const refusals[] = {"own message 23 was refused.", "own message 19 was refused.",
                                    "own message 20 was refused."};
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(client.Send(forgeries[i]));
        EXPECT_FALSE(server.WaitFor(refusals[i], kAnswerTimeout).empty()) << forgeries[i];
    }
    ASSERT_TRUE(client.Send("echo 0 5 still-here"));
    EXPECT_FALSE(server.WaitFor("script: Echo 5 still-here from 1", kAnswerTimeout).empty());
    EXPECT_FALSE(server.Saw("script: OnFailedToConnect"));
    EXPECT_FALSE(server.Saw("script: OnPlayerDisconnected"));

    // Five connections from one other address that never finish their handshake: two are held,
    // the rest refused at once, so a newcomer still finds a place; the held ones go at the
    // deadline.
    const uint16_t serverPort = (uint16_t)std::atoi(port.c_str());
    std::vector<std::unique_ptr<SilentConnection>> silent;
    for (int i = 0; i < 5; ++i)
    {
        silent.emplace_back(new SilentConnection());
        ASSERT_TRUE(silent.back()->Connect(serverPort));
    }
    const long long heldSince = ClockNow();
    auto serviceSilent = [&silent] {
        for (auto& connection : silent)
            connection->Service(0);
    };
    auto refused = [&silent] {
        int count = 0;
        for (auto& connection : silent)
            count += connection->IsDisconnected() ? 1 : 0;
        return count;
    };
    for (long long end = ClockNow() + 2000; ClockNow() < end && refused() < 3;)
    {
        serviceSilent();
        usleep(5000);
    }
    EXPECT_EQ(3, refused());
    std::vector<SilentConnection*> held;
    for (auto& connection : silent)
        if (!connection->IsDisconnected())
            held.push_back(connection.get());
    // The newcomer: the client leaves and joins again.
    ASSERT_TRUE(client.Send("disconnect"));
    ASSERT_FALSE(server.WaitFor("script: OnPlayerDisconnected 1", kAnswerTimeout).empty());
    size_t mark = client.Lines().size();
    ASSERT_TRUE(client.Send("connect 127.0.0.1 " + port));
    for (long long end = ClockNow() + kAnswerTimeout; ClockNow() < end && client.WaitFor("script: OnConnectedToServer", 50, mark).empty();)
        serviceSilent();
    EXPECT_FALSE(client.WaitFor("script: OnConnectedToServer", 0, mark).empty()) << "held handshakes locked the server";
    EXPECT_FALSE(server.WaitFor("script: OnPlayerConnected 2", kAnswerTimeout).empty());
    EXPECT_EQ(3, refused()) << "a held handshake went before its deadline";
    for (long long end = heldSince + 5000 + kAnswerTimeout; ClockNow() < end && refused() < 5;)
    {
        serviceSilent();
        usleep(5000);
    }
    EXPECT_EQ(5, refused()) << "a connection that never handshook is still held";
    for (SilentConnection* connection : held)
        EXPECT_GE(connection->Lasted(), 4900) << "dropped before its deadline";
    silent.clear();

    // The server's Mover wanders; while garbage floods the server's socket, its state keeps
    // reaching the client.
    ASSERT_TRUE(server.Send("wander"));
    ASSERT_FALSE(client.WaitFor("host: mover at ", kAnswerTimeout).empty());
    client.WaitFor("no such line", 500);
    const long long floodStart = ClockNow();
    Flood flood(serverPort);
    EXPECT_TRUE(flood.HasJoined());
    client.WaitFor("no such line", 3000);
    flood.Stop();
    const long long floodEnd = ClockNow();
    client.WaitFor("no such line", 500);
    std::vector<long long> times = UpdateTimes(client);
    long long previous = floodStart, longest = 0;
    int during = 0;
    for (long long time : times)
    {
        if (time < floodStart || time > floodEnd)
            continue;
        longest = std::max(longest, time - previous);
        previous = time;
        ++during;
    }
    longest = std::max(longest, floodEnd - previous);
    std::printf("flood: %lld datagrams and %lld junk messages in %lld ms; %d updates reached the client, the "
                "longest gap %lld ms\n",
                flood.GetDatagrams(), flood.GetMessages(), floodEnd - floodStart, during, longest);
    EXPECT_GT(flood.GetDatagrams(), 1000);
    EXPECT_GT(flood.GetMessages(), 1000);
    // Fifteen updates a second without the flood: a handful must still come, and no pause may
    // take half of the flood.
    EXPECT_GE(during, 5);
    EXPECT_LT(longest, 1500) << "the state updates stopped while the flood lasted";

    ASSERT_TRUE(client.Send("echo 0 6 after-the-flood"));
    EXPECT_FALSE(server.WaitFor("script: Echo 6 after-the-flood from 2", kAnswerTimeout).empty());
    DumpOnFailure({{"server", &server}, {"client", &client}});
}
