// Fog patching of ARB vertex programs, which come from shader assets and asset bundles: any text.
#include "Fuzz/FuzzGpuProgramFogInput.h"
#include "Runtime/GfxDevice/opengl/GpuProgramFogGL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzgpuprogramfog;
    const Input input = Split(data, size);
    std::string text = input.text;
    const bool patched = PatchArbVertexFog(text);
    CheckOutcome(patched, input.text, text, "result.fogcoord");
    // A patched text already writes the fog coordinate: it is never patched twice.
    if (patched)
        Check(!PatchArbVertexFog(text));
    return 0;
}
