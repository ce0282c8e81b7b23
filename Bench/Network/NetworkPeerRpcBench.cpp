// Round trips of a remote procedure call with an int and a string on loopback: the client calls
// "Echo", the server's dispatch runs its handler, which calls "Echo" back, and the client's dispatch
// ends the trip. Baseline in the same run: the same packet bytes sent back and forth between two
// raw ENet hosts serviced on the benchmark's thread, the least the transport itself costs. The
// peer's variants differ in its service thread's sleep and in security (every packet sealed).

#include <benchmark/benchmark.h>

#include <enet/enet.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"

namespace
{
const int kRpcBenchWaitMs = 5000;
const char* const kRpcBenchText = "a short line of chat text";

struct RpcEchoTarget
{
    NetworkPeer* peer;
    NetworkAddress to;
    bool echo;
    int calls = 0;
};

void EchoRpc(const NetworkRpcCall& call, void* userData)
{
    RpcEchoTarget& target = *(RpcEchoTarget*)userData;
    ++target.calls;
    if (!target.echo)
        return;
    NetworkBitStream parameters(call.bits, (call.bitCount + 7) / 8);
    int32_t number = 0;
    std::string text;
    parameters.ReadSInt32(number);
    parameters.ReadCompressedString(text);
    NetworkBitStream answer;
    answer.WriteSInt32(number + 1);
    answer.WriteCompressedString(text);
    uint64_t now = target.peer->Now();
    target.peer->SendRpc("Echo", answer, NetworkReliability::ReliableOrdered, target.to, &now);
}

bool ReceiveAndDispatch(NetworkPeer& peer)
{
    NetworkPacket packet;
    while (peer.WaitForPacket(packet, kRpcBenchWaitMs))
        if (!packet.data.empty() && packet.data[0] == kNetworkRemoteProcedureCall)
            return peer.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender).empty();
    return false;
}

// Arguments: the service thread's sleep in ms, and 1 for a secured server.
void BM_PeerRpcRoundTrip(benchmark::State& state)
{
    NetworkPeer server, client;
    if (state.range(1) != 0)
        server.InitializeSecurity();
    if (!server.Startup(2, (int)state.range(0), 0))
    {
        state.SkipWithError("the server did not start");
        return;
    }
    server.SetMaximumIncomingConnections(1);
    uint16_t port = server.GetInternalAddress().port;
    NetworkPacket packet;
    if (!client.Startup(1, (int)state.range(0), 0) || !client.Connect("127.0.0.1", port, "", 0) ||
        !client.WaitForPacket(packet, kRpcBenchWaitMs) || packet.data[0] != kNetworkConnectionRequestAccepted ||
        !server.WaitForPacket(packet, kRpcBenchWaitMs) || packet.data[0] != kNetworkNewIncomingConnection)
    {
        state.SkipWithError("the client did not connect");
        return;
    }
    NetworkAddress serverAddress;
    serverAddress.ip[0] = 127;
    serverAddress.ip[3] = 1;
    serverAddress.port = port;
    RpcEchoTarget serverSide{&server, packet.sender, true};
    RpcEchoTarget clientSide{&client, serverAddress, false};
    server.RegisterRpc("Echo", EchoRpc, &serverSide);
    client.RegisterRpc("Echo", EchoRpc, &clientSide);

    int32_t number = 0;
    for (auto _ : state)
    {
        NetworkBitStream parameters;
        parameters.WriteSInt32(number++);
        parameters.WriteCompressedString(kRpcBenchText);
        uint64_t now = client.Now();
        if (!client.SendRpc("Echo", parameters, NetworkReliability::ReliableOrdered, serverAddress, &now) ||
            !ReceiveAndDispatch(server) || !ReceiveAndDispatch(client))
        {
            state.SkipWithError("a round trip was lost");
            return;
        }
    }
    state.counters["round_trips_per_s"] = benchmark::Counter((double)clientSide.calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeerRpcRoundTrip)->Args({0, 0})->Args({1, 0})->Args({0, 1})->UseRealTime();

// The same bytes as the peer's call, between two bare ENet hosts on one thread.
void BM_RawENetRoundTrip(benchmark::State& state)
{
    if (enet_initialize() != 0)
    {
        state.SkipWithError("ENet did not start");
        return;
    }
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 1, 2, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress bound;
    enet_socket_get_address(server->socket, &bound);
    address.port = bound.port;
    ENetPeer* toServer = enet_host_connect(client, &address, 2, 0);
    ENetPeer* toClient = nullptr;
    ENetEvent event;
    uint64_t end = NetworkPeer::GetTime() + kRpcBenchWaitMs;
    bool clientConnected = false;
    while ((toClient == nullptr || !clientConnected) && NetworkPeer::GetTime() < end)
    {
        if (enet_host_service(server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            toClient = event.peer;
        if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            clientConnected = true;
    }
    NetworkBitStream parameters;
    parameters.WriteSInt32(1);
    parameters.WriteCompressedString(kRpcBenchText);
    uint64_t now = NetworkPeer::GetTime();
    std::vector<uint8_t> bytes =
        WriteNetworkRpcPacket("Echo", parameters.GetData(), parameters.GetNumberOfBitsUsed(), &now);
    auto bounce = [&event](ENetHost* from, ENetPeer* to, ENetHost* at, const std::vector<uint8_t>& data) {
        enet_peer_send(to, 0, enet_packet_create(data.data(), data.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(from);
        uint64_t deadline = NetworkPeer::GetTime() + kRpcBenchWaitMs;
        while (NetworkPeer::GetTime() < deadline)
        {
            // The sender services too, so its acknowledgements go out as they would.
            enet_host_service(from, &event, 0);
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            if (enet_host_service(at, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                enet_packet_destroy(event.packet);
                return true;
            }
        }
        return false;
    };
    if (toClient == nullptr || !clientConnected)
        state.SkipWithError("the raw hosts did not connect");
    int64_t trips = 0;
    for (auto _ : state)
    {
        if (!bounce(client, toServer, server, bytes) || !bounce(server, toClient, client, bytes))
        {
            state.SkipWithError("a round trip was lost");
            break;
        }
        ++trips;
    }
    state.counters["round_trips_per_s"] = benchmark::Counter((double)trips, benchmark::Counter::kIsRate);
    enet_host_destroy(client);
    enet_host_destroy(server);
}
BENCHMARK(BM_RawENetRoundTrip)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
