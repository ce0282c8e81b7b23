// The Shader asset on the recording OpenGL device: parsing when the text is set or loaded, the
// default and error shaders, shadow passes, levels of detail, lookups by name that meet a shader
// being parsed, and text that does not build.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Tests/Shaders/MaterialTestFixture.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

namespace
{
std::vector<std::string> PassNames(const IntShader& shader)
{
    std::vector<std::string> names;
    for (int s = 0; s < shader.GetSubShaderCount(); ++s)
    {
        const SubShader& subShader = shader.GetSubShader(s);
        for (int p = 0; p < subShader.GetTotalPassCount(); ++p)
            names.push_back(std::to_string(s) + ":" + subShader.GetPass(p).GetName());
    }
    return names;
}

// The global limit back to "no limit" after a test.
class ScopedGlobalMaximumLOD
{
public:
    ScopedGlobalMaximumLOD() : m_Saved(GetGlobalMaximumLOD()) {}
    ~ScopedGlobalMaximumLOD() { SetGlobalMaximumLOD(m_Saved); }

private:
    int m_Saved;
};
} // namespace

typedef MaterialTest ShaderTest;

TEST_F(ShaderTest, TextThatBuildsIsUsedAndNamesTheShader)
{
    Shader& shader = NewShader("Shader \"Custom/Green\" { SubShader { Pass { Color (0, 1, 0, 1) } } }");
    EXPECT_TRUE(shader.IsSupported());
    EXPECT_STREQ(shader.GetName(), "Custom/Green");
    EXPECT_EQ(shader.GetScriptClassName(), "Custom/Green");
    EXPECT_NE(&shader.GetIntShader(), &GetDefaultIntShader());
    EXPECT_EQ(shader.GetIntShader().GetSubShaderCount(), 1);
    EXPECT_FALSE(shader.GetErrors().HasErrors());
}

TEST_F(ShaderTest, TextThatFailsLeavesTheDefaultShaderInUse)
{
    struct Case
    {
        std::string text;
        const char* name; // what GetName gives: the text's name once the grammar read it
    };
    std::string deepNesting = "Shader \"Deep\" { ";
    for (int i = 0; i < 12000; ++i)
        deepNesting += "Category { ";
    std::string bytes("Shader \"Bytes\" {\x01\xff\x80 SubShader", 30);
    const Case cases[] = {
        {"Shader \"Broken\" { SubShader { Pass { ZTest Sideways } } }", "Broken"},
        {"Shader \"Cut\" { SubShader { Pass {", "Cut"},
        {"Shader \"Open\" { SubShader { Pass { } } } }", "Open"},
        {"Shader \"Only\" { SubShader { Pass { Program \"vp\" { SubProgram \"d3d9 \" { \"vs_2_0\" } } } } }", "Only"},
        {deepNesting, "Deep"},
        {bytes, "Bytes"},
        {"Shader \"Huge\" { SubShader { LOD 1e300 Pass { Offset 1e300, -1e300 Color (1e39, 0, 0, 1) } } "
         "Fallback \"Huge\", 99999999999999999999 }\n#line 99999999999999999999\n#error big",
         "Huge"},
    };
    for (const Case& c : cases)
    {
        // With the player log off, console text goes to standard output.
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
        testing::internal::CaptureStdout();
        Shader& shader = NewShader(c.text);
        std::fflush(stdout);
        const std::string console = testing::internal::GetCapturedStdout();
        SetPlayerLogSettingQuery(nullptr);
        EXPECT_FALSE(shader.IsSupported()) << c.name;
        EXPECT_EQ(&shader.GetIntShader(), &GetDefaultIntShader()) << c.name;
        EXPECT_STREQ(shader.GetName(), c.name);
        EXPECT_NE(console.find(std::string("Unsupported: ") + c.name + "\n"), std::string::npos) << console;
        // It draws: the default shader's pass applies.
        EXPECT_NE(shader.SetPass(0, 0, nullptr), nullptr) << c.name;
    }
}

