/*
 * Runs remote calls end to end over loopback: raw client peers join a real server, send parameters
 * they wrote themselves and record what the server passes on. Calls that run on the server land in
 * ServerCalls() through the invoker the fixture installs. Calls for a client wait in its peer
 * until FramesUntilCalls receives and dispatches them to RecordClientCall. The tests therefore
 * wait for a condition first and compare the recorded lists afterwards. Where a call must not
 * arrive, a later "Mark" call stands behind it as proof.
 */
#include <gtest/gtest.h>

#include "Runtime/Misc/DelayedCallManager.h"
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"

using namespace networkmanagertest;

namespace
{
// What a raw client got: "name: value", with "relayed" when the relay bit was set.
void RecordClientCall(const NetworkRpcCall& call, void* userData)
{
    // The call's bits are copied into a stream so that the typed readers can be used: whole bytes
    // first, then the rest bit by bit, highest first. With 43 bits, 5 bytes are copied and bits 40
    // to 42 come from byte 5 with shifts 7, 6 and 5.
    NetworkBitStream stream;
    if (call.bitCount / 8 > 0)
        stream.WriteBytes(call.bits, call.bitCount / 8);
    for (size_t i = call.bitCount / 8 * 8; i < call.bitCount; ++i)
        stream.WriteBit(((call.bits[i / 8] >> (7 - i % 8)) & 1) != 0);
    NetworkViewID view;
    uint8_t mode = 0;
    bool relay = false;
    int32_t value = 0;
    view.Read(stream);
    // The mode takes 3 bits, and the mask with 3 leaves out the buffered flag, so a buffered
    // target call is still seen as a target call.
    stream.ReadBitField(&mode, 3);
    if ((mode & 3) == kNetworkRPCTarget)
        stream.ReadBit(relay);
    // No target number is read here, because a delivered target call has its relay bit cleared and
    // no number after it. If the number were still there, it would be recorded in place of the
    // value.
    stream.ReadSInt32(value);
    static_cast<std::vector<std::string>*>(userData)->push_back(call.name + (relay ? " relayed" : "") + ": " +
                                                                std::to_string(value));
}

// Holds only the int: SendRPC gets the view and the mode as arguments of its own, while a raw
// client must write them with ClientParameters.
NetworkBitStream IntArgument(int32_t value)
{
    NetworkBitStream stream;
    stream.WriteSInt32(value);
    return stream;
}

// The parameters a client writes itself: view ID, mode, [relay bit, target], the int.
NetworkBitStream ClientParameters(const NetworkViewID& view, uint8_t mode, int32_t value, int relayTarget = -1)
{
    // The order and widths must match what RecordClientCall reads. A target call with relayTarget
    // 2 has a set bit and then the number 2; with -1 it has a cleared bit and no number; other
    // modes have neither.
    NetworkBitStream stream;
    view.Write(stream);
    stream.WriteBitField(&mode, 3);
    if ((mode & 3) == kNetworkRPCTarget)
    {
        stream.WriteBit(relayTarget >= 0);
        if (relayTarget >= 0)
            stream.WriteUInt32((uint32_t)relayTarget);
    }
    stream.WriteSInt32(value);
    return stream;
}

// Join hands the address of calls to the peer as user data, so a client must stay where it is once
// it has joined.
struct RpcClient : RawClient
{
    std::vector<std::string> calls;
};
} // namespace

// Starts a server with one scene view that the calls address and with two script methods, "Hit"
// for the call under test and "Mark" for the one that closes a sequence.
class NetworkRPCTest : public NetworkManagerTest
{
protected:
    void SetUp() override
    {
        NetworkManagerTest::SetUp();
        ServerCalls().clear();
        // The invoker is set outside the manager, so TearDown has to take it out again before the
        // next test.
        SetNetworkRPCInvoker(&RecordServerCall);
        m_Manager->RegisterScriptRPC("Hit");
        m_Manager->RegisterScriptRPC("Mark");
        // Port 0 leaves the choice to the system, so the real port is read back from the peer for
        // clients that connect by hand.
        ASSERT_EQ(0, m_Manager->InitializeServer(8, 0));
        m_Port = m_Manager->GetPeer().GetInternalAddress().port;
        m_View = MakeView(NetworkViewID::MakeSceneID(1));
    }
    void TearDown() override
    {
        SetNetworkRPCInvoker(nullptr);
        NetworkManagerTest::TearDown();
    }

