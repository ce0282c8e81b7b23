#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "External/NetworkPeer/NetworkErrorLimiter.h"
#include "External/NetworkPeer/NetworkPeerSecurity.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"

using namespace networkmanagertest;

namespace
{
typedef std::vector<std::string> Events;

Vector3f PositionOf(NetworkView& view)
{
    return view.GetGameObjectPtr()->QueryComponent<Transform>()->GetLocalPosition();
}

void MoveTo(NetworkView& view, const Vector3f& position)
{
    view.GetGameObjectPtr()->QueryComponent<Transform>()->SetLocalPosition(position);
}

// The view ID of a state message.
NetworkViewID ViewOfState(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    uint64_t time = 0;
    uint8_t id = 0;
    NetworkViewID view;
    if (ReadNetworkTimestamp(stream, time))
        ReadNetworkStateHeader(stream, id, view);
    return view;
}
} // namespace

TEST_F(NetworkManagerTest, ServerNumbersPlayersAndStartsAgainAfterDisconnect)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    EXPECT_EQ((Events{"OnServerInitialized:0"}), TakeEvents());
    RawClient first, second;
    ASSERT_TRUE(JoinServer(first));
    ASSERT_TRUE(JoinServer(second));
    EXPECT_EQ(0u, first.init.serverPlayer);
    EXPECT_EQ(1u, first.init.newPlayer);
    EXPECT_EQ(2u, second.init.newPlayer);
    EXPECT_EQ(50u, second.init.batchSize);
    EXPECT_EQ(2u, second.init.batches.size()); // 100 IDs at least, in batches of 50
    EXPECT_EQ((Events{"OnPlayerConnected:1", "OnPlayerConnected:2"}), TakeEvents());

    // The first leaves: the server hears of it once and forgets the player.
    first.peer.Shutdown(200);
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->GetPlayers().size() == 1; }));
    EXPECT_EQ((Events{"OnPlayerDisconnected:1"}), TakeEvents());
    EXPECT_EQ(std::vector<int>{2}, m_Manager->GetConnectedPlayers());

    m_Manager->Disconnect(0, true);
    EXPECT_EQ((Events{"OnDisconnectedFromServer:19"}), TakeEvents());
    EXPECT_EQ(kNetworkDisconnected, m_Manager->GetPeerType());
    m_Manager->Disconnect(0, true); // no second message
    EXPECT_TRUE(TakeEvents().empty());

    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    RawClient again;
    ASSERT_TRUE(JoinServer(again));
    EXPECT_EQ(1u, again.init.newPlayer);
}

TEST_F(NetworkManagerTest, StartAndConnectFailuresAnswerTheirCodes)
{
    NetworkPeer holder;
    ASSERT_TRUE(holder.Startup(2, 1, 0));
    uint16_t busy = holder.GetInternalAddress().port;
    EXPECT_EQ(-2, m_Manager->InitializeServer(4, busy));
    EXPECT_TRUE(HasError("Failed to initialize network interface. Is the listen port already in use?"));
    EXPECT_EQ(kNetworkDisconnected, m_Manager->GetPeerType());

    EXPECT_EQ(-4, m_Manager->Connect(std::vector<std::string>(), 25000, 0, ""));
    EXPECT_TRUE(HasError("Empty host IP list given in Connect"));
    EXPECT_FALSE(m_Manager->GetPeer().IsActive());
}

TEST_F(NetworkManagerTest, MaxConnectionsOfMinusOneClosesTheDoorAtTheCurrentCount)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(8, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    RawClient clients[3];
    for (RawClient& client : clients)
        ASSERT_TRUE(JoinServer(client));
    m_Manager->SetMaxConnections(-1);
    EXPECT_EQ(1, m_Manager->GetMaxConnections());

    NetworkPeer fourth;
    ASSERT_TRUE(fourth.Startup(1, 1, 0));
    ASSERT_TRUE(fourth.Connect("127.0.0.1", m_Port, "", 0));
    EXPECT_TRUE(FramesUntilPacket(fourth, kNetworkNoFreeIncomingConnections));
}

