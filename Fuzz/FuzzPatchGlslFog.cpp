// Fog patching of GLSL programs, which come from shader assets and asset bundles: any text, any
// mode.
#include "Fuzz/FuzzGpuProgramFogInput.h"
#include "Runtime/GfxDevice/opengl/GpuProgramFogGL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzgpuprogramfog;
    const Input input = Split(data, size);
    std::string text = input.text;
    const bool patched = PatchGlslFog(text, input.fogMode);
    CheckOutcome(patched, input.text, text, "_quarn_FogVar = gl_Position.z;\n");
    if (patched)
        Check(text.find("_patchFog);\n") != std::string::npos);
    return 0;
}
