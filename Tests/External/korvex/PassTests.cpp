// Passes on the recording device: light modes, the order of the device calls when a pass is
// applied, keyword variants, channel bindings, what a device must offer, and reference counting.

#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/korvex/ShaderObjectFixture.h"

namespace
{
// Runs shader passes against a device that records the calls it gets, and checks those calls
// instead of a picture. A test fills a pass with state, tags, texture stages or programs, then
// asks whether it is supported, merges its channel bindings or applies it, and reads the record
// back. Clearing the record just before the step under test keeps set-up calls out of the
// comparison. Passes and program variant sets are reference counted: each starts with one
// reference that belongs to the test, and whatever takes the object in adds its own.
class PassTest : public ShaderObjectTest
{
protected:
    // The calls recorded since the last ClearCalls, by kind.
    std::vector<GfxCall> RecordedKinds() const
    {
        std::vector<GfxCall> kinds;
        for (const RecordedGfxCall& call : m_ProgramsDevice->GetCalls())
            kinds.push_back(call.call);
        return kinds;
    }

    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        m_ProgramsDevice = &Programs();
    }

    // Set once the base fixture is up; RecordedKinds, being const, reads the record through it.
    ProgramRecordingGfxDevice* m_ProgramsDevice = nullptr;
};

// A released pass dies with its holders' last reference.
struct PassHolder
{
    Pass* pass;
    // Takes over the reference that a new Pass starts with and adds none. Tests that time the last
    // release themselves keep a raw pointer instead.
    explicit PassHolder(Pass* held) : pass(held) {}
    ~PassHolder() { pass->Release(); }
    Pass* operator->() const { return pass; }
};

TEST_F(PassTest, LightModeComesFromTheTagIgnoringCaseOrFromLighting)
{
    // Without a LightMode tag, lighting decides: on gives Vertex, off gives Always. A tag wins
    // over lighting, and an unknown one gives Always even with lighting on and logs an error. The
    // option word is found inside a longer text, whatever its case.
    struct Case
    {
        const char* lightMode; // null: no tag
        bool lighting;
        const char* options; // null: no tag
        int expectedMode;
        int expectedOptions;
        const char* error;
    };
    const Case cases[] = {
        {nullptr, true, nullptr, kLightModeVertex, 0, nullptr},
        {nullptr, false, nullptr, kLightModeAlways, 0, nullptr},
        {"forwardbase", false, nullptr, kLightModeForwardBase, 0, nullptr},
        {"ShadowCollector", true, nullptr, kLightModeShadowCollector, 0, nullptr},
        {"VertexLMRGBM", false, nullptr, kLightModeVertexLMRGBM, 0, nullptr},
        {"Sideways", true, nullptr, kLightModeAlways, 0, "Invalid lightMode: Sideways"},
        {"Vertex", false, "SoftVegetation", kLightModeVertex, kPassOptionSoftVegetation, nullptr},
        {nullptr, false, "needs softvegetation here", kLightModeAlways, kPassOptionSoftVegetation, nullptr},
        {nullptr, false, "Other", kLightModeAlways, 0, nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.lightMode != nullptr ? test.lightMode : "(no light mode)");
        PassHolder pass(new Pass());
        pass->GetState().lighting = test.lighting;
        // Null leaves the tag out altogether, which is another case than a tag with an unknown
        // value: the first falls back to lighting without a message.
        if (test.lightMode != nullptr)
            pass->SetTag(GetShaderTagID("LightMode"), GetShaderTagID(test.lightMode));
        if (test.options != nullptr)
            pass->SetTag(GetShaderTagID("RequireOptions"), GetShaderTagID(test.options));
        LogCapture log;
        EXPECT_EQ(test.expectedMode, pass->ComputeLightMode());
        EXPECT_EQ(test.expectedMode, pass->GetLightMode());
        EXPECT_EQ(test.expectedOptions, pass->GetOptions());
        // The word packs the mode above the low 16 bits and the options into them: mode 3 with
        // options 1 would be 3 * 65536 + 1 = 196609.
        EXPECT_EQ(test.expectedMode * 65536 + test.expectedOptions, pass->GetLightModeWord());
        if (test.error != nullptr)
        {
            // Comparing whole lists also fails when the error is logged twice or another message
            // joins it.
            EXPECT_EQ(std::vector<std::string>{test.error}, log.GetMessages());
        }
        else
            EXPECT_TRUE(log.GetMessages().empty());
    }
}

