/*
 * Checks that a game server and its clients can meet through a relay proxy polled on a thread of
 * the test's own process. A server registers with the proxy and gets a relay port; a client
 * connects to the proxy and names the server by that port. From then on the client's messages go
 * to the proxy behind a leading id byte, while the server's reach the client plainly, with the
 * proxy as sender. The order matters throughout: register, connect, name the server, then trade
 * messages. Tests with a manager advance it by running frames until something is seen.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "External/NetworkPeer/NetworkRpcPacket.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"
#include "Tests/Network/Periphery/NetworkServerRoleHost.h"

using namespace networkmanagertest;

namespace
{
const char kProxyPassword[] = "pw-Zq81";

// "name: value" of a call the raw client got.
void RecordClientCall(const NetworkRpcCall& call, void* userData)
{
    NetworkBitStream stream;
    // The bit count is rounded up to whole bytes, so 35 bits copy (35 + 7) / 8 = 5 bytes; the
    // spare bits at the end are not read.
    stream.WriteBytes(call.bits, (call.bitCount + 7) / 8);
    NetworkViewID view;
    uint8_t mode = 0;
    int32_t value = 0;
    // The reads must follow the order of writing: view ID, 3 bits of mode, then the parameter.
    // Skipping one would shift the value by its bits.
    view.Read(stream);
    stream.ReadBitField(&mode, 3);
    stream.ReadSInt32(value);
    // userData is the vector given to RegisterRpc, so it has to live as long as calls are
    // dispatched.
    static_cast<std::vector<std::string>*>(userData)->push_back(call.name + ": " + std::to_string(value));
}

// A message of a client for its server, as the proxy wants it: 133, then the message.
std::vector<uint8_t> ForServer(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> bytes(length + 1);
    bytes[0] = kNetworkProxyClientMessage;
    std::copy(data, data + length, bytes.begin() + 1);
    return bytes;
}

class RelayProxyTest : public NetworkManagerTest
{
protected:
    void SetUp() override
    {
        NetworkManagerTest::SetUp();
        // The host reports a failed start only through IsRunning. A fatal failure here keeps the
        // test body from running against port 0.
        ASSERT_TRUE(m_Proxy.IsRunning());
        // The record of calls outlives a single test; an old entry would end a wait for the first
        // call at once.
        ServerCalls().clear();
        SetNetworkRPCInvoker(&RecordServerCall);
        m_Manager->RegisterScriptRPC("Hit");
        m_Manager->RegisterScriptRPC("Mark");
    }
    void TearDown() override
    {
        SetNetworkRPCInvoker(nullptr);
        // Null in the tests that use a raw peer. A second manager is deleted here even when an
        // assertion ended its test early, and before the base fixture tears down its own.
        if (m_Client != nullptr)
            DeleteObject(m_Client);
        NetworkManagerTest::TearDown();
    }
    void UseProxy(NetworkManager& manager, uint16_t port, const std::string& password)
    {
        NetworkPeriphery& periphery = manager.GetPeriphery();
        periphery.SetUseProxy(true);
        periphery.SetProxyAddress("127.0.0.1");
        periphery.SetProxyPort(port);
        periphery.SetProxyPassword(password);
    }
    // Frames (of both managers) until an event arrives; all events until then.
    std::vector<std::string> FramesUntilEvent(const std::string& wanted)
    {
        std::vector<std::string> seen;
        // The condition does work too: the second manager has no one else to update it, so it gets
        // its turn each time the condition is asked.
        FramesUntil([&] {
            if (m_Client != nullptr)
                m_Client->NetworkUpdate();
            std::vector<std::string> events = TakeEvents();
            // Events are gathered over all passes, since taking them removes them from the record
            // and the wanted one may come passes after the others.
            seen.insert(seen.end(), events.begin(), events.end());
            return std::find(seen.begin(), seen.end(), wanted) != seen.end();
        });
        // The outcome of the wait is not returned. If the event never came, the list simply lacks
        // it, so callers have to compare or search the list.
        return seen;
    }
    // A server behind the stand-in proxy; its relay port.
    int StartProxiedServer()
    {
        UseProxy(*m_Manager, m_Proxy.GetPort(), kProxyPassword);
        if (m_Manager->InitializeServer(4, 0) != 0)
            return 0;
        // With a relay port granted the event carries -2. An event with 0 on the way counts as a
        // failed start and gives 0, which the callers reject as a port.
        std::vector<std::string> events = FramesUntilEvent("OnServerInitialized:-2");
        if (std::find(events.begin(), events.end(), "OnServerInitialized:0") != events.end())
            return 0;
        int port = 0;
        m_Manager->GetPeriphery().GetRelayPlayerPort(kNetworkRelayPlayer, port);
        return port;
    }
    bool SendBytes(NetworkPeer& peer, const NetworkAddress& to, const std::vector<uint8_t>& bytes)
    {
        return peer.Send(bytes.data(), bytes.size(), NetworkReliability::ReliableOrdered, to);
    }

    // Built before SetUp and destroyed after TearDown, so the proxy is still being polled while
    // the managers are torn down.
    NetworkServerRoleHost m_Proxy{"proxy", {"--password", kProxyPassword}};
    NetworkManager* m_Client = nullptr;
};
} // namespace

// The client is a raw peer, so the test sees and writes each message itself. Every stage rests on
// the one before: the proxy's acceptance, the server's init message, state and calls each way,
// then leaving.
TEST_F(RelayProxyTest, ProxiedClientJoinsAndTradesStateAndCallsBothWays)
{
    NetworkView* scene = MakeView(NetworkViewID::MakeSceneID(1));
    int relayPort = StartProxiedServer();
    // The first server to register gets the port just above the proxy's own: a proxy on 40000
    // gives 40001.
    ASSERT_EQ(m_Proxy.GetPort() + 1, relayPort);
    std::string ip;
    ASSERT_TRUE(m_Manager->GetPeriphery().GetRelayPlayerIP(kNetworkRelayPlayer, ip));
    EXPECT_EQ("127.0.0.1", ip);

    // The client reaches the server only through the proxy, naming it by the proxy's IP and the relay port.
    NetworkPeer client;
    std::vector<std::string> clientCalls;
    client.RegisterRpc("Mark", &RecordClientCall, &clientCalls);
    ASSERT_TRUE(client.Startup(1, 1, 0));
    // sizeof counts the terminating zero of the array, so one is taken off and the password goes
    // as 7 bytes.
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Proxy.GetPort(), kProxyPassword, sizeof(kProxyPassword) - 1));
    NetworkPacket accepted, initPacket, state;
    ASSERT_TRUE(FramesUntilPacket(client, kNetworkConnectionRequestAccepted, &accepted));
    NetworkAddress proxy = accepted.sender;
    NetworkProxyInitMessage request;
    request.server = LoopbackAddress((uint16_t)relayPort);
    NetworkBitStream requestStream;
    WriteNetworkProxyInit(requestStream, request);
    ASSERT_TRUE(Send(client, proxy, requestStream));
    ASSERT_TRUE(FramesUntilPacket(client, kNetworkClientInit, &initPacket));
    NetworkBitStream initStream(initPacket.data.data(), initPacket.data.size());
    NetworkClientInitMessage init;
    ASSERT_TRUE(ReadNetworkClientInit(initStream, init));
    EXPECT_EQ(1u, init.newPlayer);
    // Asserted rather than expected, because the next line indexes the list.
    ASSERT_EQ(1u, m_Manager->GetPlayers().size());
    EXPECT_TRUE(m_Manager->GetPlayers()[0].proxied);
    // Taking the events here also keeps the join out of the exact comparison made after the client
    // leaves.
    EXPECT_EQ((std::vector<std::string>{"OnPlayerConnected:1"}), TakeEvents());

    // Server to client: the initial state of the server's view, then a call.
    ASSERT_TRUE(FramesUntilPacket(client, kNetworkStateInitial, &state));
    EXPECT_EQ(proxy, state.sender);
    // The lambda is called on the spot and supplies only the parameter. The view ID and mode that
    // RecordClientCall reads before it are added by SendRPC.
    m_Manager->SendRPC(*scene, "Mark", kNetworkRPCOthers, [] {
        NetworkBitStream value;
        value.WriteSInt32(5);
        return value;
    }());
    ASSERT_TRUE(FramesUntil([&] {
        NetworkPacket packet;
        // Empties the queue on each pass. Other kinds of packet are dropped, and calls go through
        // DispatchRpc to RecordClientCall, which fills clientCalls.
        while (client.Receive(packet))
            if (packet.data[0] == kNetworkRemoteProcedureCall)
                client.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
        return !clientCalls.empty();
    }));
    EXPECT_EQ((std::vector<std::string>{"Mark: 5"}), clientCalls);

    // Client to server: a call and the state of a view the client owns.
    NetworkBitStream parameters;
    // A raw peer has no manager to write the head of a call, so it is written by hand in the order
    // RecordClientCall reads it. The 3-bit mode leaves the end off a byte boundary, which is why
    // the length is passed in bits.
    NetworkViewID::MakeSceneID(1).Write(parameters);
    uint8_t mode = kNetworkRPCServer;
    parameters.WriteBitField(&mode, 3);
    parameters.WriteSInt32(7);
    uint64_t now = client.Now();
    std::vector<uint8_t> call = WriteNetworkRpcPacket("Hit", parameters.GetData(), parameters.GetNumberOfBitsUsed(), &now);
    ASSERT_TRUE(SendBytes(client, proxy, ForServer(call.data(), call.size())));
    ASSERT_TRUE(FramesUntil([&] { return !ServerCalls().empty(); }));
    // The 1 is the relayed client's player number: the call is put down to the client, not to the
    // proxy that delivered it.
    EXPECT_EQ((std::vector<std::string>{"Hit from 1: 7"}), ServerCalls());

    // The ID comes from the first batch the init message gave the client, which is what makes the
    // client its owner. At 50 IDs a batch, batch 2 gives 2 * 50 + 1 = 101.
    NetworkView* owned = MakeView(NetworkViewID::MakeAllocatedID(init.batches[0] * 50 + 1));
    NetworkBitStream ownState = StateMessage(kNetworkStateInitial, owned->GetViewID(), Vector3f(1, 2, 3));
    ASSERT_TRUE(SendBytes(client, proxy, ForServer(ownState.GetData(), ownState.GetNumberOfBytesUsed())));
    Transform* transform = owned->GetGameObjectPtr()->QueryComponent<Transform>();
    ASSERT_TRUE(FramesUntil([&] { return transform->GetLocalPosition() == Vector3f(1, 2, 3); }));

    // The client leaves the proxy: the server hears of it as a relayed 19.
    client.Shutdown(200);
    std::vector<std::string> events = FramesUntilEvent("OnPlayerDisconnected:1");
    EXPECT_EQ((std::vector<std::string>{"OnPlayerDisconnected:1"}), events);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
}

// Here a whole manager is the client. It is told the relay port as if that were the server's, and
// its proxy settings send the connection to the proxy instead.
TEST_F(RelayProxyTest, ClientManagerJoinsThroughTheProxy)
{
    int relayPort = StartProxiedServer();
    ASSERT_NE(0, relayPort);
    m_Client = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    UseProxy(*m_Client, m_Proxy.GetPort(), kProxyPassword);
    m_Manager->SetDebugLevel(1);
    ASSERT_EQ(0, m_Client->Connect("127.0.0.1", relayPort, 0, "server-secret"));
    // The client says what it is as a direct one does.
    EXPECT_TRUE(HasError("Running as client. No player ID set yet."));
    m_Manager->SetDebugLevel(0);
    std::vector<std::string> events = FramesUntilEvent("OnConnectedToServer");
    ASSERT_TRUE(m_Client->IsClient());
    EXPECT_EQ(1, m_Client->GetPlayerID());
    EXPECT_EQ(m_Proxy.GetPort(), m_Client->GetServerAddress().port); // the proxy stands for the server
    ASSERT_EQ(1u, m_Manager->GetPlayers().size());
    EXPECT_TRUE(m_Manager->GetPlayers()[0].proxied);
    EXPECT_FALSE(HasError("server-secret"));
    EXPECT_FALSE(HasError(kProxyPassword));

    // The proxy goes: the client hears it lost its server.
    m_Manager->Disconnect(200, true);
    // Both managers' events land in one record, so a disconnect event of the server could
    // otherwise pass for the client's.
    TakeEvents(); // the server's own
    events = FramesUntilEvent("OnDisconnectedFromServer:19");
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "OnDisconnectedFromServer:19"));
    EXPECT_FALSE(m_Client->IsClient());
}

// The fixture's manager acts as the client here. No server is needed at port 4000, since the proxy
// refuses the connection before one would matter.
TEST_F(RelayProxyTest, WrongProxyPasswordFailsToConnect)
{
    UseProxy(*m_Manager, m_Proxy.GetPort(), "not-it-9");
    ASSERT_EQ(0, m_Manager->Connect("127.0.0.1", 4000, 0, ""));
    std::vector<std::string> events = FramesUntilEvent("OnFailedToConnect:23");
    EXPECT_EQ((std::vector<std::string>{"OnFailedToConnect:23"}), events);
    EXPECT_TRUE(HasError("The proxy server is using a password and has refused our connection"));
    EXPECT_FALSE(HasError("not-it-9"));
}

// Each outside server's variable names a host, with or without a port: the getters answer the port
// in use (the variable's, else the default) until the game sets one, and a setter given its own
// getter's value keeps the server where it is. The proxy is reached at the port read back.
TEST_F(RelayProxyTest, PortsReadBackAreThePortsInUse)
{
    NetworkPeriphery& periphery = m_Manager->GetPeriphery();
    struct Case
    {
        const char* variable;
        int (NetworkPeriphery::*get)() const;
        void (NetworkPeriphery::*set)(int);
        int defaultPort;
    };
    const Case cases[] = {
        {"QUARN_FACILITATOR_HOST", &NetworkPeriphery::GetFacilitatorPort, &NetworkPeriphery::SetFacilitatorPort, 50005},
        {"QUARN_CONNECTION_TESTER_HOST", &NetworkPeriphery::GetConnectionTesterPort,
         &NetworkPeriphery::SetConnectionTesterPort, 10737},
        {"QUARN_RELAY_PROXY_HOST", &NetworkPeriphery::GetProxyPort, &NetworkPeriphery::SetProxyPort, 10746},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variable);
        // A new object for each case, so no port has been set on it. It is built before the
        // variable is set, which shows that the getter reads the variable when called.
        NetworkPeriphery fresh(*m_Manager);
        setenv(c.variable, "127.0.0.1", 1);
        EXPECT_EQ(c.defaultPort, (fresh.*c.get)());
        setenv(c.variable, "127.0.0.1:4711", 1);
        EXPECT_EQ(4711, (fresh.*c.get)());
        // A port that is no port leaves the default.
        setenv(c.variable, "127.0.0.1:0", 1);
        EXPECT_EQ(c.defaultPort, (fresh.*c.get)());
        setenv(c.variable, "127.0.0.1:4711", 1);
        (fresh.*c.set)((fresh.*c.get)());
        // The variable has to go before the next read. With it still there 4711 would prove
        // nothing; without it, only a port stored by the setter can give 4711 instead of the
        // default, such as 50005.
        unsetenv(c.variable);
        EXPECT_EQ(4711, (fresh.*c.get)());
        (fresh.*c.set)(4712);
        EXPECT_EQ(4712, (fresh.*c.get)());
    }

    const std::string proxy = "127.0.0.1:" + std::to_string(m_Proxy.GetPort());
    setenv("QUARN_RELAY_PROXY_HOST", proxy.c_str(), 1);
    periphery.SetProxyAddress("");
    // A password the proxy refuses: the refusal is an answer only a reached proxy can give, and it
    // needs no server behind it.
    periphery.SetProxyPassword("not-it-9");
    periphery.SetUseProxy(true);
    periphery.SetProxyPort(periphery.GetProxyPort());
    EXPECT_EQ(m_Proxy.GetPort(), periphery.GetProxyPort());
    const int connected = m_Manager->Connect("127.0.0.1", 4000, 0, "");
    // Removed before the assertion, which may leave the test, so that the variable does not stay
    // set for later tests in the process.
    unsetenv("QUARN_RELAY_PROXY_HOST");
    ASSERT_EQ(0, connected);
    // The stand-in proxy answers: it was found at that port.
    std::vector<std::string> events = FramesUntilEvent("OnFailedToConnect:23");
    EXPECT_EQ((std::vector<std::string>{"OnFailedToConnect:23"}), events);
}

TEST_F(RelayProxyTest, UnsetProxyCannotBeResolved)
{
    unsetenv("QUARN_RELAY_PROXY_HOST");
    m_Manager->GetPeriphery().SetUseProxy(true);
    // An address that cannot be resolved is reported by the return value at once, with no event to
    // wait for, unlike a refusal by the proxy.
    EXPECT_EQ(-2, m_Manager->Connect("127.0.0.1", 4000, 0, ""));
    EXPECT_TRUE(HasError("Cannot resolve proxy address"));
}

// Relay messages count only from the proxy this server registered with; a truncated one from it
// is dropped with an error.
TEST_F(RelayProxyTest, RelayMessagesOnlyFromTheServersProxy)
{
    // A raw peer plays the proxy, so the test can send the server bytes of its own choosing.
    NetworkPeer fakeProxy;
    ASSERT_TRUE(fakeProxy.Startup(4, 1, 0));
    fakeProxy.SetMaximumIncomingConnections(4);
    UseProxy(*m_Manager, fakeProxy.GetInternalAddress().port, "");
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    // The server was started on port 0, so its real port is read back before JoinServer connects
    // to it.
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    NetworkPacket registration;
    ASSERT_TRUE(FramesUntilPacket(fakeProxy, kNetworkProxyServerInit, &registration));
    NetworkBitStream answer;
    // Version 1 and no relay port. The server still counts as registered, but its event carries -1
    // where a granted port gives -2.
    WriteNetworkProxyServerInitAnswer(answer, 1, 0);
    ASSERT_TRUE(Send(fakeProxy, registration.sender, answer));
    EXPECT_EQ((std::vector<std::string>{"OnServerInitialized:-1"}), FramesUntilEvent("OnServerInitialized:-1"));

    // A client connected straight to the server cannot speak as the proxy.
    RawClient stranger;
    ASSERT_TRUE(JoinServer(stranger));
    // Clears the stranger's own join, so that the check for no events at the end covers only the
    // relay messages.
    TakeEvents();
    // Laid out as the proxy would send it: the relay id, a client's address, then that client's
    // request to join. If it were accepted, a second player would appear beside the stranger.
    NetworkBitStream relayed;
    relayed.WriteUInt8(kNetworkProxyMessage);
    relayed.WriteAddress(LoopbackAddress(9));
    relayed.WriteUInt8(kNetworkRequestInit);
    relayed.WriteUInt32(1);
    relayed.WriteUInt32(1);
    ASSERT_TRUE(Send(stranger.peer, stranger.server, relayed));
    // The error shows that the message has been handled; counting the players any sooner would
    // prove nothing.
    ASSERT_TRUE(FramesUntil([&] { return HasError("Proxy message 135 from"); }));
    EXPECT_EQ(1u, m_Manager->GetPlayers().size());

    // Truncated ones from the proxy itself.
    const std::vector<std::vector<uint8_t>> truncated = {
        {kNetworkProxyMessage, 1, 2}, {kNetworkProxyMessage, 0x80, 0xFF, 0xFF, 0xFE, 0, 9}, {kNetworkProxyServerInit, 0}};
    for (const std::vector<uint8_t>& bytes : truncated)
        ASSERT_TRUE(SendBytes(fakeProxy, registration.sender, bytes));
    // The messages go reliably and in order, with the malformed answer last. Once its error is
    // seen, the relayed ones before it have been handled too, so their error needs no wait.
    ASSERT_TRUE(FramesUntil([&] { return HasError("Malformed proxy server answer"); }));
    EXPECT_TRUE(HasError("Truncated relayed message"));
    EXPECT_EQ(1u, m_Manager->GetPlayers().size());
    EXPECT_TRUE(TakeEvents().empty());
}

// The stand-in proxy hands a server's message only to that server's own clients.
TEST(ProxyServerRole, ServersReachOnlyTheirOwnClients)
{
    NetworkServerRoleHost proxyHost("proxy");
    ASSERT_TRUE(proxyHost.IsRunning());
    NetworkAddress proxy = LoopbackAddress(proxyHost.GetPort());
    NetworkPeer servers[2], client;
    uint16_t relayPorts[2] = {0, 0};
    NetworkPacket packet;
    // Skips packets of other kinds until the wanted one comes. The limit applies to each packet,
    // not to the whole wait. No frames are needed, as the host's own thread polls the proxy.
    auto waitFor = [](NetworkPeer& peer, int id, NetworkPacket& into) {
        while (peer.WaitForPacket(into, 5000))
            if (GetNetworkMessageKind(into.data.data(), into.data.size()) == id)
                return true;
        return false;
    };
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(servers[i].Startup(2, 1, 0));
        ASSERT_TRUE(servers[i].Connect("127.0.0.1", proxy.port, "", 0));
        ASSERT_TRUE(waitFor(servers[i], kNetworkConnectionRequestAccepted, packet));
        NetworkBitStream registration;
        WriteNetworkProxyServerInitRequest(registration);
        ASSERT_TRUE(servers[i].Send(registration.GetData(), registration.GetNumberOfBytesUsed(),
                                    NetworkReliability::ReliableOrdered, proxy));
        ASSERT_TRUE(waitFor(servers[i], kNetworkProxyServerInit, packet));
        NetworkBitStream answer(packet.data.data(), packet.data.size());
        uint32_t version = 0;
        ASSERT_TRUE(ReadNetworkProxyServerInitAnswer(answer, version, relayPorts[i]));
    }
    EXPECT_NE(relayPorts[0], relayPorts[1]);

    ASSERT_TRUE(client.Startup(1, 1, 0));
    ASSERT_TRUE(client.Connect("127.0.0.1", proxy.port, "", 0));
    ASSERT_TRUE(waitFor(client, kNetworkConnectionRequestAccepted, packet));
    NetworkProxyInitMessage init;
    init.server = LoopbackAddress(relayPorts[0]);
    // The raw peer playing the server never checks the password, so any text will do.
    init.hasPassword = true;
    init.password = "whatever";
    NetworkBitStream initStream;
    WriteNetworkProxyInit(initStream, init);
    ASSERT_TRUE(client.Send(initStream.GetData(), initStream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                            proxy));
    // The relayed request carries the client's address as the proxy knows it, and a server must
    // name the client by that address to answer it.
    ASSERT_TRUE(waitFor(servers[0], kNetworkProxyMessage, packet));
    NetworkBitStream relayed(packet.data.data(), packet.data.size());
    uint8_t id = 0;
    NetworkAddress clientAddress;
    ASSERT_TRUE(relayed.ReadUInt8(id) && relayed.ReadAddress(clientAddress));

    // The other server names the client: nothing arrives. Its own server does: the message arrives plainly.
    for (int i = 1; i >= 0; --i)
    {
        NetworkBitStream message;
        message.WriteUInt8(kNetworkProxyServerMessage);
        message.WriteAddress(clientAddress);
        message.WriteUInt8(kNetworkClientInit);
        message.WriteUInt32((uint32_t)i);
        ASSERT_TRUE(servers[i].Send(message.GetData(), message.GetNumberOfBytesUsed(),
                                    NetworkReliability::ReliableOrdered, proxy));
    }
    ASSERT_TRUE(waitFor(client, kNetworkClientInit, packet));
    EXPECT_EQ(proxy, packet.sender);
    // The four zero bytes are the index 0 of the client's own server; a message from the other one
    // would carry a 1.
    EXPECT_EQ((std::vector<uint8_t>{kNetworkClientInit, 0, 0, 0, 0}), packet.data);
    // The servers have separate connections, so the wrong message could still come second. This
    // short wait fails only on another init message; silence or a packet of another kind passes.
    EXPECT_FALSE(client.WaitForPacket(packet, 200) && packet.data[0] == kNetworkClientInit);
}
