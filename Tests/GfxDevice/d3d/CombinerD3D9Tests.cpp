// Fixed-function texture combiners on Direct3D 9: the exact ps_1_1 texts per operation, scale and
// modifier (each of which must assemble), the stage states where no shader can be made, and the
// passes that cannot be expressed at all.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9ShaderAssembler.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/d3d/CombinerD3D9.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"

namespace
{
// T, P, C and V select a source; A and M are flags joined to it with a bitwise or. T | A | M
// therefore reads one minus the texture's alpha.
const int T = kCombinerSrcTexture;
const int P = kCombinerSrcPrevious;
const int C = kCombinerSrcConstant;
const int V = kCombinerSrcPrimary;
const int A = kCombinerSrcAlpha;
const int M = kCombinerSrcOneMinus;

// Only the two combiner words are set. The other members keep their defaults, which is enough
// because the tests below compare what is derived from the words.
ShaderCombinerStage Stage(uint32_t color, uint32_t alpha)
{
    ShaderCombinerStage stage;
    stage.rgbCombiner = color;
    stage.alphaCombiner = alpha;
    return stage;
}

ShaderCombinerStage Stage(uint32_t both)
{
    return Stage(both, both);
}

// With each bit set no operation is missing. Tests clear single bits to take one away.
const uint32_t kAllTextureOps = 0xFFFFFFFFu;

// The defaults describe a fully capable adapter, so a test names only the limit it is about.
CombinerCapsD3D9 CombinerCaps(uint32_t textureOps = kAllTextureOps, bool pixelShaders = true, int textures = 8)
{
    CombinerCapsD3D9 caps;
    caps.textureOpCaps = textureOps;
    caps.hasPixelShader11 = pixelShaders;
    caps.maxSimultaneousTextures = textures;
    return caps;
}

// With the flags true and false the primary colour is v0 and no closing add of v1 appears. In the
// first stage there is no earlier result, so P and V both read v0. The plus sign pairs an alpha
// instruction with the colour instruction before it.
TEST(CombinerD3D9, PixelShaderTextsOfOneStage)
{
    struct Case
    {
        const char* what;
        ShaderCombinerStage stage;
        const char* body; // after "ps_1_1\ntex t0\n"
    };
    // The alpha flag shows only in the colour half: T | A becomes t0.a there but plain t0 in the
    // alpha half, which reads alpha anyway. In three-operand words the third source supplies the
    // factor through its alpha, and the final flag turns it into one minus that alpha. Lerp puts
    // the factor first, as in lrp r0.rgb, c0.a, t0, v0, while the multiply forms put it second and
    // the added operand last.
    const Case cases[] = {
        {"modulate", Stage(MakeCombinerWord(kCombinerModulate, T, P)), "mul r0.rgb, t0, v0\n+mul r0.a, t0, v0\n"},
        {"modulate x2", Stage(MakeCombinerWord(kCombinerModulate, T, P, 2)),
         "mul_x2 r0.rgb, t0, v0\n+mul_x2 r0.a, t0, v0\n"},
        {"add x4", Stage(MakeCombinerWord(kCombinerAdd, T, V, 4)), "add_x4 r0.rgb, t0, v0\n+add_x4 r0.a, t0, v0\n"},
        {"replace", Stage(MakeCombinerWord(kCombinerReplace, T, 0)), "mov r0.rgb, t0\n+mov r0.a, t0\n"},
        {"subtract, alpha and one minus", Stage(MakeCombinerWord(kCombinerSubtract, T | A, P | M)),
         "sub r0.rgb, t0.a, 1-v0\n+sub r0.a, t0, 1-v0\n"},
        {"add signed", Stage(MakeCombinerWord(kCombinerAddSigned, T, P)),
         "add r0.rgb, t0, v0_bias\n+add r0.a, t0, v0_bias\n"},
        {"dot product, alpha a replace", Stage(MakeCombinerWord(kCombinerDot3, T, V), MakeCombinerWord(kCombinerModulate, P, T)),
         "dp3 r0.rgb, t0_bx2, v0_bx2\n+mov r0.a, v0\n"},
        {"dot product to colour and alpha", Stage(MakeCombinerWord(kCombinerDot3RGBA, T, V)), "dp3 r0, t0_bx2, v0_bx2\n"},
        {"lerp by the constant's alpha", Stage(MakeCombinerWord3(kCombinerModeLerp, T, P, C, false)),
         "lrp r0.rgb, c0.a, t0, v0\n+lrp r0.a, c0, t0, v0\n"},
        {"multiply-add", Stage(MakeCombinerWord3(kCombinerModeMultiplyAdd, T, P, T, true)),
         "mad r0.rgb, t0, 1-t0.a, v0\n+mad r0.a, t0, 1-t0, v0\n"},
        {"multiply-add signed", Stage(MakeCombinerWord3(kCombinerModeMultiplySignedAdd, T, P, T, false)),
         "mad r0.rgb, t0, t0.a, v0_bias\n+mad r0.a, t0, t0, v0_bias\n"},
        {"multiply-subtract", Stage(MakeCombinerWord3(kCombinerModeMultiplySubtract, T, P, T, false)),
         "mad r0.rgb, t0, t0.a, -v0\n+mad r0.a, t0, t0, -v0\n"},
        // Constants ps_1_1 cannot take directly go through r1 first.
        {"one minus constant", Stage(MakeCombinerWord(kCombinerModulate, T, C | M)),
         "mov_sat r1.rgb, c0\n+mov_sat r1.a, c0\nmul r0.rgb, t0, 1-r1\n+mul r0.a, t0, 1-r1\n"},
        {"dot product constant", Stage(MakeCombinerWord(kCombinerDot3RGBA, C, T)),
         "mov_sat r1.rgb, c0\ndp3 r0, r1_bx2, t0_bx2\n"},
        {"add signed constant", Stage(MakeCombinerWord(kCombinerAddSigned, T, C)),
         "mov_sat r1.rgb, c0\n+mov_sat r1.a, c0\nadd r0.rgb, t0, r1_bias\n+add r0.a, t0, r1_bias\n"},
        {"add signed constant alpha", Stage(MakeCombinerWord(kCombinerAddSigned, T, C | A), MakeCombinerWord(kCombinerReplace, T, 0)),
         "mov_sat r1.rgb, c0.a\nadd r0.rgb, t0, r1_bias\n+mov r0.a, t0\n"},
    };
    for (const Case& c : cases)
    {
        std::string text;
        // The build is asserted because the comparisons below mean nothing without a text. Each
        // row samples the texture of its only stage, so one fixed heading fits them all.
        ASSERT_TRUE(BuildCombinerPixelShaderText(1, &c.stage, true, false, text)) << c.what;
        EXPECT_EQ(std::string("ps_1_1\ntex t0\n") + c.body, text) << c.what;
        std::vector<uint32_t> tokens;
        std::string errors;
        EXPECT_EQ(D3D9::kOk, D3D9::D3DXAssembleShader(text.data(), text.size(), 0, tokens, errors)) << c.what << errors;
    }
}

TEST(CombinerD3D9, LaterStagesClampThePreviousResultTheyBiasOrLerpBy)
{
    // Stage 0 doubles its product and stage 1 biases the result, so the colour needs the clamp.
    // With 0.8 x 0.9 x 2 = 1.44, the clamp gives 1 and the bias then 0.5; unclamped it would be
    // 0.94. The alpha of stage 0 is merely copied by stage 1 and gets no clamp.
    const ShaderCombinerStage stages[3] = {
        Stage(MakeCombinerWord(kCombinerModulate, T, P, 2)),
        Stage(MakeCombinerWord(kCombinerAddSigned, T, P), MakeCombinerWord(kCombinerReplace, P, 0)),
        Stage(MakeCombinerWord3(kCombinerModeLerp, T, C, P, false), MakeCombinerWord(kCombinerReplace, P, 0)),
    };
    std::string text;
    // The flags are the reverse of the one-stage test: the primary colour moves from v0 to c4, and
    // a closing add of v1 appears. Textures and constants are numbered by stage, so stage 2 reads
    // t2 and c2.
    ASSERT_TRUE(BuildCombinerPixelShaderText(3, stages, false, true, text));
    // Without vertex colour or lighting the primary colour is the pass colour in c4.
    EXPECT_EQ("ps_1_1\ntex t0\ntex t1\ntex t2\n"
              "mul_sat_x2 r0.rgb, t0, c4\n+mul_x2 r0.a, t0, c4\n"
              "add_sat r0.rgb, t1, r0_bias\n+mov r0.a, r0\n"
              "lrp r0.rgb, r0.a, t2, c2\n+mov r0.a, r0\n"
              "add r0.rgb, r0, v1\n",
              text);
    std::vector<uint32_t> tokens;
    std::string errors;
    EXPECT_EQ(D3D9::kOk, D3D9::D3DXAssembleShader(text.data(), text.size(), 0, tokens, errors)) << errors;
}

TEST(CombinerD3D9, EveryTextTheGeneratorMakesAssembles)
{
    // Every operation, scale, source and modifier as one stage (colour and alpha alike), then the
    // colour words against a spread of alpha words and as later stages: what the generator makes
    // must follow ps_1_1's pairing and ordering rules.
    std::vector<uint32_t> words;
    // Four sources with four modifiers give 16 operands, so each scale walks 16 x 16 = 256 operand
    // pairs.
    const int sources[] = {T, P, C, V};
    const int modifiers[] = {0, A, M, A | M};
    for (int scale : {1, 2, 4})
        for (int a : sources)
            for (int am : modifiers)
                for (int b : sources)
                    for (int bm : modifiers)
                    {
                        // Both inner loops step through enumerators by value, so they rely on the
                        // operations and the modes each being numbered without gaps.
                        for (int op = kCombinerReplace; op <= kCombinerDot3RGBA; ++op)
                            words.push_back(MakeCombinerWord(op, a | am, b | bm, scale));
                        for (int mode = kCombinerModeLerp; mode <= kCombinerModeMultiplySubtract; ++mode)
                            for (int c : sources)
                                words.push_back(MakeCombinerWord3(mode, a | am, b | bm, c, (am & M) != 0));
                    }
    int built = 0;
    // A refused build is passed over, since some words have no ps_1_1 form; only a text that was
    // made has to assemble. The flags depend on the count, so single stages run with v0 and no
    // closing add, and pairs run with c4 and the add.
    const auto check = [&](int count, const ShaderCombinerStage* stages) {
        std::string text;
        if (!BuildCombinerPixelShaderText(count, stages, count == 1, count == 2, text))
            return;
        ++built;
        std::vector<uint32_t> tokens;
        std::string errors;
        ASSERT_EQ(D3D9::kOk, D3D9::D3DXAssembleShader(text.data(), text.size(), 0, tokens, errors))
            << text << errors;
    };
    for (size_t i = 0; i < words.size(); ++i)
    {
        const ShaderCombinerStage same = Stage(words[i]);
        check(1, &same);
        // Multiplying the index by a prime and wrapping it pairs neighbouring words with distant
        // ones. Unless the number of words is a multiple of that prime, each word is picked once
        // as a partner, and the choice is the same in every run.
        const ShaderCombinerStage mixed = Stage(words[i], words[(i * 7919) % words.size()]);
        check(1, &mixed);
        // The mixed stage comes second here, so its previous operand reads r0 instead of the
        // primary colour and the clamping of the first stage comes into play.
        const ShaderCombinerStage two[2] = {Stage(words[(i * 104729) % words.size()]), mixed};
        check(2, two);
        // The ASSERT in check leaves only the lambda. Without this test a single broken rule would
        // print a failure for thousands of texts.
        if (HasFatalFailure())
            return;
    }
    // Each word leads to three attempts, so the bound is passed once more than a third of them
    // yield a text. It keeps the test from succeeding with a generator that refuses everything.
    EXPECT_GT(built, int(words.size())) << "most words have a pixel shader form";
}

TEST(CombinerD3D9, StagesWithoutAPixelShaderForm)
{
    // The outer rows need no constant: interpolation has no form here, and a scale of 3 has no
    // instruction modifier, as ps_1_1 multiplies results by 2 or 4 only.
    const ShaderCombinerStage cases[] = {
        Stage(MakeCombinerWord(kCombinerInterpolate, T, P)),
        // The moved constant's alpha would be read from r1, whose alpha the move does not write.
        Stage(MakeCombinerWord(kCombinerModulate, T, C | A | M), MakeCombinerWord(kCombinerReplace, T, 0)),
        Stage(MakeCombinerWord(kCombinerDot3, C | A, T), MakeCombinerWord(kCombinerReplace, T, 0)),
        // One minus and a bias on the same operand.
        Stage(MakeCombinerWord(kCombinerAddSigned, T, P | M)),
        Stage(MakeCombinerWord(kCombinerModulate, T, P, 3)),
    };
    for (const ShaderCombinerStage& stage : cases)
    {
        std::string text;
        EXPECT_FALSE(BuildCombinerPixelShaderText(1, &stage, true, false, text)) << std::hex << stage.rgbCombiner;
    }
    // ps_1_1 has four texture registers, t0 to t3, so a fifth stage has none to sample into.
    const ShaderCombinerStage five[5] = {};
    std::string text;
    EXPECT_FALSE(BuildCombinerPixelShaderText(5, five, true, false, text));
}

TEST(CombinerD3D9, StageStates)
{
    struct Case
    {
        uint32_t word;
        bool alpha;
        CombinerStageOpD3D9 expected;
    };
    // Expected values are listed as operation, argument 1, argument 2, argument 0. Doubling a
    // replace adds the source to itself, so 0.3 becomes 0.6. Direct3D's lerp takes its factor from
    // argument 0, but its multiply-add takes the added term there: T times C's alpha plus P puts
    // P, the current result, in argument 0. The alpha variant of a row drops the alpha replicate
    // flag, because an alpha stage reads alpha already.
    const Case cases[] = {
        {MakeCombinerWord(kCombinerModulate, T, P), false, {kD3DTopModulate, kD3DTaTexture, kD3DTaCurrent, kD3DTaCurrent}},
        {MakeCombinerWord(kCombinerReplace, C, 0, 2), false, {kD3DTopAdd, kD3DTaTFactor, kD3DTaTFactor, kD3DTaCurrent}},
        {MakeCombinerWord(kCombinerAddSigned, T | A | M, V, 2), false,
         {kD3DTopAddSigned2x, kD3DTaTexture | kD3DTaAlphaReplicate | kD3DTaComplement, kD3DTaDiffuse, kD3DTaCurrent}},
        {MakeCombinerWord(kCombinerAddSigned, T | A | M, V, 2), true,
         {kD3DTopAddSigned2x, kD3DTaTexture | kD3DTaComplement, kD3DTaDiffuse, kD3DTaCurrent}},
        {MakeCombinerWord(kCombinerInterpolate, T, V), false, {kD3DTopLerp, kD3DTaTexture, kD3DTaDiffuse, kD3DTaCurrent}},
        {MakeCombinerWord(kCombinerDot3RGBA, T, V), false, {kD3DTopDotProduct3, kD3DTaTexture, kD3DTaDiffuse, kD3DTaCurrent}},
        {MakeCombinerWord3(kCombinerModeLerp, T, P, C, true), false,
         {kD3DTopLerp, kD3DTaTexture, kD3DTaCurrent, kD3DTaTFactor | kD3DTaAlphaReplicate | kD3DTaComplement}},
        {MakeCombinerWord3(kCombinerModeMultiplyAdd, T, P, C, false), false,
         {kD3DTopMultiplyAdd, kD3DTaTexture, kD3DTaTFactor | kD3DTaAlphaReplicate, kD3DTaCurrent}},
    };
    for (const Case& c : cases)
    {
        CombinerStageOpD3D9 op;
        // The third argument is what the primary colour reads, here the diffuse colour; combiners
        // made without vertex colour use the texture factor instead.
        ASSERT_TRUE(ConvertCombinerToStageStates(c.word, c.alpha, kD3DTaDiffuse, CombinerCaps(), op))
            << std::hex << c.word;
        EXPECT_EQ(c.expected.operation, op.operation) << std::hex << c.word;
        EXPECT_EQ(c.expected.argument1, op.argument1) << std::hex << c.word;
        EXPECT_EQ(c.expected.argument2, op.argument2) << std::hex << c.word;
        EXPECT_EQ(c.expected.argument0, op.argument0) << std::hex << c.word;
    }
    // These fail although the caps offer every operation. Direct3D has no doubled add, no
    // multiply-subtract and no scaled lerp, and adding a source to itself reaches a factor of 2
    // but not 4.
    const uint32_t refused[] = {
        MakeCombinerWord(kCombinerAdd, T, P, 2),
        MakeCombinerWord(kCombinerReplace, T, 0, 4),
        MakeCombinerWord3(kCombinerModeMultiplySubtract, T, P, C, false),
        MakeCombinerWord3(kCombinerModeLerp, T, P, C, false, 2),
    };
    for (uint32_t word : refused)
    {
        CombinerStageOpD3D9 op;
        EXPECT_FALSE(ConvertCombinerToStageStates(word, false, kD3DTaDiffuse, CombinerCaps(), op)) << std::hex << word;
    }
    // An operation the caps lack cannot be expressed.
    CombinerStageOpD3D9 op;
    // The caps bit of operation n is 1 << (n - 1). Modulate2x is operation 5, so clearing 0x10
    // removes it and leaves plain modulate in place.
    EXPECT_FALSE(ConvertCombinerToStageStates(MakeCombinerWord(kCombinerModulate, T, P, 2), false, kD3DTaDiffuse,
                                              CombinerCaps(kAllTextureOps & ~0x10u), op));
}

// The tests share one device and one shader cache within a test. The cache holds the shaders, so
// several combiners can point to the same one.
class TextureCombinersD3DTest : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without a device.
        ASSERT_TRUE(CreateDevice());
    }
    void TearDown() override
    {
        // The shaders were made on the device, so they are released before the base class takes
        // its turn.
        m_Cache.ReleaseCombinerShaders();
        D3D9DeviceTest::TearDown();
    }
    // The result is either null or an object the caller owns, which is why successful calls are
    // wrapped in a unique_ptr.
    TextureCombinersD3D* Create(int count, const ShaderCombinerStage* stages, const CombinerCapsD3D9& caps,
                                bool vertexColor = true)
    {
        return CreateTextureCombinersD3D(count, stages, vertexColor, false, caps, m_Cache, GetD3D9Device());
    }
    CombinerShaderCacheD3D9 m_Cache;
};