    bool Join(RpcClient& client)
    {
        // Both names share one handler, and the user data decides whose list grows, so each
        // client's calls can be compared on their own.
        client.peer.RegisterRpc("Hit", &RecordClientCall, &client.calls);
        client.peer.RegisterRpc("Mark", &RecordClientCall, &client.calls);
        return JoinServer(client);
    }
    // The parameters go out exactly as given, which lets a test send streams that are cut short or
    // name an unknown view.
    bool SendCall(RpcClient& client, const char* name, const NetworkBitStream& parameters)
    {
        uint64_t now = client.peer.Now();
        return client.peer.SendRpc(name, parameters, NetworkReliability::ReliableOrdered, client.server, &now);
    }
    // Frames until the client received count calls (dispatching them); false at the deadline.
    bool FramesUntilCalls(RpcClient& client, size_t count)
    {
        NetworkPacket packet;
        // The condition itself empties the client's packet queue and drops messages of other
        // kinds. More calls than count also end the wait, so tests that care about extras compare
        // the whole list afterwards.
        return FramesUntil([&] {
            while (client.peer.Receive(packet))
                if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kNetworkRemoteProcedureCall)
                    client.peer.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
            return client.calls.size() >= count;
        });
    }
    // The server's own "Mark" to everyone: what arrives before it was sent before it.
    void Mark(int value) { m_Manager->SendRPC(*m_View, "Mark", kNetworkRPCOthers, IntArgument(value)); }

    NetworkView* m_View = nullptr;
};

// A client's call for all runs on the server and reaches the other clients, never the caller;
// the server's own call for all runs locally at once with sender -1.
TEST_F(NetworkRPCTest, CallsForAllRunOnTheServerAndReachEveryoneButTheCaller)
{
    // Player numbers follow the order of joining, so clients[0] is player 1, the sender that "Hit
    // from 1" names.
    RpcClient clients[3];
    for (RpcClient& client : clients)
        ASSERT_TRUE(Join(client));
    ASSERT_TRUE(SendCall(clients[0], "Hit", ClientParameters(m_View->GetViewID(), kNetworkRPCAll, 7)));
    ASSERT_TRUE(FramesUntil([&] { return !ServerCalls().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"Hit from 1: 7"}, ServerCalls());
    Mark(1);
    for (int i : {1, 2})
    {
        ASSERT_TRUE(FramesUntilCalls(clients[i], 2)) << i;
        EXPECT_EQ((std::vector<std::string>{"Hit: 7", "Mark: 1"}), clients[i].calls) << i;
    }
    // Had the server sent the caller its own "Hit" back, it would stand before the mark and the
    // list would have two entries, so no waiting time is needed to show that it is absent.
    ASSERT_TRUE(FramesUntilCalls(clients[0], 1));
    EXPECT_EQ(std::vector<std::string>{"Mark: 1"}, clients[0].calls);

    ServerCalls().clear();
    m_Manager->SendRPC(*m_View, "Hit", kNetworkRPCAll, IntArgument(9));
    EXPECT_EQ(std::vector<std::string>{"Hit from -1: 9"}, ServerCalls());
    m_Manager->SendRPC(*m_View, "Hit", kNetworkRPCServer, IntArgument(10));
    EXPECT_EQ(std::vector<std::string>{"Hit from -1: 9"}, ServerCalls()) << "mode server does not run on the server";
}

// Buffered calls reach a later joiner right after its initialisation; a client removes only its
// own calls; the server's removal with every filter open empties the buffer.
TEST_F(NetworkRPCTest, BufferedCallsReachLateJoinersAndRemovalIsChecked)
{
    RpcClient first, second;
    ASSERT_TRUE(Join(first));
    ASSERT_TRUE(Join(second));
    m_Manager->SendRPC(*m_View, "Hit", kNetworkRPCAll | kNetworkRPCBuffered, IntArgument(1));
    ASSERT_TRUE(SendCall(first, "Hit", ClientParameters(m_View->GetViewID(), kNetworkRPCOthers | kNetworkRPCBuffered, 2)));
    // Two clients' calls travel on separate connections with no order between them. Waiting until
    // call 2 is buffered before sending call 3 fixes the order that the late joiner is checked
    // for.
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->GetBufferedRPCs().size() == 2; }));
    ASSERT_TRUE(SendCall(second, "Hit", ClientParameters(m_View->GetViewID(), kNetworkRPCOthers | kNetworkRPCBuffered, 3)));
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->GetBufferedRPCs().size() == 3; }));

    RpcClient late;
    ASSERT_TRUE(Join(late));
    ASSERT_TRUE(FramesUntilCalls(late, 3));
    EXPECT_EQ((std::vector<std::string>{"Hit: 1", "Hit: 2", "Hit: 3"}), late.calls);

    // The second player asks to remove everything: only its own call goes.
    NetworkRemoveRPCsMessage removeAll;
    // All 32 bits set let every group through. The other fields keep their defaults, so the sender
    // is the only thing that narrows the removal, from 3 calls to 2.
    removeAll.groupMask = 0xFFFFFFFFu;
    NetworkBitStream request;
    ASSERT_TRUE(WriteNetworkRemoveRPCs(request, removeAll));
    ASSERT_TRUE(Send(second.peer, second.server, request));
    ASSERT_TRUE(FramesUntil([&] { return m_Manager->GetBufferedRPCs().size() == 2; }));
    // The server's own call is kept under sender 0, although the same call reports -1 when it runs
    // locally. Player 1's call follows it, and player 2's is the one that went.
    EXPECT_EQ(0, m_Manager->GetBufferedRPCs()[0].sender);
    EXPECT_EQ(1, m_Manager->GetBufferedRPCs()[1].sender);

    m_Manager->RemoveRPCs(-1, NetworkViewID::GetUnassigned(), 0xFFFFFFFFu);
    EXPECT_TRUE(m_Manager->GetBufferedRPCs().empty());
}