// Fog, programs, lighting, material, colour, blend, depth, raster, then (with no fragment
// program bound) the texture combiners.
TEST_F(PassTest, ApplyingAPassIssuesTheDeviceCallsInItsFixedOrder)
{
    struct Case
    {
        const char* description;
        bool lighting;
        bool programs;
        // -1 means the pass has no fog mode of its own and takes the global one.
        int fogMode;
        int globalFogMode;
        std::vector<GfxCall> expected;
    };
    const std::vector<GfxCall> full = {GfxCall::EnableFog,     GfxCall::SetShaders,    GfxCall::SetFFLighting,
                                       GfxCall::SetMaterial,   GfxCall::SetColor,      GfxCall::SetBlendState,
                                       GfxCall::SetDepthState, GfxCall::SetRasterState};
    std::vector<GfxCall> litFixedFunction = full;
    litFixedFunction.push_back(GfxCall::SetTextureCombiners);
    // SetMaterial drops out for the unlit fixed-function pass, although SetFFLighting is still
    // issued. With programs bound it is issued even though lighting is off, so the full list
    // applies there, without the combiners.
    const Case cases[] = {
        {"lit fixed function with its own fog", true, false, kFogLinear, kFogDisabled, litFixedFunction},
        {"unlit fixed function under the global fog off",
         false,
         false,
         -1,
         kFogDisabled,
         {GfxCall::DisableFog, GfxCall::SetShaders, GfxCall::SetFFLighting, GfxCall::SetColor, GfxCall::SetBlendState,
          GfxCall::SetDepthState, GfxCall::SetRasterState, GfxCall::SetTextureCombiners}},
        {"programs under the global fog", false, true, -1, kFogExp2, full},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        SetGlobalFogMode(test.globalFogMode);
        PassHolder pass(new Pass());
        pass->GetState().lighting = test.lighting;
        pass->GetState().fogMode = test.fogMode;
        if (test.programs)
            GivePrograms(*pass.pass, "order");
        // Testing support first creates the texture combiners here. A pass that was not tested
        // creates them while it is applied, and that extra call would upset the expected order.
        ASSERT_TRUE(pass->IsSupported(nullptr));
        // The device passes on only changes: start from a forgotten state so every call shows.
        Programs().InvalidateState();
        Programs().SetShaders(nullptr, nullptr, nullptr);
        // An exponential fog starting at 99 matches none of the cases, so the fog the pass asks
        // for counts as a change and reaches the record.
        GfxFogParams otherFog;
        otherFog.mode = kFogExp;
        otherFog.start = 99;
        Programs().EnableFog(otherFog);
        Programs().ClearCalls();
        ASSERT_NE(nullptr, pass->ApplyPass(nullptr));
        EXPECT_EQ(test.expected, RecordedKinds());
        if (test.fogMode == kFogLinear)
        {
            EXPECT_EQ(kFogLinear, Programs().Last(GfxCall::EnableFog).ints[0]);
        }
        if (test.globalFogMode == kFogExp2)
        {
            // This case leaves the pass's own mode at -1, so Exp2 can have come from the global
            // fog mode alone.
            EXPECT_EQ(kFogExp2, Programs().Last(GfxCall::EnableFog).ints[0]);
        }
        // The recorder's first number for SetShaders tells whether programs were bound: 1 with
        // them, 0 for fixed function.
        EXPECT_EQ(test.programs ? 1 : 0, Programs().Last(GfxCall::SetShaders).ints[0]);
    }
}

// The sheet passed in holds _Color and _Shininess, the global sheet _Cutoff and _Blue. The names
// do not overlap, so each value recorded shows which sheet answered.
TEST_F(PassTest, ValuesThatReferToPropertiesAreReadFromTheSheetThenTheGlobalSheet)
{
    PassHolder pass(new Pass());
    ShaderState& state = pass->GetState();
    state.color.property.Init("_Color");
    state.alphaRef.property.Init("_Cutoff");
    state.color.components[0] = ShaderFloatValue(0.5f); // the whole-vector property wins
    state.lighting = true;
    state.diffuse.SetLiteral(0.25f, 0.5f, 0.75f, 1.0f);
    // One component of a literal vector can refer to a property while the others stay literal:
    // 0.75 gives way to _Blue, which makes the diffuse colour (0.25, 0.5, 0.125, 1).
    state.diffuse.components[2].property.Init("_Blue");
    state.shininess.property.Init("_Shininess");
    PropertySheet sheet;
    sheet.SetVector(FastPropertyName("_Color"), Vector4f(0, 1, 0, 1));
    sheet.SetFloat(FastPropertyName("_Shininess"), 0.7f);
    GetGlobalProperties()->SetFloat(FastPropertyName("_Cutoff"), 0.3f);
    GetGlobalProperties()->SetFloat(FastPropertyName("_Blue"), 0.125f);

    ASSERT_TRUE(pass->IsSupported(&sheet));
    // Makes the device forget what it last set; otherwise a value equal to the current one would
    // not be passed on and Last would find an older call.
    Programs().InvalidateState();
    pass->ApplyPass(&sheet);
    const RecordedGfxCall& color = Programs().Last(GfxCall::SetColor);
    EXPECT_EQ((std::vector<float>{0, 1, 0, 1}), std::vector<float>(color.floats, color.floats + 4));
    // The first float recorded with the blend state is the alpha reference, read here from _Cutoff
    // in the global sheet.
    EXPECT_FLOAT_EQ(0.3f, Programs().Last(GfxCall::SetBlendState).floats[0]);
    const RecordedGfxCall& material = Programs().Last(GfxCall::SetMaterial);
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.125f, 1.0f}),
              std::vector<float>(material.floats, material.floats + 4));
    // The recorder keeps the shininess in the first matrix element, since the floats of this call
    // carry the diffuse colour.
    EXPECT_FLOAT_EQ(0.7f, material.matrix.m_Data[0]);
}

