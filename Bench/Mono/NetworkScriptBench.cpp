// The cost the script interface adds to two network operations: an RPC with an int and a string
// sent by a script (NetworkView.RPC: the argument array boxed, checked against the receiver's
// declaration and packed) against the same call made from C++ (packing the same managed arguments
// and sending); and BitStream.Serialize of a Vector3 from a serialization callback against the
// state packer called from C++. The server has no clients, so sending costs only the local work.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Bench/Mono/MonoBenchSupport.h"
#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StateDeltaPacker.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int kCallsPerIteration = 1000;

// The started server, its one scripted view and the managed loops, shared by the benchmarks that
// need them. The constructor stops at the first failure with ready still false, so the other
// members count only once ready is true.
struct NetworkWorld
{
    bool ready = false;
    NetworkManager* manager = nullptr;
    NetworkView* view = nullptr;
    MonoObject* viewWrapper = nullptr;
    uint32_t viewHandle = 0;
    MonoMethod* sendEchoes = nullptr;
    MonoMethod* serializeVectors = nullptr;
    MonoClass* bitStreamClass = nullptr;

    NetworkWorld()
    {
        if (!ProvideNetworkClasses() || !monobench::StartEngineFromDataFolder(QUARN_NETWORK_BENCH_DATA_FOLDER))
            return;
        InstallNetworkScriptRPC();
        manager = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
        if (manager == nullptr)
        {
            std::fprintf(stderr, "The network manager could not be made\n");
            return;
        }
        GetGameManagerTable().managers[kNetworkManagerSlot] = manager;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnNetworkBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnNetworkBench", "NetworkLoops") : nullptr;
        MonoMethod* makeView = loops != nullptr ? mono_class_get_method_from_name(loops, "MakeView", 0) : nullptr;
        sendEchoes = loops != nullptr ? mono_class_get_method_from_name(loops, "SendEchoes", 2) : nullptr;
        serializeVectors = loops != nullptr ? mono_class_get_method_from_name(loops, "SerializeVectors", 2) : nullptr;
        const CommonManagedClasses* classes = GetCommonClassesOrNull();
        bitStreamClass = classes != nullptr ? classes->bitStream : nullptr;
        // One test covers the whole chain: a missing image makes loops null, and a null class
        // makes each method null, so no lookup is made on a null pointer.
        if (makeView == nullptr || sendEchoes == nullptr || serializeVectors == nullptr || bitStreamClass == nullptr)
        {
            std::fprintf(stderr, "QuarnNetworkBench.dll lacks QuarnNetworkBench.NetworkLoops\n");
            return;
        }
        // Zero means success. The server is started before MakeView runs, so the view is made with
        // the server already up.
        if (manager->InitializeServer(1, 0) != 0)
        {
            std::fprintf(stderr, "The benchmark's server did not start\n");
            return;
        }
        MonoObject* exception = nullptr;
        viewWrapper = mono_runtime_invoke(makeView, nullptr, nullptr, &exception);
        if (exception != nullptr || viewWrapper == nullptr)
        {
            std::fprintf(stderr, "The benchmark's server or view could not be made (%s)\n",
                         exception != nullptr ? mono_class_get_name(mono_object_get_class(exception)) : "no server");
            return;
        }
        // Pins the wrapper, so the raw viewWrapper pointer can be kept and passed to each invoke
        // without a collection freeing or moving the object.
        viewHandle = mono_gchandle_new(viewWrapper, 1);
        // The wrapper holds the pointer to its native NetworkView; a null one leaves ready false,
        // and the benchmarks that use the view skip.
        view = static_cast<NetworkView*>(GetWrapperCachedPointer(viewWrapper));
        ready = view != nullptr;
    }
};

NetworkWorld& World()
{
    static NetworkWorld s_World;
    return s_World;
}

