// Fog patching of ARB fragment programs, which come from shader assets and asset bundles: any
// text, any mode.
#include "Fuzz/FuzzGpuProgramFogInput.h"
#include "Runtime/GfxDevice/opengl/GpuProgramFogGL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzgpuprogramfog;
    const Input input = Split(data, size);
    std::string text = input.text;
    const bool patched = PatchArbFragmentFog(text, input.fogMode);
    CheckOutcome(patched, input.text, text, "OPTION ARB_fog_");
    // A patched text is never patched twice.
    if (patched)
        Check(!PatchArbFragmentFog(text, input.fogMode));
    return 0;
}