TEST_F(PassTest, GrabPassesAndPlaceholdersApplyNothing)
{
    // For both kinds a null result is the normal answer, so code that applies passes must expect
    // it. No state may reach the device, not even a fog or shader reset.
    for (int kind : {kPassGrab, kPassPlaceholder})
    {
        PassHolder pass(new Pass(kind));
        Programs().ClearCalls();
        EXPECT_EQ(nullptr, pass->ApplyPass(nullptr));
        EXPECT_TRUE(Programs().GetCalls().empty());
    }
}

// Variants {} and {SHADOWS_SCREEN}: the second is bound only while the keyword is on.
TEST_F(PassTest, TheVariantThatBestFitsTheGlobalKeywordsIsBound)
{
    PassHolder pass(new Pass());
    const ShaderKeywordSet screenShadows = ShaderKeywordBit(kKeywordShadowsScreen);
    GpuProgramVariants* vertex =
        MakeVariants({{"!!ARBvp1.0 # plain", 0}, {"!!ARBvp1.0 # screen shadows", screenShadows}});
    ASSERT_EQ(2, vertex->GetVariantCount());
    // The third argument receives the channel bindings the programs bring with them; the pass's
    // own channels are given so that they join the rest of the pass.
    ASSERT_TRUE(pass->SetProgram(kProgramSlotVertex, vertex, pass->GetChannels()));
    // The pass holds its own reference from SetProgram on, so the set and the parameter addresses
    // taken below stay valid until the holder lets the pass go.
    vertex->Release();
    // SetShaders records the address of the bound variant's parameters, so comparing addresses
    // tells which variant was chosen.
    const void* plain = &vertex->GetVariant(0).GetParameters();
    const void* shadowed = &vertex->GetVariant(1).GetParameters();
    ASSERT_TRUE(pass->IsSupported(nullptr));

    struct Step
    {
        bool screenShadows;
        const void* bound;
    };
    // The last step turns the keyword off again: the choice has to follow the keywords at each
    // apply and not stick to the variant bound before.
    for (const Step& step : {Step{false, plain}, Step{true, shadowed}, Step{false, plain}})
    {
        if (step.screenShadows)
            EnableShaderKeyword("SHADOWS_SCREEN");
        else
            DisableShaderKeyword("SHADOWS_SCREEN");
        pass->ApplyPass(nullptr);
        EXPECT_EQ(step.bound, Programs().Last(GfxCall::SetShaders).pointer) << "SHADOWS_SCREEN " << step.screenShadows;
    }
}

TEST_F(PassTest, VariantScoresCountSharedKeywordsAndPunishMissingOnes)
{
    const ShaderKeywordSet spot = ShaderKeywordBit(kKeywordSpot);
    const ShaderKeywordSet point = ShaderKeywordBit(kKeywordPoint);
    const ShaderKeywordSet shadows = ShaderKeywordBit(kKeywordShadowsDepth);
    // A shared keyword adds to the score and one the variant has but the global set lacks costs
    // more than it gains. With shadows alone, variant 3 shares SHADOWS_DEPTH but misses SPOT, so
    // it loses to variant 0, which shares and misses nothing. With SPOT and POINT on, variants 1
    // and 2 share one each and the lower index wins.
    struct Case
    {
        const char* description;
        ShaderKeywordSet global;
        int expected;
    };
    // Variants: 0 {}, 1 {SPOT}, 2 {POINT}, 3 {SPOT, SHADOWS_DEPTH}.
    const Case cases[] = {
        {"nothing on", 0, 0},
        {"spot", spot, 1},
        {"point", point, 2},
        {"spot with shadows", spot | shadows, 3},
        {"shadows alone: every keyed variant misses one", shadows, 0},
        {"spot and point tie: the first wins", spot | point, 1},
    };
    // The order of this list fixes the indices in the table above and also settles the tie, so a
    // new variant belongs at the end.
    GpuProgramVariants* variants = MakeVariants({{"!!ARBfp1.0 # score none", 0},
                                                 {"!!ARBfp1.0 # score spot", spot},
                                                 {"!!ARBfp1.0 # score point", point},
                                                 {"!!ARBfp1.0 # score spot shadows", spot | shadows}});
    for (const Case& test : cases)
    {
        SetGlobalShaderKeywords(test.global);
        EXPECT_EQ(&variants->GetVariant(test.expected), variants->SelectVariant()) << test.description;
    }
    variants->Release();

    GpuProgramVariants* empty = new GpuProgramVariants();
    // A set without variants selects null instead of failing, so a caller has to check the result.
    EXPECT_EQ(nullptr, empty->SelectVariant());
    empty->Add(nullptr, spot);
    EXPECT_FALSE(empty->HasPrograms()) << "a text the device layer does not know offers nothing";
    EXPECT_FALSE(empty->IsValid());
    empty->Release();
}

