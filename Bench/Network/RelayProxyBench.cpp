// State and RPC throughput between one game server peer and one client peer, through the stand-in
// relay proxy against a direct connection of the same two peers (the baseline, in the same run).
// State: the client sends batches of 100 timestamped 127 messages of a 16-bit view ID and 40
// bytes of values to the server (through the proxy: wrapped in 133, arriving as 135). RPC: the
// server sends batches of 100 calls with an int and a short string to the client (through the
// proxy: wrapped in 134 with the client's address, arriving plainly), which dispatches each.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"
#include "Tools/NetworkServers/NetworkServerRole.h"

namespace
{
const int kBatch = 100;
const int kWaitMs = 5000;

void CountCall(const NetworkRpcCall&, void* userData)
{
    ++*static_cast<int*>(userData);
}

bool WaitFor(NetworkPeer& peer, uint8_t id, NetworkPacket& packet)
{
    while (peer.WaitForPacket(packet, kWaitMs))
        if (!packet.data.empty() && packet.data[0] == id)
            return true;
    return false;
}

// A proxy on its own thread, a server registered with it, and a client connected both to the
// proxy (as the server's proxied client) and straight to the server.
struct RelayBench
{
    std::unique_ptr<NetworkServerRole> proxy;
    std::atomic<bool> stop{false};
    std::thread thread;
    NetworkPeer server, client;
    NetworkAddress proxyAddress, serverAddress, clientSeenByProxy, clientDirect;
    int calls = 0;
    bool ok = false;

    RelayBench()
    {
        proxy = CreateNetworkServerRole("proxy");
        NetworkServerOptions options;
        if (!proxy || !proxy->Start(options))
            return;
        thread = std::thread([this] {
            while (!stop)
                proxy->Poll(1);
        });
        proxyAddress = LoopbackAddress(proxy->GetPort());
        NetworkPacket packet;
        if (!server.Startup(4, 1, 0) || !client.Startup(4, 1, 0))
            return;
        server.SetMaximumIncomingConnections(4);
        serverAddress = LoopbackAddress(server.GetInternalAddress().port);
        client.RegisterRpc("Tick", &CountCall, &calls);
        // The server registers with the proxy and gets its relay port.
        if (!server.Connect("127.0.0.1", proxyAddress.port, "", 0) ||
            !WaitFor(server, kNetworkConnectionRequestAccepted, packet))
            return;
        NetworkBitStream registration;
        registration.WriteUInt8(136);
        registration.WriteUInt32(1);
        server.Send(registration.GetData(), registration.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                    proxyAddress);
        if (!WaitFor(server, 136, packet))
            return;
        NetworkBitStream answer(packet.data.data(), packet.data.size());
        uint8_t id = 0;
        uint32_t version = 0;
        uint16_t relayPort = 0;
        answer.ReadUInt8(id);
        answer.ReadUInt32(version);
        answer.ReadUInt16(relayPort);
        // The client joins through the proxy...
        if (!client.Connect("127.0.0.1", proxyAddress.port, "", 0) ||
            !WaitFor(client, kNetworkConnectionRequestAccepted, packet))
            return;
        NetworkBitStream init;
        init.WriteUInt8(132);
        init.WriteUInt32(1);
        init.WriteAddress(LoopbackAddress(relayPort));
        init.WriteBit(false);
        init.WriteBit(false);
        init.WriteUInt32(1);
        client.Send(init.GetData(), init.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, proxyAddress);
        if (!WaitFor(server, 135, packet))
            return;
        NetworkBitStream relayed(packet.data.data(), packet.data.size());
        relayed.ReadUInt8(id);
        relayed.ReadAddress(clientSeenByProxy);
        // ... and straight to the server.
        if (!client.Connect("127.0.0.1", serverAddress.port, "", 0) ||
            !WaitFor(client, kNetworkConnectionRequestAccepted, packet) ||
            !WaitFor(server, kNetworkNewIncomingConnection, packet))
            return;
        clientDirect = packet.sender;
        ok = true;
    }
    ~RelayBench()
    {
        client.Shutdown(0);
        server.Shutdown(0);
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

RelayBench& Bench()
{
    static RelayBench bench;
    return bench;
}

std::vector<uint8_t> StateMessage(bool throughProxy)
{
    NetworkBitStream stream;
    if (throughProxy)
        stream.WriteUInt8(133);
    stream.WriteUInt8(27);
    stream.WriteUInt64(123456);
    stream.WriteUInt8(127);
    stream.WriteUInt16(5);
    for (int i = 0; i < 10; ++i)
        stream.WriteFloat(i * 0.5f);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// Argument: 1 through the proxy, 0 direct.
void BM_RelayStateThroughput(benchmark::State& state)
{
    RelayBench& bench = Bench();
    if (!bench.ok)
    {
        state.SkipWithError("the proxy, server and client did not come up");
        return;
    }
    bool throughProxy = state.range(0) == 1;
    std::vector<uint8_t> message = StateMessage(throughProxy);
    uint8_t arriving = throughProxy ? 135 : 27;
    NetworkAddress to = throughProxy ? bench.proxyAddress : bench.serverAddress;
    NetworkPacket packet;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            bench.client.Send(message.data(), message.size(), NetworkReliability::ReliableOrdered, to);
        for (int received = 0; received < kBatch;)
        {
            if (!WaitFor(bench.server, arriving, packet))
            {
                state.SkipWithError("state went missing");
                return;
            }
            ++received;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * (int64_t)message.size());
}
BENCHMARK(BM_RelayStateThroughput)->Arg(0)->Arg(1)->ArgNames({"proxy"})->UseRealTime();

void BM_RelayRpcThroughput(benchmark::State& state)
{
    RelayBench& bench = Bench();
    if (!bench.ok)
    {
        state.SkipWithError("the proxy, server and client did not come up");
        return;
    }
    bool throughProxy = state.range(0) == 1;
    NetworkBitStream parameters;
    parameters.WriteSInt32(42);
    parameters.WriteCompressedString("a short line of chat text");
    uint64_t now = bench.server.Now();
    std::vector<uint8_t> call =
        WriteNetworkRpcPacket("Tick", parameters.GetData(), parameters.GetNumberOfBitsUsed(), &now);
    NetworkBitStream wrapped;
    wrapped.WriteUInt8(134);
    wrapped.WriteAddress(bench.clientSeenByProxy);
    wrapped.WriteBytes(call.data(), call.size());
    NetworkPacket packet;
    for (auto _ : state)
    {
        bench.calls = 0;
        for (int i = 0; i < kBatch; ++i)
        {
            if (throughProxy)
                bench.server.Send(wrapped.GetData(), wrapped.GetNumberOfBytesUsed(),
                                  NetworkReliability::ReliableOrdered, bench.proxyAddress);
            else
                bench.server.Send(call.data(), call.size(), NetworkReliability::ReliableOrdered, bench.clientDirect);
        }
        while (bench.calls < kBatch)
        {
            if (!WaitFor(bench.client, kNetworkRemoteProcedureCall, packet))
            {
                state.SkipWithError("calls went missing");
                return;
            }
            bench.client.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RelayRpcThroughput)->Arg(0)->Arg(1)->ArgNames({"proxy"})->UseRealTime();
} // namespace

BENCHMARK_MAIN();
