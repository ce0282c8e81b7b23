// A server and a client, each a process of the network test host, play over loopback: the
// connection messages reach the scripts, a moved Transform follows on the client, RPCs of every
// argument kind reach the scripts' [RPC] methods, network-instantiated objects appear on both
// sides and network destruction removes them, and the server hears the client leave. Two hosts
// also find each other through the stand-in master server's host list and connect through the
// stand-in facilitator by GUID.

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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

std::string LastWord(const std::string& line)
{
    return line.substr(line.rfind(' ') + 1);
}

long long Clock()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// A row of the host's "hosts" answer: "host: host <guid> port <port> nat <n> players <c>/<l> ip
// <a,b,...> name <name>".
struct HostRow
{
    std::string guid, port, nat, players, ip, name;
};

HostRow ReadHostRow(const std::string& line)
{
    std::istringstream words(line);
    std::string skip;
    HostRow row;
    words >> skip >> skip >> row.guid >> skip >> row.port >> skip >> row.nat >> skip >> row.players >> skip >> row.ip >>
        skip >> row.name;
    return row;
}

void PrintOutputsOnFailure(const std::vector<std::pair<const char*, const NetworkTestHostProcess*>>& processes)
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
    PrintOutputsOnFailure({{"server", &server}, {"client", &client}});
}

// The server registers with NAT on a stand-in master server; the client queries the host list
// until the server's row is there, reads its GUID, port and addresses, and connects by that GUID
// through the stand-in facilitator; then they play and the server hears the client leave.
TEST(NetworkEndToEndTest, HostsFindEachOtherOnTheMasterServerAndConnectThroughTheFacilitator)
{
    NetworkTestHostProcess master, facilitator, server, client;
    ASSERT_TRUE(master.StartProgram(QUARN_NETWORK_SERVERS_EXECUTABLE, {"master", "--port", "0"},
                                    "master listening on port ", kStartTimeout));
    ASSERT_TRUE(facilitator.StartProgram(QUARN_NETWORK_SERVERS_EXECUTABLE, {"facilitator", "--port", "0"},
                                         "facilitator listening on port ", kStartTimeout));
    const std::string masterPort = LastWord(master.WaitFor("listening on port ", 0));
    const std::string facilitatorPort = LastWord(facilitator.WaitFor("listening on port ", 0));
    ASSERT_TRUE(server.Start(QUARN_NETWORK_TEST_HOST, {}, kStartTimeout));
    ASSERT_TRUE(client.Start(QUARN_NETWORK_TEST_HOST, {}, kStartTimeout));
    for (NetworkTestHostProcess* host : {&server, &client})
    {
        ASSERT_TRUE(host->Send("master 127.0.0.1 " + masterPort));
        ASSERT_TRUE(host->Send("facilitator 127.0.0.1 " + facilitatorPort));
    }

    ASSERT_TRUE(server.Send("server 0 4 nat"));
    const std::string started = server.WaitFor("host: server on port ", kTimeout);
    ASSERT_FALSE(started.empty());
    const std::string serverPort = LastWord(started);
    ASSERT_TRUE(server.Send("register quarn-end-to-end Loopback a game on this machine"));
    ASSERT_FALSE(server.WaitFor("script: OnMasterServerEvent 3", kTimeout).empty());
    ASSERT_TRUE(server.Send("guid"));
    const std::string serverGuid = LastWord(server.WaitFor("host: guid ", kTimeout));
    ASSERT_TRUE(server.Send("addresses"));
    const std::string addressesLine = server.WaitFor("host: addresses ", kTimeout);
    ASSERT_FALSE(addressesLine.empty());
    const std::string serverAddresses = LastWord(addressesLine);

    // The query's answer arrives a few frames later; until then the list is empty, and a query
    // lost to a busy moment is asked again.
    std::string rowLine;
    for (long long end = Clock() + kTimeout; rowLine.empty() && Clock() < end;)
    {
        size_t mark = client.Lines().size();
        ASSERT_TRUE(client.Send("query quarn-end-to-end"));
        client.WaitFor("script: OnMasterServerEvent 4", 500, mark);
        ASSERT_TRUE(client.Send("hosts"));
        const std::string count = client.WaitFor("host: hosts ", kTimeout, mark);
        ASSERT_FALSE(count.empty());
        if (count != "host: hosts 0")
            rowLine = client.WaitFor("host: host ", 0, mark);
    }
    ASSERT_FALSE(rowLine.empty()) << "the server's row never arrived";
    EXPECT_FALSE(client.Saw("host: hosts 2")) << "one host registered, more listed";
    const HostRow row = ReadHostRow(rowLine);
    EXPECT_EQ(serverGuid, row.guid) << rowLine;
    EXPECT_EQ(serverPort, row.port) << rowLine;
    EXPECT_EQ("1", row.nat) << rowLine;
    EXPECT_EQ("1/5", row.players) << rowLine;
    EXPECT_EQ(serverAddresses, row.ip) << rowLine;
    EXPECT_EQ("Loopback", row.name) << rowLine;

    ASSERT_TRUE(client.Send("connect-guid " + row.guid));
    ASSERT_FALSE(client.WaitFor("script: OnConnectedToServer", kTimeout).empty());
    ASSERT_FALSE(server.WaitFor("script: OnPlayerConnected 1", kTimeout).empty());

    ASSERT_TRUE(server.Send("move 4 5 6"));
    EXPECT_FALSE(client.WaitFor("host: mover at 4,5,6 ", kTimeout).empty());
    ASSERT_TRUE(client.Send("echo 0 7 punched"));
    EXPECT_FALSE(server.WaitFor("script: Echo 7 punched from 1", kTimeout).empty());

    ASSERT_TRUE(client.Send("disconnect"));
    EXPECT_FALSE(client.WaitFor("script: OnDisconnectedFromServer 19", kTimeout).empty());
    EXPECT_FALSE(server.WaitFor("script: OnPlayerDisconnected 1", kTimeout).empty());

    for (const NetworkTestHostProcess* host : {&server, &client})
        for (const std::string& line : host->Lines())
            EXPECT_EQ(std::string::npos, line.find("log: ")) << "unexpected engine log line";
    PrintOutputsOnFailure({{"master", &master}, {"facilitator", &facilitator}, {"server", &server}, {"client", &client}});
}