TEST_F(PassTest, AProgramSlotWithAVariantTheDeviceCannotRunFailsThePass)
{
    // The variant the device refuses is left out, so one of two remains. HasPrograms and
    // SomeFailed are then both true: the set has something to run but is not complete.
    GpuProgramVariants* spoiled = MakeVariants({{"!!ARBvp1.0 # fine", 0},
                                                {"!!ARBvp1.0 # unsupported", ShaderKeywordBit(kKeywordSpot)}});
    EXPECT_TRUE(spoiled->HasPrograms());
    EXPECT_TRUE(spoiled->SomeFailed());
    EXPECT_EQ(1, spoiled->GetVariantCount());

    PassHolder pass(new Pass());
    // A null set is accepted and leaves the slot empty, which is no failure: the pass stays
    // supported through fixed function.
    EXPECT_TRUE(pass->SetProgram(kProgramSlotVertex, nullptr, pass->GetChannels()));
    EXPECT_TRUE(pass->IsSupported(nullptr));
    PassHolder failing(new Pass());
    // One failed variant rejects the whole set, even though the other would run. The slot stays
    // empty as in the pass above, yet this pass is unsupported, so the failure is kept apart from
    // the slot's contents.
    EXPECT_FALSE(failing->SetProgram(kProgramSlotVertex, spoiled, failing->GetChannels()));
    EXPECT_EQ(nullptr, failing->GetProgram(kProgramSlotVertex));
    EXPECT_FALSE(failing->IsSupported(nullptr));
    spoiled->Release();

    // Programs the caps lack are not supported either.
    gGraphicsCaps.hasFragmentPrograms = false;
    GpuProgramVariants* lacking = MakeVariants({{"!!ARBfp1.0 # caps lack it", 0}});
    EXPECT_FALSE(lacking->IsValid());
    lacking->Release();
}

TEST_F(PassTest, ShadowKeywordsOfAForwardAddPassMarkTheSubShader)
{
    // SHADOWS_OFF is a shadow keyword by name but asks for no shadows, so it does not count.
    // DEPTH, SCREEN and CUBE do, also when combined with a light keyword.
    struct Case
    {
        ShaderKeywordSet keywords;
        bool usesShadows;
    };
    const Case cases[] = {
        {0, false},
        {ShaderKeywordBit(kKeywordShadowsOff), false},
        {ShaderKeywordBit(kKeywordShadowsDepth), true},
        {ShaderKeywordBit(kKeywordShadowsScreen), true},
        {ShaderKeywordBit(kKeywordShadowsCube) | ShaderKeywordBit(kKeywordPoint), true},
    };
    int index = 0;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(index);
        Pass* pass = MakePass("ForwardAdd");
        // Kept in a named string because MakeVariants is handed its c_str, which must stay valid
        // during the call.
        const std::string text = "!!ARBvp1.0 # forward add " + std::to_string(index++);
        GpuProgramVariants* vertex = MakeVariants({{text.c_str(), test.keywords}});
        pass->SetProgram(kProgramSlotVertex, vertex, pass->GetChannels());
        vertex->Release();
        EXPECT_EQ(test.usesShadows, pass->UsesShadowKeywords());
        SubShader subShader;
        subShader.AddPass(pass);
        // The sub-shader took its own reference in AddPass, so the pass lives on in it after the
        // test lets go.
        pass->Release();
        // Gathers from the passes what the two queries below report, so it has to run after the
        // last AddPass and before them.
        subShader.ComputeRenderPaths();
        EXPECT_TRUE(subShader.HasForwardAdd());
        EXPECT_EQ(test.usesShadows, subShader.ForwardAddUsesShadows());
    }
}

// Fills a sheet with four textures that differ in how their coordinates are made: _MainTex and
// _Detail read them from the mesh, _Reflect generates them from normals and _Projected from the
// object position. The bindings expected below follow from these settings.
class PassBindingsTest : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        m_Sheet.AddTexEnv(FastPropertyName("_MainTex"), TexEnv(kTexDim2D, FastPropertyName(), FastPropertyName(),
                                                               kTexGenDisabled));
        m_Sheet.AddTexEnv(FastPropertyName("_Reflect"), TexEnv(kTexDim2D, FastPropertyName(), FastPropertyName(),
                                                               kTexGenSphereMap));
        m_Sheet.AddTexEnv(FastPropertyName("_Projected"), TexEnv(kTexDim2D, FastPropertyName(), FastPropertyName(),
                                                                 kTexGenObject));
        m_Sheet.AddTexEnv(FastPropertyName("_Detail"), TexEnv(kTexDim2D, FastPropertyName(), FastPropertyName(),
                                                              kTexGenDisabled));
    }

    // The stage names its texture property and nothing else; how its coordinates are made is
    // looked up in the sheet when the bindings are merged.
    static void AddStage(Pass& pass, const char* texture)
    {
        TextureStage stage;
        stage.texture.Init(texture);
        pass.AddTextureStage(stage);
    }

    // Source channel per target 1..12 (-1 unbound).
    static std::vector<int> Sources(const ChannelBindings& bindings)
    {
        std::vector<int> sources;
        // Stops before the generic attributes, which leaves 12 entries: four unnumbered targets at
        // 0 to 3, then texture unit n at 4 + n. Attributes are checked separately.
        for (int target = kDrawTargetVertex; target < kDrawTargetAttribute0; ++target)
            sources.push_back(bindings.GetSourceForTarget(target));
        return sources;
    }

    PropertySheet m_Sheet;
};

