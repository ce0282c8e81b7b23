// Scripts play over the network: the real player twice in batch mode on 127.0.0.1, one as server
// (it starts on port 0 and logs its port) and one as client (it joins that port). One script of
// the test's assembly (Tests/Network/Managed/NetworkScriptsGame.cs) plays either role and logs
// what it saw; the tables below are checked from both logs. Once the client has left, a second
// one ("late") joins to see what the server's call buffer kept. The errors the argument checks log
// are looked for right after the marker lines the script prints.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
using namespace playertest;

const char kMarker[] = "Network scripts: marker ";

class NetworkScriptsGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Root.Path().empty());
        ASSERT_TRUE(StartGameWriterOnce());
        for (const char* side : {"server", "client", "late"})
        {
            const std::string player = m_Root.Join(std::string(side) + "/QuarnPlayer");
            const std::string placed = PlacePlayerExecutable(player);
            ASSERT_TRUE(placed.empty()) << placed;
            WriteGame(m_Root.Join(std::string(side) + "/QuarnPlayer_Data"));
        }
    }

    void WriteGame(const std::string& dataFolder)
    {
        DemoGameDescription description;
        description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_NETWORK_SCRIPTS_GAME_ASSEMBLY_FILE};
        description.gameAssemblyNames = {"NetworkScriptsGames.dll"};
        description.companyName = "Quarn Tests";
        description.productName = "Network Scripts";
        description.displayResolutionDialog = 0;
        description.scripts.push_back({"NetworkScriptsDriver", "NetworkScriptsGames", "NetworkScriptsGames.dll"});
        SceneGameObject driver;
        driver.name = "Driver";
        SceneBehaviour behaviour;
        behaviour.script = 0;
        // The prefab the server makes with Network.Instantiate, in the scripts' file.
        GameNetworkPrefab prefab;
        prefab.name = "NetPrefab";
        prefab.guid[0] = 0x77;
        prefab.guid[3] = 0xabcdef01;
        prefab.observeTransform = true;
        description.networkPrefabs.push_back(prefab);
        SceneObjectReference prefabReference;
        prefabReference.target = SceneObjectReference::kStored;
        prefabReference.fileID = 1;
        prefabReference.pathID = kFirstNetworkPrefabLocalID;
        behaviour.fields.push_back({"prefab", MakeReference("GameObject", prefabReference)});
        driver.behaviours.push_back(behaviour);
        description.firstScene.push_back(driver);
        ASSERT_TRUE(WriteDemoGame(dataFolder, description));
    }

    std::vector<std::string> Environment(const std::string& side, const std::string& port, const std::string& masterPort)
    {
        std::vector<std::string> environment = {
            "QUARN_TEST_NETWORK_ROLE=" + side, "QUARN_TEST_NETWORK_PORT=" + port,
            "QUARN_TEST_MASTER_PORT=" + masterPort, "SDL_AUDIODRIVER=dummy",
            "XDG_CONFIG_HOME=" + m_Root.Join(side + "/config"), "XDG_DATA_HOME=" + m_Root.Join(side + "/data"),
            "XDG_CACHE_HOME=" + m_Root.Join(side + "/cache"), "ASAN_OPTIONS=detect_leaks=0"};
        // The default hosts of the outside servers. The server's name hosts alone; only the
        // facilitator's is resolved when read, and nothing connects to them (it names the master
        // server itself). The clients' carry ports: the client finds the stand-in master server
        // through its variable, the late joiner the stand-in proxy through its own, and the late
        // joiner has no master server at all.
        if (side == "server")
            environment.insert(environment.end(),
                               {"QUARN_MASTER_SERVER=localhost", "QUARN_FACILITATOR_HOST=localhost",
                                "QUARN_CONNECTION_TESTER_HOST=localhost", "QUARN_RELAY_PROXY_HOST=localhost"});
        else
            environment.insert(
                environment.end(),
                {side == "client" ? "QUARN_MASTER_SERVER=127.0.0.1:" + masterPort : "QUARN_MASTER_SERVER=",
                 "QUARN_FACILITATOR_HOST=localhost:50123", "QUARN_CONNECTION_TESTER_HOST=localhost:10999",
                 "QUARN_RELAY_PROXY_HOST=127.0.0.1:" + m_ProxyPort});
        return environment;
    }

    // Starts a stand-in server of the role on any free port; the port it took.
    std::string StartStandIn(PlayerProcess& process, const std::string& role)
    {
        std::string port;
        const std::regex line("listening on port ([0-9]+)");
        process.WaitUntil(
            [&]() {
                std::smatch match;
                const std::string out = linuxtest::ReadFile(m_Root.Join(role + ".stdout"));
                if (!std::regex_search(out, match, line))
                    return false;
                port = match[1];
                return true;
            },
            kStartTimeout);
        return port;
    }

    std::string LogOf(const std::string& side)
    {
        return linuxtest::ReadFile(m_Root.Join(side + "/QuarnPlayer_Data/output_log.txt")) +
               linuxtest::ReadFile(m_Root.Join(side + ".stdout"));
    }

    linuxtest::TemporaryFolder m_Root;
    std::string m_ProxyPort;
};