// One iteration is one invoke of SendEchoes, which gets the number of calls to make, so the cost
// of entering managed code is shared by count calls.
void BM_RPCFromScript(benchmark::State& state)
{
    NetworkWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the network benchmark's world could not be made");
        return;
    }
    int count = monobench::BenchObjectCount(kCallsPerIteration);
    for (auto _ : state)
    {
        // The wrapper is a reference and is passed as itself, while the int is a value type and is
        // passed by address; count is not const for that reason.
        void* arguments[] = {world.viewWrapper, &count};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(world.sendEchoes, nullptr, arguments, &exception);
        if (exception != nullptr)
        {
            state.SkipWithError("the managed loop threw");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_call", count);
}
BENCHMARK(BM_RPCFromScript)->Unit(benchmark::kMicrosecond);

// The same call from C++: the arguments are the managed values a script would pass (an int boxed
// and a string), packed against the declaration and sent, one array per call.
void BM_RPCFromCpp(benchmark::State& state)
{
    NetworkWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the network benchmark's world could not be made");
        return;
    }
    const int count = monobench::BenchObjectCount(kCallsPerIteration);
    // The string and the name are made once, outside the timed loop; the array and the boxed int
    // are made anew for each call and so are part of its measured cost.
    MonoString* text = CreateManagedStringFromCString("fountain");
    const std::string name = "Echo";
    GameObject& gameObject = *world.view->GetGameObjectPtr();
    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
        {
            MonoArray* arguments = mono_array_new(mono_domain_get(), mono_get_object_class(), 2);
            int32_t number = i;
            // The array's elements are object references, so the int must be boxed before it is
            // stored, and both stores use the write barrier so that the collector sees them.
            mono_gc_wbarrier_set_arrayref(arguments, GetManagedArrayElementAddress(arguments, sizeof(void*), 0),
                                          mono_value_box(mono_domain_get(), mono_get_int32_class(), &number));
            mono_gc_wbarrier_set_arrayref(arguments, GetManagedArrayElementAddress(arguments, sizeof(void*), 1),
                                          reinterpret_cast<MonoObject*>(text));
            // A fresh stream per call keeps the bits of one call out of the next.
            NetworkBitStream packed;
            if (PackRPCArguments(gameObject, name, packed, arguments))
                world.manager->SendRPC(*world.view, name, kNetworkRPCOthers, packed);
        }
    }
    monobench::ReportPerItem(state, "per_call", count);
}
BENCHMARK(BM_RPCFromCpp)->Unit(benchmark::kMicrosecond);

void BM_SerializeVector3FromScript(benchmark::State& state)
{
    NetworkWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the network benchmark's world could not be made");
        return;
    }
    int count = monobench::BenchObjectCount(kCallsPerIteration);
    // One managed stream serves all iterations, pinned because native code keeps its raw pointer
    // between invokes.
    MonoObject* stream = CreateManagedObject(world.bitStreamClass);
    const uint32_t handle = mono_gchandle_new(stream, 1);
    for (auto _ : state)
    {
        NetworkBitStream bits;
        StateDeltaPacker packer(bits, false);
        // The managed stream points at a packer on this stack frame, so the pointer is valid only
        // during the invoke. It is cleared before the exception test, so that neither outcome
        // leaves it pointing at a destroyed packer.
        SetTrackedReferencePointer(stream, &packer);
        void* arguments[] = {stream, &count};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(world.serializeVectors, nullptr, arguments, &exception);
        SetTrackedReferencePointer(stream, nullptr);
        if (exception != nullptr)
        {
            state.SkipWithError("the managed loop threw");
            // Leaves by break, not return, so that the handle below is still freed.
            break;
        }
        benchmark::DoNotOptimize(bits.GetNumberOfBytesUsed());
    }
    mono_gchandle_free(handle);
    monobench::ReportPerItem(state, "per_value", count);
}
BENCHMARK(BM_SerializeVector3FromScript)->Unit(benchmark::kMicrosecond);

// Does not call World(), so it needs no runtime, engine or server of its own and runs even when
// their start failed.
void BM_SerializeVector3FromCpp(benchmark::State& state)
{
    const int count = monobench::BenchObjectCount(kCallsPerIteration);
    for (auto _ : state)
    {
        // The stream starts empty in each iteration and takes the vector count times, as many
        // values as the script's loop is asked for.
        NetworkBitStream bits;
        StateDeltaPacker packer(bits, false);
        Vector3f position(1.0f, 2.0f, 3.0f);
        for (int i = 0; i < count; ++i)
            packer.Serialize(position, 0.00001f);
        benchmark::DoNotOptimize(bits.GetNumberOfBytesUsed());
    }
    monobench::ReportPerItem(state, "per_value", count);
}
BENCHMARK(BM_SerializeVector3FromCpp)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