TEST_F(PassBindingsTest, AFixedFunctionPassBindsWhatItsStateAndStagesRead)
{
    struct Case
    {
        const char* description;
        bool lighting;
        int colorMaterial;
        std::vector<const char*> stages;
        // Vertex, Color, Normal, TexCoord, TexCoord0 .. TexCoord7
        std::vector<int> sources;
    };
    const int V = kVertexChannelVertex, N = kVertexChannelNormal, C = kVertexChannelColor,
              T = kVertexChannelTexCoord0;
    // Lighting or a sphere map binds normals, colour material binds colour, and a stage with plain
    // coordinates binds its own unit. In the last case _Projected at unit 0 reads nothing, while
    // _Unknown at unit 1 is not in the sheet and counts as plain, so entry 4 + 1 = 5 gets the
    // first coordinate set.
    const Case cases[] = {
        {"unlit, no stages", false, 0, {}, {V, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"lit with colour material, plain and sphere-mapped stages",
         true,
         kColorMatAmbientAndDiffuse,
         {"_MainTex", "_Reflect"},
         {V, C, N, -1, T, -1, -1, -1, -1, -1, -1, -1}},
        {"unlit sphere map still reads normals",
         false,
         0,
         {"_Reflect"},
         {V, -1, N, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"object-linear generation reads nothing; unknown properties read coordinates",
         false,
         kColorMatEmission,
         {"_Projected", "_Unknown"},
         {V, C, -1, -1, -1, T, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        PassHolder pass(new Pass());
        pass->GetState().lighting = test.lighting;
        pass->GetState().colorMaterial = test.colorMaterial;
        for (const char* texture : test.stages)
            AddStage(*pass.pass, texture);
        ChannelBindings merged;
        // Binds a target the pass does not use, to show that merging adds to the bindings already
        // there and does not replace them.
        merged.Bind(kVertexChannelTangent, kDrawTargetAttribute0);
        // Completes the pass's own channels from its state and stages, then adds them to merged.
        // That is why GetChannels is read after this call.
        pass->MergeChannelBindings(merged, &m_Sheet);
        EXPECT_EQ(test.sources, Sources(pass->GetChannels()));
        std::vector<int> mergedSources = test.sources;
        EXPECT_EQ(mergedSources, Sources(merged));
        EXPECT_EQ(kVertexChannelTangent, merged.GetSourceForTarget(kDrawTargetAttribute0)) << "others stay bound";
    }
}

TEST_F(PassBindingsTest, TheUnnumberedTexCoordGoesToEveryPlainStageOrAwayWithAVertexProgram)
{
    PassHolder fixedFunction(new Pass());
    fixedFunction->GetChannels().Bind(kVertexChannelVertex, kDrawTargetVertex);
    // A binding to the unnumbered target stands for whichever stages read plain coordinates, so it
    // has to be spread over them once the stages are known.
    fixedFunction->GetChannels().Bind(kVertexChannelTexCoord1, kDrawTargetTexCoord);
    AddStage(*fixedFunction.pass, "_MainTex");
    AddStage(*fixedFunction.pass, "_Detail");
    AddStage(*fixedFunction.pass, "_Reflect");
    ChannelBindings merged;
    fixedFunction->MergeChannelBindings(merged, &m_Sheet);
    const int V = kVertexChannelVertex, T1 = kVertexChannelTexCoord1;
    // Units 0 and 1 are plain and get the second coordinate set; unit 2 is sphere-mapped and gets
    // none. The unnumbered entry itself is cleared. Normals stay unbound here despite the sphere
    // map, because this pass came with bindings of its own.
    EXPECT_EQ((std::vector<int>{V, -1, -1, -1, T1, T1, -1, -1, -1, -1, -1, -1}), Sources(fixedFunction->GetChannels()));
    EXPECT_EQ(Sources(fixedFunction->GetChannels()), Sources(merged));

    PassHolder programmed(new Pass());
    programmed->GetChannels().Bind(kVertexChannelVertex, kDrawTargetVertex);
    programmed->GetChannels().Bind(kVertexChannelTexCoord1, kDrawTargetTexCoord);
    AddStage(*programmed.pass, "_MainTex");
    GivePrograms(*programmed.pass, "bindings");
    ChannelBindings programMerged;
    programmed->MergeChannelBindings(programMerged, &m_Sheet);
    // With a vertex program the unnumbered binding is dropped and not spread, so the _MainTex
    // stage gets no coordinates from it.
    EXPECT_EQ((std::vector<int>{V, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}), Sources(programmed->GetChannels()));
}

// The pass has no stages here, so the texture parameters of the fragment program take their place,
// one per unit, and the sheet again tells how each makes its coordinates.
TEST_F(PassBindingsTest, AFragmentProgramWithoutVertexProgramGetsCoordinatesPerTextureParameter)
{
    GpuProgramVariants* fragment = MakeVariants({{"!!ARBfp1.0 # fragment textures", 0}});
    GpuProgramParameters& parameters = fragment->GetVariant(0).GetParameters();
    parameters.AddTextureParam(0, "_MainTex", kTexDim2D);
    parameters.AddTextureParam(1, "_Reflect", kTexDim2D);
    parameters.AddTextureParam(2, "_Detail", kTexDim2D);
    PassHolder pass(new Pass());
    ASSERT_TRUE(pass->SetProgram(kProgramSlotFragment, fragment, pass->GetChannels()));
    fragment->Release();
    ChannelBindings merged;
    pass->MergeChannelBindings(merged, &m_Sheet);
    const int V = kVertexChannelVertex, N = kVertexChannelNormal, T = kVertexChannelTexCoord0;
    // Units 0 and 2 both read the first coordinate set, since the unit number does not choose a
    // set. Unit 1 is sphere-mapped: it binds normals and leaves its own entry at -1.
    EXPECT_EQ((std::vector<int>{V, -1, N, -1, T, -1, T, -1, -1, -1, -1, -1}), Sources(pass->GetChannels()));
}

TEST_F(PassBindingsTest, ProgramBindingsJoinThePassAndSubShadersUniteTheirPasses)
{
    GpuProgramVariants* vertex = MakeVariants({{"!!ARBvp1.0 # attribute", 0}});
    // Bound before SetProgram, because that call is what copies the variant's bindings into the
    // channels of the pass.
    vertex->GetVariant(0).GetChannels().Bind(kVertexChannelTangent, kDrawTargetAttribute0 + 1);
    Pass* programmed = MakePass("");
    ASSERT_TRUE(programmed->SetProgram(kProgramSlotVertex, vertex, programmed->GetChannels()));
    vertex->Release();
    EXPECT_EQ(kVertexChannelTangent, programmed->GetChannels().GetSourceForTarget(kDrawTargetAttribute0 + 1));

    Pass* lit = MakePass("");
    // Lighting makes this pass read normals, which the programmed pass does not bind; the union
    // below therefore shows that both passes contributed.
    lit->GetState().lighting = true;
    SubShader subShader;
    subShader.AddPass(programmed);
    subShader.AddPass(lit);
    programmed->Release();
    lit->Release();
    ChannelBindings target;
    subShader.MergeChannelBindings(target, &m_Sheet);
    EXPECT_EQ(kVertexChannelTangent, subShader.GetChannels().GetSourceForTarget(kDrawTargetAttribute0 + 1));
    EXPECT_EQ(kVertexChannelNormal, subShader.GetChannels().GetSourceForTarget(kDrawTargetNormal));
    EXPECT_EQ(kVertexChannelVertex, subShader.GetChannels().GetSourceForTarget(kDrawTargetVertex));
    // The target started empty, so it must end up equal to what the sub-shader keeps for itself.
    EXPECT_EQ(subShader.GetChannels(), target);
}

class PassSupportTest : public ShaderObjectTest
{
};

TEST_F(PassSupportTest, BlendFactorsNeedTheCapsTheyUse)
{
    struct Case
    {
        const char* description;
        int src, dst, srcAlpha, dstAlpha;
        bool blendColor, blendSquare, separateAlpha;
        bool supported;
    };
    // Factors that multiply a colour by itself need the square cap: source colour as source factor
    // turns 0.5 into 0.5 * 0.5 = 0.25, while destination colour as source factor mixes two colours
    // and needs nothing. Alpha counts as separate when its factors differ from the colour ones.
    // The last row has that cap but still fails, since the alpha factors are checked for constants
    // too.
    const Case cases[] = {
        {"alpha blending", kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendSrcAlpha, kBlendOneMinusSrcAlpha, false,
         false, false, true},
        {"constant colour without the cap", 11, kBlendZero, 11, kBlendZero, false, false, false, false},
        {"constant alpha with the cap", 13, 14, 13, 14, true, false, false, true},
        {"source colour as source factor", kBlendSrcColor, kBlendZero, kBlendSrcColor, kBlendZero, false, false,
         false, false},
        {"one minus destination colour as destination", kBlendOne, kBlendOneMinusDstColor, kBlendOne,
         kBlendOneMinusDstColor, false, true, false, true},
        {"destination colour as source is plain", kBlendDstColor, kBlendZero, kBlendDstColor, kBlendZero, false,
         false, false, true},
        {"separate alpha without the cap", kBlendOne, kBlendOne, kBlendZero, kBlendOne, false, false, false, false},
        {"separate alpha with the cap", kBlendOne, kBlendOne, kBlendZero, kBlendOne, false, false, true, true},
        {"a constant alpha factor of separate alpha needs the blend colour", kBlendOne, kBlendZero, 13, kBlendZero,
         false, false, true, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        gGraphicsCaps.hasBlendColor = test.blendColor;
        gGraphicsCaps.hasBlendSquare = test.blendSquare;
        gGraphicsCaps.hasSeparateAlphaBlend = test.separateAlpha;
        GfxBlendState blend;
        blend.srcBlend = test.src;
        blend.dstBlend = test.dst;
        blend.srcBlendAlpha = test.srcAlpha;
        blend.dstBlendAlpha = test.dstAlpha;
        PassHolder pass(new Pass());
        // The pass refers to a blend state object made by the device, and the support check reads
        // the factors from there.
        pass->GetState().blendState = Programs().CreateBlendState(blend);
        EXPECT_EQ(test.supported, pass->IsSupported(nullptr));
    }
}

TEST_F(PassSupportTest, WithoutFixedFunctionAPassNeedsBothPrograms)
{
    // Once the device has no fixed function, an empty slot has nothing to stand in for it, so a
    // vertex program alone is not enough.
    gGraphicsCaps.hasFixedFunctionCombiners = false;
    PassHolder none(new Pass());
    EXPECT_FALSE(none->IsSupported(nullptr));
    PassHolder vertexOnly(new Pass());
    GpuProgramVariants* vertex = MakeVariants({{"!!ARBvp1.0 # vertex only", 0}});
    vertexOnly->SetProgram(kProgramSlotVertex, vertex, vertexOnly->GetChannels());
    vertex->Release();
    EXPECT_FALSE(vertexOnly->IsSupported(nullptr));
    PassHolder both(new Pass());
    GivePrograms(*both.pass, "both");
    EXPECT_TRUE(both->IsSupported(nullptr));
}

TEST_F(PassSupportTest, CombinersAreMadeOnceFromTheStagesAndDeletedWithTheLastReference)
{
    // The combiners need the vertex colour as soon as one source can supply it: lighting, colour
    // material, a bound colour channel or a vertex program. Each row after the first turns on
    // exactly one of them.
    struct Case
    {
        const char* description;
        bool lighting;
        int colorMaterial;
        bool colorBound;
        bool vertexProgram;
        bool usesVertexColor;
    };
    const Case cases[] = {
        {"plain", false, 0, false, false, false},
        {"lit", true, 0, false, false, true},
        {"colour material", false, kColorMatEmission, false, false, true},
        {"colour channel bound", false, 0, true, false, true},
        {"vertex program", false, 0, false, true, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        // A raw pointer without a holder, because the test below decides which release is the
        // last.
        Pass* pass = new Pass();
        pass->GetState().lighting = test.lighting;
        pass->GetState().colorMaterial = test.colorMaterial;
        pass->GetState().separateSpecular = true;
        if (test.colorBound)
            pass->GetChannels().Bind(kVertexChannelColor, kDrawTargetColor);
        if (test.vertexProgram)
        {
            const std::string text = std::string("!!ARBvp1.0 # combiners ") + test.description;
            GpuProgramVariants* vertex = MakeVariants({{text.c_str(), 0}});
            pass->SetProgram(kProgramSlotVertex, vertex, pass->GetChannels());
            vertex->Release();
        }
        TextureStage stage;
        stage.texture.Init("_MainTex");
        stage.constantColor.property.Init("_Tint");
        stage.hasConstantColor = true;
        pass->AddTextureStage(stage);
        pass->AddTextureStage(TextureStage());
        Programs().ClearCalls();
        EXPECT_TRUE(pass->IsSupported(nullptr));
        // The second test has to reuse the combiners of the first; the count of one below fails if
        // it makes them again.
        EXPECT_TRUE(pass->IsSupported(nullptr));
        ASSERT_EQ(1, Programs().Count(GfxCall::CreateTextureCombiners));
        const RecordedGfxCall& created = Programs().Last(GfxCall::CreateTextureCombiners);
        EXPECT_EQ(2, created.ints[0]);
        EXPECT_EQ(test.usesVertexColor ? 1 : 0, created.ints[1]);
        // The third number carries the separate specular flag, which is set for each case above.
        EXPECT_EQ(1, created.ints[2]);
        const ShaderCombinerStage* stages = static_cast<const ShaderCombinerStage*>(created.pointer);
        // The device gets property IDs and not values, so one set of combiners serves any sheet
        // and the values are looked up when it is set.
        EXPECT_EQ(FastPropertyName("_MainTex").index, stages[0].texturePropertyID);
        EXPECT_EQ(FastPropertyName("_Tint").index, stages[0].constantColorPropertyID);
        // The second stage was added untouched, so these are the combiner words a new TextureStage
        // starts with.
        EXPECT_EQ(0x01010000u, stages[1].rgbCombiner);
        EXPECT_EQ(0x01050004u, stages[1].alphaCombiner);

        // Read while the pass is alive, to compare with the deletion recorded after it is gone.
        const void* handle = pass->GetCombiners().object;
        pass->Retain();
        // Balances the Retain, so one reference remains and nothing may be deleted yet.
        pass->Release();
        EXPECT_EQ(0, Programs().Count(GfxCall::DeleteTextureCombiners));
        pass->Release();
        ASSERT_EQ(1, Programs().Count(GfxCall::DeleteTextureCombiners));
        EXPECT_EQ(handle, Programs().Last(GfxCall::DeleteTextureCombiners).pointer);
    }
}

TEST_F(PassSupportTest, AStageMatrixBecomesItsUnitsTextureMatrixForThatDrawOnly)
{
    // The material scales the stage's coordinates by 3 through the stage's own matrix property;
    // its texture environment keeps its identity placement.
    PropertySheet material;
    Matrix4x4f scale;
    // A scale of 3 cannot be mistaken for the identity that the texture environment keeps.
    scale.SetScale(Vector3f(3, 3, 1));
    material.SetMatrix(FastPropertyName("_StageMatrix"), scale);
    ShaderTexture texture;
    texture.textureID = 7;
    texture.dimension = kTexDim2D;
    material.SetTexture(FastPropertyName("_MainTex"), &texture);

    PassHolder pass(new Pass());
    TextureStage stage;
    stage.texture.Init("_MainTex");
    stage.matrix.Init("_StageMatrix");
    pass->AddTextureStage(stage);
    pass->AddTextureStage(TextureStage()); // no matrix of its own
    Programs().ClearCalls();
    ASSERT_TRUE(pass->IsSupported(&material));
    const ShaderCombinerStage* stages =
        static_cast<const ShaderCombinerStage*>(Programs().Last(GfxCall::CreateTextureCombiners).pointer);
    EXPECT_EQ(FastPropertyName("_StageMatrix").index, stages[0].matrixPropertyID);
    // A stage without a matrix property carries -1, which tells the device side to leave the
    // environment's own placement in force.
    EXPECT_EQ(-1, stages[1].matrixPropertyID);

    // What a device does per unit when it sets the combiners: prepare the stage, bind it.
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    // The service is a function pointer that has to be filled in before the loop below can call
    // through it.
    ASSERT_NE(nullptr, services.prepareCombinerStage);
    Programs().ClearCalls();
    // Unit 1 is prepared after unit 0, so a stage matrix left over from the first would show in
    // the second.
    for (int unit = 0; unit < 2; ++unit)
    {
        // Zeroed for each unit, so that nothing prepared for the previous one carries over.
        TextureStageData data = {};
        services.prepareCombinerStage(&material, stages[unit], data);
        ApplyTexEnvData(unit, data);
    }
    std::vector<const RecordedGfxCall*> transforms;
    for (const RecordedGfxCall& call : Programs().GetCalls())
    {
        if (call.call == GfxCall::SetTextureTransform)
            transforms.push_back(&call);
    }
    ASSERT_EQ(2u, transforms.size());
    EXPECT_EQ(0, transforms[0]->ints[0]);
    // The fourth number is the identity flag: 0 for the scaled unit, 1 for the unit without a
    // matrix. It must agree with the matrix recorded beside it.
    EXPECT_EQ(0, transforms[0]->ints[3]) << "a stage matrix is no identity";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(scale[i], transforms[0]->matrix[i]) << "element " << i;
    EXPECT_EQ(1, transforms[1]->ints[0]);
    EXPECT_EQ(1, transforms[1]->ints[3]);
    // The environment is shared with every other draw of the property: it stays as it was.
    EXPECT_TRUE(material.FindTexEnv(FastPropertyName("_MainTex"))->IsIdentityMatrix());
}

// IsSupported is left out on purpose: applying has to create the missing combiners itself and then
// set that same object in the same call.
TEST_F(PassSupportTest, APassAppliedBeforeItWasTestedStillSetsItsOwnCombiners)
{
    PassHolder pass(new Pass());
    pass->AddTextureStage(TextureStage());
    Programs().ClearCalls();
    pass->ApplyPass(nullptr);
    EXPECT_EQ(1, Programs().Count(GfxCall::CreateTextureCombiners));
    ASSERT_EQ(1, Programs().Count(GfxCall::SetTextureCombiners));
    EXPECT_EQ(pass->GetCombiners().object, Programs().Last(GfxCall::SetTextureCombiners).pointer);
}

TEST_F(PassSupportTest, ProgramSlotsKeepTheirVariantSetsAliveUntilThePassGoes)
{
    GpuProgramVariants* vertex = MakeVariants({{"!!ARBvp1.0 # lifetime", 0}});
    Pass* first = new Pass();
    Pass* second = new Pass();
    first->SetProgram(kProgramSlotVertex, vertex, first->GetChannels());
    second->SetProgram(kProgramSlotVertex, vertex, second->GetChannels());
    // One reference from MakeVariants and one for each of the two passes. The two releases that
    // follow take it from 3 to 1, with the second pass as the last holder.
    EXPECT_EQ(3, vertex->GetReferenceCount());
    vertex->Release();
    first->Release();
    EXPECT_EQ(1, vertex->GetReferenceCount());
    // Taken while the set is alive; afterwards the pointer serves for comparison and is not
    // followed.
    const GpuProgram* program = vertex->GetVariant(0).GetGpuProgram();
    Programs().ClearCalls();
    // Sets off the chain: the pass drops the variant set, the set its program, and the device is
    // told to forget that program once.
    second->Release();
    ASSERT_EQ(1, Programs().Count(GfxCall::ForgetGpuProgram)) << "the last holder releases the program";
    EXPECT_EQ(program, Programs().Last(GfxCall::ForgetGpuProgram).pointer);
}
} // namespace
