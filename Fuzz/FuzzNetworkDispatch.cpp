// Packets of one hostile peer dispatched into a server manager (the peer has joined as player 1)
// and into a client manager (the peer is its server), each with a view the peer owns and one it
// does not, and a network prefab (FuzzNetworkHarness.h). RPCs reach a native handler that reads
// one 32-bit argument, as a script's would. Whatever the packets hold, nothing may crash, and a
// view the peer does not own keeps its state.
//
// Input: FuzzNetworkHarness.h (records of a target byte, a 16-bit length and the packet). Seeds
// of real traffic (an RPC, a state update for the views, an instantiate, a remove-RPCs) are made
// by Tests/Network/NetworkDispatchFuzzSeedTests.cpp.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Fuzz/FuzzNetworkHarness.h"
#include "Tests/Network/NetworkEngineStart.h"

namespace
{
void CheckDispatch(bool condition)
{
    if (!condition)
        std::abort();
}

bool ReadOneArgument(NetworkView&, const std::string&, NetworkBitStream& arguments, const NetworkMessageInfo&)
{
    uint32_t value = 0;
    return arguments.ReadUInt32(value);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartNetworkEngineOnce(true);
    SetNetworkRPCInvoker(&ReadOneArgument);
    std::vector<NetworkPacket> serverPackets, clientPackets;
    fuzznetwork::SplitRecords(data, size, serverPackets, clientPackets);
    {
        fuzznetwork::Side server(true, nullptr);
        CheckDispatch(server.IsReady());
        server.Manager().RegisterScriptRPC("Fuzzed");
        for (const NetworkPacket& packet : serverPackets)
            server.Dispatch(packet);
        CheckDispatch(server.OwnViewUntouched());
    }
    {
        fuzznetwork::Side client(false, nullptr);
        CheckDispatch(client.IsReady());
        client.Manager().RegisterScriptRPC("Fuzzed");
        for (const NetworkPacket& packet : clientPackets)
            client.Dispatch(packet);
        CheckDispatch(client.OwnViewUntouched());
    }
    return 0;
}
