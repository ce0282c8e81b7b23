// A server and a client, each a process of the network test host, play over loopback: the
// connection messages reach the scripts, a moved Transform follows on the client, RPCs of every
// argument kind reach the scripts' [RPC] methods, network-instantiated objects appear on both
// sides and network destruction removes them, and the server hears the client leave.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Tests/Network/NetworkTestHost/NetworkTestHostProcess.h"

namespace
{
// Starting the scripting runtime in a sanitized build on a busy machine takes seconds.
const int kStartTimeout = 60000;
const int kTimeout = 10000;

// The clock milliseconds a host line ends with.
long long TrailingClock(const std::string& line)
{
    size_t space = line.rfind(' ');
    return space == std::string::npos ? -1 : std::atoll(line.c_str() + space + 1);
}
} // namespace

TEST(NetworkEndToEndTest, ServerAndClientPlayOverLoopback)
{
    NetworkTestHostProcess server, client;
    ASSERT_TRUE(server.Start(QUARN_NETWORK_TEST_HOST, {}, kStartTimeout));
    ASSERT_TRUE(client.Start(QUARN_NETWORK_TEST_HOST, {}, kStartTimeout));

    ASSERT_TRUE(server.Send("server 0 4"));
    std::string started = server.WaitFor("host: server on port ", kTimeout);
    ASSERT_FALSE(started.empty());
    EXPECT_FALSE(server.WaitFor("script: OnServerInitialized", kTimeout).empty());
    const std::string port = started.substr(started.rfind(' ') + 1);
    ASSERT_TRUE(client.Send("connect 127.0.0.1 " + port));
    ASSERT_FALSE(client.WaitFor("script: OnConnectedToServer", kTimeout).empty());
    ASSERT_FALSE(server.WaitFor("script: OnPlayerConnected 1", kTimeout).empty());

    // The state goes out at the next send (15 a second); the allowance beyond one interval covers
    // a frame on each side and the delivery on a loaded machine.
    ASSERT_TRUE(server.Send("move 1 2 3"));
    long long moved = TrailingClock(server.WaitFor("host: moved ", kTimeout));
    std::string followed = client.WaitFor("host: mover at 1,2,3 ", kTimeout);
    ASSERT_FALSE(followed.empty());
    EXPECT_LE(TrailingClock(followed) - moved, 1000 / 15 + 150) << followed;

    ASSERT_TRUE(server.Send("all-kinds"));
    EXPECT_FALSE(
        client.WaitFor("script: AllKinds True -7 2.5 h\xC3\xA9llo 0 0/1/1 1,-2,3.5 0,0,0.6,0.8 1,2,255 from 0", kTimeout)
            .empty());
    ASSERT_TRUE(client.Send("echo 0 42 back"));
    EXPECT_FALSE(server.WaitFor("script: Echo 42 back from 1", kTimeout).empty());
    EXPECT_FALSE(client.Saw("script: Echo")) << "a call for the server ran on the client";

    ASSERT_TRUE(server.Send("instantiate 4 5 6"));
    ASSERT_FALSE(server.WaitFor("host: instantiated ", kTimeout).empty());
    EXPECT_FALSE(server.WaitFor("script: OnNetworkInstantiate from -1 view 0/0/0", kTimeout).empty());
    EXPECT_FALSE(client.WaitFor("script: OnNetworkInstantiate from 0 view 0/0/0", kTimeout).empty());
    ASSERT_TRUE(server.Send("destroy"));
    EXPECT_FALSE(server.WaitFor("script: Ball destroyed", kTimeout).empty());
    EXPECT_FALSE(client.WaitFor("script: Ball destroyed", kTimeout).empty());

    // The client's own instantiation reaches the server with the client as sender.
    ASSERT_TRUE(client.Send("instantiate 0 1 0"));
    ASSERT_FALSE(client.WaitFor("host: instantiated ", kTimeout).empty());
    EXPECT_FALSE(server.WaitFor("script: OnNetworkInstantiate from 1 view 0/0/0", kTimeout).empty());

    ASSERT_TRUE(client.Send("disconnect"));
    EXPECT_FALSE(client.WaitFor("script: OnDisconnectedFromServer 19", kTimeout).empty());
    EXPECT_FALSE(server.WaitFor("script: OnPlayerDisconnected 1", kTimeout).empty());

    for (const NetworkTestHostProcess* host : {&server, &client})
        for (const std::string& line : host->Lines())
            EXPECT_EQ(std::string::npos, line.find("log: ")) << "unexpected engine log line";
    if (HasFailure())
        for (const NetworkTestHostProcess* host : {&server, &client})
        {
            std::string lines;
            for (const std::string& line : host->Lines())
                lines += line + "\n";
            ADD_FAILURE() << (host == &server ? "server" : "client") << " wrote:\n" << lines;
        }
}
