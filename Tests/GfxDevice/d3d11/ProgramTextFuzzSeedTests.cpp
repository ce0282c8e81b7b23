// The seed corpus of the Direct3D 11 program-text fuzz target, made from the default shader's
// programs as the shader tools write them and from the texts at the decoder's edges.

#include <gtest/gtest.h>

#include <string>

#include "Runtime/Shaders/D3D11ProgramText.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(ProgramTextD3D11FuzzSeeds, AreTheDefaultProgramsAndTheEdgeCases)
{
    const fuzzseedcorpus::SeedList seeds = {
        {"default-vertex", Text(EncodeD3D11ProgramText("vs_dx11", MakeDefaultD3D11VertexProgram()))},
        {"default-pixel", Text(EncodeD3D11ProgramText("ps_dx11", MakeDefaultD3D11PixelProgram()))},
        {"one-byte", Text("vs_dx11ab\n")},
        {"lone-trailing-letter", Text("vs_dx11abc")},
        {"shorter-than-kind", Text("vs_dx1")},
        {"letters-past-p", Text("ps_dx11zz\xff\x80")},
    };
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzD3D11ProgramText", seeds);
}
} // namespace
