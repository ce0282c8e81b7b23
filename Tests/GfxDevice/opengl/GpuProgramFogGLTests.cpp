// The fog patchers of OpenGL program texts: the exact texts they make for each fog mode, and the
// texts they refuse (left untouched). Also writes the seed corpora of their fuzz targets (run with
// QUARN_WRITE_FUZZ_SEEDS=1 to rewrite them).

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengl/GpuProgramFogGL.h"
#include "Tests/GfxDevice/opengl/GpuProgramTestTexts.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
// Its position is moved from r0, where the patcher finds the depth for the fog coordinate.
const char kMovedPositionVertexProgram[] = "!!ARBvp1.0\n"
                                           "DP4 r0.x, state.matrix.mvp.row[0], vertex.position;\n"
                                           "DP4 r0.y, state.matrix.mvp.row[1], vertex.position;\n"
                                           "DP4 r0.z, state.matrix.mvp.row[2], vertex.position;\n"
                                           "DP4 r0.w, state.matrix.mvp.row[3], vertex.position;\n"
                                           "MOV result.position, r0;\n"
                                           "MOV result.color, vertex.color;\n"
                                           "END\n";

// One row of a patch table. The rows that must be refused repeat their text as the expected
// result, so a refusal that still alters the text fails.
struct PatchCase
{
    const char* name;
    std::string text;
    // Usually one of the kFog constants, but a plain int, so a row can also pass a number that is
    // no fog mode, as "no such mode" does.
    int fogMode;
    // The value the patcher must return: true when it changed the text, false when it refused.
    bool patched;
    std::string expected; // the text afterwards
};

// Runs a patcher over each row and checks both its return value and the text it leaves. The two
// are compared separately, so a patcher that edits the text and then reports a refusal is caught.
// A failing row does not stop the ones after it, and its name is printed with the failure.
void ExpectCases(const std::vector<PatchCase>& cases, bool (*patch)(std::string&, int))
{
    for (const PatchCase& c : cases)
    {
        // The patcher edits its argument in place and the rows are const, so it works on a copy.
        std::string text = c.text;
        EXPECT_EQ(c.patched, patch(text, c.fogMode)) << c.name;
        EXPECT_EQ(c.expected, text) << c.name;
    }
}

// Gives PatchArbVertexFog, which takes no mode, the signature ExpectCases calls. The mode of a
// vertex row therefore has no influence on its result.
bool PatchVertexForAnyMode(std::string& text, int)
{
    return PatchArbVertexFog(text);
}

TEST(GpuProgramFogGLTest, ArbFragmentProgramsGainTheFogOptionOfTheMode)
{
    // kFragmentProgram is the header line plus exactly this body, so each expected text is header,
    // option line, body.
    const std::string body = "MOV result.color, fragment.color;\nEND\n";
    // States exp2. The table asks for linear and for exp2 on it, and both are refused: an option
    // already in the text wins whatever mode is wanted.
    const std::string stated = "!!ARBfp1.0\nOPTION ARB_fog_exp2;\n" + body;
    // The option must come before the first instruction, because ARB programs take their options
    // only at the head. Texts with nothing after the header and its line breaks are refused, as
    // there is no instruction to put it before. The added line ends in a bare \n even where the
    // text uses \r\n.
    ExpectCases(
        {
            {"linear", kFragmentProgram, kFogLinear, true, "!!ARBfp1.0\nOPTION ARB_fog_linear;\n" + body},
            {"exp", kFragmentProgram, kFogExp, true, "!!ARBfp1.0\nOPTION ARB_fog_exp;\n" + body},
            {"exp2", kFragmentProgram, kFogExp2, true, "!!ARBfp1.0\nOPTION ARB_fog_exp2;\n" + body},
            // Every line break after the header is skipped: the option goes before the first instruction.
            {"windows line breaks", "!!ARBfp1.0\r\n\r\n" + body, kFogExp, true,
             "!!ARBfp1.0\r\n\r\nOPTION ARB_fog_exp;\n" + body},
            {"fog option already stated", stated, kFogLinear, false, stated},
            {"fog option already stated, same mode", stated, kFogExp2, false, stated},
            {"no fog", kFragmentProgram, kFogDisabled, false, kFragmentProgram},
            {"no such mode", kFragmentProgram, 4, false, kFragmentProgram},
            {"a vertex program", kMovedPositionVertexProgram, kFogLinear, false, kMovedPositionVertexProgram},
            {"header without a line break", "!!ARBfp1.0", kFogLinear, false, "!!ARBfp1.0"},
            {"header and line breaks only", "!!ARBfp1.0\n\r\n", kFogLinear, false, "!!ARBfp1.0\n\r\n"},
            {"empty", "", kFogLinear, false, ""},
        },
        PatchArbFragmentFog);
}

