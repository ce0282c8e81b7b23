// Fog patching of Direct3D 9 shader-model-3 programs, which come from shader assets: any text, any
// mode, both patchers and the declaration scan they use. Refused texts stay as they were; a
// patched vertex program still holds the original text piece by piece; a patched pixel program
// ends by writing its colour output.
#include "External/Direct3D9/D3D9ShaderAssembler.h"
#include "Fuzz/FuzzGpuProgramFogInput.h"
#include "Runtime/GfxDevice/d3d/ShaderPatchingD3D9.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzgpuprogramfog;
    const Input input = Split(data, size);
    for (char letter : {'v', 'o', 's'})
        Check(FindHighestDeclaredRegister(input.text, letter) >= -1);

    std::string vertex = input.text;
    const bool vertexPatched = PatchVertexProgramForFog(vertex);
    if (!vertexPatched)
        Check(vertex == input.text);
    else if (vertex != input.text)
        CheckOutcome(true, input.text, vertex, "dcl_fog o");

    std::string pixel = input.text;
    const bool pixelPatched = PatchPixelProgramForFog(pixel, input.fogMode, 8, 9);
    if (!pixelPatched)
        Check(pixel == input.text);
    else if (pixel != input.text)
    {
        const size_t last = pixel.rfind("\nmov oC0, r");
        Check(pixel.find("dcl_fog v") != std::string::npos && last != std::string::npos &&
              pixel.find('\n', last + 1) == pixel.size() - 1);
    }

    // Whatever came out is assembly text from an asset again: the assembler takes it too.
    std::vector<uint32_t> tokens;
    std::string errors;
    D3D9::D3DXAssembleShader(vertex.data(), vertex.size(), 0, tokens, errors);
    D3D9::D3DXAssembleShader(pixel.data(), pixel.size(), 0, tokens, errors);
    return 0;
}
