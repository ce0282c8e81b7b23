// The network manager's update as a server with 100 Transform views and 8 clients at send rate 15:
// every iteration moves every view a little and runs the frame that sends. Reliable delta views
// (mode 1) against the same views sending their full state unreliably (mode 2). The clients are
// raw peers on loopback, drained outside the timing; "bytes_per_client" is what one client got
// per send.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "External/NetworkPeer/NetworkPeer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Network/NetworkEngineStart.h"

namespace
{
const int kBenchViews = 100;
const int kBenchClients = 8;
// Every iteration also waits a few milliseconds for the first client's packets, so a smoke run,
// which only proves the sends work, takes a handful.
const int kBenchIterations = std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 5 : 200;

// Packets of the kind the peer got within the wait, and their bytes.
size_t DrainPeer(NetworkPeer& peer, int waitMs, int kind, size_t* bytes)
{
    NetworkPacket packet;
    size_t count = 0;
    while (peer.WaitForPacket(packet, waitMs))
        if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kind || kind < 0)
        {
            ++count;
            if (bytes != nullptr)
                *bytes += packet.data.size();
        }
    return count;
}

void BM_NetworkUpdateServer(benchmark::State& state, int mode)
{
    StartNetworkEngineOnce(false);
    double now = 0.0;
    NetworkManager* manager = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    GetGameManagerTable().managers[kNetworkManagerSlot] = manager;
    manager->SetRealtimeClock([&now] { return now; });
    manager->InitializeServer(kBenchClients, 0);
    uint16_t port = manager->GetPeer().GetInternalAddress().port;

    std::vector<NetworkPeer*> clients;
    for (int i = 0; i < kBenchClients; ++i)
    {
        NetworkPeer* client = new NetworkPeer();
        clients.push_back(client);
        client->Startup(1, 1, 0);
        client->Connect("127.0.0.1", port, "", 0);
        NetworkPacket packet;
        while (!client->WaitForPacket(packet, 10) || packet.data.empty() ||
               packet.data[0] != kNetworkConnectionRequestAccepted)
            manager->NetworkUpdate();
        NetworkBitStream request;
        WriteNetworkRequestInit(request);
        client->Send(request.GetData(), request.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                     packet.sender);
        while (manager->GetPlayers().size() < (size_t)i + 1)
        {
            manager->NetworkUpdate();
            client->WaitForPacket(packet, 1);
        }
    }

    std::vector<Object*> created;
    std::vector<Transform*> transforms;
    for (int i = 0; i < kBenchViews; ++i)
    {
        const NetworkViewObject made = MakeNetworkViewObject();
        GameObject* gameObject = made.gameObject;
        Transform* transform = made.transform;
        NetworkView* view = made.view;
        view->SetStateSynchronization(mode);
        view->SetObserved(transform);
        view->SetViewID(NetworkViewID::MakeSceneID(i + 1));
        gameObject->Activate();
        created.insert(created.end(), {view, transform, gameObject});
        transforms.push_back(transform);
    }
    // The initial states go out first, outside the timing.
    now += 1.0;
    manager->NetworkUpdate();
    for (NetworkPeer* client : clients)
        DrainPeer(*client, 20, -1, nullptr);

    size_t bytes = 0, sends = 0;
    for (auto _ : state)
    {
        for (Transform* transform : transforms)
        {
            Vector3f position = transform->GetLocalPosition();
            position.x += 0.01f;
            transform->SetLocalPosition(position);
        }
        now += 1.0 / 15.0 + 0.001;
        manager->NetworkUpdate();
        state.PauseTiming();
        DrainPeer(*clients[0], 5, kNetworkStateUpdate, &bytes);
        for (size_t i = 1; i < clients.size(); ++i)
            DrainPeer(*clients[i], 0, -1, nullptr);
        ++sends;
        state.ResumeTiming();
    }
    state.counters["bytes_per_client"] = sends != 0 ? (double)bytes / (double)sends : 0.0;

    for (auto it = created.begin(); it != created.end(); ++it)
        DeleteObject(*it);
    manager->Disconnect(0, true);
    DeleteObject(manager);
    for (NetworkPeer* client : clients)
        delete client;
}
} // namespace

BENCHMARK_CAPTURE(BM_NetworkUpdateServer, DeltaReliable, kNetworkStateSyncReliableDelta)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kBenchIterations);
BENCHMARK_CAPTURE(BM_NetworkUpdateServer, FullUnreliable, kNetworkStateSyncUnreliable)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kBenchIterations);

BENCHMARK_MAIN();