TEST(GpuProgramFogGLTest, ArbVertexProgramsCopyTheirPositionLineToTheFogCoordinate)
{
    // Leaves the depth in r0.z, the value a fog coordinate has to receive when the whole position
    // is then moved from r0.
    const std::string start = "!!ARBvp1.0\nDP4 r0.z, state.matrix.mvp.row[2], vertex.position;\n";
    const std::string plain = start + "MOV result.position, r0;\nEND\n";
    // Writes the depth straight to the output, with no register to read it back from. The patcher
    // has to repeat the DP4 with result.fogcoord as its destination and the same operands.
    const std::string depth = "!!ARBvp1.0\nDP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\nEND\n";
    // The fog line stands after END, where it would not run. The refusal expected below shows that
    // the mere presence of the text counts, wherever it is.
    const std::string withFog = plain + "MOV result.fogcoord, r0.z;\n";
    const std::string vertexProgram = kMovedPositionVertexProgram;
    std::string patchedVertexProgram = vertexProgram;
    // The colour move directly follows the position move, so inserting before it is the same as
    // inserting after the position line.
    patchedVertexProgram.insert(patchedVertexProgram.find("MOV result.color"), "MOV result.fogcoord, r0.z;\n");
    // A whole position move gets ".z" added to its source, while a move to position.z has its
    // source copied unchanged, r1.x in the fourth row. The position line must end in a semicolon,
    // with at most blanks before the line break, and the break must exist. The "!!ARBvp1.0" header
    // is not required: several patched rows have none.
    ExpectCases(
        {
            {"a move of r0 gains the move of r0.z", plain, kFogLinear, true,
             start + "MOV result.position, r0;\nMOV result.fogcoord, r0.z;\nEND\n"},
            {"the same for every mode", vertexProgram, kFogExp2, true, patchedVertexProgram},
            {"a depth line is copied",
             depth, kFogExp, true,
             "!!ARBvp1.0\nDP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\n"
             "DP4 result.fogcoord, state.matrix.mvp.row[2], vertex.position;\nEND\n"},
            {"the depth line wins over an earlier whole position",
             "!!ARBvp1.0\nMOV result.position, r0;\nMOV result.position.z, r1.x;\nEND\n", kFogLinear, true,
             "!!ARBvp1.0\nMOV result.position, r0;\nMOV result.position.z, r1.x;\nMOV result.fogcoord, r1.x;\nEND\n"},
            {"windows line breaks", "MOV result.position, r0;\r\nEND\r\n", kFogLinear, true,
             "MOV result.position, r0;\r\nMOV result.fogcoord, r0.z;\nEND\r\n"},
            {"spaces after the instruction", "MOV result.position, r0;  \nEND\n", kFogLinear, true,
             "MOV result.position, r0;  \nMOV result.fogcoord, r0.z;\nEND\n"},
            // Cutting the last character of these would write a broken line.
            {"a comment after the instruction", "MOV result.position, r0; # clip\nEND\n", kFogLinear, false,
             "MOV result.position, r0; # clip\nEND\n"},
            {"an instruction split over lines", "MOV result.position\n, r0;\nEND\n", kFogLinear, false,
             "MOV result.position\n, r0;\nEND\n"},
            {"already writes the fog coordinate", withFog, kFogLinear, false, withFog},
            {"no position", kFragmentProgram, kFogLinear, false, kFragmentProgram},
            {"position on the last line", "MOV result.position, r0;", kFogLinear, false, "MOV result.position, r0;"},
            {"empty", "", kFogLinear, false, ""},
        },
        PatchVertexForAnyMode);
}

