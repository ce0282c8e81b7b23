#pragma once

// Shared by the serialization benchmarks: the smoke-run switch and the one class registry a run
// builds for its benchmark classes.

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/MainThread.h"

namespace serializebench
{
// Set by CTest's smoke run: small sizes, so the benchmark only shows it still works.
inline bool IsSmokeRun()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// Builds the registry once per run from (class ID, register function) pairs.
inline void SetUpRegistry(std::initializer_list<std::pair<int32_t, RegisterClassFunction>> classes)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::ms_MaxClassID = 200;
    for (const auto& entry : classes)
        Object::RegisterClassLifecycleCallbacks(entry.first, entry.second, nullptr, nullptr);
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
}
} // namespace serializebench