TEST_F(ShaderTest, DefaultShaderBuildsWithoutErrorsAndDrawsFlatMagentaOnAFixedFunctionDevice)
{
    CleanupDefaultShader();
    LogCapture log;
    IntShader& shader = GetDefaultIntShader();
    for (const LogCapture::Entry& entry : log.GetEntries())
        EXPECT_EQ(entry.message.find("Default Shader has errors"), std::string::npos) << entry.message;

    // The first subshader has Direct3D 11 programs only: here it drops out.
    ASSERT_EQ(shader.GetSubShaderCount(), 1);
    SubShader& magenta = shader.GetSubShader(0);
    EXPECT_EQ(magenta.GetTag(GetShaderTagID("ForceSupported")), GetShaderTagID("True"));
    ASSERT_EQ(magenta.GetTotalPassCount(), 1);
    const Pass& pass = magenta.GetPass(0);
    ASSERT_NE(pass.GetState().rasterState, nullptr);
    EXPECT_EQ(pass.GetState().rasterState->sourceState.cullMode, kCullOff);
    ASSERT_EQ(pass.GetTextureStageCount(), 1);
    const TextureStage& stage = pass.GetTextureStage(0);
    EXPECT_EQ(stage.texture, FastPropertyName("_Dummy"));
    EXPECT_TRUE(stage.hasConstantColor);
    EXPECT_EQ(stage.constantColor.Evaluate(nullptr), Vector4f(1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(stage.colorCombiner, 0x01020000u); // the constant colour alone
}

TEST_F(ShaderTest, WithoutFixedFunctionAShadowOnlySubShaderDrawsTheDefaultPassInFrontOfItsShadows)
{
    // The default shader is made first; then the device turns out to have no fixed function, so
    // the fixed-function pass below cannot run and only the shadow caster stays.
    const Pass* defaultPass = &GetDefaultIntShader().GetSubShader(0).GetPass(0);
    gGraphicsCaps.hasFixedFunctionCombiners = false;
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    testing::internal::CaptureStdout();
    Shader& shader = NewShader("Shader \"Custom/Shadowed\" { SubShader {\n"
                               "  Pass { Color (0, 1, 0, 1) }\n"
                               "  Pass { Name \"CASTER\" Tags { \"LightMode\" = \"ShadowCaster\" } }\n"
                               "} }");
    std::fflush(stdout);
    const std::string console = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);

    EXPECT_NE(console.find("Unsupported: Custom/Shadowed\n"), std::string::npos) << console;
    ASSERT_NE(&shader.GetIntShader(), &GetDefaultIntShader());
    const SubShader& subShader = shader.GetIntShader().GetSubShader(0);
    EXPECT_TRUE(subShader.IsShadowPassesOnly());
    ASSERT_EQ(subShader.GetTotalPassCount(), 2);
    EXPECT_EQ(&subShader.GetPass(0), defaultPass) << "the default pass is shared, in front";
    EXPECT_EQ(subShader.GetPass(1).GetName(), "CASTER");
    EXPECT_EQ(subShader.GetValidPassCount(), 1);
    EXPECT_EQ(defaultPass->GetReferenceCount(), 2);
    // The object draws with the default pass, and its shadows come from its own caster.
    EXPECT_NE(shader.SetPass(0, 0, nullptr), nullptr);
    EXPECT_EQ(shader.GetShadowCasterPass(), &subShader.GetPass(1));
}

TEST_F(ShaderTest, ErrorShaderObjectIsOneHiddenShaderOnTheDefaultShader)
{
    Shader* errorShader = GetErrorShaderObject();
    ASSERT_NE(errorShader, nullptr);
    EXPECT_EQ(GetErrorShaderObject(), errorShader);
    EXPECT_EQ(errorShader->GetHideFlags(), 13);
    EXPECT_FALSE(errorShader->IsSupported());
    EXPECT_EQ(&errorShader->GetIntShader(), &GetDefaultIntShader());
    // Shut-down deletes it with the default shader; the next start makes a new one.
    CleanupDefaultShader();
    Shader* again = GetErrorShaderObject();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(&again->GetIntShader(), &GetDefaultIntShader());
    DeleteObject(again);
}

TEST_F(ShaderTest, ShadowCasterAndCollectorPassesAreFoundByLightMode)
{
    Shader& shader = NewShader("Shader \"Shadowed\" {\n"
                               "  SubShader {\n"
                               "    Pass { Name \"Base\" Tags { \"LightMode\" = \"ForwardBase\" } }\n"
                               "    Pass { Name \"Caster\" Tags { \"LightMode\" = \"ShadowCaster\" } }\n"
                               "  }\n"
                               "  SubShader { Pass { Name \"Collector\" Tags { \"LIGHTMODE\" = \"shadowcollector\" } } }\n"
                               "}\n");
    ASSERT_TRUE(shader.IsSupported());
    ASSERT_NE(shader.GetShadowCasterPass(), nullptr);
    EXPECT_EQ(shader.GetShadowCasterPass()->GetName(), "CASTER");
    ASSERT_NE(shader.GetShadowCollectorPass(), nullptr);
    EXPECT_EQ(shader.GetShadowCollectorPass()->GetName(), "COLLECTOR");
    EXPECT_EQ(FindPassWithLightMode(shader.GetIntShader(), kLightModeVertex), nullptr);

    Shader& plain = NewShader("Shader \"Plain\" { SubShader { Pass { } } }");
    EXPECT_EQ(plain.GetShadowCasterPass(), nullptr);
    EXPECT_EQ(plain.ApplyShadowCasterPass(nullptr), nullptr);
}

TEST_F(ShaderTest, GlobalLimitPicksTheCheaperSubShaderAndTheShadersOwnLimitWins)
{
    ScopedGlobalMaximumLOD restore;
    Shader& shader = NewShader("Shader \"Lod\" { SubShader { LOD 300 Pass { } } SubShader { LOD 100 Pass { } } }");
    const IntShader& intShader = shader.GetIntShader();
    EXPECT_EQ(intShader.GetSubShaderIndex(IntShader::kPathForward), 0);

    SetGlobalMaximumLOD(200);
    EXPECT_EQ(GetGlobalMaximumLOD(), 200);
    EXPECT_EQ(intShader.GetSubShaderIndex(IntShader::kPathForward), 1);

    shader.SetMaximumLOD(400);
    EXPECT_EQ(shader.GetMaximumLOD(), 400);
    EXPECT_EQ(intShader.GetSubShaderIndex(IntShader::kPathForward), 0);

    shader.SetMaximumLOD(-1);
    SetGlobalMaximumLOD(INT_MAX);
    EXPECT_EQ(intShader.GetSubShaderIndex(IntShader::kPathForward), 0);
}

TEST_F(ShaderTest, ShadersLimitChangeWritesItsQueueIntoItsMaterialsOnlyWhenTheLimitChanges)
{
    Shader& shader = NewShader("Shader \"Queued\" { SubShader { Tags { \"Queue\" = \"Transparent\" } LOD 300 Pass { } } }");
    Material& follows = NewMaterial(&shader);
    Material& explicitQueue = NewMaterial(&shader);
    explicitQueue.SetRenderQueue(3100);
    EXPECT_EQ(follows.GetRenderQueue(), 3000);
    ASSERT_EQ(shader.GetUserCount(), 2);

    shader.SetMaximumLOD(shader.GetMaximumLOD());
    EXPECT_FALSE(follows.IsRenderQueueExplicit());

    shader.SetMaximumLOD(200);
    EXPECT_TRUE(follows.IsRenderQueueExplicit());
    EXPECT_EQ(follows.GetRenderQueue(), 3000);
    EXPECT_EQ(explicitQueue.GetRenderQueue(), 3100);
}

TEST_F(ShaderTest, SubShaderWithTagValueIsFoundByTagIDs)
{
    Shader& shader = NewShader("Shader \"Tagged\" {\n"
                               "  SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { } }\n"
                               "  SubShader { Tags { \"RenderType\" = \"Transparent\" } Pass { } }\n"
                               "}\n");
    const int renderType = GetShaderTagID("RenderType");
    EXPECT_EQ(shader.FindSubShaderWithTagValue(renderType, GetShaderTagID("transparent")), 1);
    EXPECT_EQ(shader.FindSubShaderWithTagValue(renderType, GetShaderTagID("Opaque")), 0);
    EXPECT_EQ(shader.FindSubShaderWithTagValue(renderType, GetShaderTagID("Cutout")), -1);
}

TEST_F(ShaderTest, UsePassAndFallbackFindOtherShadersByName)
{
    NewShader("Shader \"Other\" { SubShader { Pass { Name \"Base\" } Pass { Name \"Add\" } } }");
    Shader& exact = NewShader("Shader \"UsesBase\" { SubShader { UsePass \"Other/BASE\" } }");
    ASSERT_TRUE(exact.IsSupported());
    EXPECT_EQ(PassNames(exact.GetIntShader()), std::vector<std::string>({"0:BASE"}));

    // Pass names are upper-case: the mixed-case text finds nothing, and the subshader drops out.
    Shader& mixedCase = NewShader("Shader \"UsesBaseMixed\" { SubShader { UsePass \"Other/Base\" } }");
    EXPECT_FALSE(mixedCase.IsSupported());

    Shader& fallsBack = NewShader("Shader \"FallsBack\" { SubShader { Pass { Name \"Own\" } } Fallback \"Other\" }");
    EXPECT_EQ(PassNames(fallsBack.GetIntShader()), std::vector<std::string>({"0:OWN", "1:BASE", "1:ADD"}));

    // The shaders a shader builds on are its references: whatever keeps it keeps them.
    const int otherID = Mapper().FindShader("Other")->GetInstanceID();
    for (Shader* user : {&exact, &fallsBack})
    {
        const std::vector<int32_t> offered = managertransfertest::RemapReferences(*user);
        EXPECT_NE(std::find(offered.begin(), offered.end(), otherID), offered.end()) << user->GetName();
    }
    EXPECT_EQ(exact.GetIntShader().GetUsedShaders(), std::vector<int>({otherID}));

    // Fallback Off: no fallback, and nothing runnable is no warning.
    Shader& off = NewShader("Shader \"Off\" { SubShader { Pass { } } Fallback Off }");
    EXPECT_TRUE(off.IsSupported());
    EXPECT_TRUE(off.GetIntShader().GetFallbackName().empty());
}

// A lookup of a shader that is being parsed (a cycle of fallbacks, a shader that uses its own
// passes) gets the default shader: no endless recursion, and no runtime shader that the parse
// just destroyed is read.
TEST_F(ShaderTest, LookupOfAShaderBeingParsedGetsTheDefaultShader)
{
    // Mapped after their first parse, so the first parses find nothing; a reload then parses
    // each of them with every name known.
    Shader& first = NewShader("Shader \"CycleA\" { SubShader { Pass { Name \"A\" } } Fallback \"CycleB\" }");
    Shader& second = NewShader("Shader \"CycleB\" { SubShader { Pass { Name \"B\" } } Fallback \"CycleA\" }");
    Shader& self = NewShader("Shader \"Self\" {\n"
                             "  SubShader { UsePass \"Self/OWN\" Pass { Name \"Own\" } }\n"
                             "  SubShader { Pass { Name \"Plain\" } }\n"
                             "}\n");
    Shader::ReloadAllShaders();

    // Whichever of the two the reload parsed first had its fallback parsed inside it, and that
    // one's fallback met the first being parsed: the default shader.
    const bool firstParsedFirst = PassNames(first.GetIntShader()).size() == 3;
    if (firstParsedFirst)
    {
        EXPECT_EQ(PassNames(second.GetIntShader()), std::vector<std::string>({"0:B", "1:"}));
        EXPECT_EQ(PassNames(first.GetIntShader()), std::vector<std::string>({"0:A", "1:B", "2:"}));
    }
    else
    {
        EXPECT_EQ(PassNames(first.GetIntShader()), std::vector<std::string>({"0:A", "1:"}));
        EXPECT_EQ(PassNames(second.GetIntShader()), std::vector<std::string>({"0:B", "1:A", "2:"}));
    }
    EXPECT_FALSE(first.NeedsParse());
    EXPECT_FALSE(second.NeedsParse());
    // The default shader has no pass named OWN: the subshader that asked for it drops out.
    EXPECT_EQ(PassNames(self.GetIntShader()), std::vector<std::string>({"0:PLAIN"}));

    // Lookups from outside see the finished shaders.
    int instanceID = 0;
    EXPECT_EQ(FindIntShaderByName("CycleA", &instanceID), &first.GetIntShader());
    EXPECT_EQ(instanceID, first.GetInstanceID());
}

TEST_F(ShaderTest, ReloadParsesEveryShaderAgainAndKeepsFailedOnesOnTheDefault)
{
    Shader& good = NewShader("Shader \"Good\" { SubShader { Pass { } } }");
    Shader& bad = NewShader("Shader \"Bad\" { SubShader { Pass {");
    Shader* errorShader = GetErrorShaderObject();
    Shader::ReloadAllShaders();
    EXPECT_TRUE(good.IsSupported());
    EXPECT_FALSE(bad.IsSupported());
    EXPECT_EQ(&errorShader->GetIntShader(), &GetDefaultIntShader());
    DeleteObject(errorShader);
}

TEST_F(ShaderTest, StoredAsATextAssetUnderItsOwnTypeNameAndParsedWhenLoaded)
{
    using namespace managertransfertest;
    Shader& written = NewShader("Shader \"Stored\" { SubShader { Pass { } } }", false);
    written.SetPathName("Assets/Stored.shader");
    const std::vector<std::string> outline = Outline(TypeTreeOf(written));
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline[0].substr(0, 12), "Base Shader ");
    std::vector<std::string> fields;
    for (const std::string& line : outline)
    {
        if (line.compare(0, 3, "  m") == 0)
            fields.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    EXPECT_EQ(fields, std::vector<std::string>({"m_Name", "m_Script", "m_PathName"}));

    const std::vector<uint8_t> bytes = Write(written);
    Shader& read = NewShader("", false);
    Read(read, bytes);
    CompleteLoad(read);
    EXPECT_TRUE(read.IsSupported());
    EXPECT_STREQ(read.GetName(), "Stored");
    EXPECT_EQ(std::string(read.GetPathName().c_str()), "Assets/Stored.shader");
}

TEST_F(ShaderTest, CGProgramIsAPlainTextAssetOfItsOwnClass)
{
    using namespace managertransfertest;
    CGProgram* program = static_cast<CGProgram*>(CreateObjectOfClass(ClassID::CGProgram));
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->GetScriptClassName().empty());
    program->SetScriptClassName("Second");
    EXPECT_EQ(program->GetScriptClassName(), "Second");
    EXPECT_EQ(Outline(TypeTreeOf(*program))[0].substr(0, 15), "Base CGProgram ");
    DeleteObject(program);
}