// Three players; the view belongs to player 2. Its state is taken only from player 2, and the
// server passes it on to players 1 and 3 but never back to 2.
TEST_F(NetworkManagerTest, StateIsTakenOnlyFromTheOwnerAndBroadcastToEveryoneElse)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    RawClient clients[3];
    for (RawClient& client : clients)
        ASSERT_TRUE(JoinServer(client));
    NetworkViewID owned = NetworkViewID::MakeAllocatedID(clients[1].init.batches[0] * 50 + 1);
    NetworkView* view = MakeView(owned);
    EXPECT_EQ(clients[1].peer.GetExternalAddress(clients[1].server).port, view->GetOwnerAddress().port);
    // A scene view of the server's, sent after the owned one in every frame: the marker.
    NetworkView* marker = MakeView(NetworkViewID::MakeSceneID(1));

    // Player 1 speaks for player 2's view: refused, nothing moves.
    ASSERT_TRUE(Send(clients[0].peer, clients[0].server, StateMessage(128, owned, Vector3f(9, 9, 9))));
    ASSERT_TRUE(FramesUntil([&] { return HasError("does not own it"); }));
    EXPECT_EQ(Vector3f(0, 0, 0), PositionOf(*view));
    // A client cannot speak for the server's scene views either.
    ASSERT_TRUE(Send(clients[2].peer, clients[2].server, StateMessage(128, marker->GetViewID(), Vector3f(7, 7, 7))));
    // The owner is heard.
    ASSERT_TRUE(Send(clients[1].peer, clients[1].server, StateMessage(128, owned, Vector3f(1, 2, 3))));
    ASSERT_TRUE(FramesUntil([&] { return PositionOf(*view) == Vector3f(1, 2, 3); }));
    EXPECT_EQ(Vector3f(0, 0, 0), PositionOf(*marker));

    Frame(1.0);
    for (int i : {0, 2})
    {
        NetworkPacket packet;
        ASSERT_TRUE(FramesUntilPacket(clients[i].peer, kNetworkStateInitial, &packet)) << i;
        EXPECT_EQ(owned, ViewOfState(packet)) << i;
    }
    NetworkPacket first;
    ASSERT_TRUE(FramesUntilPacket(clients[1].peer, kNetworkStateInitial, &first));
    EXPECT_EQ(marker->GetViewID(), ViewOfState(first)) << "the owner got its own view's state back";
}

TEST_F(NetworkManagerTest, LateJoinerGetsInitialStateThenUpdatesAndScopeStopsThem)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    NetworkView* view = MakeView(NetworkViewID::MakeSceneID(3));
    NetworkView* still = MakeView(NetworkViewID::MakeSceneID(4));
    NetworkView* unreliable = MakeView(NetworkViewID::MakeSceneID(5), kNetworkStateSyncUnreliable);
    RawClient client;
    ASSERT_TRUE(JoinServer(client));
    // The first send after joining: every view's initial state.
    Frame(1.0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(FramesUntilPacket(client.peer, kNetworkStateInitial)) << i;

    // Then: the moved view and the unreliable one send 127 (in either order: they travel apart),
    // the still one nothing.
    MoveTo(*view, Vector3f(4, 5, 6));
    Frame(1.0);
    std::vector<uint32_t> updated;
    for (int i = 0; i < 2; ++i)
    {
        NetworkPacket packet;
        ASSERT_TRUE(FramesUntilPacket(client.peer, kNetworkStateUpdate, &packet));
        updated.push_back(ViewOfState(packet).GetIndex());
    }
    std::sort(updated.begin(), updated.end());
    EXPECT_EQ((std::vector<uint32_t>{3, 5}), updated);

    // Out of scope: nothing of that view (the still view, moved too and sent after it, arrives
    // first); back in scope: 127 again, no second initial state.
    EXPECT_TRUE(unreliable->SetScope(1, false));
    EXPECT_TRUE(view->SetScope(1, false));
    EXPECT_FALSE(view->SetScope(7, false));
    EXPECT_TRUE(HasError("Player index 7 not found when setting scope in network view"));
    MoveTo(*view, Vector3f(7, 8, 9));
    MoveTo(*still, Vector3f(1, 0, 0));
    Frame(1.0);
    // The unreliable view's messages of earlier frames may still be arriving: passed over.
    auto nextReliableUpdate = [&](NetworkPacket& packet) {
        do
            if (!FramesUntilPacket(client.peer, kNetworkStateUpdate, &packet))
                return false;
        while (ViewOfState(packet) == unreliable->GetViewID());
        return true;
    };
    NetworkPacket packet;
    ASSERT_TRUE(nextReliableUpdate(packet));
    EXPECT_EQ(still->GetViewID(), ViewOfState(packet));
    EXPECT_TRUE(view->SetScope(1, true));
    MoveTo(*view, Vector3f(7, 8, 10));
    Frame(1.0);
    ASSERT_TRUE(nextReliableUpdate(packet));
    EXPECT_EQ(view->GetViewID(), ViewOfState(packet));

    view->SetGroup(32);
    EXPECT_TRUE(HasError("Groups must be between 0 and 31."));
    EXPECT_EQ(0, view->GetGroup());
}

