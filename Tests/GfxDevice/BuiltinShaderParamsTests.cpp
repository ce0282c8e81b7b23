#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace builtinparamstest
{
// ---- Names and lookups ----

TEST(BuiltinShaderParamNamesTest, EveryVectorNameResolvesToItsOwnIndex)
{
    // A round trip over the whole table also catches duplicates: if two indices shared a name, the
    // lookup could return only one of them and the other index would fail.
    for (int i = 0; i < kBuiltinVectorParamCount; ++i)
    {
        // -1 is no valid index, so a lookup that answers true without writing the index fails the
        // comparison too.
        int found = -1;
        EXPECT_TRUE(FindBuiltinVectorParamIndex(GetBuiltinVectorParamName(i), &found)) << i;
        EXPECT_EQ(i, found) << GetBuiltinVectorParamName(i);
    }
}

TEST(BuiltinShaderParamNamesTest, VectorNamesFollowTheirFamilies)
{
    // The four fixed-function lights: diffuse, position, spot direction, attenuation.
    const char* const kLightParts[] = {"diffuse", "position", "spotDirection", "attenuation"};
    // The table is grouped by part first and light second, so the index is part * 4 + light: part
    // 2 of light 3 is index 11, glstate_light3_spotDirection. The four groups fill indices 0 to
    // 15.
    for (int part = 0; part < 4; ++part)
    {
        for (int light = 0; light < 4; ++light)
        {
            const std::string expected = "glstate_light" + std::to_string(light) + "_" + kLightParts[part];
            EXPECT_STREQ(expected.c_str(), GetBuiltinVectorParamName(part * 4 + light));
        }
    }
    // Every built-in texture has its texel size at 59 + its index, in the same order.
    for (int i = 0; i < kBuiltinTexEnvParamCount; ++i)
    {
        // The name is derived from the texture table, so the two tables must grow together: index
        // 59 is white_TexelSize and index 71, for texture 12, is _HaloFalloff_TexelSize.
        const std::string expected = std::string(GetBuiltinTexEnvParamName(i)) + "_TexelSize";
        EXPECT_STREQ(expected.c_str(), GetBuiltinVectorParamName(kShaderVecWhiteTexelSize + i));
    }
    for (int light = 0; light < 4; ++light)
    {
        const std::string expected = "quarn_LightColor" + std::to_string(light);
        EXPECT_STREQ(expected.c_str(), GetBuiltinVectorParamName(kShaderVecVertexLightColor0 + light));
    }
}

TEST(BuiltinShaderParamNamesTest, VectorNamesAtTheirIndices)
{
    struct Case
    {
        int index;
        const char* name;
    };
    // The indices are plain numbers rather than the kShaderVec constants, so moving an entry fails
    // here even when its constant moves along with it.
    const Case cases[] = {
        {16, "glstate_lightmodel_ambient"},
        {17, "_WorldSpaceLightPos0"},
        {18, "_LightColor0"},
        {19, "_WorldSpaceCameraPos"},
        {20, "_ProjectionParams"},
        {21, "_ScreenParams"},
        {22, "_ZBufferParams"},
        {23, "_LightPositionRange"},
        {24, "quarn_Ambient"},
        {25, "quarn_LightmapFade"},
        {26, "_ShadowOffsets0"},
        {29, "_ShadowOffsets3"},
        {30, "_LightShadowData"},
        {31, "quarn_LightShadowBias"},
        {32, "_LightSplitsNear"},
        {33, "_LightSplitsFar"},
        {34, "quarn_Scale"},
        {35, "quarn_SHAr"},
        {36, "quarn_SHAg"},
        {37, "quarn_SHAb"},
        {38, "quarn_SHBr"},
        {39, "quarn_SHBg"},
        {40, "quarn_SHBb"},
        {41, "quarn_SHC"},
        {42, "_Time"},
        {43, "_SinTime"},
        {44, "_CosTime"},
        {45, "_PiTime"},
        {46, "quarn_4LightPosX0"},
        {47, "quarn_4LightPosY0"},
        {48, "quarn_4LightPosZ0"},
        {49, "quarn_4LightAtten0"},
        {54, "quarn_LightmapST"},
        {55, "quarn_FogStart"},
        {56, "quarn_FogEnd"},
        {57, "quarn_FogDensity"},
        {58, "quarn_FogColor"},
        {72, "_LightTextureB0_TexelSize"},
        {73, "_GUIClipTexture_TexelSize"},
    };
    for (const Case& c : cases)
    {
        int found = -1;
        EXPECT_TRUE(FindBuiltinVectorParamIndex(c.name, &found)) << c.name;
        EXPECT_EQ(c.index, found) << c.name;
    }
}

TEST(BuiltinShaderParamNamesTest, MatrixNamesAndTheirAliases)
{
    struct Case
    {
        const char* name;
        int index;
    };
    // The row order matters as well as the content: row i must be name i of the name table, while
    // the second column is the matrix the name stands for. Row 13, quarn_World2Shadow1, is name 13
    // but matrix 3.
    const Case cases[] = {
        {"_WorldToCamera", 0},
        {"_CameraToWorld", 1},
        {"_World2Shadow", 2},
        {"_World2Shadow1", 3},
        {"_World2Shadow2", 4},
        {"_World2Shadow3", 5},
        {"quarn_LightmapMatrix", 6},
        {"_Projector", 7},
        {"_ProjectorDistance", 8},
        {"_ProjectorClip", 9},
        {"_GUIClipTextureMatrix", 10},
        {"_LightMatrix0", 11},
        {"quarn_World2Shadow", 2},
        {"quarn_World2Shadow1", 3},
        {"quarn_World2Shadow2", 4},
        {"quarn_World2Shadow3", 5},
    };
    for (int i = 0; i < kBuiltinMatrixPropertyNameCount; ++i)
    {
        const Case& c = cases[i];
        // The name table holds the twelve names in index order, then the four aliases.
        EXPECT_STREQ(c.name, GetBuiltinMatrixParamName(i));
        int found = -1;
        EXPECT_TRUE(FindBuiltinMatrixParamIndex(c.name, &found)) << c.name;
        EXPECT_EQ(c.index, found) << c.name;
    }
}

TEST(BuiltinShaderParamNamesTest, TextureEnvironmentNames)
{
    // Both spellings, gray and grey, are entries with their own index (3 and 4), unlike the matrix
    // aliases, which share one. Raising the count without adding a name here leaves a null entry,
    // which the string comparison reports.
    const char* const names[kBuiltinTexEnvParamCount] = {
        "white",          "black",          "red",            "gray",
        "grey",           "grayscaleRamp",  "greyscaleRamp",  "bump",
        "lightmap",       "quarn_Lightmap", "quarn_LightmapInd", "_FlareTexture",
        "_HaloFalloff",
    };
    for (int i = 0; i < kBuiltinTexEnvParamCount; ++i)
    {
        EXPECT_STREQ(names[i], GetBuiltinTexEnvParamName(i));
        int found = -1;
        EXPECT_TRUE(FindBuiltinTexEnvParamIndex(names[i], &found)) << names[i];
        EXPECT_EQ(i, found);
    }
    // Its texel size is built in, the texture itself is not.
    EXPECT_FALSE(FindBuiltinTexEnvParamIndex("_LightTextureB0", nullptr));
    // The same holds for the GUI clip texture. These two texel sizes sit at vector indices 72 and
    // 73, after the thirteen that run parallel to the texture table.
    EXPECT_FALSE(FindBuiltinTexEnvParamIndex("_GUIClipTexture", nullptr));
    EXPECT_TRUE(FindBuiltinVectorParamIndex("_LightTextureB0_TexelSize", nullptr));
}

TEST(BuiltinShaderParamNamesTest, GpuProgramMatricesAreASeparateTable)
{
    // Indices here mean nothing in the matrix property table: 2 is _Object2World here but
    // _World2Shadow there. An index must therefore be used with the table whose lookup gave it.
    const char* const names[kBuiltinGpuMatrixParamCount] = {
        "glstate_matrix_mvp",
        "glstate_matrix_modelview0",
        "_Object2World",
        "glstate_matrix_projection",
        "_World2Object",
        "glstate_matrix_transpose_modelview0",
        "glstate_matrix_invtrans_modelview0",
        "glstate_matrix_texture0",
        "glstate_matrix_texture1",
        "glstate_matrix_texture2",
        "glstate_matrix_texture3",
        "glstate_matrix_texture4",
        "glstate_matrix_texture5",
        "glstate_matrix_texture6",
        "glstate_matrix_texture7",
    };
    for (int i = 0; i < kBuiltinGpuMatrixParamCount; ++i)
    {
        EXPECT_STREQ(names[i], GetBuiltinGpuMatrixParamName(i));
        int found = -1;
        EXPECT_TRUE(FindBuiltinGpuMatrixParamIndex(names[i], &found)) << names[i];
        EXPECT_EQ(i, found);
        // None of them is a built-in matrix property: their values are never stored.
        EXPECT_FALSE(FindBuiltinMatrixParamIndex(names[i], nullptr)) << names[i];
    }
    // The separation holds the other way round too: a stored matrix property is not found among
    // the GPU program matrices.
    EXPECT_FALSE(FindBuiltinGpuMatrixParamIndex("_WorldToCamera", nullptr));
}

TEST(BuiltinShaderParamNamesTest, UnknownNamesAreNotBuiltInAndLeaveTheIndexAlone)
{
    struct Case
    {
        const char* name;
    };
    // Case matters, and a prefix or an extension of a built-in name is another name.
    const Case cases[] = {{"_time"}, {"_TIME"}, {"_Tim"}, {"_Time "}, {" _Time"}, {"_MainTex"},
                          {""},      {"whitex"}, {"White"}, {"_World2Shadow4"}, {"quarn_World2Shadow4"},
                          {"glstate_matrix_texture8"}};
    for (const Case& c : cases)
    {
        // One variable goes through all four lookups, so the single comparison at the end shows
        // that no failed lookup wrote to it.
        int index = 1234;
        EXPECT_FALSE(FindBuiltinVectorParamIndex(c.name, &index)) << c.name;
        EXPECT_FALSE(FindBuiltinMatrixParamIndex(c.name, &index)) << c.name;
        EXPECT_FALSE(FindBuiltinTexEnvParamIndex(c.name, &index)) << c.name;
        EXPECT_FALSE(FindBuiltinGpuMatrixParamIndex(c.name, &index)) << c.name;
        EXPECT_EQ(1234, index) << c.name;
    }
    int index = 1234;
    // A null name is answered like an unknown one, without being read.
    EXPECT_FALSE(FindBuiltinVectorParamIndex(nullptr, &index));
    EXPECT_EQ(1234, index);
}

TEST(BuiltinShaderParamNamesTest, TheAnswerNeedsNoOutIndex)
{
    // Each name is known, so each lookup reaches the point where it would write the index and has
    // to check the pointer first.
    EXPECT_TRUE(FindBuiltinVectorParamIndex("_Time", nullptr));
    EXPECT_TRUE(FindBuiltinMatrixParamIndex("quarn_World2Shadow2", nullptr));
    EXPECT_TRUE(FindBuiltinTexEnvParamIndex("bump", nullptr));
    EXPECT_TRUE(FindBuiltinGpuMatrixParamIndex("glstate_matrix_mvp", nullptr));
}

// ---- The value block ----

TEST(BuiltinShaderParamsTest, AFreshBlockIsZeroExceptTheLightPositions)
{
    BuiltinShaderParams params;
    for (int i = 0; i < kBuiltinVectorParamCount; ++i)
    {
        // The four light positions are consecutive slots starting at light 0. They start as (1, 0,
        // 0, 0), so code that reads an unset position does not get a zero vector.
        const bool isLightPosition = i >= kShaderVecLight0Position && i < kShaderVecLight0Position + 4;
        const Vector4f expected = isLightPosition ? Vector4f(1, 0, 0, 0) : Vector4f(0, 0, 0, 0);
        EXPECT_EQ(expected, params.GetVectorParam(i)) << GetBuiltinVectorParamName(i);
    }
    // This counts stored matrices, not names: an alias such as quarn_World2Shadow1 shares the slot
    // of _World2Shadow1 and has no value of its own.
    for (int i = 0; i < kBuiltinMatrixPropertyCount; ++i)
    {
        for (int element = 0; element < 16; ++element)
            EXPECT_EQ(0.0f, params.GetMatrixParam(i)[element]) << GetBuiltinMatrixParamName(i);
    }
}

TEST(BuiltinShaderParamsTest, AFreshDeviceHoldsAFreshBlock)
{
    RecordingGfxDevice device(kGfxRendererOpenGL);
    const BuiltinShaderParams& params = device.GetBuiltinParamValues();
    EXPECT_EQ(Vector4f(1, 0, 0, 0), params.GetVectorParam(kShaderVecLight0Position));
    EXPECT_EQ(Vector4f(0, 0, 0, 0), params.GetVectorParam(kShaderVecLight0Diffuse));
}

TEST(BuiltinShaderParamsTest, ValuesAreWrittenAndReadByIndex)
{
    BuiltinShaderParams params;
    params.SetVectorParam(kShaderVecTime, Vector4f(1, 2, 3, 4));
    // The writable accessor gives access to the stored value itself: only w is set, and the read
    // below expects the other three components still at zero.
    params.GetWritableVectorParam(kShaderVecGUIClipTextureTexelSize).w = 5;
    Matrix4x4f matrix;
    matrix.SetIdentity();
    params.SetMatrixParam(kShaderMatLightMatrix0, matrix);
    params.GetWritableMatrixParam(kShaderMatWorldToCamera)[12] = 7;

    EXPECT_EQ(Vector4f(1, 2, 3, 4), params.GetVectorParam(kShaderVecTime));
    EXPECT_EQ(Vector4f(0, 0, 0, 5), params.GetVectorParam(kShaderVecGUIClipTextureTexelSize));
    // The slot right after the written _Time, 42 against 43, must stay zero; a write that ran over
    // its slot would show here.
    EXPECT_EQ(Vector4f(0, 0, 0, 0), params.GetVectorParam(kShaderVecSinTime));
    EXPECT_TRUE(params.GetMatrixParam(kShaderMatLightMatrix0).IsIdentity());
    EXPECT_EQ(7.0f, params.GetMatrixParam(kShaderMatWorldToCamera)[12]);
    // Matrix 10 lies next to the identity written to matrix 11 and must still be zero.
    EXPECT_EQ(0.0f, params.GetMatrixParam(kShaderMatGUIClipTextureMatrix)[0]);
}

// Stand-in texture environments: the shader layer makes the real ones.
int s_TexEnvsAlive = 0;
// Counts creations and never goes down, so it doubles as the next free place in the storage; the
// other counter falls again on destruction.
int s_TexEnvsMade = 0;
int s_TexEnvStorage[64];

// Returns the address of the next int as an opaque handle. Nothing may read through it, since no
// TexEnv lives there. The nth environment made gets the nth address, which lets a test tell the
// order of creation.
TexEnv* MakeTexEnv()
{
    ++s_TexEnvsAlive;
    return reinterpret_cast<TexEnv*>(&s_TexEnvStorage[s_TexEnvsMade++]);
}

// The pointer is ignored, so only the number of destructions is checked: a leak leaves the counter
// above zero, a double destruction takes it below.
void DestroyTexEnv(TexEnv*)
{
    --s_TexEnvsAlive;
}

// The service table is global, so it is reset on both sides of each test; hooks left installed
// would be used by value blocks made in later tests.
class BuiltinTexEnvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_TexEnvsAlive = 0;
        s_TexEnvsMade = 0;
        ResetShaderPropertyServices();
    }
    void TearDown() override { ResetShaderPropertyServices(); }
};

