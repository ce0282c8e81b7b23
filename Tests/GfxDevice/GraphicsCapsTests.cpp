/*
 * Checks the graphics capability record: its values straight after construction, the answers
 * derived from them, the shader level computed from a feature set, the whole-word extension lookup
 * and the printed summary. Most tests start from a known baseline, change one input and look at a
 * single result, often through a table of cases with a loop below it. The extension lookup tests
 * share file-level state: a fake driver list, a counter of how often it was fetched, and a source
 * function that the fixture installs before a test and removes afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StaticInitOrder.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

namespace graphicscapstest
{
using ConsoleCapture = gfxdevicetest::ConsoleFileCapture;

TEST(GraphicsCapsTest, ConstructorSetsTheConservativeDefaults)
{
    // Nothing but the constructor has touched this object, and const keeps the test from changing
    // it, so the values below are the ones other code sees before a device fills the record.
    const GraphicsCaps caps;
    EXPECT_EQ("", caps.rendererString);
    EXPECT_EQ("", caps.vendorString);
    EXPECT_EQ("", caps.driverVersionString);
    EXPECT_EQ("", caps.fixedVersionString);
    EXPECT_EQ("", caps.driverLibraryString);
    EXPECT_EQ(0, caps.vendorID);
    EXPECT_EQ(0, caps.rendererID);
    EXPECT_EQ(5, caps.shaderCaps);
    EXPECT_EQ(16.0f, caps.videoMemoryMB);
    EXPECT_EQ(8, caps.maxLights);
    EXPECT_EQ(1, caps.maxAnisoLevel);
    EXPECT_EQ(1, caps.maxTexImageUnits);
    EXPECT_EQ(1, caps.maxTexCoords);
    EXPECT_EQ(1, caps.maxTexUnits);
    EXPECT_EQ(256, caps.maxTextureSize);
    EXPECT_EQ(64, caps.maxCubeMapSize);
    EXPECT_EQ(128, caps.maxRenderTextureSize);
    EXPECT_EQ(0, caps.npotSupport);

    // The only flags that start true: a device must say when it lacks them.
    EXPECT_TRUE(caps.hasFixedFunctionCombiners);
    EXPECT_TRUE(caps.hasThreeUnitPath);
    // A failure reports only the position in this array, counted from 0, so flag 2 means
    // hasVertexPrograms. Inserting an entry shifts the numbers of those after it.
    const bool offByDefault[] = {caps.hasAnisoFilter,
                                 caps.hasMipLevelBias,
                                 caps.hasVertexPrograms,
                                 caps.hasFragmentPrograms,
                                 caps.hasMultiSample,
                                 caps.hasBlendColor,
                                 caps.hasBlendSquare,
                                 caps.hasSeparateAlphaBlend,
                                 caps.hasTextureEdgeClamp,
                                 caps.hasS3TCCompression,
                                 caps.hasProjectedTextures,
                                 caps.hasVertexTextures,
                                 caps.hasAutoMipMapGeneration,
                                 caps.hasMultitexture,
                                 caps.hasCubeMaps,
                                 caps.has3DTextures,
                                 caps.hasRenderToTexture,
                                 caps.hasRenderToCubemap,
                                 caps.hasStencilInRenderTexture,
                                 caps.hasNativeDepthTexture,
                                 caps.hasNativeDepthTextureWithStencil,
                                 caps.hasNativeShadowMap,
                                 caps.hasTwoSidedStencil,
                                 caps.usesBGRAVertexColors};
    for (size_t i = 0; i < sizeof(offByDefault) / sizeof(offByDefault[0]); ++i)
        EXPECT_FALSE(offByDefault[i]) << "flag " << i;

    // Formats 0 to 12 start as supported and those from 13 upwards do not. Adding a format in the
    // middle of the numbering moves that boundary and makes this loop fail.
    for (int format = 0; format < kCapsTextureFormatCount; ++format)
        EXPECT_EQ(format <= 12, caps.supportsTextureFormat[format]) << "texture format " << format;
    // Before any device fill only the device's own default render-texture format is assumed.
    for (int format = 0; format < kCapsRenderTextureFormatCount; ++format)
        EXPECT_EQ(format == kCapsDefaultRenderTextureFormat, caps.supportsRenderTextureFormat[format])
            << "render-texture format " << format;
}

TEST(GraphicsCapsTest, DeviceBlocksStartEmpty)
{
    // The nested device blocks must come out zeroed as well. Plain members without an initialiser
    // would hold indeterminate values here, and these checks could then pass or fail by chance.
    const GraphicsCaps caps;
    EXPECT_EQ(0, caps.gl.maxVertexAttribs);
    EXPECT_EQ(0, caps.gl.fragmentProgramMaxNativeInstructions);
    EXPECT_FALSE(caps.gl.hasGLSL);
    EXPECT_FALSE(caps.gl.hasVBO);
    EXPECT_FALSE(caps.gl.forceWindowed);
    EXPECT_FALSE(caps.gl.noFullscreenToggle);
    EXPECT_FALSE(caps.gl.unusable);
    EXPECT_EQ(0u, caps.d3d.caps.deviceCaps);
    EXPECT_EQ(0u, caps.d3d.caps.pixelShaderVersion);
    EXPECT_FALSE(caps.d3d.hasPixelShaders);
    for (int format = 0; format < GraphicsCapsD3D9::kPlainTextureFormatCount; ++format)
        EXPECT_FALSE(caps.d3d.hasTextureFormat[format]);
    EXPECT_FALSE(caps.d3d.hasINTZ);
    EXPECT_FALSE(caps.d3d.noFullscreenAA);
}

TEST(GraphicsCapsTest, TheProcessRecordIsBuiltBeforeMain)
{
    int recorded = 0;
    // Counts matches instead of stopping at the first one, so a second registration gives 2 and
    // fails just as a missing one gives 0.
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
        recorded += GetStaticInitRecord(i) == kStaticInitGraphicsCaps ? 1 : 0;
    EXPECT_EQ(1, recorded);
}

// ---- What the script-visible system information derives ----

class GraphicsCapsDerivedTest : public ::testing::Test
{
protected:
    // googletest builds a new fixture object for each test, so every test here begins with the
    // constructor defaults and needs no reset of flags set by another.
    GraphicsCaps caps;
};

TEST_F(GraphicsCapsDerivedTest, RenderTexturesNeedTheDeviceAndTheScriptSwitch)
{
    // The switch is on but hasRenderToTexture is still false by default, which shows that the
    // switch alone is not enough.
    EXPECT_FALSE(caps.SupportsRenderTextures(true));
    // The device default format is assumed, yet without render textures no format is usable.
    EXPECT_FALSE(caps.SupportsRenderTextureFormat(kCapsDefaultRenderTextureFormat, true));
    caps.hasRenderToTexture = true;
    EXPECT_TRUE(caps.SupportsRenderTextures(true));
    EXPECT_FALSE(caps.SupportsRenderTextures(false));
    EXPECT_TRUE(caps.SupportsRenderTextureFormat(kCapsDefaultRenderTextureFormat, true));
    EXPECT_FALSE(caps.SupportsRenderTextureFormat(kCapsDefaultRenderTextureFormat, false));
    // Format 0 is inside the table but not marked as supported, so it fails on its entry. The next
    // two values, -1 and the count itself, lie just outside the table on either side and must be
    // refused without being used as an index.
    EXPECT_FALSE(caps.SupportsRenderTextureFormat(0, true));
    EXPECT_FALSE(caps.SupportsRenderTextureFormat(-1, true));
    EXPECT_FALSE(caps.SupportsRenderTextureFormat(kCapsRenderTextureFormatCount, true));
}

TEST_F(GraphicsCapsDerivedTest, ImageEffectsNeedRenderTexturesAndNonPowerOfTwoTextures)
{
    caps.hasRenderToTexture = true;
    EXPECT_FALSE(caps.SupportsImageEffects(true));
    // npotSupport starts at 0, which is why the check above fails although render textures are
    // present. Raising it to 1 is enough to change the answer.
    caps.npotSupport = 1;
    EXPECT_TRUE(caps.SupportsImageEffects(true));
    EXPECT_FALSE(caps.SupportsImageEffects(false));
}

TEST_F(GraphicsCapsDerivedTest, ShadowsNeedEveryCondition)
{
    caps.hasRenderToTexture = true;
    caps.hasFragmentPrograms = true;
    // Entry 1 of the render-texture table is the one the shadow answer depends on. With it and the
    // two flags above set, both arguments true gives the one passing combination; the checks that
    // follow take away one condition at a time.
    caps.supportsRenderTextureFormat[1] = true;
    EXPECT_TRUE(caps.SupportsShadows(true, true));
    EXPECT_FALSE(caps.SupportsShadows(false, true));
    EXPECT_FALSE(caps.SupportsShadows(true, false));
    caps.supportsRenderTextureFormat[1] = false;
    EXPECT_FALSE(caps.SupportsShadows(true, true));
    // Restored before the next condition is removed, so that the final failure can only come from
    // hasFragmentPrograms.
    caps.supportsRenderTextureFormat[1] = true;
    caps.hasFragmentPrograms = false;
    EXPECT_FALSE(caps.SupportsShadows(true, true));
}

TEST_F(GraphicsCapsDerivedTest, GraphicsMemoryIsTheWholeMegabytes)
{
    // The fraction is dropped, not rounded: 255.9 gives 255, where rounding would give 256.
    caps.videoMemoryMB = 255.9f;
    EXPECT_EQ(255, caps.GetGraphicsMemorySize());
}

// ---- Shader level ----

ShaderLevelFeatures EverythingOfShaderModel3()
{
    // The baseline for the level tests. Every feature is present, so a case that clears one field
    // shows the effect of that field alone.
    ShaderLevelFeatures features;
    features.multitexture = true;
    // Well above the four units that are enough to get past level 7, so the unit count never
    // limits the result unless a case lowers it.
    features.textureUnits = 8;
    features.cubeMaps = true;
    features.dot3Combiner = true;
    features.vertexPrograms = true;
    features.volumeTextures = true;
    features.projectedTextures = true;
    features.pixelShaders = true;
    features.fragmentPrograms = true;
    features.fragmentShaderModel2 = true;
    features.fragmentShaderModel3 = true;
    return features;
}

TEST(ShaderLevelTest, EachMissingFeatureGivesItsLevel)
{
    struct Case
    {
        const char* what;
        // A plain function pointer suffices because the lambdas below capture nothing and
        // therefore convert to it.
        void (*change)(ShaderLevelFeatures&);
        int level;
    };
    // The levels form a ladder: the first unmet requirement fixes the result, whatever else is
    // present. One texture unit stops at 5, two or three stop at 7, and losing only shader model 3
    // stops at 20. A feature that moves to another rung needs its expected level changed here.
    const Case cases[] = {
        {"everything", [](ShaderLevelFeatures&) {}, 30},
        {"no multitexture", [](ShaderLevelFeatures& f) { f.multitexture = false; }, 5},
        {"one texture unit", [](ShaderLevelFeatures& f) { f.textureUnits = 1; }, 5},
        {"no cube maps", [](ShaderLevelFeatures& f) { f.cubeMaps = false; }, 6},
        {"no dot3 combiner", [](ShaderLevelFeatures& f) { f.dot3Combiner = false; }, 6},
        {"two texture units", [](ShaderLevelFeatures& f) { f.textureUnits = 2; }, 7},
        {"three texture units", [](ShaderLevelFeatures& f) { f.textureUnits = 3; }, 7},
        {"no vertex programs", [](ShaderLevelFeatures& f) { f.vertexPrograms = false; }, 7},
        {"no volume textures", [](ShaderLevelFeatures& f) { f.volumeTextures = false; }, 7},
        {"no projected textures", [](ShaderLevelFeatures& f) { f.projectedTextures = false; }, 7},
        {"no pixel shaders", [](ShaderLevelFeatures& f) { f.pixelShaders = false; }, 7},
        {"no fragment programs", [](ShaderLevelFeatures& f) { f.fragmentPrograms = false; }, 10},
        {"below shader model 2", [](ShaderLevelFeatures& f) { f.fragmentShaderModel2 = false; }, 10},
        {"below shader model 3", [](ShaderLevelFeatures& f) { f.fragmentShaderModel3 = false; }, 20},
        // The earliest missing feature decides.
        {"one unit and no fragment programs",
         [](ShaderLevelFeatures& f) {
             // Either change alone gives a different level, 5 for the single unit and 10 for the
             // missing fragment programs. Together they must give 5, because the unit count is
             // tested earlier.
             f.textureUnits = 1;
             f.fragmentPrograms = false;
         },
         5},
    };
    for (const Case& c : cases)
    {
        // Built anew for each case, since the change is made in place and would otherwise carry
        // over into the following cases.
        ShaderLevelFeatures features = EverythingOfShaderModel3();
        c.change(features);
        EXPECT_EQ(c.level, ComputeShaderLevel(features)) << c.what;
    }
}

TEST(ShaderLevelTest, FourUnitsWithoutFragmentProgramsIsLevel10)
{
    ShaderLevelFeatures features = EverythingOfShaderModel3();
    // Four is the lowest count that passes the texture unit requirement; the table above shows
    // three ending at 7. With fragment programs gone as well, the result is 10 and not 7.
    features.textureUnits = 4;
    features.fragmentPrograms = false;
    features.fragmentShaderModel2 = false;
    features.fragmentShaderModel3 = false;
    EXPECT_EQ(10, ComputeShaderLevel(features));
}

TEST(ShaderLevelTest, OpenGLFragmentLimitsAtTheirThresholds)
{
    struct Case
    {
        int instructions, texInstructions, aluInstructions, temporaries;
        bool model2, model3;
    };
    // The first row sits exactly on the model 2 limits and the sixth exactly on the model 3
    // limits, so both comparisons must be inclusive. The rows after each lower one number by 1,
    // proving that all four limits count: 1024, 511, 512, 32 still reaches model 2 but no longer
    // model 3.
    const Case cases[] = {
        {96, 32, 64, 16, true, false},
        {95, 32, 64, 16, false, false},
        {96, 31, 64, 16, false, false},
        {96, 32, 63, 16, false, false},
        {96, 32, 64, 15, false, false},
        {1024, 512, 512, 32, true, true},
        {1023, 512, 512, 32, true, false},
        {1024, 511, 512, 32, true, false},
        {1024, 512, 511, 32, true, false},
        {1024, 512, 512, 31, true, false},
        {0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases)
    {
        // A new block per row, with only the four limits filled in, so the answers cannot depend
        // on the other GL fields.
        GraphicsCapsGL gl;
        gl.fragmentProgramMaxNativeInstructions = c.instructions;
        gl.fragmentProgramMaxNativeTexInstructions = c.texInstructions;
        gl.fragmentProgramMaxNativeALUInstructions = c.aluInstructions;
        gl.fragmentProgramMaxNativeTemporaries = c.temporaries;
        EXPECT_EQ(c.model2, GLFragmentLimitsReachShaderModel2(gl))
            << c.instructions << " " << c.texInstructions << " " << c.aluInstructions << " " << c.temporaries;
        EXPECT_EQ(c.model3, GLFragmentLimitsReachShaderModel3(gl))
            << c.instructions << " " << c.texInstructions << " " << c.aluInstructions << " " << c.temporaries;
    }
}

// ---- The whole-word extension test ----

TEST(ExtensionTest, OnlyWholeWordsOfTheListCount)
{
    struct Case
    {
        // May be null, as in the last row, and that has to read as a list without entries.
        const char* list;
        const char* name;
        bool expected;
    };
    // A plain substring search would wrongly accept several of these rows. A match counts only
    // with a space or the list's edge on both sides, and a rejected match must not end the search:
    // in "aGL_B GL_Bb GL_B" the first two hits fail and the third succeeds.
    const Case cases[] = {
        // The only similar entry is the name with a suffix appended.
        {"GL_EXT_bgra GL_ARB_multitexture_extended GL_EXT_abgr", "GL_ARB_multitexture", false},
        // Between two other names.
        {"GL_EXT_bgra GL_ARB_multitexture GL_EXT_abgr", "GL_ARB_multitexture", true},
        // At either end of the list, and as the whole list.
        {"GL_ARB_multitexture GL_EXT_abgr", "GL_ARB_multitexture", true},
        {"GL_EXT_bgra GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_EXT_bgra GL_ARB_multitexture ", "GL_ARB_multitexture", true},
        // A longer name comes first; the whole word follows later.
        {"GL_ARB_multitexture2 GL_ARB_multitexture", "GL_ARB_multitexture", true},
        // The name ends another word, or is a prefix of the last word.
        {"GL_EXT_bgra XGL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"GL_EXT_bgra GL_ARB_multitex", "GL_ARB_multitexture", false},
        {"GL_EXT_texture3D", "GL_EXT_texture", false},
        {"GL_EXT_texture3D", "texture3D", false},
        // Repeated separators and a name that is a suffix and a prefix of neighbours.
        {"GL_A  GL_B", "GL_B", true},
        {"aGL_B GL_Bb GL_B", "GL_B", true},
        // Nothing to find in.
        {"", "GL_ARB_multitexture", false},
        {" ", "GL_ARB_multitexture", false},
        {nullptr, "GL_ARB_multitexture", false},
    };
    // The null list is replaced by a text in the message because streaming a null char pointer is
    // not allowed.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, IsWordInSpaceSeparatedList(c.list, c.name))
            << "'" << (c.list != nullptr ? c.list : "<null>") << "' / '" << c.name << "'";
}

// What the fake driver returns next. Tests change it midway to imitate a list that appears late or
// differs.
const char* s_Extensions = nullptr;
// Goes up on each fetch, which lets tests tell a kept list from one that was asked for again.
int s_ExtensionQueries = 0;

// Stands in for the driver query. It has to be a free function working on file-level state, as it
// is handed over by name with no object attached.
const char* QueryExtensions()
{
    ++s_ExtensionQueries;
    return s_Extensions;
}

class GLExtensionTest : public ::testing::Test
{
protected:
    // Installing the source comes last, once the list and the counter are in their starting state.
    // It also drops a list kept from an earlier test, so the order in which tests run does not
    // matter.
    void SetUp() override
    {
        // Three names, so that lookups cover the start, the middle and the end of the list.
        s_Extensions = "GL_EXT_bgra GL_ARB_multitexture GL_EXT_abgr";
        s_ExtensionQueries = 0;
        SetGLExtensionStringSource(QueryExtensions);
    }
    // Removes the fake so that later tests in the same process do not reach it or the list it
    // supplied.
    void TearDown() override { SetGLExtensionStringSource(nullptr); }
};

TEST_F(GLExtensionTest, NamesAreMatchedAsWholeWordsOfTheDriverList)
{
    EXPECT_TRUE(IsGLExtensionSupported("GL_ARB_multitexture"));
    EXPECT_TRUE(IsGLExtensionSupported("GL_EXT_bgra"));
    EXPECT_TRUE(IsGLExtensionSupported("GL_EXT_abgr"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_ARB_multi"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_EXT_bgr"));
    // The comparison is case-sensitive: the same name in lower case is not found.
    EXPECT_FALSE(IsGLExtensionSupported("gl_ext_bgra"));
}

TEST_F(GLExtensionTest, EmptyNamesAndNamesWithSpacesAreNeverSupported)
{
    EXPECT_FALSE(IsGLExtensionSupported(""));
    EXPECT_FALSE(IsGLExtensionSupported(nullptr));
    // Two listed names separated by a space would otherwise match.
    EXPECT_FALSE(IsGLExtensionSupported("GL_EXT_bgra GL_ARB_multitexture"));
    EXPECT_FALSE(IsGLExtensionSupported(" GL_EXT_bgra"));
    // The count of 0 proves that these names are turned away before the list is fetched, not
    // merely looked up without success.
    EXPECT_EQ(0, s_ExtensionQueries) << "such names need no driver list";
}

TEST_F(GLExtensionTest, TheDriverListIsFetchedOnceAndKept)
{
    EXPECT_TRUE(IsGLExtensionSupported("GL_EXT_bgra"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_EXT_none"));
    EXPECT_TRUE(IsGLExtensionSupported("GL_EXT_abgr"));
    // Three lookups, one of them a miss, cost a single fetch. A name that is not found must not
    // cause the list to be requested again.
    EXPECT_EQ(1, s_ExtensionQueries);
}

TEST_F(GLExtensionTest, WithoutAListEveryNameIsUnsupportedAndTheNextCallAsksAgain)
{
    s_Extensions = nullptr;
    EXPECT_FALSE(IsGLExtensionSupported("GL_EXT_bgra"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_EXT_bgra"));
    // A null answer is not kept, so both failed lookups asked the source. This matters when a
    // lookup happens before the driver can supply its list.
    EXPECT_EQ(2, s_ExtensionQueries);

    s_Extensions = "GL_EXT_bgra";
    EXPECT_TRUE(IsGLExtensionSupported("GL_EXT_bgra"));
    EXPECT_TRUE(IsGLExtensionSupported("GL_EXT_bgra"));
    // Two fetches came from the failed lookups and one from the first success; the last lookup
    // used the kept list.
    EXPECT_EQ(3, s_ExtensionQueries);
}

TEST_F(GLExtensionTest, ANewSourceForgetsTheKeptList)
{
    EXPECT_TRUE(IsGLExtensionSupported("GL_EXT_bgra"));
    // Without a source the name found a moment ago is unsupported, which shows that the kept list
    // was dropped along with the old source.
    SetGLExtensionStringSource(nullptr);
    EXPECT_FALSE(IsGLExtensionSupported("GL_EXT_bgra"));
    s_Extensions = "GL_ARB_vertex_program";
    SetGLExtensionStringSource(QueryExtensions);
    // The same function is installed again but now returns another list. An old name that still
    // matched here would mean stale contents had survived the switch.
    EXPECT_FALSE(IsGLExtensionSupported("GL_EXT_bgra"));
    EXPECT_TRUE(IsGLExtensionSupported("GL_ARB_vertex_program"));
}

// ---- The summary every caps routine starts with ----

TEST(GraphicsCapsHeaderTest, NamesTheApiThenVersionRendererAndVendor)
{
    GraphicsCaps caps;
    caps.fixedVersionString = "OpenGL 2.1 [2.1 Mesa 22.3.6]";
    caps.rendererString = "llvmpipe";
    caps.vendorString = "Mesa";
    // Has to exist before the print call so that the output lands in the capture.
    ConsoleCapture console;
    PrintGraphicsCapsHeader(caps, "OpenGL:\n");
    // Compares the whole text, so the order of the lines, the indentation, the column padding and
    // the final line break are all fixed. The API name is printed as passed in, including its own
    // line break.
    EXPECT_EQ("OpenGL:\n"
              "    Version:  OpenGL 2.1 [2.1 Mesa 22.3.6]\n"
              "    Renderer: llvmpipe\n"
              "    Vendor:   Mesa\n",
              console.Text());
}
} // namespace graphicscapstest
