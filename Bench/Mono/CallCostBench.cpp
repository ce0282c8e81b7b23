// What a call across the boundary between the engine and the scripts costs, per call.
//
// Managed to native: a managed loop calls an internal call N times; the same loop around an empty
// managed method, and around nothing, is measured beside it, so the internal call's own cost is
// its loop minus the empty loop. Native to managed: one empty static method invoked through the
// runtime, and through CallMethodWithArgument without and with a boxed argument. A plain C++ call
// through a function pointer is the yardstick. The runtime is started once, from a data folder
// laid out as a game's (Bench/Mono/CMakeLists.txt), as the player starts it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoEntryPoints.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int32_t kCallsPerLoop = 10000;

MonoClass* s_CallCost = nullptr;

void EmptyInternalCall()
{
}

int32_t InternalCallWithObject(MonoObject* value)
{
    return value != nullptr ? 1 : 0;
}

__attribute__((noinline)) void EmptyNativeFunction()
{
    benchmark::ClobberMemory();
}

bool StartRuntime()
{
    const std::string data = QUARN_MONO_BENCH_DATA_FOLDER;
    if (!monobench::StartRuntimeFromDataFolder(data))
        return false;
    // Internal calls are bound when a method using them is compiled, so these may come after the
    // start-up's own registration.
    mono_add_internal_call("QuarnBench.CallCost::EmptyInternalCall", reinterpret_cast<const void*>(&EmptyInternalCall));
    mono_add_internal_call("QuarnBench.CallCost::InternalCallWithObject",
                           reinterpret_cast<const void*>(&InternalCallWithObject));
    const std::string assemblyPath = data + "/Managed/QuarnBench.dll";
    MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), assemblyPath.c_str());
    MonoImage* image = assembly != nullptr ? mono_assembly_get_image(assembly) : nullptr;
    s_CallCost = image != nullptr ? mono_class_from_name(image, "QuarnBench", "CallCost") : nullptr;
    if (s_CallCost == nullptr)
    {
        std::fprintf(stderr, "%s has no class QuarnBench.CallCost\n", assemblyPath.c_str());
        return false;
    }
    return true;
}

MonoMethod* CallCostMethod(benchmark::State& state, const char* name, int32_t parameterCount)
{
    MonoMethod* method = mono_class_get_method_from_name(s_CallCost, name, parameterCount);
    if (method == nullptr)
        state.SkipWithError(name);
    return method;
}

// Time per call, from the calls made in each iteration.
void ReportPerCall(benchmark::State& state, int32_t callsPerIteration)
{
    monobench::ReportPerItem(state, "per_call", callsPerIteration);
}

// A managed loop of kCallsPerLoop turns, invoked once per iteration.
void RunManagedLoop(benchmark::State& state, const char* loopName, MonoObject* argument)
{
    MonoMethod* loop = CallCostMethod(state, loopName, argument != nullptr ? 2 : 1);
    if (loop == nullptr)
        return;
    int32_t count = kCallsPerLoop;
    void* arguments[2] = {&count, argument};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
        if (exception != nullptr)
        {
            state.SkipWithError("the managed loop threw");
            break;
        }
    }
    ReportPerCall(state, kCallsPerLoop);
}

// ---- Managed to native ----

void BM_ManagedEmptyLoop(benchmark::State& state)
{
    RunManagedLoop(state, "EmptyLoop", nullptr);
}
BENCHMARK(BM_ManagedEmptyLoop);

void BM_ManagedToManagedEmptyCall(benchmark::State& state)
{
    RunManagedLoop(state, "CallManaged", nullptr);
}
BENCHMARK(BM_ManagedToManagedEmptyCall);

void BM_ManagedToNativeInternalCall(benchmark::State& state)
{
    RunManagedLoop(state, "CallInternal", nullptr);
}
BENCHMARK(BM_ManagedToNativeInternalCall);

void BM_ManagedToNativeInternalCallWithObject(benchmark::State& state)
{
    // Held by a pinned handle: the collector neither frees nor moves it while this runs.
    const uint32_t handle = mono_gchandle_new(CreateManagedObject(mono_get_object_class()), 1);
    RunManagedLoop(state, "CallInternalWithObject", mono_gchandle_get_target(handle));
    mono_gchandle_free(handle);
}
BENCHMARK(BM_ManagedToNativeInternalCallWithObject);

// ---- Native to managed ----

void BM_NativeToManagedRuntimeInvoke(benchmark::State& state)
{
    MonoMethod* empty = CallCostMethod(state, "Empty", 0);
    if (empty == nullptr)
        return;
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(empty, nullptr, nullptr, &exception));
    }
    ReportPerCall(state, 1);
}
BENCHMARK(BM_NativeToManagedRuntimeInvoke);

void BM_NativeToManagedCallMethodWithArgument(benchmark::State& state)
{
    MonoMethod* empty = CallCostMethod(state, "Empty", 0);
    if (empty == nullptr)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(CallMethodWithArgument(s_CallCost, nullptr, empty, nullptr, nullptr));
    ReportPerCall(state, 1);
}
BENCHMARK(BM_NativeToManagedCallMethodWithArgument);

void BM_NativeToManagedCallMethodWithBoxedFloat(benchmark::State& state)
{
    MonoMethod* takeFloat = CallCostMethod(state, "TakeFloat", 1);
    if (takeFloat == nullptr)
        return;
    float value = 1.0f;
    const uint32_t handle = mono_gchandle_new(mono_value_box(mono_domain_get(), mono_get_single_class(), &value), 1);
    MonoObject* boxed = mono_gchandle_get_target(handle);
    for (auto _ : state)
        benchmark::DoNotOptimize(CallMethodWithArgument(s_CallCost, nullptr, takeFloat, boxed, nullptr));
    mono_gchandle_free(handle);
    ReportPerCall(state, 1);
}
BENCHMARK(BM_NativeToManagedCallMethodWithBoxedFloat);

// ---- The yardstick ----

void BM_NativeFunctionPointerCall(benchmark::State& state)
{
    void (*volatile function)() = &EmptyNativeFunction;
    for (auto _ : state)
        function();
    ReportPerCall(state, 1);
}
BENCHMARK(BM_NativeFunctionPointerCall);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!StartRuntime())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