TEST_F(BuiltinTexEnvTest, TheBlockMakesAndDestroysItsThirteenEnvironmentsThroughTheShaderLayer)
{
    GetShaderPropertyServices().createTexEnv = MakeTexEnv;
    GetShaderPropertyServices().destroyTexEnv = DestroyTexEnv;
    {
        BuiltinShaderParams params;
        EXPECT_EQ(kBuiltinTexEnvParamCount, s_TexEnvsAlive);
        for (int i = 0; i < kBuiltinTexEnvParamCount; ++i)
        {
            // Slot i holds the ith handle, so the block has to make its environments in index
            // order.
            EXPECT_EQ(reinterpret_cast<TexEnv*>(&s_TexEnvStorage[i]), params.GetTexEnvParam(i));
            // Asking for write access to a slot that is already filled must return the same
            // environment and not make another.
            EXPECT_EQ(params.GetTexEnvParam(i), params.GetWritableTexEnvParam(i));
        }
        // The shader layer shutting down before the device does not leak the block's environments.
        ResetShaderPropertyServices();
    }
    // Checked only after the inner scope has closed, because the block's destructor must bring the
    // count from thirteen back to zero, with the hooks already gone from the global table.
    EXPECT_EQ(0, s_TexEnvsAlive);
}

TEST_F(BuiltinTexEnvTest, WithoutTheShaderLayerTheEnvironmentsAreNull)
{
    BuiltinShaderParams params;
    for (int i = 0; i < kBuiltinTexEnvParamCount; ++i)
        EXPECT_EQ(nullptr, params.GetTexEnvParam(i));
    EXPECT_EQ(0, s_TexEnvsMade);
}

// A device made before the shader layer was installed still takes the built-in textures: the
// slot written is made then, and destroyed through the layer with the block.
TEST_F(BuiltinTexEnvTest, ASlotWrittenAfterTheLayerCameIsMadeThen)
{
    {
        BuiltinShaderParams params;
        // Without a layer the write access gives null, and the failed try must not be final: the
        // same slot is asked for again below.
        EXPECT_EQ(nullptr, params.GetWritableTexEnvParam(3));
        GetShaderPropertyServices().createTexEnv = MakeTexEnv;
        GetShaderPropertyServices().destroyTexEnv = DestroyTexEnv;
        TexEnv* made = params.GetWritableTexEnvParam(3);
        ASSERT_NE(nullptr, made);
        EXPECT_EQ(made, params.GetTexEnvParam(3));
        EXPECT_EQ(made, params.GetWritableTexEnvParam(3));
        // Only the slot asked for is made; its neighbour stays null and the count below stays at
        // one.
        EXPECT_EQ(nullptr, params.GetTexEnvParam(4));
        EXPECT_EQ(1, s_TexEnvsAlive);
        ResetShaderPropertyServices();
    }
    EXPECT_EQ(0, s_TexEnvsAlive);
}
} // namespace builtinparamstest
