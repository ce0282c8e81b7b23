// Our shader assembler: what it accepts per shader version, the tokens it writes, and the line
// its refusals name.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9ShaderAssembler.h"

using namespace D3D9;

namespace
{
// Runs the assembler over the whole string with validation skipped and hands back its result code.
// ReadsOnlyTheGivenLength calls D3DXAssembleShader itself, because it needs a length shorter than
// the text and passes 0 for the flags.
Result Assemble(const std::string& text, std::vector<uint32_t>& tokens, std::string& errors)
{
    return D3DXAssembleShader(text.data(), text.size(), kAssembleSkipValidation, tokens, errors);
}

TEST(D3D9ShaderAssembler, WritesTheTokenStreamOfAProgram)
{
    std::vector<uint32_t> tokens;
    std::string errors;
    // Must be an ASSERT: if assembling failed, comparing the tokens would only add noise to the
    // message already printed from errors.
    ASSERT_EQ(kOk, Assemble("vs_2_0\ndcl_position v0\nmov oPos, -v0.xyzz\n", tokens, errors)) << errors;
    // The expected words are written out by hand, so a change in the encoding shows here and not
    // only in the result code. In the mov, the leading 02 counts the operand tokens that follow.
    // The source 0x91A40000 carries v0 in its 0x90 part, the negation as the added 0x01, and the
    // swizzle as 0xA4, which is 10 10 01 00 in binary: read from the low pair up, components 0, 1,
    // 2, 2, or xyzz. The F in 0xC00F0000 and 0x900F0000 is the full write mask.
    const std::vector<uint32_t> expected = {
        0xFFFE0200u,                          // vs_2_0
        0x0200001Fu, 0x80000000u, 0x900F0000u, // dcl_position v0
        0x02000001u, 0xC00F0000u, 0x91A40000u, // mov oPos, -v0.xyzz
        0x0000FFFFu,
    };
    EXPECT_EQ(expected, tokens);
    EXPECT_TRUE(errors.empty());
}

TEST(D3D9ShaderAssembler, AcceptsEachVersionsRegistersAndModifiers)
{
    // Each program packs many features of its version together, so one failure prints the whole
    // text with the assembler's message to find the culprit. Several registers sit next to a
    // refusal in the table further down: r11 passes for vs_1_1 while r12 fails for vs_2_0, and c7
    // passes for ps_1_1 while c8 fails. The ps_3_0 program ends its lines with \r\n, so both line
    // endings stay covered.
    const char* const accepted[] = {
        "vs_1_1\ndcl_position v0\nmov a0.x, c0.x\nmov r0, c[a0.x + 3]\nm4x4 oPos, v0, c4\nmov oT7, r11\n",
        "vs_2_0\ndcl_normal v1\ndefi i1, 2, 0, 1, 0\ndef c5, 1.5, -2, 0.25e1, 0\nmov r0.w, c48.y\n"
        "rep i1\n  mova a0.x, r0.w\n  dp3 r1.x, v1, c61[a0.x]\n  add r0.w, r0.w, c5.x\nendrep\n"
        "nrm r2.xyz, v1\npow r3.w, r2.x, c5.w\nmov oD1, r3 // trailing comment\n",
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_fog o1\ndcl_texcoord3 o4.xy\nmov o0, v0\nmov o1, v0.z\n"
        "mov o4.xy, r31\n",
        "ps_1_1\ntex t0\ntex t3\nmov_sat r1.rgb, c0\n+mov_sat r1.a, c0\nmul_x2 r0.rgb, t0, 1-r1\n"
        "+add_x4 r0.a, t3.a_bias, v1\ndp3 r0, t0_bx2, v0_bx2\nlrp r0.rgb, c7.a, t0, r0\nmad r0.rgb, t0, c0.a, -v0\n",
        "ps_1_4\ntexld r5, t5\ntexcrd r0.rgb, t0\nmul r0.rgb, r5_x2, r0_dz\n",
        "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_cube s15\ntexld r0, t0, s0\nmul_pp r0, r0, c31\nmov oC0, r0\n",
        "ps_3_0\r\ndcl_texcoord0 v0.xy\r\ndcl_fog v9.x\r\ndcl_2d s0\r\ntexld r0, v0, s0\r\n"
        "exp_sat r1.x, -r0.x\r\nlrp r0.rgb, r1.x, r0, c8\r\ncmp r2, r0_abs, c0, c1\r\nmov oC0, r0\r\n",
    };
    for (const char* text : accepted)
    {
        std::vector<uint32_t> tokens;
        std::string errors;
        EXPECT_EQ(kOk, Assemble(text, tokens, errors)) << text << "\n" << errors;
        // Stops the test before back() is called on an empty vector, which would be undefined
        // behaviour. Only the closing token is compared here; the words in between are not checked
        // by this test.
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(kShaderEndToken, tokens.back());
    }
}

TEST(D3D9ShaderAssembler, RefusesWhatItCannotCheckNamingTheLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case refused[] = {
        {"", "line 1: no version line"},
        {"vs_4_0\n", "line 1: expected a version line"},
        {"vs_2_0\nfoo r0, r1\n", "line 2: unknown instruction 'foo'"},
        {"vs_2_0\nmov r0\n", "line 2: 'mov' takes 2 operands, found 1"},
        {"vs_2_0\nmov r12, v0\n", "line 2: register 'r12' is out of range"},
        {"ps_1_1\nmov r2, v0\n", "line 2: register 'r2' is out of range"},
        {"ps_1_1\nmov r0, c8\n", "line 2: register 'c8' is out of range"},
        {"vs_2_0\nmov v0, r0\n", "line 2: register 'v0' cannot be written"},
        {"vs_2_0\nmov r0, oPos\n", "line 2: register 'oPos' cannot be read"},
        {"vs_2_0\nmov r0.xx, v0\n", "line 2: bad write mask"},
        {"vs_2_0\nmov r0, v0.xyzwx\n", "line 2: bad swizzle"},
        {"vs_2_0\nmov r0, 1-v0\n", "line 2: '1-' needs ps_1_1 to ps_1_4"},
        {"vs_2_0\nmov_x2 r0, v0\n", "line 2: instruction modifier '_x2' is not allowed"},
        {"vs_2_0\nmov r0, v0_bias\n", "line 2: source modifier '_bias' is not allowed here"},
        {"vs_2_0\nmov r0, v0\n+mov r1, v0\n", "line 3: co-issue '+' needs ps_1_1 to ps_1_4"},
        {"ps_1_1\n+mov r0, v0\n", "line 2: co-issue '+' without an instruction before it"},
        // ps_1_x pairs one colour and one alpha instruction, never a texture one, and takes its
        // texture instructions before any arithmetic.
        {"ps_1_1\nmov r0.rgb, v0\n+mov r0.a, v0\n+mov r1.a, v0\n", "line 4: a co-issue group holds two"},
        {"ps_1_3\nmul r0.rgb, v0, v1\n+add r0.a, v0, v1\n+mov r1.rgb, v0\n+mov r1.a, v0\n",
         "line 4: a co-issue group holds two"},
        {"ps_1_1\nmov r0.rgb, v0\n+mov r1.rgb, v0\n", "line 3: co-issued instructions must write the colour"},
        {"ps_1_2\nmov r0.a, v0\n+mov r1.a, v0\n", "line 3: co-issued instructions must write the colour"},
        {"ps_1_1\nmov r0, v0\n+mov r1.a, v0\n", "line 3: co-issued instructions must write the colour"},
        {"ps_1_1\ntex t0\n+tex t1\n", "line 3: texture instructions cannot be co-issued"},
        {"ps_1_1\ntex t0\nmov r0, t0\ntex t1\n", "line 4: texture instruction 'tex' after arithmetic"},
        {"ps_1_4\ntexld r0, t0\nmov r1, r0\ntexcrd r2.rgb, t1\n", "line 4: texture instruction 'texcrd' after"},
        {"ps_1_1\nmov r0, 1-t0_bias\n", "line 2: '1-' cannot be combined"},
        {"vs_2_0\nrep i0\nmov r0, v0\n", "line 2: 'rep' is never closed"},
        {"vs_2_0\nendrep\n", "line 2: 'endrep' without 'rep'"},
        {"vs_2_0\nrep c0\nendrep\n", "line 2: rep takes an integer register"},
        {"vs_2_0\nmov r0, r1[a0.x]\n", "line 2: register 'r1[a0.x]' cannot be addressed relatively"},
        {"vs_2_0\nmov r0, c250[a0.x + 9]\n", "line 2: register 'c250[a0.x + 9]' is out of range"},
        {"vs_2_0\nmov r0, c0[r0.x]\n", "line 2: relative addressing needs a0 or aL"},
        {"vs_2_0\ndcl_bogus v0\n", "line 2: unknown declaration usage '_bogus'"},
        {"ps_1_1\ndcl t0\n", "line 2: 'dcl' needs ps_2_0 or later"},
        {"ps_2_0\ntexld r0, t0, c0\n", "line 2: expected a sampler register"},
        {"vs_2_0\ndef c0, 1, 2, x, 4\n", "line 2: bad number 'x'"},
        {"vs_2_0\ndef r0, 1, 2, 3, 4\n", "line 2: 'def' defines a c register"},
        {"vs_2_0\nmov r0, v0 garbage\n", "line 2: unexpected"},
        {"vs_3_0\nmov r0, r99999999999\n", "line 2: register 'r99999999999' has no number"},
        {"ps_3_0\nnrm r0.xyz, v0\ntexld r0, v0, s0\nslt r0, r0, r0\n", "line 4: instruction 'slt' is not available"},
    };
    for (const Case& c : refused)
    {
        // Filled beforehand so that the last check proves a refusal empties the output. With an
        // empty vector, an assembler that left old tokens in place would pass unnoticed.
        std::vector<uint32_t> tokens = {1, 2, 3};
        std::string errors;
        EXPECT_EQ(kErrInvalidCall, Assemble(c.text, tokens, errors)) << c.text;
        // find returning 0 means the message starts with the expected text; a match further in, or
        // none at all, fails.
        EXPECT_EQ(0u, errors.find(c.error)) << c.text << "\ngave: " << errors;
        EXPECT_TRUE(tokens.empty());
    }
}

TEST(D3D9ShaderAssembler, ReadsOnlyTheGivenLength)
{
    // The bytes after `length` would not assemble; they must not be looked at.
    const std::string buffer = "vs_2_0\nmov oPos, v0\nthis is no instruction";
    // Cuts the text after the second newline: 7 characters for the version line and 13 for the mov
    // make 20. The remaining bytes follow directly in the same buffer, with no terminator at the
    // cut, so reading on to a null character would meet an unknown instruction and fail.
    const size_t length = buffer.find("this");
    std::vector<uint32_t> tokens;
    std::string errors;
    EXPECT_EQ(kOk, D3DXAssembleShader(buffer.data(), length, 0, tokens, errors)) << errors;
    // A text cut inside the version line is no program.
    EXPECT_EQ(kErrInvalidCall, D3DXAssembleShader(buffer.data(), 4, 0, tokens, errors));
    // A null text is refused even when the length claims there are bytes to read.
    EXPECT_EQ(kErrInvalidCall, D3DXAssembleShader(nullptr, 10, 0, tokens, errors));
}
} // namespace