// Send rate 15 and frames 10 ms apart: state goes out on every seventh frame, and nothing at all
// while no player is connected.
TEST_F(NetworkManagerTest, SendRateSpacesStateSendsOnTheRealtimeClock)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    NetworkView* view = MakeView(NetworkViewID::MakeSceneID(2), kNetworkStateSyncUnreliable);
    (void)view;
    RawClient client;
    ASSERT_TRUE(JoinServer(client));
    ASSERT_TRUE(FramesUntilPacket(client.peer, kNetworkStateInitial));

    // The peer's throttle may drop an unreliable packet when the machine is so busy that its round
    // trips jump, so a run that lost one is tried again; a packet on a frame that should not send
    // fails at once.
    std::vector<int> sendingFrames;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        NetworkPacket packet;
        while (attempt > 0 && client.peer.WaitForPacket(packet, 200))
        {
        }
        m_Now = 100.0 + 10.0 * attempt;
        sendingFrames.clear();
        for (int frame = 0; frame < 29; ++frame)
        {
            Frame(0.01);
            // Unreliable on loopback: the packet is there or still on its way; wait for it only on
            // frames that should send.
            if (frame % 7 == 0 ? client.peer.WaitForPacket(packet, 2000) : client.peer.Receive(packet))
                sendingFrames.push_back(frame);
        }
        for (int frame : sendingFrames)
            ASSERT_EQ(0, frame % 7) << "a state was sent on frame " << frame;
        if (sendingFrames.size() == 5)
            break;
    }
    EXPECT_EQ((std::vector<int>{0, 7, 14, 21, 28}), sendingFrames);
}

// A stopped queue leaves packets in the peer; running again delivers them in order.
TEST_F(NetworkManagerTest, StoppedMessageQueueKeepsPacketsForLater)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    RawClient client;
    ASSERT_TRUE(JoinServer(client));
    NetworkView* view = MakeView(NetworkViewID::MakeAllocatedID(client.init.batches[0] * 50 + 1));
    TakeEvents();
    m_Manager->SetMessageQueueRunning(false);
    ASSERT_TRUE(Send(client.peer, client.server, StateMessage(128, view->GetViewID(), Vector3f(1, 1, 1))));
    ASSERT_TRUE(Send(client.peer, client.server, StateMessage(128, view->GetViewID(), Vector3f(2, 2, 2))));
    for (int i = 0; i < 50; ++i)
        Frame(0.0);
    EXPECT_EQ(Vector3f(0, 0, 0), PositionOf(*view));
    m_Manager->SetMessageQueueRunning(true);
    ASSERT_TRUE(FramesUntil([&] { return PositionOf(*view) == Vector3f(2, 2, 2); }));
}

