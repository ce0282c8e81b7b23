// Round trips of an RPC with an int and a string through two network managers on loopback: the
// client's manager sends "Echo" to the server on a view, the server's manager receives it, finds
// the view and runs the RPC, which sends "Echo" back on its view; the client's manager receives it
// and runs it, which ends the trip. Both managers live in this process: the manager slot is
// switched to the one whose turn it is. Baseline in the same run: the peer layer's own RPC, the
// same int and string called and echoed between two peers, polled the same way.

#include <benchmark/benchmark.h>

#include <string>

#include "External/NetworkPeer/NetworkPeer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Network/NetworkEngineStart.h"

namespace
{
const char* const kEchoText = "a short line of chat text";

NetworkBitStream EchoArguments(int32_t number)
{
    NetworkBitStream arguments;
    arguments.WriteSInt32(number);
    arguments.WriteCompressedString(kEchoText);
    return arguments;
}

struct ManagerPair
{
    NetworkManager* server = nullptr;
    NetworkManager* client = nullptr;
    NetworkView* serverView = nullptr;
    NetworkView* clientView = nullptr;
    int32_t answered = 0;

    void Use(NetworkManager* manager) { GetGameManagerTable().managers[kNetworkManagerSlot] = manager; }
    void Update(NetworkManager* manager)
    {
        Use(manager);
        manager->NetworkUpdate();
    }
};
ManagerPair* s_Pair = nullptr;

// The script side of both managers: the server answers with the number plus one, the client
// notes the answer.
bool RunEcho(NetworkView& view, const std::string&, NetworkBitStream& arguments, const NetworkMessageInfo&)
{
    int32_t number = 0;
    std::string text;
    if (!arguments.ReadSInt32(number) || !arguments.ReadCompressedString(text))
        return false;
    if (&view == s_Pair->serverView)
        s_Pair->server->SendRPC(view, "Echo", kNetworkRPCOthers, EchoArguments(number + 1));
    else
        s_Pair->answered = number;
    return true;
}

NetworkView* MakeView(std::vector<Object*>& created)
{
    const NetworkViewObject made = MakeNetworkViewObject();
    GameObject* gameObject = made.gameObject;
    Transform* transform = made.transform;
    NetworkView* view = made.view;
    view->SetStateSynchronization(kNetworkStateSyncOff);
    view->SetViewID(NetworkViewID::MakeSceneID(1));
    gameObject->Activate();
    created.insert(created.end(), {view, transform, gameObject});
    return view;
}

void BM_ManagerRpcRoundTrip(benchmark::State& state)
{
    StartNetworkEngineOnce(false);
    ManagerPair pair;
    s_Pair = &pair;
    SetNetworkRPCInvoker(&RunEcho);
    // A view leaves the lists of the manager in the slot: each side's objects go with it in place.
    std::vector<Object*> serverObjects, clientObjects;

    pair.server = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    pair.Use(pair.server);
    pair.server->RegisterScriptRPC("Echo");
    pair.server->InitializeServer(2, 0);
    pair.serverView = MakeView(serverObjects);
    uint16_t port = pair.server->GetPeer().GetInternalAddress().port;

    pair.client = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    pair.Use(pair.client);
    pair.client->RegisterScriptRPC("Echo");
    pair.client->Connect("127.0.0.1", port, 0, "");
    pair.clientView = MakeView(clientObjects);
    // No state is synchronised; the send rate only keeps the update from sending.
    pair.server->SetSendRate(0.0f);
    pair.client->SetSendRate(0.0f);
    while (!pair.client->IsClient())
    {
        pair.Update(pair.server);
        pair.Update(pair.client);
    }

    int32_t number = 0;
    for (auto _ : state)
    {
        pair.Use(pair.client);
        pair.client->SendRPC(*pair.clientView, "Echo", kNetworkRPCServer, EchoArguments(number));
        while (pair.answered != number + 1)
        {
            pair.Update(pair.server);
            pair.Update(pair.client);
        }
        number += 2;
    }

    SetNetworkRPCInvoker(nullptr);
    pair.Use(pair.client);
    pair.client->Disconnect(0, true);
    for (Object* object : clientObjects)
        DeleteObject(object);
    pair.Use(pair.server);
    for (Object* object : serverObjects)
        DeleteObject(object);
    pair.server->Disconnect(0, true);
    DeleteObject(pair.client);
    DeleteObject(pair.server);
    pair.Use(nullptr);
    s_Pair = nullptr;
}

struct PeerEcho
{
    NetworkPeer* peer;
    NetworkAddress to;
    bool echo;
    int32_t answered = -1;
};

void PeerEchoHandler(const NetworkRpcCall& call, void* userData)
{
    PeerEcho& target = *static_cast<PeerEcho*>(userData);
    NetworkBitStream parameters = NetworkStreamOfBits(call.bits, call.bitCount);
    int32_t number = 0;
    std::string text;
    if (!parameters.ReadSInt32(number) || !parameters.ReadCompressedString(text))
        return;
    if (!target.echo)
    {
        target.answered = number;
        return;
    }
    uint64_t now = target.peer->Now();
    target.peer->SendRpc("Echo", EchoArguments(number + 1), NetworkReliability::ReliableOrdered, target.to, &now);
}

void Poll(NetworkPeer& peer)
{
    NetworkPacket packet;
    while (peer.Receive(packet))
        if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kNetworkRemoteProcedureCall)
            peer.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
}

void BM_PeerLayerRpcRoundTrip(benchmark::State& state)
{
    NetworkPeer server, client;
    server.Startup(2, 1, 0);
    server.SetMaximumIncomingConnections(2);
    client.Startup(1, 1, 0);
    PeerEcho serverSide{&server, NetworkAddress(), true};
    PeerEcho clientSide{&client, NetworkAddress(), false};
    server.RegisterRpc("Echo", &PeerEchoHandler, &serverSide);
    client.RegisterRpc("Echo", &PeerEchoHandler, &clientSide);
    client.Connect("127.0.0.1", server.GetInternalAddress().port, "", 0);
    NetworkPacket packet;
    while (serverSide.to.IsUnassigned() || clientSide.to.IsUnassigned())
    {
        if (server.Receive(packet) && !packet.data.empty() && packet.data[0] == kNetworkNewIncomingConnection)
            serverSide.to = packet.sender;
        if (client.Receive(packet) && !packet.data.empty() && packet.data[0] == kNetworkConnectionRequestAccepted)
            clientSide.to = packet.sender;
    }

    int32_t number = 0;
    for (auto _ : state)
    {
        uint64_t now = client.Now();
        client.SendRpc("Echo", EchoArguments(number), NetworkReliability::ReliableOrdered, clientSide.to, &now);
        while (clientSide.answered != number + 1)
        {
            Poll(server);
            Poll(client);
        }
        number += 2;
    }
    client.Shutdown(0);
    server.Shutdown(0);
}
} // namespace

BENCHMARK(BM_ManagerRpcRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PeerLayerRpcRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