// The fog header, stage lines and factor codes as the device must write them.
const std::string kGlslHeader = "uniform vec4 _quarn_FogColor; uniform vec4 _quarn_FogParams;\n"
                                "varying float _quarn_FogVar;\n";
// The factor is 1 for no fog and 0 for full fog. With start 20 and end 60 the device sends z =
// -1/40 and w = 60/40, so depth 20 gives 1, depth 40 gives 0.5 and depth 60 gives 0. The closing
// two spaces indent the mix line that follows.
const std::string kLinearCode =
    "  float _patchFog = clamp (_quarn_FogParams.z * _quarn_FogVar + _quarn_FogParams.w, 0.0, 1.0);\n  ";
// The y parameter is the density times 1.442695, which is 1/ln 2, so exp2 yields the natural
// exponential: density 0.5 at depth 2 gives exp2(-1.442695), about 0.37.
const std::string kExpCode = "  float _patchFog = _quarn_FogParams.y * _quarn_FogVar;\n"
                             "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
// The product is squared before it is negated. Since x is the density times the square root of
// 1/ln 2, the result is exp(-(density * depth)^2).
const std::string kExp2Code = "  float _patchFog = _quarn_FogParams.x * _quarn_FogVar;\n"
                              "  _patchFog = _patchFog * _patchFog;\n"
                              "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";

// Builds the full text kGlslProgram must become, with the given factor code and colour output. The
// declarations go ahead of both #ifdef parts so that each stage sees them. Only .rgb is mixed,
// which leaves alpha as the program wrote it.
std::string PatchedGlsl(const std::string& fogCode, const std::string& output = "gl_FragColor")
{
    // The comparison is exact, so spacing matters: the line added to the vertex part has no
    // indentation, unlike those in the fragment part.
    return kGlslHeader +
           "#ifdef VERTEX\n"
           "void main() {\n"
           "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
           "_quarn_FogVar = gl_Position.z;\n"
           "  gl_FrontColor = gl_Color;\n"
           "}\n"
           "#endif\n"
           "#ifdef FRAGMENT\n"
           "void main() {\n"
           "  " +
           output + " = gl_Color;\n" + fogCode + output + ".rgb = mix (_quarn_FogColor.rgb, " + output +
           ".rgb, _patchFog);\n"
           "}\n"
           "#endif\n";
}