// Rules a peer may break, each once: the server ignores the message with an error and nothing
// changes.
TEST_F(NetworkManagerTest, ServerIgnoresHostileMessages)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    RawClient player;
    ASSERT_TRUE(JoinServer(player));
    NetworkView* view = MakeView(NetworkViewID::MakeAllocatedID(player.init.batches[0] * 50 + 1));
    TakeEvents();

    // A peer connected but never registered.
    NetworkPeer stranger;
    ASSERT_TRUE(stranger.Startup(1, 1, 0));
    ASSERT_TRUE(stranger.Connect("127.0.0.1", m_Port, "", 0));
    NetworkPacket accepted;
    ASSERT_TRUE(FramesUntilPacket(stranger, kNetworkConnectionRequestAccepted, &accepted));

    NetworkBitStream request;
    WriteNetworkRequestInit(request);
    NetworkBitStream truncated = StateMessage(128, view->GetViewID(), Vector3f(5, 5, 5));
    NetworkBitStream cut(truncated.GetData(), 6);
    NetworkClientInitMessage init;
    init.batchSize = 50;
    NetworkBitStream clientInit;
    WriteNetworkClientInit(clientInit, init);
    NetworkBitStream unknown;
    unknown.WriteUInt8(140);
    struct Case
    {
        const char* name;
        NetworkPeer* from;
        NetworkBitStream message;
        const char* error;
    } cases[] = {
        {"a second handshake", &player.peer, request, "which is already a player, was ignored"},
        {"state from a stranger", &stranger, StateMessage(128, view->GetViewID(), Vector3f(5, 5, 5)),
         "which is not a connected player, was ignored"},
        {"a truncated state", &player.peer, cut, "Malformed state update for view ID"},
        {"a client initialisation to a server", &player.peer, clientInit, "was not expected and was ignored"},
        {"an unknown view", &player.peer, StateMessage(128, NetworkViewID::MakeSceneID(99), Vector3f(5, 5, 5)),
         "but the NetworkView doesn't exist"},
        {"an unknown id", &player.peer, unknown, "Unhandled message 140 from"},
    };
    for (Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(Send(*test.from, test.from == &stranger ? accepted.sender : player.server, test.message));
        EXPECT_TRUE(FramesUntil([&] { return HasError(test.error); }));
    }
    EXPECT_EQ(Vector3f(0, 0, 0), PositionOf(*view));
    EXPECT_EQ(std::vector<int>{1}, m_Manager->GetConnectedPlayers());
    EXPECT_TRUE(TakeEvents().empty());
}

