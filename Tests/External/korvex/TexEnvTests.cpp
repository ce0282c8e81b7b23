// Texture environments: placement and its matrix, the identity mark, the prepared stage record,
// the order of the device calls that bind it, and fixed-function stages with a matrix property.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace
{
// Adds nothing to ShaderLayerTest; the separate type only gives these tests a suite name of their
// own.
class TexEnvTest : public ShaderLayerTest
{
};

// (u', v') of the environment's texture matrix for (u, v).
void Transform(const TexEnv& texEnv, float u, float v, float& outU, float& outV)
{
    const Matrix4x4f& m = texEnv.GetMatrix().matrix;
    // Treats the input as (u, v, 0, 1): column 2 would be multiplied by 0 and is left out, and
    // column 3 is added whole as the translation.
    outU = m.Get(0, 0) * u + m.Get(0, 1) * v + m.Get(0, 3);
    outV = m.Get(1, 0) * u + m.Get(1, 1) * v + m.Get(1, 3);
}

// A turn by 90 degrees swaps the axes, so the expected u' depends on v alone and v' on u alone.
// The offset is added last, neither rotated nor scaled.
TEST_F(TexEnvTest, PlacementRotatesAndScalesAroundThePivot)
{
    TexEnv texEnv;
    texEnv.SetScale(2, 2);
    texEnv.SetRotation(90);
    texEnv.SetPivot(0.5f, 0.5f);
    texEnv.SetOffset(0.25f, -0.5f);
    const float points[][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {0.25f, 0.75f}};
    for (const auto& p : points)
    {
        float u, v;
        Transform(texEnv, p[0], p[1], u, v);
        // For (0, 1) this gives 2 * 0.5 + 0.5 + 0.25 = 1.75, and the next line gives -2 * -0.5 +
        // 0.5 - 0.5 = 1. The pivot (0.5, 0.5) moves by the offset only, to (0.75, 0). The
        // tolerance absorbs the rounding of the sine and cosine.
        EXPECT_NEAR(2 * (p[1] - 0.5f) + 0.5f + 0.25f, u, 1e-5f) << p[0] << ", " << p[1];
        EXPECT_NEAR(-2 * (p[0] - 0.5f) + 0.5f - 0.5f, v, 1e-5f) << p[0] << ", " << p[1];
    }
    EXPECT_FALSE(texEnv.IsIdentityMatrix());
}

TEST_F(TexEnvTest, NeutralPlacementValuesKeepTheIdentityMark)
{
    const struct
    {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*set)(TexEnv&);
        bool identity;
    } cases[] = {
        {"scale within 1e-6 of 1", [](TexEnv& t) { t.SetScale(1.0000005f, 1.0f); }, true},
        {"scale 1.1", [](TexEnv& t) { t.SetScale(1.1f, 1.0f); }, false},
        {"offset within 1e-6 of 0", [](TexEnv& t) { t.SetOffset(0.0000005f, 0.0f); }, true},
        {"offset 0.5", [](TexEnv& t) { t.SetOffset(0.0f, 0.5f); }, false},
        {"rotation 0", [](TexEnv& t) { t.SetRotation(0.0f); }, true},
        {"rotation 1e-3", [](TexEnv& t) { t.SetRotation(0.001f); }, false},
        {"pivot alone", [](TexEnv& t) { t.SetPivot(0.5f, 0.5f); }, true},
        {"animated component, even neutral", [](TexEnv& t) { t.SetTransformComponent(kTexEnvScaleX, 1.0f); }, false},
        {"a literal matrix", [](TexEnv& t) { t.SetMatrix(Matrix4x4f()); }, false},
    };
    for (const auto& c : cases)
    {
        // A new environment for each case, so that a mark cleared by one setter cannot carry over
        // to the next.
        TexEnv texEnv;
        c.set(texEnv);
        EXPECT_EQ(c.identity, texEnv.IsIdentityMatrix()) << c.what;
    }
    // As a float, 1.0000005 is distinct from 1, so the exact comparison below passes only if the
    // setter replaced the value and did not merely tolerate it.
    TexEnv nearOne;
    nearOne.SetScale(1.0000005f, 1.0f);
    EXPECT_EQ(1.0f, nearOne.GetPlacement(kTexEnvScaleX)); // stored as exactly 1
}

