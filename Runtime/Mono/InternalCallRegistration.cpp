/*
 * Settles how a table is bound, then feeds its pairs one by one to the chosen runtime function.
 */
#include "Runtime/Mono/InternalCallRegistration.h"

#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/RuntimeBlockingRegions.h"

bool ShouldBindInternalCallsRaw(bool rawOffered, bool cooperativeSuspension, bool waitsLetCollectionsRun)
{
    return rawOffered && (!cooperativeSuspension || waitsLetCollectionsRun);
}

void RegisterInternalCallTable(const InternalCallTable& table)
{
    // The raw entry point may be null in a runtime that lacks it; the choice then comes out false,
    // so the null pointer is not called below.
    const bool raw = ShouldBindInternalCallsRaw(mono_dangerous_add_raw_internal_call != nullptr,
                                                IsRuntimeSuspensionCooperative(),
                                                DoRuntimeBlockingRegionsLetCollectionsRun());
    void (*add)(const char*, const void*) = raw ? mono_dangerous_add_raw_internal_call : mono_add_internal_call;
    for (int index = 0; table.names[index] != nullptr; ++index)
        add(table.names[index], table.functions[index]);
}