// The manager as a client of a raw server: the handshake once and well formed, state only from
// its server and never for its own views, its own views' state to the server, and the server's
// leaving heard once.
TEST_F(NetworkManagerTest, ClientTakesItsInitialisationOnceAndStateOnlyFromItsServer)
{
    NetworkPeer server;
    ASSERT_TRUE(server.Startup(4, 1, 0));
    server.SetMaximumIncomingConnections(4);
    ASSERT_EQ(0, m_Manager->Connect("127.0.0.1", server.GetInternalAddress().port, 0, ""));
    NetworkPacket request;
    ASSERT_TRUE(FramesUntilPacket(server, kNetworkRequestInit, &request));
    NetworkAddress client = request.sender;

    // A batch count far past the message's bytes.
    NetworkBitStream huge;
    huge.WriteUInt8(kNetworkClientInit);
    for (uint32_t value : {1u, 0u, 3u, 50u, 0xFFFFFFFFu})
        huge.WriteUInt32(value);
    ASSERT_TRUE(Send(server, client, huge));
    ASSERT_TRUE(FramesUntil([&] { return HasError("Malformed client initialization"); }));
    EXPECT_EQ(kNetworkDisconnected, m_Manager->GetPeerType());

    NetworkClientInitMessage init;
    init.serverPlayer = 0;
    init.newPlayer = 3;
    init.batchSize = 50;
    init.batches = {4, 5};
    NetworkBitStream good;
    WriteNetworkClientInit(good, init);
    ASSERT_TRUE(Send(server, client, good));
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->IsClient(); }));
    EXPECT_EQ(3, m_Manager->GetPlayerID());
    EXPECT_EQ((Events{"OnConnectedToServer"}), TakeEvents());
    init.newPlayer = 7;
    NetworkBitStream again;
    WriteNetworkClientInit(again, init);
    ASSERT_TRUE(Send(server, client, again));
    ASSERT_TRUE(FramesUntil([&] { return HasError("was not expected and was ignored"); }));
    EXPECT_EQ(3, m_Manager->GetPlayerID());

    NetworkView* remote = MakeView(NetworkViewID::MakeSceneID(1));
    NetworkView* mine = MakeView(NetworkViewID::MakeAllocatedID(4 * 50 + 1));
    EXPECT_TRUE(remote->GetOwnerAddress().IsUnassigned());
    EXPECT_FALSE(mine->GetOwnerAddress().IsUnassigned());

    ASSERT_TRUE(Send(server, client, StateMessage(128, mine->GetViewID(), Vector3f(9, 9, 9))));
    ASSERT_TRUE(FramesUntil([&] { return HasError("State update for an object this players owns"); }));
    EXPECT_EQ(Vector3f(0, 0, 0), PositionOf(*mine));
    ASSERT_TRUE(Send(server, client, StateMessage(128, remote->GetViewID(), Vector3f(1, 2, 3))));
    ASSERT_TRUE(FramesUntil([&] { return PositionOf(*remote) == Vector3f(1, 2, 3); }));

    // Only the client's own view goes to the server.
    MoveTo(*mine, Vector3f(4, 4, 4));
    Frame(1.0);
    NetworkPacket state;
    ASSERT_TRUE(FramesUntilPacket(server, kNetworkStateInitial, &state));
    EXPECT_EQ(mine->GetViewID(), ViewOfState(state));

    server.CloseConnection(client, true);
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->GetPeerType() == kNetworkDisconnected; }));
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
    m_Manager->Disconnect(0, true);
    EXPECT_EQ((Events{"OnDisconnectedFromServer:19"}), TakeEvents());
}

// Several addresses: the one that answers the ping is joined; with none answering the attempt
// fails with -5 once 5 seconds have passed.
TEST_F(NetworkManagerTest, MultiAddressConnectJoinsTheAddressThatAnswers)
{
    NetworkPeer server;
    ASSERT_TRUE(server.Startup(4, 1, 0));
    server.SetMaximumIncomingConnections(4);
    uint16_t port = server.GetInternalAddress().port;
    // The empty address is skipped; the other answers the ping and is joined.
    ASSERT_EQ(0, m_Manager->Connect(std::vector<std::string>{"", "127.0.0.1"}, port, 0, ""));
    EXPECT_TRUE(FramesUntilPacket(server, kNetworkRequestInit));
}

TEST_F(NetworkManagerTest, MultiAddressConnectFailsAfterFiveSecondsWithoutAnswer)
{
    NetworkPeer silent;
    ASSERT_TRUE(silent.Startup(1, 1, 0));
    uint16_t port = silent.GetInternalAddress().port;
    silent.Shutdown(0); // the port is free again and nobody answers there
    ASSERT_EQ(0, m_Manager->Connect(std::vector<std::string>{"127.0.0.1", "127.0.0.1"}, port, 0, ""));
    TakeEvents();
    Frame(4.9);
    EXPECT_TRUE(TakeEvents().empty());
    Frame(0.2);
    EXPECT_EQ((Events{"OnFailedToConnect:-5"}), TakeEvents());
    EXPECT_TRUE(HasError("Unable to connect internally to NAT target(s), no response."));
    Frame(10.0);
    EXPECT_TRUE(TakeEvents().empty());
}

