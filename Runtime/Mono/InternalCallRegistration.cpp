#include "Runtime/Mono/InternalCallRegistration.h"

#include "Runtime/Mono/MonoEntryPoints.h"

void RegisterInternalCallTable(const InternalCallTable& table)
{
    void (*add)(const char*, const void*) =
        mono_dangerous_add_raw_internal_call != nullptr ? mono_dangerous_add_raw_internal_call : mono_add_internal_call;
    for (int index = 0; table.names[index] != nullptr; ++index)
        add(table.names[index], table.functions[index]);
}