TEST_F(TextureCombinersD3DTest, NoStagesPassThePrimaryColour)
{
    // An empty pass still takes one stage, which selects the primary colour. Without vertex colour
    // that is the texture factor. The disabled operation in stage 1 ends the chain.
    std::unique_ptr<TextureCombinersD3D> combiners(Create(0, nullptr, CombinerCaps(), false));
    ASSERT_NE(nullptr, combiners);
    EXPECT_EQ(1, combiners->stagesUsed);
    EXPECT_EQ(nullptr, combiners->pixelShader);
    EXPECT_EQ(kD3DTopSelectArg1, combiners->stages[0].color.operation);
    EXPECT_EQ(kD3DTaTFactor, combiners->stages[0].color.argument1);
    EXPECT_EQ(kD3DTaTFactor, combiners->stages[0].alpha.argument2);
    EXPECT_EQ(kD3DTopDisable, combiners->stages[1].color.operation);
}

TEST_F(TextureCombinersD3DTest, WhatCannotBeExpressedGivesNoCombiners)
{
    const ShaderCombinerStage modulate2x = Stage(MakeCombinerWord(kCombinerModulate, T, P, 2));
    // Without Modulate2x and without pixel shaders nothing can double the product. The same caps
    // with shaders succeed below, because the operation bits limit only the stage states.
    EXPECT_EQ(nullptr, Create(1, &modulate2x, CombinerCaps(kAllTextureOps & ~0x10u, false)));
    std::unique_ptr<TextureCombinersD3D> withShader(
        Create(1, &modulate2x, CombinerCaps(kAllTextureOps & ~0x10u, true)));
    ASSERT_NE(nullptr, withShader);
    EXPECT_NE(nullptr, withShader->pixelShader);

    // No stage operation matches multiply-subtract, so even full operation caps do not help once
    // shaders are off.
    const ShaderCombinerStage subtract = Stage(MakeCombinerWord3(kCombinerModeMultiplySubtract, T, P, C, false));
    EXPECT_EQ(nullptr, Create(1, &subtract, CombinerCaps(kAllTextureOps, false)));

    // Five stages have no shader; the stage states take them, constant colour as texture factor.
    ShaderCombinerStage five[5];
    // Only stage 3 reads a constant. Direct3D 9 has a single texture factor for the pass, so the
    // combiners record which stage's constant belongs in it.
    five[3] = Stage(MakeCombinerWord(kCombinerModulate, C, P));
    std::unique_ptr<TextureCombinersD3D> stageStates(Create(5, five, CombinerCaps()));
    ASSERT_NE(nullptr, stageStates);
    EXPECT_EQ(nullptr, stageStates->pixelShader);
    EXPECT_EQ(5, stageStates->stagesUsed);
    EXPECT_EQ(3, stageStates->textureFactorStage);
    EXPECT_EQ(kD3DTopDisable, stageStates->stages[5].color.operation);
    // The same five stages are refused when the adapter can sample only four textures at once.
    EXPECT_EQ(nullptr, Create(5, five, CombinerCaps(kAllTextureOps, true, 4)));
}

TEST_F(TextureCombinersD3DTest, EqualWordsShareOneShader)
{
    const ShaderCombinerStage first[2] = {Stage(MakeCombinerWord(kCombinerModulate, T, P)),
                                          Stage(MakeCombinerWord(kCombinerAdd, T, P))};
    // The copy has equal words but a different texture. The shader text depends on the words
    // alone, so the second request must find the first shader, while each combiner object still
    // gets its own ID.
    ShaderCombinerStage second[2] = {first[0], first[1]};
    second[1].texturePropertyID = 7; // another texture, the same words
    std::unique_ptr<TextureCombinersD3D> a(Create(2, first, CombinerCaps()));
    std::unique_ptr<TextureCombinersD3D> b(Create(2, second, CombinerCaps()));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(nullptr, a->pixelShader);
    EXPECT_EQ(a->pixelShader, b->pixelShader);
    EXPECT_NE(a->uniqueID, b->uniqueID);
    // One creation is recorded for two combiners. 0xffff0101 is the version token that opens
    // ps_1_1 code.
    EXPECT_EQ(std::vector<std::string>({"CreatePixelShader(0xffff0101)"}), Calls({"CreatePixelShader"}));
}
} // namespace
