#pragma once

// One keyword variant of a GPU program slot: the device program built from the variant's program
// text, and the parameters (with the vertex-channel bindings) that feed it. The parameters hold a
// pointer to the program, so the device can bind both from them (GfxDevice::SetShaders).

#include <string>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class GpuProgram;
class ShaderErrors;

class SubProgram
{
public:
    // Builds (or shares) the device program of the text; build problems go to `errors`. A text
    // that gives no program leaves the sub-program unsupported.
    SubProgram(const std::string& programText, ShaderErrors& errors);
    // Releases the device program.
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    GpuProgram* GetGpuProgram() const { return m_Parameters.GetProgram(); }
    // False without a program or when the device cannot run it.
    bool IsSupported() const;

    GpuProgramParameters& GetParameters() { return m_Parameters; }
    const GpuProgramParameters& GetParameters() const { return m_Parameters; }
    ChannelBindings& GetChannels() { return m_Parameters.GetChannelBindings(); }
    const ChannelBindings& GetChannels() const { return m_Parameters.GetChannelBindings(); }

private:
    GpuProgramParameters m_Parameters;
};
