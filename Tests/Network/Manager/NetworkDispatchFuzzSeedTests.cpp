// The seed corpora of FuzzNetworkDispatch and FuzzProxyRelay: real traffic of a peer's engine,
// made by the writers its manager and views use (Tests/Network/NetworkTrafficWriter.h): an RPC, a
// state update for the harness's views, an instantiate of the harness's prefab and a remove-RPCs,
// each way the dispatch harness takes it (FuzzNetworkHarness.h), and the player's as the relay
// proxy hands them to the server behind it (135, the client's address, the message). The test
// checks the files in Fuzz/corpus against what the writers make now (QUARN_WRITE_FUZZ_SEEDS=1
// rewrites them) and that, dispatched into the dispatch harness's managers, each message does what
// it says.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fuzz/FuzzNetworkHarness.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Network/NetworkTrafficWriter.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/Network/NetworkTestClasses.h"

namespace
{
using fuzzseedcorpus::SeedList;

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// The harness's RPC handler: one 32-bit argument, as the fuzz target reads it.
bool RecordCall(NetworkView&, const std::string& name, NetworkBitStream& arguments, const NetworkMessageInfo& info)
{
    uint32_t value = 0;
    arguments.ReadUInt32(value);
    Calls().push_back(name + " " + std::to_string(value) + " from " + std::to_string(info.sender));
    return true;
}

Vector3f PositionOf(NetworkView* view)
{
    return view->GetGameObjectPtr()->QueryComponent<Transform>()->GetLocalPosition();
}

int CountGameObjects()
{
    return Object::CollectInstanceIDsOfClass(ClassID::GameObject, nullptr);
}

class NetworkDispatchFuzzSeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RestartNetworkTestClasses());
        SetNetworkRPCInvoker(&RecordCall);
        Calls().clear();
    }
    void TearDown() override { SetNetworkRPCInvoker(nullptr); }

    // The view's state as its owner at the position sends it.
    static std::vector<uint8_t> StateOf(const NetworkViewID& id, const Vector3f& position)
    {
        NetworkManager* sender = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
        sender->GetPeer().SetClock(&networktraffic::SentAtClock);
        GameManager* previous = GetGameManagerTable().managers[kNetworkManagerSlot];
        GetGameManagerTable().managers[kNetworkManagerSlot] = sender;
        NetworkView* view = fuzznetwork::MakeView(id, nullptr);
        view->GetGameObjectPtr()->QueryComponent<Transform>()->SetLocalPosition(position);
        const std::vector<uint8_t> state = networktraffic::InitialState(*view);
        DestroyObjectImmediate(view->GetGameObjectPtr());
        GetGameManagerTable().managers[kNetworkManagerSlot] = previous;
        DeleteObject(sender);
        return state;
    }

    // The first allocated view ID the harness's server gives its player.
    static NetworkViewID PlayerAllocatedID()
    {
        fuzznetwork::Side server(true, nullptr);
        for (int id = 1; id < 10000; ++id)
        {
            const NetworkViewID candidate = NetworkViewID::MakeAllocatedID(id);
            if (server.Manager().GetAllocator().FindOwner(candidate) == 1)
                return candidate;
        }
        return NetworkViewID::GetUnassigned();
    }

    static std::vector<uint8_t> Call(const NetworkViewID& view, int mode, uint32_t value)
    {
        NetworkBitStream arguments;
        arguments.WriteUInt32(value);
        return networktraffic::ScriptRPC("Fuzzed", view, mode, arguments);
    }

    static std::vector<uint8_t> InstantiateWith(const NetworkViewID& view)
    {
        NetworkInstantiateParameters parameters;
        std::copy(fuzznetwork::kPrefabGUID, fuzznetwork::kPrefabGUID + 4, parameters.prefabGUID);
        parameters.position = Vector3f(10, 0, -3);
        parameters.rotation = Quaternionf(0, 0, 0, 1);
        parameters.views = {view};
        return networktraffic::Instantiate(parameters);
    }

    SeedList MakeSeeds()
    {
        const NetworkViewID serverView = NetworkViewID::MakeSceneID(fuzznetwork::kServerView);
        const NetworkViewID playerView = NetworkViewID::MakeAllocatedID(fuzznetwork::kPlayerView);
        const std::vector<uint8_t> playerCall = Call(playerView, kNetworkRPCAll | kNetworkRPCBuffered, 41);
        const std::vector<uint8_t> playerState = StateOf(playerView, Vector3f(7, 8, 9));
        const std::vector<uint8_t> playerInstantiate = InstantiateWith(PlayerAllocatedID());
        const std::vector<uint8_t> removeRPCs = networktraffic::RemoveRPCs(1, playerView, 0xFFFFFFFFu);
        const std::vector<uint8_t> serverState = StateOf(serverView, Vector3f(4, 5, 6));
        const std::vector<uint8_t> serverCall = Call(serverView, kNetworkRPCOthers, 42);
        const std::vector<uint8_t> serverInstantiate = InstantiateWith(NetworkViewID::MakeAllocatedID(7));

        auto input = [](std::initializer_list<std::pair<bool, const std::vector<uint8_t>*>> records) {
            std::vector<uint8_t> bytes;
            for (const auto& record : records)
                fuzznetwork::AddRecord(bytes, record.first, *record.second);
            return bytes;
        };
        return {
            {"player-rpc", input({{false, &playerCall}})},
            {"player-state", input({{false, &playerState}})},
            {"player-instantiate", input({{false, &playerInstantiate}})},
            {"player-rpc-then-remove-rpcs", input({{false, &playerCall}, {false, &removeRPCs}})},
            {"server-state", input({{true, &serverState}})},
            {"server-rpc", input({{true, &serverCall}})},
            {"server-instantiate", input({{true, &serverInstantiate}})},
            {"traffic-both-ways", input({{false, &playerState},
                                         {true, &serverState},
                                         {false, &playerCall},
                                         {true, &serverCall},
                                         {false, &playerInstantiate},
                                         {true, &serverInstantiate},
                                         {false, &removeRPCs}})},
        };
    }

    // The player's messages as the proxy relays them: FuzzProxyRelay's records (kind byte 0 for
    // 135, then what follows the id: the client's address and the message).
    SeedList MakeRelaySeeds()
    {
        const NetworkViewID serverView = NetworkViewID::MakeSceneID(fuzznetwork::kServerView);
        const std::vector<uint8_t> messages[] = {
            Call(serverView, kNetworkRPCAll | kNetworkRPCBuffered, 43),
            StateOf(serverView, Vector3f(7, 8, 9)),
            InstantiateWith(NetworkViewID::MakeAllocatedID(60)),
            networktraffic::RemoveRPCs(1, serverView, 0xFFFFFFFFu),
        };
        const char* const names[] = {"relayed-rpc", "relayed-state", "relayed-instantiate", "relayed-remove-rpcs"};
        SeedList seeds;
        std::vector<uint8_t> all;
        for (size_t i = 0; i < 4; ++i)
        {
            NetworkBitStream relayed;
            relayed.WriteAddress(fuzznetwork::FuzzPeerAddress());
            std::vector<uint8_t> record = networktraffic::BytesOf(relayed);
            record.insert(record.end(), messages[i].begin(), messages[i].end());
            std::vector<uint8_t> input;
            fuzznetwork::AddRecord(input, false, record);
            fuzznetwork::AddRecord(all, false, record);
            seeds.emplace_back(names[i], input);
        }
        seeds.emplace_back("relayed-traffic", all);
        return seeds;
    }
};