// A client may destroy only its own player's objects. Asked for the server's or another player's,
// which the server would refuse to destroy everywhere else, it logs the error and neither destroys
// nor sends anything; its own go here and at the server.
TEST_F(NetworkManagerTest, ClientDestroysOnlyItsOwnPlayersObjects)
{
    DelayedCallManager* delayed = static_cast<DelayedCallManager*>(CreateObjectOfClass(ClassID::DelayedCallManager));
    ASSERT_NE(nullptr, delayed);
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = delayed;
    NetworkPeer server;
    ASSERT_TRUE(server.Startup(4, 1, 0));
    server.SetMaximumIncomingConnections(4);
    ASSERT_EQ(0, m_Manager->Connect("127.0.0.1", server.GetInternalAddress().port, 0, ""));
    NetworkPacket request;
    ASSERT_TRUE(FramesUntilPacket(server, kNetworkRequestInit, &request));
    NetworkClientInitMessage init;
    init.newPlayer = 3;
    init.batchSize = 50;
    init.batches = {4, 5};
    NetworkBitStream stream;
    WriteNetworkClientInit(stream, init);
    ASSERT_TRUE(Send(server, request.sender, stream));
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->IsClient(); }));

    NetworkView* mine = MakeView(NetworkViewID::MakeAllocatedID(4 * 50 + 1));
    NetworkView* servers = MakeView(NetworkViewID::MakeAllocatedID(7 * 50 + 1));
    const NetworkViewID mineID = mine->GetViewID();
    const int32_t mineObject = mine->GetGameObjectPtr()->GetInstanceID();
    const int32_t serversObject = servers->GetGameObjectPtr()->GetInstanceID();
    for (int player : {0, 5})
    {
        SCOPED_TRACE(player);
        m_Log.Clear();
        m_Manager->DestroyPlayerObjects(player);
        EXPECT_TRUE(HasError("A client can only destroy his own player objects, " + std::to_string(player) +
                             " is a remote player"));
    }
    delayed->Update(kRunDynamicFrameRate);
    EXPECT_NE(nullptr, FindObjectByInstanceID(serversObject));
    EXPECT_NE(nullptr, FindObjectByInstanceID(mineObject));

    m_Manager->DestroyPlayerObjects(3);
    delayed->Update(kRunDynamicFrameRate);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(mineObject));
    EXPECT_NE(nullptr, FindObjectByInstanceID(serversObject));
    // The first destruction the server hears of is the client's own view's.
    NetworkPacket call;
    ASSERT_TRUE(FramesUntilPacket(server, kNetworkRemoteProcedureCall, &call));
    NetworkRpcPacket rpc;
    ASSERT_TRUE(ReadNetworkRpcPacket(call.data.data(), call.data.size(), rpc));
    EXPECT_EQ("__RPCNetworkDestroy", rpc.name);
    NetworkBitStream bits = NetworkStreamOfBits(rpc.bits, rpc.bitCount);
    NetworkViewID destroyed;
    ASSERT_TRUE(destroyed.Read(bits));
    EXPECT_EQ(mineID, destroyed);

    m_Manager->DestroyPlayerObjects(3);
    EXPECT_TRUE(m_Log.Contains("No objects for the given player ID were deleted 3")) << m_Log.Dump();
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = nullptr;
    DeleteObject(delayed);
}

// Security is set up before the peer starts; asked while it runs, the manager logs the error and
// the keys stay what the running server presents.
TEST_F(NetworkManagerTest, SecurityIsInitializedOnlyWhileThePeerIsStopped)
{
    m_Manager->InitializeSecurity();
    uint8_t key[kPeerPublicKeyBytes], after[kPeerPublicKeyBytes];
    ASSERT_TRUE(m_Manager->GetPeer().GetPublicKey(key));
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    EXPECT_FALSE(HasError("You may not be connected when initializing security layer."));

    m_Manager->InitializeSecurity();
    EXPECT_TRUE(HasError("You may not be connected when initializing security layer."));
    ASSERT_TRUE(m_Manager->GetPeer().GetPublicKey(after));
    EXPECT_EQ(0, std::memcmp(key, after, sizeof(key))) << "the running server's keys were replaced";
    // A client told the key in advance gets in.
    NetworkPeer client;
    ASSERT_TRUE(client.Startup(1, 1, 0));
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Port, "", 0, 12, 500, key));
    EXPECT_TRUE(FramesUntilPacket(client, kNetworkConnectionRequestAccepted));
}