TEST_F(NetworkRPCTest, TargetCallsAreRelayedWithTheRelayBitCleared)
{
    RpcClient first, second;
    ASSERT_TRUE(Join(first));
    ASSERT_TRUE(Join(second));
    // The value is 5 and the target is player 2, which is the second client to join.
    ASSERT_TRUE(SendCall(first, "Hit", ClientParameters(m_View->GetViewID(), kNetworkRPCTarget, 5, 2)));
    ASSERT_TRUE(FramesUntilCalls(second, 1));
    // The text has no "relayed" and its value is 5, so the server cleared the bit and also took
    // out the target number.
    EXPECT_EQ(std::vector<std::string>{"Hit: 5"}, second.calls);
    EXPECT_TRUE(ServerCalls().empty());
    // Only two players joined, so 9 names nobody and the logged error is the sign to wait for.
    ASSERT_TRUE(SendCall(first, "Hit", ClientParameters(m_View->GetViewID(), kNetworkRPCTarget, 5, 9)));
    EXPECT_TRUE(FramesUntil([&] { return HasError("Couldn't relay RPC call 'Hit' because the player 9 is not connected"); }));
}

// One player cannot grow the buffer without end: past its bound a call is relayed but not kept.
TEST_F(NetworkRPCTest, BufferIsBoundedPerSendingPlayer)
{
    // The first limit is the one reached here: of three buffered calls, two are kept.
    m_Manager->SetRPCBufferLimits(2, 1000000);
    RpcClient first, second;
    ASSERT_TRUE(Join(first));
    ASSERT_TRUE(Join(second));
    for (int value = 1; value <= 3; ++value)
        ASSERT_TRUE(
            SendCall(first, "Hit", ClientParameters(m_View->GetViewID(), kNetworkRPCOthers | kNetworkRPCBuffered, value)));
    // Once the third call has come through to the other client, the server has handled all three,
    // and the buffer can be counted without further frames.
    ASSERT_TRUE(FramesUntilCalls(second, 3));
    EXPECT_EQ(2u, m_Manager->GetBufferedRPCs().size());
    EXPECT_TRUE(HasError("reached their limit"));
}

