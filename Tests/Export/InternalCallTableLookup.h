#pragma once

// Looking up the registered internal-call tables by module and by full member name, for the tests
// that check what a module registers.

#include <cstring>
#include <string>

#include "Runtime/ExportGenerated/StandalonePlayer/InternalCallModules.h"

namespace bindingtest
{
inline const InternalCallModule* FindModule(const char* name)
{
    size_t count = 0;
    const InternalCallModule* const* modules = GetInternalCallModules(count);
    for (size_t index = 0; index < count; ++index)
    {
        if (std::strcmp(modules[index]->name, name) == 0)
            return modules[index];
    }
    return nullptr;
}

// The function registered under "Namespace.Class::member", or null.
inline const void* FunctionOf(const InternalCallModule& module, const char* name)
{
    for (int index = 0; module.table->names[index] != nullptr; ++index)
    {
        if (std::strcmp(module.table->names[index], name) == 0)
            return module.table->functions[index];
    }
    return nullptr;
}

// "QuarnEngine.HingeJoint::get_angle" → "QuarnEngine.HingeJoint".
inline std::string ClassOf(const std::string& name)
{
    return name.substr(0, name.find("::"));
}
} // namespace bindingtest
