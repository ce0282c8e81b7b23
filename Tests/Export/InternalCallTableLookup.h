#pragma once

// Looking up the registered internal-call tables by module and by full member name, for the tests
// that check what a module registers.

#include <cstring>
#include <string>
#include <vector>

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

// The member names of one class ("Namespace.Class") in registration order.
inline std::vector<std::string> ClassMembers(const InternalCallModule& module, const std::string& className)
{
    const std::string prefix = className + "::";
    std::vector<std::string> members;
    for (int index = 0; module.table->names[index] != nullptr; ++index)
    {
        const std::string name = module.table->names[index];
        if (name.compare(0, prefix.size(), prefix) == 0)
            members.push_back(name.substr(prefix.size()));
    }
    return members;
}

// The position of the class's first row (-1 when it has none).
inline int FirstRowOf(const InternalCallModule& module, const std::string& className)
{
    const std::string prefix = className + "::";
    for (int index = 0; module.table->names[index] != nullptr; ++index)
        if (std::string(module.table->names[index]).compare(0, prefix.size(), prefix) == 0)
            return index;
    return -1;
}

// "QuarnEngine.HingeJoint::get_angle" → "QuarnEngine.HingeJoint".
inline std::string ClassOf(const std::string& name)
{
    return name.substr(0, name.find("::"));
}
} // namespace bindingtest