TEST(GpuProgramFogGLTest, GlslProgramsPassTheirDepthAndMixInTheFogOfTheMode)
{
    std::string fragData = kGlslProgram;
    // 12 is the length of "gl_FragColor"; the rest of the statement stays.
    fragData.replace(fragData.find("gl_FragColor"), 12, "gl_FragData[0]");
    std::string noFragmentPart = kGlslProgram;
    noFragmentPart.erase(noFragmentPart.find("#ifdef FRAGMENT"));
    std::string noColourOutput = kGlslProgram;
    // The statement becomes a declaration of an unused variable, so the text is still well formed
    // but writes no colour.
    noColourOutput.replace(noColourOutput.find("gl_FragColor"), 12, "vec4 unused");
    std::string noVertexPart = kGlslProgram;
    // Replaces the 13 characters of "#ifdef VERTEX" with a condition that means the same to a
    // preprocessor. The refusal shows that the patcher looks for the literal line.
    noVertexPart.replace(0, 13, "#if defined(VERTEX)");
    // Stops before the semicolon, so there is no end of the position statement to insert behind.
    const std::string unterminated = "#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex";

    // Both parts are patched or neither is: a text lacking one of them must come back without even
    // the header.
    ExpectCases(
        {
            {"linear", kGlslProgram, kFogLinear, true, PatchedGlsl(kLinearCode)},
            {"exp", kGlslProgram, kFogExp, true, PatchedGlsl(kExpCode)},
            {"exp2", kGlslProgram, kFogExp2, true, PatchedGlsl(kExp2Code)},
            {"first draw buffer", fragData, kFogExp, true, PatchedGlsl(kExpCode, "gl_FragData[0]")},
            {"no fragment part", noFragmentPart, kFogLinear, false, noFragmentPart},
            {"no colour output", noColourOutput, kFogLinear, false, noColourOutput},
            {"no vertex part", noVertexPart, kFogLinear, false, noVertexPart},
            {"position statement never ends", unterminated, kFogLinear, false, unterminated},
            {"no fog", kGlslProgram, kFogDisabled, false, kGlslProgram},
            {"empty", "", kFogExp2, false, ""},
        },
        PatchGlslFog);
}

// ---- Fuzz seeds: the first byte is the fog mode ----

std::vector<uint8_t> Seed(int fogMode, const std::string& text)
{
    // The text follows the mode byte directly, with no length or terminator, so an empty text
    // would give a seed of one byte.
    std::vector<uint8_t> bytes(1, static_cast<uint8_t>(fogMode));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST(GpuProgramFogGLFuzzSeeds, ArbFragment)
{
    // Besides a plain success, the seeds reach the skipping of \r\n, the refusal of a stated
    // option and a text that ends right after its header.
    fuzzseedcorpus::CheckOrWriteSeeds(
        "FuzzPatchArbFragmentFog",
        {{"linear", Seed(kFogLinear, kFragmentProgram)},
         {"exp2-crlf", Seed(kFogExp2, "!!ARBfp1.0\r\n\r\nMOV result.color, fragment.color;\r\nEND\r\n")},
         {"stated", Seed(kFogExp, "!!ARBfp1.0\nOPTION ARB_fog_exp2;\nMOV result.color, fragment.color;\nEND\n")},
         {"header-only", Seed(kFogLinear, "!!ARBfp1.0\n")}});
}

TEST(GpuProgramFogGLFuzzSeeds, ArbVertex)
{
    // The last two seeds end without a line break, and the split one names result.position twice,
    // first on a line that does not finish its instruction.
    fuzzseedcorpus::CheckOrWriteSeeds(
        "FuzzPatchArbVertexFog",
        {{"move", Seed(kFogLinear, kMovedPositionVertexProgram)},
         {"depth", Seed(kFogExp, "!!ARBvp1.0\nDP4 result.position.z, c[2], vertex.position;\nEND\n")},
         {"last-line", Seed(kFogExp2, "!!ARBvp1.0\nMOV result.position, r0;")},
         {"split-instruction", Seed(kFogExp2, "!!ARBvp1.0\nMOV result.position\n,10 result.position, r0;")}});
}

TEST(GpuProgramFogGLFuzzSeeds, Glsl)
{
    std::string fragData = kGlslProgram;
    fragData.replace(fragData.find("gl_FragColor"), 12, "gl_FragData[0]");
    // The vertex-only seed has a complete position statement but no #endif and no fragment part,
    // so it starts a fuzzer on the path where the second part is not found.
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzPatchGlslFog", {{"linear", Seed(kFogLinear, kGlslProgram)},
                                                           {"exp-fragdata", Seed(kFogExp, fragData)},
                                                           {"vertex-only", Seed(kFogExp2, "#ifdef VERTEX\n"
                                                                                          "void main() {\n"
                                                                                          "  gl_Position = gl_Vertex;\n"
                                                                                          "}\n")}});
}
} // namespace