TEST_F(TexEnvTest, AnimatedComponentsWithoutRotationReplaceScaleAndTranslationOnly)
{
    TexEnv texEnv;
    texEnv.SetPivot(0.5f, 0.5f); // ignored by the quick path, as no rotation moves around it
    texEnv.SetTransformComponent(kTexEnvScaleX, 3.0f);
    texEnv.SetTransformComponent(kTexEnvOffsetY, 0.25f);
    const Matrix4x4f& m = texEnv.GetMatrix().matrix;
    EXPECT_EQ(3.0f, m.Get(0, 0));
    EXPECT_EQ(1.0f, m.Get(1, 1));
    // A rebuild around the pivot would put 0.5 - 3 * 0.5 = -1 here; the 0 shows that the pivot
    // took no part.
    EXPECT_EQ(0.0f, m.Get(0, 3));
    EXPECT_EQ(0.25f, m.Get(1, 3));
    texEnv.SetTransformComponent(kTexEnvRotation, 180.0f); // now a full rebuild around the pivot
    float u, v;
    // The pivot is the fixed point of scale and rotation, so only the Y offset set earlier moves
    // it: (0.5, 0.5) goes to (0.5, 0.75).
    Transform(texEnv, 0.5f, 0.5f, u, v);
    EXPECT_NEAR(0.5f, u, 1e-5f);
    EXPECT_NEAR(0.75f, v, 1e-5f);
}

TEST_F(TexEnvTest, PreparedRecordCarriesTextureMatrixScaleOffsetAndFlags)
{
    // Declared before the environment and so destroyed after it; the notifications further down
    // reach the environment through this list.
    TexEnvUserList users;
    ShaderTexture texture = MakeTexture(12, kTexDim2D, 64, 64);
    texture.uvScaleX = 0.5f;
    texture.mipBias = -0.5f;
    texture.users = &users;
    TexEnv texEnv;
    texEnv.AssignTexture(texture.textureID, texture.dimension, &texture);
    texEnv.SetScale(2, 3);
    texEnv.SetOffset(0.25f, 0.5f);
    texEnv.SetTexGen(kTexGenEyeLinear);

    TextureStageData data;
    texEnv.PrepareData(FastPropertyName("_MainTex"), nullptr, data);
    EXPECT_EQ(12, data.textureID);
    EXPECT_EQ(FastPropertyName("_MainTex").index, data.propertyID);
    // The dimension sits in the low bits and the texgen mode starts at bit 4. Comparing the whole
    // word also proves that no other flag is set.
    EXPECT_EQ(static_cast<uint32_t>(kTexDim2D | kTexGenEyeLinear << 4), data.flags); // identity bit clear
    EXPECT_EQ(-0.5f, data.mipBias);
    // Row 0 (u) is halved by the UV scale, row 1 is not; the offsets stay.
    const Matrix4x4f& m = texEnv.GetMatrix().matrix;
    for (int column = 0; column < 4; ++column)
    {
        // The record stores the matrix by columns, so element (row, column) is at column * 4 +
        // row. The translation in row 0 is halved as well: 0.25 becomes 0.125 in matrix[12], while
        // scaleOffset keeps 0.25.
        EXPECT_EQ(m.Get(0, column) * 0.5f, data.matrix[column * 4 + 0]) << column;
        EXPECT_EQ(m.Get(1, column), data.matrix[column * 4 + 1]) << column;
    }
    // Only the u scale takes in the UV scale of the texture: 2 * 0.5 = 1.
    const float scaleOffset[4] = {1.0f, 3.0f, 0.25f, 0.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(scaleOffset[i], data.scaleOffset[i]) << i;

    // The texture pushes later changes.
    users.NotifyUVScaleChanged(1.0f, 1.0f);
    users.NotifyMipBiasChanged(1.5f);
    // Removes the scale and offset set above; together with the pushed UV scale of 1 this leaves
    // nothing to transform. The eye-linear texgen stays set and does not keep the identity flag
    // from coming back.
    texEnv.ResetTextureTransform();
    texEnv.PrepareData(FastPropertyName("_MainTex"), nullptr, data);
    EXPECT_EQ(1.5f, data.mipBias);
    EXPECT_NE(0u, data.flags & kTextureStageIdentityMatrix);
}

TEST_F(TexEnvTest, AnEnvironmentWithoutTextureTakesItsDimensionsDefault)
{
    SetDefaultTextureID(kTexDimAny, 40);
    SetDefaultTextureID(kTexDimCube, 41);
    const struct
    {
        const char* what;
        int declared;
        int expectedTexture;
        int expectedDimension;
    } cases[] = {
        {"any: bound as 2D", kTexDimAny, 40, kTexDim2D},
        {"cube", kTexDimCube, 41, kTexDimCube},
        {"none: bound as 2D", kTexDimNone, 0, kTexDim2D},
    };
    for (const auto& c : cases)
    {
        TexEnv texEnv(c.declared, FastPropertyName(), FastPropertyName(), kTexGenDisabled);
        TextureStageData data;
        texEnv.PrepareData(FastPropertyName("_Tex"), nullptr, data);
        EXPECT_EQ(c.expectedTexture, data.textureID) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(c.expectedDimension), data.flags & kTextureStageDimensionMask) << c.what;
        // PrepareData also writes the chosen default into the environment, so preparing a stage is
        // not a read-only step for one without a texture.
        EXPECT_EQ(c.expectedTexture, texEnv.GetTextureID()) << c.what; // kept
    }
    // Default table codes outside 0..5 read nothing and store nothing.
    SetDefaultTextureID(6, 99);
    SetDefaultTextureID(-1, 99);
    EXPECT_EQ(0, GetDefaultTextureID(6));
    EXPECT_EQ(0, GetDefaultTextureID(-1));
}