// A player floods the server with one bad message: a few are logged as they come, the rest
// counted and reported once a second; another player's error is logged at once meanwhile.
TEST_F(NetworkManagerTest, OnePlayersFloodOfBadMessagesIsLoggedAtABoundedRate)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    RawClient flooder, other;
    ASSERT_TRUE(JoinServer(flooder));
    ASSERT_TRUE(JoinServer(other));
    m_Log.Clear();
    NetworkBitStream unknown;
    unknown.WriteUInt8(140);
    const int flood = 50;
    for (int i = 0; i < flood; ++i)
        ASSERT_TRUE(Send(flooder.peer, flooder.server, unknown));
    ASSERT_TRUE(Send(other.peer, other.server, unknown));

    const std::string from = flooder.peer.GetExternalAddress(flooder.server).ToString();
    const std::string line = "Unhandled message 140 from " + from;
    const std::string report = std::to_string(flood - NetworkErrorLimiter::kLoggedPerWindow) +
                               " more errors like this from " + from + " in the last ";
    auto reported = [&] {
        for (const std::string& message : m_Log.GetMessages())
            if (message.rfind(report, 0) == 0 && message.find(line) != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(FramesUntil(reported)) << m_Log.Dump();
    EXPECT_EQ(NetworkErrorLimiter::kLoggedPerWindow, m_Log.CountOf(line)) << m_Log.Dump();
    EXPECT_TRUE(HasError("Unhandled message 140 from " + other.peer.GetExternalAddress(other.server).ToString()));
}

// A client whose server goes silent hears of the lost connection once.
TEST_F(NetworkManagerTest, ClientLosingItsServerHearsItOnce)
{
    NetworkPeer server;
    ASSERT_TRUE(server.Startup(4, 1, 0));
    server.SetMaximumIncomingConnections(4);
    m_Manager->GetPeer().SetTimeoutTime(300);
    ASSERT_EQ(0, m_Manager->Connect("127.0.0.1", server.GetInternalAddress().port, 0, ""));
    NetworkPacket request;
    ASSERT_TRUE(FramesUntilPacket(server, kNetworkRequestInit, &request));
    NetworkClientInitMessage init;
    init.newPlayer = 1;
    init.batchSize = 50;
    init.batches = {1, 2};
    NetworkBitStream stream;
    WriteNetworkClientInit(stream, init);
    ASSERT_TRUE(Send(server, request.sender, stream));
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->IsClient(); }));
    TakeEvents();
    server.CloseConnection(request.sender, false);
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->GetPeerType() == kNetworkDisconnected; }));
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
    m_Manager->Disconnect(0, true);
    EXPECT_EQ((Events{"OnDisconnectedFromServer:20"}), TakeEvents());
}

// The stored forms: a view's synchronization, observed component and ID (without its level
// prefix), and the manager's debug level, send rate and prefab map.
TEST_F(NetworkManagerTest, StoredFieldsOfViewsAndManager)
{
    NetworkView* view = MakeView(NetworkViewID::MakeSceneID(4));
    TypeTree viewTree;
    GenerateTypeTree(*view, viewTree);
    std::vector<std::string> names;
    for (const TypeTree& child : viewTree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_TypeName);
    EXPECT_EQ((std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Enabled:UInt8",
                                        "m_StateSynchronization:int", "m_Observed:PPtr<Component>",
                                        "m_ViewID:NetworkViewID"}),
              names);
    ASSERT_NE(nullptr, FindTypeTreeNode(viewTree, "m_ViewID.m_Type"));
    EXPECT_EQ("UInt32", FindTypeTreeNode(viewTree, "m_ViewID.m_ID")->m_TypeName);

    TypeTree managerTree;
    GenerateTypeTree(*m_Manager, managerTree);
    names.clear();
    for (const TypeTree& child : managerTree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_TypeName);
    EXPECT_EQ((std::vector<std::string>{"m_DebugLevel:int", "m_Sendrate:float", "m_AssetToPrefab:map"}), names);
}