// Calls from a peer that is not a player, and calls cut short, are ignored with their errors.
TEST_F(NetworkRPCTest, HostileCallsAreIgnored)
{
    RpcClient player;
    ASSERT_TRUE(Join(player));
    // The stranger is accepted as a connection but goes no further, so the server knows its
    // address without having it as a player.
    NetworkPeer stranger;
    ASSERT_TRUE(stranger.Startup(1, 1, 0));
    ASSERT_TRUE(stranger.Connect("127.0.0.1", m_Port, "", 0));
    NetworkPacket accepted;
    ASSERT_TRUE(FramesUntilPacket(stranger, kNetworkConnectionRequestAccepted, &accepted));
    uint64_t now = stranger.Now();
    ASSERT_TRUE(stranger.SendRpc("Hit", ClientParameters(m_View->GetViewID(), kNetworkRPCAll, 1),
                                 NetworkReliability::ReliableOrdered, accepted.sender, &now));
    ASSERT_TRUE(FramesUntil([&] { return HasError("which is not a connected player or the server, was ignored"); }));

    // A single bit is too short even for the view ID that the parameters begin with.
    NetworkBitStream cut;
    cut.WriteBit(true);
    ASSERT_TRUE(SendCall(player, "Hit", cut));
    ASSERT_TRUE(FramesUntil([&] { return HasError("Malformed RPC 'Hit'"); }));
    // These parameters are well formed; only the view is unknown, as the fixture made a scene view
    // with ID 1 and none with 77.
    NetworkBitStream unknownView = ClientParameters(NetworkViewID::MakeSceneID(77), kNetworkRPCAll, 1);
    ASSERT_TRUE(SendCall(player, "Hit", unknownView));
    ASSERT_TRUE(FramesUntil([&] { return HasError("because the networkView 'SceneID: 77 Level Prefix: 0' doesn't exist"); }));
    EXPECT_TRUE(ServerCalls().empty());
    EXPECT_TRUE(m_Manager->GetBufferedRPCs().empty());
}

// A player destroys only its own views; the server passes the destruction on to the others.
TEST_F(NetworkRPCTest, NetworkDestroyIsTakenOnlyFromTheViewsOwner)
{
    RpcClient first, second;
    ASSERT_TRUE(Join(first));
    ASSERT_TRUE(Join(second));
    // The first client listens too, so that an echo of its own destruction would be recorded.
    // These calls carry a view ID and no int, so the value in the recorded text means nothing and
    // only the number of calls counts.
    first.peer.RegisterRpc("__RPCNetworkDestroy", &RecordClientCall, &first.calls);
    second.peer.RegisterRpc("__RPCNetworkDestroy", &RecordClientCall, &second.calls);
    // A batch stands for 50 IDs: from batch 3, for example, this takes ID 3 * 50 + 1 = 151. Since
    // the batch was given to the first client, that client owns the view.
    NetworkView* owned = MakeView(NetworkViewID::MakeAllocatedID(first.init.batches[0] * 50 + 1));
    // The instance ID is kept because the object's pointer must not be used after the destruction,
    // while a lookup by ID then gives null.
    int32_t ownedObject = owned->GetGameObjectPtr()->GetInstanceID();
    NetworkBitStream ownedID;
    owned->GetViewID().Write(ownedID);
    NetworkBitStream sceneID;
    m_View->GetViewID().Write(sceneID);

    uint64_t now = second.peer.Now();
    ASSERT_TRUE(second.peer.SendRpc("__RPCNetworkDestroy", ownedID, NetworkReliability::ReliableOrdered,
                                    second.server, &now));
    ASSERT_TRUE(first.peer.SendRpc("__RPCNetworkDestroy", sceneID, NetworkReliability::ReliableOrdered, first.server,
                                   &now));
    // The two refusals come from different connections and in either order, so the wait asks for
    // both.
    ASSERT_TRUE(FramesUntil([&] {
        return HasError("from player 1, who does not own it") && HasError("from player 2, who does not own it");
    }));

    // The test puts a delayed call manager in its slot and runs it by hand below, so that a
    // destruction put off to it has been carried out when the object is looked up.
    DelayedCallManager* delayed = static_cast<DelayedCallManager*>(CreateObjectOfClass(ClassID::DelayedCallManager));
    ASSERT_NE(nullptr, delayed);
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = delayed;
    ASSERT_TRUE(first.peer.SendRpc("__RPCNetworkDestroy", ownedID, NetworkReliability::ReliableOrdered, first.server,
                                   &now));
    ASSERT_TRUE(FramesUntilCalls(second, 1));
    delayed->Update(kRunDynamicFrameRate);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(ownedObject));
    EXPECT_NE(nullptr, m_View->GetGameObjectPtr());
    Mark(1);
    ASSERT_TRUE(FramesUntilCalls(first, 1));
    EXPECT_EQ(std::vector<std::string>{"Mark: 1"}, first.calls) << "the destroyer heard its own destruction back";
    // The slot is emptied before the delete, so the table is not left with a pointer to a deleted
    // manager.
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = nullptr;
    DeleteObject(delayed);
}

