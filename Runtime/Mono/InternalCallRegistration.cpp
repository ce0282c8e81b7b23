#include "Runtime/Mono/InternalCallRegistration.h"

#include "Runtime/Mono/MonoEntryPoints.h"

void RegisterInternalCallTable(const InternalCallTable& table)
{
    for (int index = 0; table.names[index] != nullptr; ++index)
        mono_add_internal_call(table.names[index], table.functions[index]);
}
