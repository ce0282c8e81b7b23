#pragma once

// A GPU program from the device's program cache, held as a shader pass holds it: rendering tests
// bind it with SetShaders and let it go at the end of the test.

#include <string>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace rendertest
{
struct BoundProgram
{
    GpuProgram* program = nullptr;
    GpuProgramParameters holder;

    explicit BoundProgram(const std::string& text)
    {
        ShaderErrors errors;
        program = CreateGpuProgram(text, errors);
        holder.SetProgram(program);
    }
    ~BoundProgram()
    {
        if (program != nullptr)
            program->Release();
    }
    BoundProgram(const BoundProgram&) = delete;
    BoundProgram& operator=(const BoundProgram&) = delete;

    bool IsUsable() const { return program != nullptr && program->IsSupported(); }
};
} // namespace rendertest