TEST_F(TexEnvTest, ApplyingAStageCallsTheDeviceInOrder)
{
    const FastPropertyName mainTex("_MainTex");
    // Registered before the stage is applied, since applying it fills the scale and offset of
    // bindings with this property's index. The check at the end of the first half reads this
    // binding as entry 0.
    ASSERT_TRUE(Device().AddTextureScaleOffsetBinding(kShaderFragment, 3, mainTex.index));
    TexEnv texEnv;
    const ShaderTexture texture = MakeTexture(8, kTexDim2D, 4, 4);
    texEnv.AssignTexture(texture.textureID, texture.dimension, &texture);
    texEnv.SetScale(2, 4);
    texEnv.SetOffset(0.5f, 0.25f);
    TextureStageData data;
    texEnv.PrepareData(mainTex, nullptr, data);
    // Changed in the record only, so the bias seen by the device must come from the record and not
    // from the texture.
    data.mipBias = 0.75f;

    // Drops what the setup recorded, so that the list compared below holds the calls of
    // ApplyTexEnvData alone.
    Device().ClearCalls();
    ApplyTexEnvData(1, data);
    std::vector<GfxCall> order;
    for (const RecordedGfxCall& call : Device().GetCalls())
        order.push_back(call.call);
    EXPECT_EQ((std::vector<GfxCall>{GfxCall::SetTexture, GfxCall::SetTextureTransform, GfxCall::SetTextureBias}), order);
    EXPECT_EQ(1, Device().Last(GfxCall::SetTexture).ints[0]);
    EXPECT_EQ(8, Device().Last(GfxCall::SetTexture).ints[1]);
    EXPECT_EQ(kTexDim2D, Device().Last(GfxCall::SetTexture).ints[2]);
    EXPECT_EQ(0, Device().Last(GfxCall::SetTextureTransform).ints[3]); // not identity
    EXPECT_EQ(2.0f, Device().Last(GfxCall::SetTextureTransform).matrix.Get(0, 0));
    EXPECT_EQ(0.75f, Device().Last(GfxCall::SetTextureBias).floats[0]);
    const float expectedScaleOffset[4] = {2, 4, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expectedScaleOffset[i], Device().GetTextureScaleOffsetBinding(0).value[i]) << i;

    // Units from 8 on take no texture matrix.
    Device().ClearCalls();
    ApplyTexEnvData(9, data);
    EXPECT_EQ(0, Device().Count(GfxCall::SetTextureTransform));
    EXPECT_EQ(1, Device().Count(GfxCall::SetTextureBias));
}