TEST_F(NetworkDispatchFuzzSeeds, SeedsAreWhatTheEnginesWritersMake)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzNetworkDispatch", MakeSeeds());
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzProxyRelay", MakeRelaySeeds());
}

// Each message does in the harness what it does between two engines: the fuzzer starts from
// traffic that reaches the handlers, not from what the parsers refuse.
TEST_F(NetworkDispatchFuzzSeeds, EachMessageTakesEffectInTheHarness)
{
    const SeedList seeds = MakeSeeds();
    auto packets = [&seeds](const char* name, std::vector<NetworkPacket>& server, std::vector<NetworkPacket>& client) {
        for (const auto& seed : seeds)
            if (seed.first == name)
                fuzznetwork::SplitRecords(seed.second.data(), seed.second.size(), server, client);
    };
    std::vector<NetworkPacket> server, client;
    packets("player-rpc-then-remove-rpcs", server, client);
    packets("player-state", server, client);
    packets("player-instantiate", server, client);
    packets("server-state", server, client);
    packets("server-rpc", server, client);
    packets("server-instantiate", server, client);
    ASSERT_EQ(4u, server.size());
    ASSERT_EQ(3u, client.size());
    {
        fuzznetwork::Side side(true, nullptr);
        ASSERT_TRUE(side.IsReady());
        side.Manager().RegisterScriptRPC("Fuzzed");
        side.Dispatch(server[0]);
        EXPECT_EQ(std::vector<std::string>{"Fuzzed 41 from 1"}, Calls());
        EXPECT_EQ(1u, side.Manager().GetBufferedRPCs().size());
        side.Dispatch(server[1]);
        EXPECT_TRUE(side.Manager().GetBufferedRPCs().empty()) << "the player's buffered call is removed";
        side.Dispatch(server[2]);
        EXPECT_EQ(Vector3f(7, 8, 9), PositionOf(side.View(false)));
        const int before = CountGameObjects();
        side.Dispatch(server[3]);
        EXPECT_EQ(before + 1, CountGameObjects()) << "the prefab was instantiated";
        EXPECT_TRUE(side.OwnViewUntouched());
    }
    Calls().clear();
    {
        fuzznetwork::Side side(false, nullptr);
        ASSERT_TRUE(side.IsReady());
        side.Manager().RegisterScriptRPC("Fuzzed");
        side.Dispatch(client[0]);
        EXPECT_EQ(Vector3f(4, 5, 6), PositionOf(side.View(true)));
        side.Dispatch(client[1]);
        EXPECT_EQ(std::vector<std::string>{"Fuzzed 42 from 0"}, Calls());
        const int before = CountGameObjects();
        side.Dispatch(client[2]);
        EXPECT_EQ(before + 1, CountGameObjects()) << "the prefab was instantiated";
        EXPECT_TRUE(side.OwnViewUntouched());
    }
}
} // namespace
