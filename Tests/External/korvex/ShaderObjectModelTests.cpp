// The shader object model: tags, the choice of subshaders per render path, queue and projector
// tags, fallbacks and dependencies through the lookup, and which subshaders a device can run.

#include <vector>

#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/korvex/ShaderObjectFixture.h"

namespace
{
// GetShaderTagID both registers and looks up: a name not seen before gets the next free number,
// and one that differs only in ASCII case gets the number already given. The expectations
// therefore depend on the order of the calls.
TEST(ShaderTags, IDsFollowFirstRegistrationIgnoringLetterCaseAndKeepTheFirstSpelling)
{
    // The registry outlives a test, so it is emptied first. Otherwise LightMode would get 0 only
    // if no earlier test had registered a tag.
    CleanupShaderTags();
    EXPECT_EQ(0, GetShaderTagID("LightMode"));
    EXPECT_EQ(1, GetShaderTagID("ForwardBase"));
    EXPECT_EQ(0, GetShaderTagID("LIGHTMODE"));
    EXPECT_EQ(0, GetShaderTagID("lightmode"));
    EXPECT_EQ("LightMode", GetShaderTagName(0));
    EXPECT_EQ("ForwardBase", GetShaderTagName(GetShaderTagID("forwardbase")));
    // Only ASCII letters fold: other bytes stay distinct.
    EXPECT_NE(GetShaderTagID("\xC3\x84"), GetShaderTagID("\xC3\xA4"));
    // The calls above registered four names (LightMode, ForwardBase and the two non-ASCII ones),
    // so IDs 0 to 3 are taken and 4 is the first that was never handed out.
    for (int neverHandedOut : {-1, 4, 1000})
        EXPECT_EQ("<unknown tag>", GetShaderTagName(neverHandedOut));
    // Cleaning up forgets the names and restarts the numbering, so IDs kept from before a cleanup
    // must not be used after it: 0 meant LightMode and now means Queue.
    CleanupShaderTags();
    EXPECT_EQ("<unknown tag>", GetShaderTagName(0));
    EXPECT_EQ(0, GetShaderTagID("Queue"));
    CleanupShaderTags();
}

// Adds nothing to the shared fixture; it only gives the IntShader tests their own suite name.
class IntShaderTest : public ShaderObjectTest
{
};

// The index each render path picks for subshaders given by their passes' light modes.
TEST_F(IntShaderTest, EachRenderPathTakesTheFirstFittingSubShaderUnlessACheaperPathHasAnEarlierOne)
{
    struct Case
    {
        const char* description;
        std::vector<std::vector<const char*>> subShaders;
        // Subshader index for each path in enum order; -1 where the path finds no subshader.
        int expected[IntShader::kRenderPathCount]; // vertex-lit, lightmapped, forward, pre-pass
    };
    // The first two rows show the ordering rule. With forward at 0 and vertex at 1, both paths get
    // their subshader, because the cheaper one comes later. Swapped, vertex-lit takes 0 and
    // forward gets -1, since a cheaper path already has an earlier subshader. The lightmapped path
    // is exempt: it keeps index 1 although vertex-lit holds 0.
    const Case cases[] = {
        {"forward first, vertex second", {{"FORWARDBASE"}, {"VERTEX"}}, {1, -1, 0, -1}},
        {"vertex first, forward second", {{"VERTEX"}, {"FORWARDBASE"}}, {0, -1, -1, -1}},
        {"a pass without a light mode serves vertex-lit and forward", {{""}}, {0, -1, 0, -1}},
        {"the lightmapped path stands on its own", {{"VERTEX"}, {"VertexLM"}}, {0, 1, -1, -1}},
        {"pre-pass behind forward is not used", {{"FORWARDBASE"}, {"PREPASSBASE", "PREPASSFINAL"}}, {-1, -1, 0, -1}},
        {"pre-pass is costlier: forward behind it stays", {{"PrePassBase"}, {"ForwardBase"}}, {-1, -1, 1, 0}},
        {"shadow passes serve no path", {{"ShadowCaster", "ShadowCollector"}}, {-1, -1, -1, -1}},
        {"forward add alone serves no path", {{"ForwardAdd"}}, {-1, -1, -1, -1}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        IntShader shader;
        for (const std::vector<const char*>& lightModes : test.subShaders)
        {
            // Built by hand rather than through MakeSubShader, because the light modes come from
            // the table at run time.
            std::unique_ptr<SubShader> subShader(new SubShader());
            for (const char* lightMode : lightModes)
            {
                Pass* pass = MakePass(lightMode);
                subShader->AddPass(pass);
                // MakePass hands its caller one reference and AddPass takes another, so this one
                // is given back and the subshader is left as the sole owner.
                pass->Release();
            }
            shader.AddSubShader(std::move(subShader));
        }
        // The indices are worked out here from the subshaders added so far, so this has to follow
        // the last AddSubShader.
        shader.ChooseSubShaders();
        for (int path = 0; path < IntShader::kRenderPathCount; ++path)
            EXPECT_EQ(test.expected[path], shader.GetSubShaderIndex(path)) << "path " << path;
    }
}

// The value is a mask with one bit per render path: vertex-lit is path 0 and forward is path 2, so
// 1 + 4 = 5. It is the same pair of paths that the table above expects for a pass without a light
// mode.
TEST_F(IntShaderTest, APassWithoutLightModeGivesRenderPathsFive)
{
    std::unique_ptr<SubShader> subShader = MakeSubShader({""});
    subShader->ComputeRenderPaths();
    EXPECT_EQ(5u, subShader->GetRenderPaths());
    EXPECT_FALSE(subShader->HasForwardAdd());
}

TEST_F(IntShaderTest, TheGlobalLimitSkipsCostlierSubShadersAndTheShadersOwnLimitOverridesIt)
{
    int changes = 0;
    // The callback lambda captures nothing, so it reaches the local counter through a static
    // pointer, which needs no capture.
    static int* s_Changes = nullptr;
    s_Changes = &changes;
    SetGlobalShaderLODChangedCallback([] { ++*s_Changes; });

    IntShader shader;
    // The two subshaders differ only in their LOD, 300 and 100, so whichever index comes back
    // tells which limit was in force.
    shader.AddSubShader(MakeSubShader({"FORWARDBASE"}, 300));
    shader.AddSubShader(MakeSubShader({"FORWARDBASE"}, 100));
    shader.ChooseSubShaders();
    EXPECT_EQ(0, shader.GetSubShaderIndex(IntShader::kPathForward));

    // A limit of 200 rules out the subshader with LOD 300 and leaves the one with 100. The
    // callback fires during the call, and only when the value differs from the current one.
    SetGlobalMaximumShaderLOD(200);
    EXPECT_EQ(1, changes);
    SetGlobalMaximumShaderLOD(200);
    EXPECT_EQ(1, changes) << "an unchanged limit is no change";
    // The test chooses again after the global limit has moved, before it reads the index.
    shader.ChooseSubShaders();
    EXPECT_EQ(1, shader.GetSubShaderIndex(IntShader::kPathForward));
    EXPECT_EQ(-1, shader.GetSubShaderIndex(IntShader::kPathVertexLit)) << "no vertex pass at all";

    // The shader's own limit takes effect without another ChooseSubShaders call. 400 replaces the
    // global 200 and lets LOD 300 back in; 50 is below both subshaders, which gives -1 and a null
    // subshader.
    shader.SetMaximumLOD(400);
    EXPECT_EQ(0, shader.GetSubShaderIndex(IntShader::kPathForward));
    shader.SetMaximumLOD(50);
    EXPECT_EQ(-1, shader.GetSubShaderIndex(IntShader::kPathForward));
    EXPECT_EQ(nullptr, shader.GetSubShaderForPath(IntShader::kPathForward));
    // -1 removes the shader's own limit, so the global 200 counts again and index 1 returns.
    shader.SetMaximumLOD(-1);
    EXPECT_EQ(1, shader.GetSubShaderIndex(IntShader::kPathForward));
    EXPECT_EQ(&shader.GetSubShader(1), shader.GetSubShaderForPath(IntShader::kPathForward));
}

// A queue is a known name with an optional signed offset, so Transparent+1 gives 3001 and
// Geometry-1 gives 1999. Without a tag, or with an unknown name, the queue is 2000, and only the
// unknown name logs an error. IgnoreProjector is on for "true" in any letter case; "yes" counts as
// off and logs nothing.
TEST_F(IntShaderTest, QueueAndIgnoreProjectorComeFromTheFirstSubShadersTags)
{
    struct Case
    {
        const char* firstQueue;  // null: no tag
        const char* secondQueue; // on the second subshader: never read
        const char* ignoreProjector;
        int queue;
        bool ignoresProjector;
        const char* error; // null: none
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 2000, false, nullptr},
        {"Transparent+1", nullptr, "TRUE", 3001, true, nullptr},
        {"overlay", nullptr, "true", 4000, true, nullptr},
        {"Geometry-1", nullptr, "False", 1999, false, nullptr},
        {"Sideways", nullptr, "yes", 2000, false, "Undefined Queue: 'Sideways'"},
        {nullptr, "Transparent", nullptr, 2000, false, nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.firstQueue != nullptr ? test.firstQueue : "(no queue)");
        IntShader shader;
        std::unique_ptr<SubShader> first = MakeSubShader({""});
        std::unique_ptr<SubShader> second = MakeSubShader({""});
        // Tag values are stored as tag IDs just like tag names, so the queue text is registered
        // too and has to be turned back into its name to be read.
        if (test.firstQueue != nullptr)
            first->SetTag(GetShaderTagID("Queue"), GetShaderTagID(test.firstQueue));
        if (test.secondQueue != nullptr)
            second->SetTag(GetShaderTagID("Queue"), GetShaderTagID(test.secondQueue));
        if (test.ignoreProjector != nullptr)
            first->SetTag(GetShaderTagID("IgnoreProjector"), GetShaderTagID(test.ignoreProjector));
        shader.AddSubShader(std::move(first));
        shader.AddSubShader(std::move(second));

        // Opened for each case right before the choice, so a message from one case cannot satisfy
        // or spoil the next.
        LogCapture log;
        shader.ChooseSubShaders();
        EXPECT_EQ(test.queue, shader.GetQueue());
        EXPECT_EQ(test.ignoresProjector, shader.GetIgnoreProjector());
        if (test.error != nullptr)
            EXPECT_EQ(std::vector<std::string>{test.error}, log.GetMessages());
        else
            EXPECT_TRUE(log.GetMessages().empty());
    }
}

TEST_F(IntShaderTest, TagsDependenciesAndPropertiesAnswerAsStored)
{
    IntShader shader;
    // -1 means no such tag, and a shader without subshaders gives that answer too.
    EXPECT_EQ(-1, shader.GetTag(GetShaderTagID("RenderType"), false)) << "no subshaders";
    std::unique_ptr<SubShader> first = MakeSubShader({""});
    std::unique_ptr<SubShader> second = MakeSubShader({""});
    // Each subshader gets a different tag, which lets the second argument of GetTag show its
    // effect: true looks at the first subshader only, false searches the later ones as well.
    first->SetTag(GetShaderTagID("Queue"), GetShaderTagID("Geometry"));
    second->SetTag(GetShaderTagID("RenderType"), GetShaderTagID("Opaque"));
    shader.AddSubShader(std::move(first));
    shader.AddSubShader(std::move(second));
    EXPECT_EQ(-1, shader.GetTag(GetShaderTagID("RenderType"), true));
    EXPECT_EQ(GetShaderTagID("Opaque"), shader.GetTag(GetShaderTagID("RENDERTYPE"), false));
    EXPECT_EQ(GetShaderTagID("Geometry"), shader.GetTag(GetShaderTagID("Queue"), true));

    shader.AddDependency("BaseMapShader", "Diffuse/Base");
    ASSERT_NE(nullptr, shader.FindDependency("BaseMapShader"));
    EXPECT_EQ("Diffuse/Base", *shader.FindDependency("BaseMapShader"));
    EXPECT_EQ(nullptr, shader.FindDependency("basemapshader")) << "dependency names match exactly";

    const FastPropertyName color("_Color");
    shader.GetDefaultProperties().SetVector(color, Vector4f(0, 1, 0, 1));
    // The write goes to the copy alone: green stays 1 in the shader's defaults while the copy
    // holds 0.
    std::unique_ptr<PropertySheet> copy = shader.MakeProperties();
    copy->SetVector(color, Vector4f(1, 0, 0, 1));
    EXPECT_EQ(1.0f, shader.GetDefaultProperties().FindVector(color)->y) << "a material's sheet is a copy";
}

// The lookup the asset layer installs, answering with shaders the test registers.
struct LookupTable
{
    // The lookup is installed as a plain function without any context, so the entries sit in a
    // static that Find can reach.
    static std::vector<std::pair<std::string, ShaderLookupResult>>& Entries()
    {
        static std::vector<std::pair<std::string, ShaderLookupResult>> entries;
        return entries;
    }
    // The first entry with an equal name wins. An unknown name yields a default result, whose
    // shader is null.
    static ShaderLookupResult Find(const std::string& name)
    {
        for (const auto& entry : Entries())
            if (entry.first == name)
                return entry.second;
        return ShaderLookupResult();
    }
    LookupTable() { SetFindShaderByName(&Find); }
    // The lookup is removed before the entries are cleared. The entries point at shaders that are
    // locals of the test, so a test declares its table after the shaders it registers; the table
    // is then destroyed first.
    ~LookupTable()
    {
        SetFindShaderByName(nullptr);
        Entries().clear();
    }
    void Add(const std::string& name, IntShader* shader, int instanceID)
    {
        ShaderLookupResult result;
        result.shader = shader;
        result.instanceID = instanceID;
        Entries().emplace_back(name, result);
    }
};

TEST_F(IntShaderTest, AFallbackAppendsCopiesOfTheOtherShadersSubShadersSharingTheirPasses)
{
    IntShader other;
    other.AddSubShader(MakeSubShader({"VERTEX", "ShadowCaster"}, 150));
    other.GetSubShader(0).SetTag(GetShaderTagID("Queue"), GetShaderTagID("Transparent"));
    // Classifies the other shader's subshader first, so that the zero render paths expected of the
    // copy below mean they were not copied along.
    other.ChooseSubShaders();
    Pass& sharedPass = other.GetSubShader(0).GetPass(0);
    LookupTable lookup;
    lookup.Add("VertexLit", &other, 42);

    IntShader shader;
    shader.AddSubShader(MakeSubShader({"FORWARDBASE"}));
    shader.SetFallbackName("VertexLit");
    // The fallback is found by the name set above; the argument is the name of this shader, used
    // when a problem is reported.
    shader.ResolveFallback("Mine");
    ASSERT_EQ(2, shader.GetSubShaderCount());
    const SubShader& copied = shader.GetSubShader(1);
    EXPECT_EQ(&sharedPass, &copied.GetPass(0));
    // One reference from the original subshader and one from the copy: the SubShader object is
    // duplicated, its passes are not.
    EXPECT_EQ(2, sharedPass.GetReferenceCount());
    EXPECT_EQ(150, copied.GetLOD());
    EXPECT_EQ(2, copied.GetValidPassCount());
    EXPECT_EQ(GetShaderTagID("Transparent"), copied.GetTag(GetShaderTagID("Queue")));
    EXPECT_EQ(0u, copied.GetRenderPaths()) << "classified again by the shader that copies it";
    // The instance ID from the lookup is recorded, so the shader knows which others it depends on.
    EXPECT_EQ(std::vector<int>{42}, shader.GetUsedShaders());

    // The copied subshader sits behind the shader's own, at index 1. It serves vertex-lit, while
    // forward keeps index 0.
    shader.ChooseSubShaders();
    EXPECT_EQ(1, shader.GetSubShaderIndex(IntShader::kPathVertexLit));
    EXPECT_EQ(0, shader.GetSubShaderIndex(IntShader::kPathForward));
}

// Source and destination are the same list here. The number of subshaders to copy has to be fixed
// before the first append, giving 1 + 1 = 2; a loop that kept reading the growing count would not
// end.
TEST_F(IntShaderTest, ALookupAnsweringWithTheShaderItselfCopiesItsSubShadersOnce)
{
    IntShader shader;
    shader.AddSubShader(MakeSubShader({"VERTEX"}));
    LookupTable lookup;
    lookup.Add("Self", &shader, 7);
    shader.SetFallbackName("Self");
    shader.ResolveFallback("Self");
    EXPECT_EQ(2, shader.GetSubShaderCount());
}

TEST_F(IntShaderTest, MissingFallbacksAndDependenciesAreReportedOnTheConsoleAndIgnored)
{
    IntShader found;
    found.AddSubShader(MakeSubShader({""}));
    LookupTable lookup;
    lookup.Add("Diffuse", &found, 12);

    IntShader shader;
    shader.AddSubShader(MakeSubShader({""}));
    shader.SetFallbackName("Nowhere");
    shader.AddDependency("BaseMapShader", "Diffuse");
    shader.AddDependency("DetailShader", "Gone/Detail");
    const std::string console = gfxdevicetest::CaptureConsole([&] {
        shader.ResolveFallback("Mine/Shader");
        shader.ResolveDependencies("Mine/Shader");
    });
    EXPECT_NE(std::string::npos, console.find("Shader 'Mine/Shader': fallback shader 'Nowhere' not found\n"));
    EXPECT_NE(std::string::npos,
              console.find("Shader 'Mine/Shader': dependency 'DetailShader' shader 'Gone/Detail' not found\n"));
    EXPECT_EQ(1, shader.GetSubShaderCount());
    // Only the dependency that was found leaves its ID, 12; neither the missing fallback nor the
    // missing dependency adds one.
    EXPECT_EQ(std::vector<int>{12}, shader.GetUsedShaders());

    // Without any lookup installed nothing is found.
    SetFindShaderByName(nullptr);
    EXPECT_EQ(nullptr, FindShaderByName("Diffuse").shader);
    EXPECT_EQ(0, FindShaderByName("Diffuse").instanceID);
}

// This shader declares no dependency at all, yet ResolveDependencies still drops the subshaders
// that cannot run and binds vertex channels for those that stay. The LODs 1 and 3 serve as labels
// that show which two survived and in which order.
TEST_F(IntShaderTest, ResolvingDependenciesRemovesTheSubShadersTheDeviceCannotRunAndBindsChannels)
{
    IntShader shader;
    shader.AddSubShader(MakeSubShader({""}, 1));
    std::unique_ptr<SubShader> unsupported(new SubShader());
    // A placeholder pass is one the device cannot run, so the subshader in the middle has nothing
    // usable.
    Pass* placeholder = new Pass(kPassPlaceholder);
    unsupported->AddPass(placeholder);
    placeholder->Release();
    shader.AddSubShader(std::move(unsupported));
    shader.AddSubShader(MakeSubShader({""}, 3));

    shader.ResolveDependencies("Mine");
    ASSERT_EQ(2, shader.GetSubShaderCount());
    EXPECT_EQ(1, shader.GetSubShader(0).GetLOD());
    EXPECT_EQ(3, shader.GetSubShader(1).GetLOD());
    EXPECT_EQ(kVertexChannelVertex, shader.GetSubShader(1).GetChannels().GetSourceForTarget(kDrawTargetVertex));
}

// Adds nothing to the shared fixture; it only names the suite for the device support tests.
class SubShaderSupportTest : public ShaderObjectTest
{
};

// Which passes a subshader keeps on devices with and without the fixed-function pipeline. A pass
// is written as its light mode, with "!" in front for a pass the device cannot run and "+" for a
// pass with a vertex and a fragment program.
TEST_F(SubShaderSupportTest, PassesTheDeviceCannotRunAreDroppedOrSinkTheSubShader)
{
    struct Case
    {
        const char* description;
        bool fixedFunction;
        std::vector<const char*> passes;
        bool supported;
        int totalPasses;
        int validPasses;
        bool shadowPassesOnly;
    };
    // With fixed function, an ordinary pass that cannot run sinks the subshader and both counts
    // still read 2. A shadow pass that cannot run stays in the total but leaves the valid count,
    // hence 2 and 1. Without fixed function, passes lacking programs are removed, and the rest is
    // supported if nothing had to be removed or if what remains is shadow passes only.
    const Case cases[] = {
        {"all passes run", true, {"", "ForwardBase"}, true, 2, 2, false},
        {"fixed function: one pass fails", true, {"", "!ForwardBase"}, false, 2, 2, false},
        {"fixed function: an RGBM lightmap pass is dropped", true, {"Vertex", "!VertexLMRGBM"}, true, 1, 1, false},
        {"fixed function: a shadow pass stays uncounted", true, {"", "!ShadowCaster"}, true, 2, 1, false},
        {"programs only: program-less passes drop, a shadow caster stays",
         false,
         {"", "Vertex", "+ShadowCaster"},
         true,
         1,
         1,
         true},
        {"programs only: nothing left", false, {"", "Vertex"}, false, 0, 0, false},
        {"programs only: a lit pass stays beside a dropped one", false, {"", "+ForwardBase"}, false, 1, 1, false},
        {"programs only: everything has programs", false, {"+", "+ForwardBase"}, true, 2, 2, false},
        {"fixed function: shadow passes it cannot run stay", true, {"!ShadowCaster", "!ShadowCollector"}, true, 2, 0,
         false},
        {"programs only: shadow passes it cannot run sink it",
         false,
         {"!ShadowCaster", "!ShadowCollector"},
         false,
         2,
         0,
         false},
        {"programs only: a dropped pass beside a shadow caster it cannot run", false, {"", "!ShadowCaster"}, true, 1, 0,
         true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        gGraphicsCaps.hasFixedFunctionCombiners = test.fixedFunction;
        SubShader subShader;
        for (const char* written : test.passes)
        {
            std::string lightMode = written;
            int kind = kPassNormal;
            bool programs = false;
            if (!lightMode.empty() && lightMode[0] == '!')
                kind = kPassPlaceholder;
            if (!lightMode.empty() && lightMode[0] == '+')
                programs = true;
            // Strips the one marker character, so a bare "+" becomes a pass with programs and an
            // empty light mode.
            if (kind != kPassNormal || programs)
                lightMode.erase(0, 1);
            Pass* pass = MakePass(lightMode, kind);
            if (programs)
                GivePrograms(*pass, std::string(test.description) + written);
            subShader.AddPass(pass);
            pass->Release();
        }
        // Has to run before the counts are read, because IsSupported itself removes passes and
        // settles the counts and the shadow-only flag.
        EXPECT_EQ(test.supported, subShader.IsSupported(nullptr));
        EXPECT_EQ(test.totalPasses, subShader.GetTotalPassCount());
        EXPECT_EQ(test.validPasses, subShader.GetValidPassCount());
        EXPECT_EQ(test.shadowPassesOnly, subShader.IsShadowPassesOnly());
    }
}

TEST_F(SubShaderSupportTest, AGrabPassNeedsRenderTexturesAndNonPowerOfTwoTextures)
{
    struct Case
    {
        bool renderTextures;
        int npotSupport;
        bool supported;
    };
    // Levels 1 and 2 of non-power-of-two support both suffice. The last two rows take away one
    // capability each, so neither can stand in for the other.
    const Case cases[] = {{true, 1, true}, {true, 2, true}, {true, 0, false}, {false, 2, false}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "render textures " << test.renderTextures << ", npot " << test.npotSupport);
        gGraphicsCaps.hasRenderToTexture = test.renderTextures;
        gGraphicsCaps.npotSupport = test.npotSupport;
        SubShader subShader;
        Pass* grab = new Pass(kPassGrab);
        subShader.AddPass(grab);
        grab->Release();
        EXPECT_EQ(test.supported, subShader.IsSupported(nullptr));
    }
}

TEST_F(SubShaderSupportTest, UsePassCollectsPassesByTheirExactNameAndSharesThem)
{
    SubShader subShader;
    for (const char* name : {"BASE", "ADD", "BASE"})
    {
        Pass* pass = MakePass("");
        pass->SetName(name);
        subShader.AddPass(pass);
        pass->Release();
    }
    std::vector<Pass*> collected;
    // The name is given in mixed case on purpose: this search does not fold letters, unlike the
    // tag lookup.
    subShader.CollectPassesByName("Base", collected);
    EXPECT_TRUE(collected.empty()) << "names are stored upper-cased and compared exactly";
    subShader.CollectPassesByName("BASE", collected);
    ASSERT_EQ(2u, collected.size());
    EXPECT_EQ(&subShader.GetPass(0), collected[0]);
    EXPECT_EQ(&subShader.GetPass(2), collected[1]);
    // Collecting adds a reference to each pass for the caller: one from the subshader plus one
    // from the vector.
    EXPECT_EQ(2, collected[0]->GetReferenceCount());

    SubShader user;
    for (Pass* pass : collected)
    {
        user.AddPass(pass);
        // Gives back the reference that collecting took, once the user has its own. For each pass
        // the count goes 2, 3, 2, which leaves the two subshaders as owners.
        pass->Release();
    }
    EXPECT_EQ(2, subShader.GetPass(0).GetReferenceCount());
}
} // namespace
