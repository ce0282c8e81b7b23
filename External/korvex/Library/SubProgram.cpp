/*
 * Creates a device program from text, attaches it to the parameters and releases it on
 * destruction. The program's own parameters are copied first and the pointer is set last, so the
 * copy cannot replace it.
 */
#include "External/korvex/Library/SubProgram.h"

#include "Runtime/GfxDevice/GpuProgram.h"

SubProgram::SubProgram(const std::string& programText, ShaderErrors& errors)
{
    GpuProgram* program = CreateGpuProgram(programText, errors);
    // Programs that find their parameters in their own text (GLSL) start from those.
    if (program != nullptr && program->GetOwnParameters() != nullptr)
        m_Parameters = *program->GetOwnParameters();
    m_Parameters.SetProgram(program);
}

SubProgram::~SubProgram()
{
    if (GpuProgram* program = m_Parameters.GetProgram())
    {
        // Detached first, so the parameters do not point at a released program.
        m_Parameters.SetProgram(nullptr);
        program->Release();
    }
}

bool SubProgram::IsSupported() const
{
    const GpuProgram* program = m_Parameters.GetProgram();
    return program != nullptr && program->IsSupported();
}