// A fixed-function stage with a matrix property samples whatever environment the lookup finds:
// often one that other draws share. The matrix belongs to that stage's draw alone.
TEST_F(TexEnvTest, AStageMatrixPropertyChangesOnlyThatDrawsRecord)
{
    const FastPropertyName stageTexture("_StageTex"), rotation("_Rotation"), white("white"), unset("_Unset");
    Matrix4x4f rotationMatrix;
    rotationMatrix.SetIdentity();
    rotationMatrix.Get(0, 3) = 0.5f;
    // Holds the matrix but no texture, so each lookup below has to go past the material to a
    // shared environment.
    PropertySheet material;
    material.SetMatrix(rotation, rotationMatrix);
    const ShaderTexture globalTexture = MakeTexture(21, kTexDim2D, 4, 4);
    GetGlobalProperties()->SetTexture(stageTexture, &globalTexture);
    const ShaderTexture whiteTexture = MakeTexture(22, kTexDim2D, 4, 4);
    BuiltinTexEnv(kShaderTexEnvWhite).SetTexture(&whiteTexture, nullptr);

    const struct
    {
        const char* where;
        FastPropertyName texture;
        TexEnv* shared;
    } cases[] = {
        {"the global sheet's environment", stageTexture, GetGlobalProperties()->FindTexEnv(stageTexture)},
        {"a built-in environment", white, &BuiltinTexEnv(kShaderTexEnvWhite)},
        {"the shared default environment", unset, GetDefaultTexEnv(kTexDimAny)},
    };
    for (const auto& c : cases)
    {
        TexEnv* found = PropertySheet::GetTexEnvForCombiner(c.texture, &material);
        // Compares addresses: the lookup must hand out the shared object itself, or the later
        // checks that it is unchanged would prove nothing.
        ASSERT_EQ(c.shared, found) << c.where;

        TextureStageData withMatrix;
        found->PrepareData(c.texture, &material, withMatrix, rotation);
        // Element 12 is row 0 of column 3, the u translation of 0.5 put into the material's
        // matrix.
        EXPECT_EQ(0.5f, withMatrix.matrix[12]) << c.where;
        EXPECT_EQ(0u, withMatrix.flags & kTextureStageIdentityMatrix) << c.where;

        // The environment is as it was, so the next draw without a matrix gets none.
        EXPECT_TRUE(found->IsIdentityMatrix()) << c.where;
        EXPECT_FALSE(found->GetMatrix().RefersToProperty()) << c.where;
        TextureStageData plain;
        found->PrepareData(c.texture, &material, plain);
        EXPECT_EQ(0.0f, plain.matrix[12]) << c.where;
        EXPECT_NE(0u, plain.flags & kTextureStageIdentityMatrix) << c.where;
    }
}

TEST_F(TexEnvTest, TheDeviceSeamGathersAndBindsThroughThisLayer)
{
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    ASSERT_NE(nullptr, services.internPropertyName);
    EXPECT_EQ(FastPropertyName("_MainTex").index, services.internPropertyName("_MainTex"));
    // The literal is unsigned and too large for an int, so it is cast to the signed type that the
    // function returns.
    EXPECT_EQ(static_cast<int>(0xC0000000u), services.internPropertyName("white"));

    // The device's built-in environments were made by this layer.
    TexEnv& builtin = BuiltinTexEnv(kShaderTexEnvBump);
    EXPECT_EQ(kTexDimAny, builtin.GetDeclaredDimension());

    PropertySheet sheet;
    const ShaderTexture texture = MakeTexture(31, kTexDim2D, 4, 4);
    sheet.SetTextureWithPlacement(FastPropertyName("_MainTex"), &texture, 2, 2, 0, 0, 0, 0, 0);
    TextureStageData data;
    // The service takes the property as a bare index, not as a FastPropertyName.
    services.prepareTextureStage(&sheet, FastPropertyName("_MainTex").index, kTexDim2D, data);
    EXPECT_EQ(31, data.textureID);
    EXPECT_EQ(2.0f, data.scaleOffset[0]);
    Device().ClearCalls();
    services.applyTexEnvData(0, data);
    EXPECT_EQ(31, Device().Last(GfxCall::SetTexture).ints[1]);

    sheet.SetFloat(FastPropertyName("_Cutoff"), 0.25f);
    EXPECT_EQ(0.25f, services.getFloat(&sheet, FastPropertyName("_Cutoff").index));
}

TEST_F(TexEnvTest, TheDimensionCheckOfTexEnvSetTexture)
{
    LogCapture log;
    TexEnv cube(kTexDimCube, FastPropertyName(), FastPropertyName(), kTexGenDisabled);
    const ShaderTexture volume = MakeTexture(4, kTexDim3D, 8, 16);
    Vector4f texelSize;
    // A mismatch is reported but does not stop the assignment: the texture ID is taken over and
    // the texel size is filled as (1/width, 1/height, width, height).
    cube.SetTexture(&volume, &texelSize);
    EXPECT_EQ(1, log.CountOf("Error assigning 3D texture to cubemap texture property: Dimensions must match"));
    EXPECT_EQ(4, cube.GetTextureID());
    EXPECT_TRUE(Vector4f(1.0f / 8, 1.0f / 16, 8, 16) == texelSize);
}
} // namespace