// A player asks for view-ID batches; the server hands them out up to the bound per player.
TEST_F(NetworkRPCTest, ViewIDBatchesAreHandedOutUpToTheBound)
{
    // Joining already brings 2 batches, so with a bound of 3 the first of the two requests below
    // is granted and the second refused.
    m_Manager->SetMaxBatchesPerPlayer(3);
    RpcClient client;
    std::vector<uint32_t> received;
    client.peer.RegisterRpc(
        "__RPCReceiveViewIDBatch",
        [](const NetworkRpcCall& call, void* userData) {
            // The batch number comes with its highest byte first: bytes 0, 0, 1, 2 give 258. A
            // call shorter than 32 bits is recorded as 0 and its bytes are not read.
            uint32_t batch = 0;
            if (call.bitCount >= 32)
                batch = (uint32_t)call.bits[0] << 24 | (uint32_t)call.bits[1] << 16 | (uint32_t)call.bits[2] << 8 |
                        call.bits[3];
            static_cast<std::vector<uint32_t>*>(userData)->push_back(batch);
        },
        &received);
    ASSERT_TRUE(Join(client));
    ASSERT_EQ(2u, client.init.batches.size());
    NetworkBitStream none;
    ASSERT_TRUE(SendCall(client, "__RPCRequestViewIDBatch", none));
    ASSERT_TRUE(SendCall(client, "__RPCRequestViewIDBatch", none));
    NetworkPacket packet;
    // FramesUntilCalls would watch client.calls, but batches land in received, so the loop is
    // written out here. It ends only when both the grant and the refusal have been seen.
    ASSERT_TRUE(FramesUntil([&] {
        while (client.peer.Receive(packet))
            if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kNetworkRemoteProcedureCall)
                client.peer.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
        return !received.empty() && HasError("the player already has 3 batches");
    }));
    ASSERT_EQ(1u, received.size());
    // With batch 4 this asks for ID 207, which lies inside the batch, and expects player 1 as its
    // owner.
    EXPECT_EQ(1, m_Manager->GetAllocator().FindOwner(NetworkViewID::MakeAllocatedID(received[0] * 50 + 7)));

    // The server's own IDs: 1 first, its batches topped up to the minimum as it goes; a new
    // minimum keeps what was handed out.
    EXPECT_EQ(NetworkViewID::MakeAllocatedID(1), m_Manager->AllocateViewID());
    m_Manager->SetMinimumAllocatableViewIDs(10);
    EXPECT_EQ(NetworkViewID::MakeAllocatedID(2), m_Manager->AllocateViewID());
    EXPECT_EQ(1, m_Manager->GetAllocator().FindOwner(NetworkViewID::MakeAllocatedID(received[0] * 50 + 7)));
}

namespace
{
// A script method marked RPC before the manager existed, as when scripts load first.
class NetworkScriptRPCNameTest : public NetworkRPCTest
{
protected:
    void SetUp() override
    {
        // This must stay before the base SetUp, which brings up the manager; after it, "Early"
        // would test the same case as "Later".
        AddScriptRPCName("Early");
        NetworkRPCTest::SetUp();
    }
};
} // namespace

// Methods scripts mark are answered by a manager made later and by the one already running.
TEST_F(NetworkScriptRPCNameTest, MarkedMethodsAreAnsweredByLaterAndRunningManagers)
{
    AddScriptRPCName("Later");
    RpcClient client;
    ASSERT_TRUE(Join(client));
    // Neither name is given to RegisterScriptRPC in this test, so an answer rests on
    // AddScriptRPCName alone. Both calls use one ordered connection, which fixes the order of the
    // list.
    ASSERT_TRUE(SendCall(client, "Early", ClientParameters(m_View->GetViewID(), kNetworkRPCServer, 5)));
    ASSERT_TRUE(SendCall(client, "Later", ClientParameters(m_View->GetViewID(), kNetworkRPCServer, 6)));
    ASSERT_TRUE(FramesUntil([&] { return ServerCalls().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"Early from 1: 5", "Later from 1: 6"}), ServerCalls());
}