// The value the side logged for the row ("" when it logged none).
std::string Row(const std::string& log, const std::string& side, const std::string& row)
{
    const std::string prefix = "Network scripts: " + side + " " + row + " ";
    const size_t at = log.find(prefix);
    if (at == std::string::npos)
        return std::string();
    const size_t end = log.find('\n', at);
    return log.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

// The log between the marker line and the next marker.
std::string AfterMarker(const std::string& log, const std::string& marker)
{
    return playertest::Between(log, kMarker, marker);
}
} // namespace

// One run carries every row: each player start costs seconds.
TEST_F(NetworkScriptsGameTest, TwoPlayersPlayOverLoopbackThroughTheScriptInterface)
{
    // The stand-in master server and relay proxy on any free port.
    PlayerProcess master(QUARN_NETWORK_SERVERS_EXECUTABLE, {"master", "--port", "0"}, {}, m_Root.Join("master.stdout"),
                         m_Root.Join("master.stderr"));
    ASSERT_TRUE(master.Started());
    const std::string masterPort = StartStandIn(master, "master");
    ASSERT_FALSE(masterPort.empty()) << linuxtest::ReadFile(m_Root.Join("master.stderr"));
    PlayerProcess proxy(QUARN_NETWORK_SERVERS_EXECUTABLE, {"proxy", "--port", "0"}, {}, m_Root.Join("proxy.stdout"),
                        m_Root.Join("proxy.stderr"));
    ASSERT_TRUE(proxy.Started());
    m_ProxyPort = StartStandIn(proxy, "proxy");
    ASSERT_FALSE(m_ProxyPort.empty()) << linuxtest::ReadFile(m_Root.Join("proxy.stderr"));

    PlayerProcess server(m_Root.Join("server/QuarnPlayer"), {"-batchmode"}, Environment("server", "0", masterPort),
                         m_Root.Join("server.stdout"), m_Root.Join("server.stderr"));
    ASSERT_TRUE(server.Started());
    std::string port;
    const std::regex portLine("Network scripts: port ([0-9]+)");
    const bool listening = server.WaitUntil(
        [&]() {
            std::smatch match;
            const std::string log = LogOf("server");
            if (!std::regex_search(log, match, portLine))
                return false;
            port = match[1];
            return true;
        },
        kStartTimeout);
    ASSERT_TRUE(listening) << LogOf("server") << linuxtest::ReadFile(m_Root.Join("server.stderr"));
    ASSERT_NE("0", port);

    PlayerProcess client(m_Root.Join("client/QuarnPlayer"), {"-batchmode"}, Environment("client", port, masterPort),
                         m_Root.Join("client.stdout"), m_Root.Join("client.stderr"));
    ASSERT_TRUE(client.Started());
    const RunResult clientResult = client.Wait(kGameTimeout);
    // A second client joins once the first has left: the server's RPC buffer as it was left.
    PlayerProcess late(m_Root.Join("late/QuarnPlayer"), {"-batchmode"}, Environment("late", port, masterPort),
                       m_Root.Join("late.stdout"), m_Root.Join("late.stderr"));
    ASSERT_TRUE(late.Started());
    const RunResult lateResult = late.Wait(kGameTimeout);
    const RunResult serverResult = server.Wait(kExitTimeout);
    master.Signal(SIGTERM);
    master.Wait(kExitTimeout);
    proxy.Signal(SIGTERM);
    proxy.Wait(kExitTimeout);
    const std::string serverLog = LogOf("server");
    const std::string clientLog = LogOf("client");
    const std::string lateLog = LogOf("late");
    EXPECT_TRUE(lateResult.exited && lateResult.exitCode == 0) << lateLog << linuxtest::ReadFile(m_Root.Join("late.stderr"));
    EXPECT_TRUE(clientResult.exited && clientResult.exitCode == 0)
        << clientLog << linuxtest::ReadFile(m_Root.Join("client.stderr"));
    EXPECT_TRUE(serverResult.exited && serverResult.exitCode == 0)
        << serverLog << linuxtest::ReadFile(m_Root.Join("server.stderr"));

    struct RowCase
    {
        const char* side;
        const char* row;
        const char* expected;
    };
    const RowCase rows[] = {
        // Before any connection, on both sides.
        {"server", "connections-disconnected", "0"},
        {"client", "connections-disconnected", "0"},
        {"server", "peer-type-disconnected", "Disconnected"},
        {"server", "unassigned-text", "AllocatedID: 0"},
        {"server", "unassigned-equal", "True"},
        {"server", "scene-equal", "True"},
        {"server", "scene-differ", "True"},
        {"server", "scene-text", "SceneID: 3 Level Prefix: 0"},
        // Refused arguments leave everything as it was.
        {"server", "long-password-kept", "0"},
        {"server", "negative-connections", "IncorrectParameters"},
        {"server", "null-ips", "IncorrectParameters"},
        {"server", "null-ip-element", "IncorrectParameters"},
        {"server", "long-connect-password", "IncorrectParameters"},
        {"server", "destroyed-ping", "False -1 ''"},
        {"server", "abandoned-pings", "collected"},
        {"client", "abandoned-pings", "collected"},
        {"server", "initialize", "NoError"},
        // Connections and pings.
        {"server", "player-connected", "1"},
        {"server", "server-connections", "1 1"},
        {"server", "ping-same", "True"},
        {"server", "scope-set", "True"},
        {"server", "scope-unknown", "False"},
        {"client", "connect", "NoError"},
        {"client", "connected", "Client"},
        {"client", "client-connections", "1 0"},
        {"client", "player-index", "1"},
        {"client", "ping-same", "True"},
        // The prefab of the game's data made by the server, seen by the client, destroyed by the
        // server for both.
        {"server", "instantiated", "True True (1.0, 2.0, 3.0) True"},
        {"client", "prefab-seen", "False 0"},
        {"client", "prefab-moved", "(4.0, 5.0, 6.0)"},
        {"server", "prefab-seen-by", "1"},
        {"server", "destroyed-here", "True"},
        {"client", "prefab-gone", ""},
        // A view whose state changes every frame: none reaches the client once out of its scope.
        {"server", "scope-out", "True"},
        {"client", "scoped-state-before", "True"},
        {"client", "scoped-state-after", "0"},
        // The later joiner: the kept buffered call, not the removed one nor the destroyed prefab.
        {"client", "rpc-kept", "9"},
        {"late", "connected", "Client"},
        {"late", "rpc-kept", "9"},
        {"late", "rpc-buffered", ""},
        {"late", "late-prefab", "none"},
        {"late", "disconnected", "19"},
        {"server", "late-connected", "2"},
        {"server", "late-disconnected", "2 client-state True"},
        {"client", "scene-owner", "0 False"},
        {"client", "allocated-mine", "True True"},
        {"server", "client-view", "1 True"},
        {"server", "ping-done", "True True 127.0.0.1"},
        {"client", "ping-done", "True True 127.0.0.1"},
        // State each way: every kind the stream carries.
        {"client", "state-read-scene",
         "True Q -1234 123456 2.5 (4.0, 5.0, 6.0) (0.0, 1.0, 0.0, 0.0) SceneID: 1 Level Prefix: 0 server-state from 0"},
        {"server", "state-read-client-view",
         "True Q -1234 123456 2.5 (4.0, 5.0, 6.0) (0.0, 1.0, 0.0, 0.0) SceneID: 1 Level Prefix: 0 client-state from 1"},
        {"server", "kept-stream", "NullReferenceException"},
        {"client", "kept-stream", "NullReferenceException"},
        // Calls, to a mode and to a target.
        {"client", "rpc-all-kinds",
         "True 42 1.5 text 1 SceneID: 1 Level Prefix: 0 (1.0, 2.0, 3.0) (0.0, 0.0, 0.0, 1.0) from 0"},
        {"client", "rpc-targeted", "7"},
        {"server", "group-of-view", "5"},
        {"client", "rpc-grouped-2", ""},
        {"client", "rpc-buffered", "8"},
        {"server", "rpc-buffered", "8"},
        {"server", "rpc-from-client", "bye 1"},
        // The outside servers' addresses: only the facilitator's default host is resolved when read.
        {"client", "nat-facilitator-ip", "127.0.0.1"},
        {"client", "tester-ip", "''"},
        {"client", "master-ip", "''"},
        // Their ports (facilitator, tester, proxy, master server) are the ones in use: the default
        // for a host alone, the variable's when it names one; a setter given its getter's value
        // keeps them.
        {"server", "ports", "50005 10737 10746 23466"},
        {"server", "ports-round-trip", "50005 10737 10746 23466"},
        // The master server lists the server with every field.
        {"server", "master-event-RegistrationSucceeded", ""},
        {"client", "master-event-HostListReceived", ""},
        {"client", "host-count", "1"},
        // The limit counts the server's own place beside its 4 connections.
        {"client", "host", "False QuarnNetworkTest Loopback game 1 5 1 True False a comment True"},
        {"client", "host-count-cleared", "0"},
        // Leaving.
        {"client", "disconnected", "19"},
        {"client", "after-disconnect", "0 Disconnected"},
        {"server", "player-disconnected", "1 client-state True"},
    };
    const std::string clientPorts = "50123 10999 " + m_ProxyPort + " " + masterPort;
    EXPECT_EQ(clientPorts, Row(clientLog, "client", "ports"));
    EXPECT_EQ(clientPorts, Row(clientLog, "client", "ports-round-trip"));
    EXPECT_EQ("50123 10999 " + m_ProxyPort + " 23466", Row(lateLog, "late", "ports-round-trip"));
    // A master server the late joiner cannot resolve reaches its script as a failed connection.
    EXPECT_EQ("IncorrectParameters", Row(lateLog, "late", "master-failed"));
    EXPECT_TRUE(Contains(AfterMarker(lateLog, "unresolved-master"), "Cannot resolve master server address"));
    // Through the proxy the late joiner is a client like any other; the proxy, found at the port its
    // variable names, turns it away since the server is behind no proxy.
    EXPECT_EQ("NoError", Row(lateLog, "late", "proxy-connect"));
    const std::string throughProxy = AfterMarker(lateLog, "through-proxy");
    ExpectLinesInOrder(throughProxy, {"Sent connect request to proxy at 127.0.0.1:" + m_ProxyPort,
                                      "Running as client. No player ID set yet.",
                                      "Network scripts: late proxy-disconnected"});
    EXPECT_TRUE(Contains(linuxtest::ReadFile(m_Root.Join("proxy.stderr")), "asked for an unknown server"));
    EXPECT_EQ("", Row(lateLog, "late", "timeout"));

    for (const RowCase& row : rows)
    {
        const std::string& log = std::string(row.side) == "server" ? serverLog
                                 : std::string(row.side) == "late" ? lateLog
                                                                   : clientLog;
        EXPECT_EQ(row.expected, Row(log, row.side, row.row)) << row.side << " " << row.row;
    }
    // The call made while its group could not send never arrived.
    EXPECT_FALSE(Contains(clientLog, "Network scripts: client rpc-grouped-1"));
    // Nor the one sent while the client did not receive the group; once it did again, one arrived.
    EXPECT_FALSE(Contains(clientLog, "Network scripts: client rpc-grouped-3"));
    EXPECT_TRUE(Contains(clientLog, "Network scripts: client rpc-grouped-4"));
    EXPECT_EQ("", Row(serverLog, "server", "timeout"));
    EXPECT_EQ("", Row(clientLog, "client", "timeout"));

    struct ErrorCase
    {
        const char* marker;
        const char* error;
    };
    const ErrorCase errors[] = {
        {"long-password", "The password is longer than 255 bytes and was refused."},
        {"negative-connections", "The number of connections must not be negative."},
        {"null-ips", "The list of addresses to connect to is null."},
        {"null-ip-element", "An address in the list to connect to is null."},
        {"long-connect-password", "The password is longer than 255 bytes and was refused."},
    };
    for (const ErrorCase& error : errors)
        EXPECT_TRUE(Contains(AfterMarker(serverLog, error.marker), error.error)) << error.marker;

    // Hostile arguments, on the server before it starts: each raises or logs, and the player goes
    // on to play (the rows above).
    struct BadCase
    {
        const char* row;
        const char* outcome; // the exception's class, or "returned"
        const char* error;   // a text logged after the row's marker, or null
    };
    const BadCase bad[] = {
        {"rpc-on-destroyed-view", "NullReferenceException", nullptr},
        {"group-of-destroyed-view", "NullReferenceException", nullptr},
        {"find-huge-id", "returned", nullptr},
        {"instantiate-null", "NullReferenceException", nullptr},
        {"instantiate-destroyed", "NullReferenceException", nullptr},
        {"instantiate-unlisted", "returned", nullptr},
        {"instantiate-bad-group", "returned", "Groups must be between 0 and 31."},
        {"destroy-null", "returned", nullptr},
        {"destroy-unknown", "returned", "Couldn't destroy object because the associate network view was not found"},
        {"close-negative", "returned", nullptr},
        {"close-huge", "returned", nullptr},
        {"ping-negative", "returned", nullptr},
        {"ip-huge", "returned", nullptr},
        {"receiving-bad-group", "returned", "Groups must be between 0 and 31."},
        {"sending-bad-group", "returned", "Groups must be between 0 and 31."},
        {"sending-player-bad-group", "returned", "Groups must be between 0 and 31."},
        {"view-bad-group", "returned", "Groups must be between 0 and 31."},
        {"remove-rpcs-huge", "returned", nullptr},
        {"destroy-player-objects-negative", "returned", nullptr},
        {"max-connections-negative", "returned", "The number of connections must not be negative."},
        {"minimum-view-ids-negative", "returned", "The number of connections must not be negative."},
        {"huge-connect-ip", "returned", nullptr},
        {"huge-ip-list", "returned", "An address in the list to connect to is null."},
        {"huge-master-address", "returned", "Cannot resolve master server address"},
        {"huge-game-type", "returned", nullptr},
        {"huge-facilitator", "returned", nullptr},
        {"huge-ping", "returned", nullptr},
        {"null-ping", "returned", nullptr},
        {"rpc-huge-arguments", "returned", nullptr},
        {"rpc-null-name", "returned", nullptr},
        {"rpc-null-arguments", "returned", nullptr},
        {"scope-destroyed", "NullReferenceException", nullptr},
    };
    for (const BadCase& row : bad)
    {
        EXPECT_EQ(row.outcome, Row(serverLog, "server", std::string("bad ") + row.row)) << row.row;
        if (row.error != nullptr)
        {
            EXPECT_TRUE(Contains(AfterMarker(serverLog, std::string("bad ") + row.row), row.error)) << row.row;
        }
    }
    EXPECT_EQ("True", Row(serverLog, "server", "find-huge-id-result"));
    EXPECT_EQ("-1", Row(serverLog, "server", "ping-negative-result"));
    EXPECT_EQ("''", Row(serverLog, "server", "ip-huge-result"));
    EXPECT_EQ("IncorrectParameters", Row(serverLog, "server", "huge-ip-list-result"));
    EXPECT_EQ("0", Row(serverLog, "server", "view-bad-group-kept"));
}
