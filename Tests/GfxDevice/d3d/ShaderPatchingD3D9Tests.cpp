// Fog patching of shader-model-3 program texts: the exact texts the patchers make, the texts
// they refuse (left as they were), and that every patched text still assembles.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9ShaderAssembler.h"
#include "Runtime/GfxDevice/d3d/ShaderPatchingD3D9.h"

namespace
{
bool Assembles(const std::string& text)
{
    std::vector<uint32_t> tokens;
    std::string errors;
    const bool ok = D3D9::D3DXAssembleShader(text.data(), text.size(), 0, tokens, errors) == D3D9::kOk;
    EXPECT_TRUE(ok) << text << "\n" << errors;
    return ok;
}

TEST(ShaderPatchingD3D9, FindHighestDeclaredRegister)
{
    struct Case
    {
        const char* text;
        char letter;
        int highest;
    };
    const Case cases[] = {
        {"ps_3_0\nmov oC0, r0\n", 'v', -1},
        {"vs_3_0\ndcl_position v0\ndcl_texcoord3 v7\ndcl_normal v2\n", 'v', 7},
        {"vs_3_0\ndcl_position o0\ndcl_texcoord0 o3.xy\ndcl_position v9\n", 'o', 3},
        {"ps_3_0\ndcl_2d s4\ndcl_texcoord0   v1.xy\n", 's', 4},
        {"ps_3_0\ndcl_texcoord0 v", 'v', -1},                 // a letter without its number
        {"ps_3_0\ndcl_texcoord0 v12345678901\n", 'v', -1},   // no register has such a number
        {"dcl_", 'v', -1},
        {"dcl_x\tv3", 'v', 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.highest, FindHighestDeclaredRegister(c.text, c.letter)) << c.text;
}

TEST(ShaderPatchingD3D9, VertexProgramsCopyTheirDepthToTheFogOutput)
{
    struct Case
    {
        const char* text;
        const char* patched;
    };
    const Case cases[] = {
        // A single move of r0 to the position: the copy moves r0's z to the fog output.
        {"vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, r0\n",
         "vs_3_0\ndcl_fog o1\ndcl_position v0\ndcl_position o0\nmov o0, r0\nmov o1, r0.z\n"},
        // The line writing the depth is copied as it is, the last line too.
        {"vs_3_0\r\n\r\ndcl_position o0\r\ndcl_texcoord0 o2\r\ndp4 o0.x, v0, c0\r\ndp4 o0.z, v0, c2",
         "vs_3_0\r\n\r\ndcl_fog o3\ndcl_position o0\r\ndcl_texcoord0 o2\r\ndp4 o0.x, v0, c0\r\ndp4 o0.z, v0, c2\n"
         "dp4 o3, v0, c2\n"},
        // Other shader models have fixed-function fog.
        {"vs_2_0\ndcl_position v0\nmov oPos, v0\n", "vs_2_0\ndcl_position v0\nmov oPos, v0\n"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        ASSERT_TRUE(PatchVertexProgramForFog(text)) << c.text;
        EXPECT_EQ(c.patched, text);
        Assembles(text);
    }
}

TEST(ShaderPatchingD3D9, UnpatchableVertexProgramsStayAsTheyWere)
{
    const char* const refused[] = {
        "vs_3_0 mov o0, r0",                        // no line break after the first line
        "vs_3_0\n\n\r\n",                           // nothing but line breaks after it
        "vs_3_0",                                   // too short for a declaration
        "vs_3_0\ndcl_position o0\nmov r0, v0\n",   // the position is never written
    };
    for (const char* original : refused)
    {
        std::string text = original;
        EXPECT_FALSE(PatchVertexProgramForFog(text)) << original;
        EXPECT_EQ(original, text);
    }
}

TEST(ShaderPatchingD3D9, PixelProgramsBlendTheirColourTowardsTheFogColour)
{
    struct Case
    {
        const char* text;
        int mode;
        const char* patched;
    };
    const Case cases[] = {
        // Exponential: the output now goes to r1, the factor is computed in r2.
        {"ps_3_0\nmov oC0, r0\n", 2,
         "ps_3_0\ndcl_fog v0.x\nmov r1, r0\nmul r2.x, c9.y, v0.x\nexp_sat r2.x, -r2.x\n"
         "lrp r1.rgb, r2.x, r1, c8\nmov oC0, r1\n"},
        {"ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmul oC0, r0, r1", 3,
         "ps_3_0\ndcl_fog v1.x\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmul r2, r0, r1\n"
         "mul r3.x, c9.x, v1.x\nmul r3.x, r3.x, r3.x\nexp_sat r3.x, -r3.x\nlrp r2.rgb, r3.x, r2, c8\nmov oC0, r2\n"},
        {"ps_3_0\nmov oC0, c0\n", 1,
         "ps_3_0\ndcl_fog v0.x\nmov r0, c0\nmad_sat r1.x, c9.z, v0.x, c9.w\nlrp r0.rgb, r1.x, r0, c8\nmov oC0, r0\n"},
        {"ps_2_0\nmov oC0, c0\n", 1, "ps_2_0\nmov oC0, c0\n"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        ASSERT_TRUE(PatchPixelProgramForFog(text, c.mode, 8, 9)) << c.text;
        EXPECT_EQ(c.patched, text);
        Assembles(text);
    }
}

TEST(ShaderPatchingD3D9, UnpatchablePixelProgramsStayAsTheyWere)
{
    struct Case
    {
        const char* text;
        int mode;
    };
    const Case refused[] = {
        {"ps_3_0 mov oC0, r0", 1},          // no line break after the first line
        {"ps_3_0\nmov r0, c0\n", 1},        // no colour output
        {"ps_3_0\nmov oC0, r0\n", 0},       // no fog
        {"ps_3_0\nmov oC0, r0\n", 4},
    };
    for (const Case& c : refused)
    {
        std::string text = c.text;
        EXPECT_FALSE(PatchPixelProgramForFog(text, c.mode, 8, 9)) << c.text;
        EXPECT_EQ(c.text, text);
    }
}
} // namespace
