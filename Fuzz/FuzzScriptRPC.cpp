// Remote procedure calls of one hostile peer into scripts, on the real scripting runtime: the
// peer's packets are dispatched into a server manager and a client manager (FuzzNetworkHarness.h)
// whose views' game objects carry the fuzz scripts RPCTarget and RPCSecond (Fuzz/Managed), whose
// RPC methods take every parameter kind (and kinds and counts that are refused), start coroutines,
// throw, destroy their own game object and add scripts to it. Each arriving call's arguments are
// unpacked from the packet into managed values for every declaring script; a network-instantiated
// prefab tells its script. Whatever the packets hold, nothing may crash and the view each side owns
// keeps its state.
//
// Input: FuzzNetworkHarness.h. Seeds of real traffic (calls packed from managed arguments by the
// engine's own packing, an instantiate) are made by Tests/Mono/NetworkScriptRPCFuzzSeedTests.cpp.

#include <cstdint>
#include <vector>

#include "Fuzz/FuzzNetworkHarness.h"
#include "Fuzz/FuzzScripting.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Runtime/Network/NetworkServices.h"

namespace
{
using fuzzscripting::Require;

const char* const kRPCNames[] = {"Kinds", "WithInfo", "Identities", "Nothing", "Later", "Throws",
                                 "Vanish", "Grow", "Unsupported", "TooMany", "Unmarked"};

void AddScripts(GameObject& gameObject)
{
    for (const char* className : {"RPCTarget", "RPCSecond"})
    {
        std::string error;
        Require(AddComponent(gameObject, ClassID::MonoBehaviour, fuzzscripting::ScriptOf(className), &error) !=
                nullptr);
    }
}

void Feed(bool server, const std::vector<NetworkPacket>& packets)
{
    fuzznetwork::Side side(server, &AddScripts);
    Require(side.IsReady());
    for (const char* name : kRPCNames)
        side.Manager().RegisterScriptRPC(name);
    for (const NetworkPacket& packet : packets)
        side.Dispatch(packet);
    Require(side.OwnViewUntouched());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = [] {
        fuzzscripting::StartScriptingOnce([] { ProvideNetworkClasses(); });
        InstallNetworkScriptRPC();
        return true;
    }();
    (void)s_Ready;
    std::vector<NetworkPacket> serverPackets, clientPackets;
    fuzznetwork::SplitRecords(data, size, serverPackets, clientPackets);
    Feed(true, serverPackets);
    Feed(false, clientPackets);
    return 0;
}
