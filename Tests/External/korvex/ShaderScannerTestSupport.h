#pragma once

// What the scanner and parser tests share: the errors of a run as one comparable line, and a
// buffer allocator that always fails.

#include <cstddef>
#include <string>

#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace scannertest
{
// "E<line> <message> | W<line> <message> …" in the order reported.
inline std::string ErrorList(const ShaderErrors& errors)
{
    std::string list;
    for (const ShaderErrors::ShaderError& error : errors.GetErrors())
    {
        if (!list.empty())
            list += " | ";
        list += (error.isWarning ? "W" : "E") + std::to_string(error.line) + " " + error.message;
    }
    return list;
}

inline void* FailingAllocator(size_t)
{
    return nullptr;
}
} // namespace scannertest
