// Property sheets: where each lookup finds its value, texture assignment with its texel-size
// vector and dimension check, copies, Lerp and vector components.

#include <gtest/gtest.h>

#include <string>

#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace
{
// Fills property sheets and reads them back through the shader lookups, so the tests cover the
// search order as well as the storage. A lookup starts at the local sheet, goes on to the global
// one and ends at a default, while a built-in name is answered from the device's values or the
// built-in texture environments. Global() reaches the one sheet that lookups share, so a test that
// writes there changes what every local sheet falls back to. Further tests follow a texture from
// assignment to its texel-size vector, its dimension check and the matrix handed to the draw.
class PropertySheetTest : public ShaderLayerTest
{
protected:
    PropertySheet& Global() { return *GetGlobalProperties(); }
};

// Puts x in row 0, column 3 of an identity matrix, so that a single float tells which of several
// matrices a lookup returned.
Matrix4x4f Translation(float x)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 3) = x;
    return m;
}

// The sheet and the global sheet hold different values under the same name, so the number that
// comes back names its source: 1 for the sheet, 2 or 3 for the global one.
TEST_F(PropertySheetTest, FloatsAndVectorsAreFoundInTheSheetThenTheGlobalSheetThenDefault)
{
    const FastPropertyName both("_Both"), globalOnly("_GlobalOnly"), nowhere("_Nowhere"), asVector("_AsVector");
    PropertySheet sheet;
    sheet.SetFloat(both, 1.0f);
    Global().SetFloat(both, 2.0f);
    Global().SetFloat(globalOnly, 3.0f);
    sheet.SetVector(both, Vector4f(1, 1, 1, 1));
    Global().SetVector(both, Vector4f(2, 2, 2, 2));
    Global().SetVector(globalOnly, Vector4f(3, 3, 3, 3));
    // A vector is never read as a float: the global float of that name wins over it.
    sheet.SetVector(asVector, Vector4f(9, 9, 9, 9));
    Global().SetFloat(asVector, 4.0f);
    // A built-in vector lives in the device's parameter values, not in a sheet. Read as a float it
    // gives its x component, hence 5 from (5, 6, 7, 8).
    Device().GetBuiltinParamValues().SetVectorParam(kShaderVecFogColor, Vector4f(5, 6, 7, 8));

    const struct
    {
        const char* what;
        FastPropertyName name;
        float expectedFloat;
        Vector4f expectedVector;
    } cases[] = {
        {"sheet first", both, 1.0f, Vector4f(1, 1, 1, 1)},
        {"then the global sheet", globalOnly, 3.0f, Vector4f(3, 3, 3, 3)},
        {"nothing", nowhere, 0.0f, Vector4f()},
        {"floats and vectors apart", asVector, 4.0f, Vector4f(9, 9, 9, 9)},
        {"not initialised", FastPropertyName(), 0.0f, Vector4f()},
        {"built-in vector: the device's", FastPropertyName("quarn_FogColor"), 5.0f, Vector4f(5, 6, 7, 8)},
        {"built-in of another class", FastPropertyName("_World2Shadow"), 0.0f, Vector4f()},
    };
    // Each name goes through both lookups, because floats and vectors are kept apart: "_AsVector"
    // gives the global float 4 but the sheet's own vector of nines.
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expectedFloat, GetShaderFloat(&sheet, c.name)) << c.what;
        EXPECT_TRUE(c.expectedVector == GetShaderVector(&sheet, c.name)) << c.what;
    }
    // No sheet: the global sheet alone.
    EXPECT_EQ(2.0f, GetShaderFloat(nullptr, both));
}

// A matrix that is found nowhere comes back as identity rather than zeros, so a caller can
// multiply by it without checking.
TEST_F(PropertySheetTest, MatricesAreFoundInTheSheetThenTheGlobalSheetElseIdentity)
{
    const FastPropertyName both("_Both"), globalOnly("_GlobalOnly");
    PropertySheet sheet;
    sheet.SetMatrix(both, Translation(1));
    Global().SetMatrix(both, Translation(2));
    Global().SetMatrix(globalOnly, Translation(3));
    Device().GetBuiltinParamValues().SetMatrixParam(kShaderMatProjector, Translation(4));

    const struct
    {
        const char* what;
        FastPropertyName name;
        float expectedTranslation;
    } cases[] = {
        {"sheet first", both, 1},
        {"then the global sheet", globalOnly, 3},
        {"nothing: identity", FastPropertyName("_Nowhere"), 0},
        {"not initialised: identity", FastPropertyName(), 0},
        {"built-in matrix", FastPropertyName("_Projector"), 4},
        {"built-in texture name: identity", FastPropertyName("white"), 0},
    };
    for (const auto& c : cases)
    {
        const Matrix4x4f& m = GetShaderMatrix(&sheet, c.name);
        EXPECT_EQ(c.expectedTranslation, m.Get(0, 3)) << c.what;
        // A translation of 0 would also fit a matrix of zeros; the 1 on the diagonal shows that
        // the fallback is really identity.
        EXPECT_EQ(1.0f, m.Get(0, 0)) << c.what;
    }
}

// Compares addresses, not texture IDs, so each case pins down which environment object the lookup
// picked. An environment counts as a match only if the dimension of its texture fits the one asked
// for.
TEST_F(PropertySheetTest, TextureEnvironmentsAreFoundByTextureAndDimension)
{
    const FastPropertyName mainTex("_MainTex"), detail("_Detail"), empty("_Empty");
    const ShaderTexture white = MakeTexture(77, kTexDim2D, 4, 4);
    // Only "white" gets a texture here. "black" stays without one, which is why its case ends at
    // the default 2D environment instead of the built-in.
    BuiltinTexEnv(kShaderTexEnvWhite).SetTexture(&white, nullptr);
    const ShaderTexture sheetTexture = MakeTexture(10, kTexDim2D, 8, 8);
    const ShaderTexture globalTexture = MakeTexture(20, kTexDim2D, 8, 8);
    const ShaderTexture globalCube = MakeTexture(30, kTexDimCube, 8, 8);

    PropertySheet sheet;
    sheet.SetTexture(mainTex, &sheetTexture);
    Global().SetTexture(mainTex, &globalTexture);
    Global().SetTexture(detail, &globalCube);
    // Declared 2D with "white" shown while it has no texture.
    sheet.AddTexEnv(empty, TexEnv(kTexDim2D, FastPropertyName("white"), FastPropertyName(), kTexGenDisabled));

    // The table comes after the sheets are filled, since FindTexEnv supplies the expected
    // addresses. "_MainTex" is 2D in both sheets, so a 3D request passes over both and ends at the
    // 3D default. "_Empty" has no texture: a 2D request gets the environment of "white", a cube
    // request the cube default, as "white" is 2D.
    const struct
    {
        const char* what;
        FastPropertyName name;
        int dimension;
        const TexEnv* expected;
    } cases[] = {
        {"sheet first", mainTex, kTexDim2D, sheet.FindTexEnv(mainTex)},
        {"any dimension", mainTex, kTexDimAny, sheet.FindTexEnv(mainTex)},
        {"wrong dimension everywhere", mainTex, kTexDim3D, GetDefaultTexEnv(kTexDim3D)},
        {"global sheet", detail, kTexDimCube, Global().FindTexEnv(detail)},
        {"default texture of the property", empty, kTexDim2D, &BuiltinTexEnv(kShaderTexEnvWhite)},
        {"default texture of another dimension", empty, kTexDimCube, GetDefaultTexEnv(kTexDimCube)},
        {"built-in name", FastPropertyName("white"), kTexDimAny, &BuiltinTexEnv(kShaderTexEnvWhite)},
        {"built-in without texture", FastPropertyName("black"), kTexDim2D, GetDefaultTexEnv(kTexDim2D)},
        {"nothing", FastPropertyName("_Nowhere"), kTexDim2D, GetDefaultTexEnv(kTexDim2D)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, GetShaderTexEnv(&sheet, c.name, c.dimension)) << c.what;

    int dimension = 0, texGen = 0;
    GetShaderTexEnvInfo(&sheet, detail, dimension, texGen);
    EXPECT_EQ(kTexDimCube, dimension);
    EXPECT_EQ(kTexGenDisabled, texGen);
    // Both variables still hold the cubemap's results at this point, so reading -1 proves that a
    // failed lookup overwrites them.
    GetShaderTexEnvInfo(&sheet, FastPropertyName("_Nowhere"), dimension, texGen);
    EXPECT_EQ(-1, dimension);
    EXPECT_EQ(-1, texGen);
}

// The vector is named after the property with "_TexelSize" appended and holds 1/width, 1/height,
// width, height: a 256 by 128 texture gives (1/256, 1/128, 256, 128).
TEST_F(PropertySheetTest, SettingATextureWritesItsTexelSizeVector)
{
    LogCapture log;
    const FastPropertyName mainTex("_MainTex");
    PropertySheet sheet;
    sheet.AddTexEnv(mainTex, TexEnv(kTexDim2D, FastPropertyName(), FastPropertyName(), kTexGenDisabled));
    const ShaderTexture texture = MakeTexture(5, kTexDim2D, 256, 128);
    TexEnv* texEnv = sheet.SetTexture(mainTex, &texture);

    // The pointer returned is the sheet's own environment, so the checks below can watch later
    // assignments through it without another lookup.
    ASSERT_EQ(sheet.FindTexEnv(mainTex), texEnv);
    EXPECT_EQ(5, texEnv->GetTextureID());
    EXPECT_TRUE(Vector4f(1.0f / 256, 1.0f / 128, 256, 128) == GetShaderVector(&sheet, FastPropertyName("_MainTex_TexelSize")));
    EXPECT_TRUE(log.GetEntries().empty());

    // Taking the texture away leaves the vector as it was; the next texture writes it again.
    sheet.SetTexture(mainTex, nullptr);
    EXPECT_EQ(0, texEnv->GetTextureID());
    EXPECT_TRUE(Vector4f(1.0f / 256, 1.0f / 128, 256, 128) == GetShaderVector(&sheet, FastPropertyName("_MainTex_TexelSize")));
    const ShaderTexture smaller = MakeTexture(6, kTexDim2D, 16, 32);
    sheet.SetTexture(mainTex, &smaller);
    EXPECT_TRUE(Vector4f(1.0f / 16, 1.0f / 32, 16, 32) == GetShaderVector(&sheet, FastPropertyName("_MainTex_TexelSize")));

    // A texture property whose texel-size name is built in writes the device's vector.
    sheet.SetTexture(FastPropertyName("_LightTextureB0"), &texture);
    // The value is read from the device, not from the sheet, because a built-in name is stored
    // there.
    EXPECT_TRUE(Vector4f(1.0f / 256, 1.0f / 128, 256, 128) ==
                Device().GetBuiltinParamValues().GetVectorParam(kShaderVecLightTextureB0TexelSize));
}

// A mismatch is only reported, never refused: the cubemap property ends up with the 2D texture,
// and its environment takes the texture's dimension in place of the declared one.
TEST_F(PropertySheetTest, ATextureOfTheWrongDimensionIsAssignedAndReported)
{
    LogCapture log;
    const FastPropertyName cube("_Cube");
    PropertySheet sheet;
    sheet.AddTexEnv(cube, TexEnv(kTexDimCube, FastPropertyName(), FastPropertyName(), kTexGenDisabled));
    const ShaderTexture flat = MakeTexture(9, kTexDim2D, 4, 4);
    sheet.SetTexture(cube, &flat);

    EXPECT_EQ(1, log.CountOf("Error assigning 2D texture to cubemap texture property '_Cube': Dimensions must match"));
    EXPECT_EQ(9, sheet.FindTexEnv(cube)->GetTextureID());
    EXPECT_EQ(kTexDim2D, sheet.FindTexEnv(cube)->GetTextureDimension());
}

// A raw texture comes as an ID with its numbers, without a ShaderTexture. The picture fills 640 by
// 480 of a 1024 by 512 surface, so the UV scale is 640/1024 = 0.625 and 480/512 = 0.9375. The
// texel-size vector mixes the two: x and y come from the surface, z and w from the picture.
TEST_F(PropertySheetTest, RawTexturesTakeTheirSizesAndUVScale)
{
    const FastPropertyName buffer("_LightBuffer");
    PropertySheet sheet;
    TexEnv* texEnv = sheet.SetRawTexture(buffer, 33, 640, 480, 1.0f / 1024, 1.0f / 512, 0.625f, 0.9375f);
    EXPECT_EQ(33, texEnv->GetTextureID());
    EXPECT_EQ(kTexDim2D, texEnv->GetTextureDimension());
    EXPECT_EQ(0.625f, texEnv->GetUVScaleX());
    EXPECT_EQ(0.9375f, texEnv->GetUVScaleY());
    EXPECT_TRUE(Vector4f(1.0f / 1024, 1.0f / 512, 640, 480) ==
                GetShaderVector(&sheet, FastPropertyName("_LightBuffer_TexelSize")));

    // ID 0 takes the texture away but keeps the environment, so texEnv stays usable and now
    // reports no dimension.
    sheet.SetRawTexture(buffer, 0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(0, texEnv->GetTextureID());
    EXPECT_EQ(kTexDimNone, texEnv->GetTextureDimension());
}

TEST_F(PropertySheetTest, CopiesHoldTheirOwnEnvironmentsShowingTheSameTexture)
{
    const FastPropertyName mainTex("_MainTex");
    // Declared ahead of the sheets and so destroyed after them, as their environments are entered
    // in this list while they show the texture.
    TexEnvUserList users;
    ShaderTexture texture = MakeTexture(5, kTexDim2D, 64, 32);
    texture.users = &users;
    PropertySheet sheet;
    sheet.SetFloat(FastPropertyName("_Shininess"), 0.5f);
    sheet.SetTextureWithPlacement(mainTex, &texture, 2, 2, 0.5f, 0, 0, 0, 0);

    PropertySheet copy(sheet);
    EXPECT_EQ(0.5f, GetShaderFloat(&copy, FastPropertyName("_Shininess")));
    ASSERT_NE(nullptr, copy.FindTexEnv(mainTex));
    EXPECT_NE(sheet.FindTexEnv(mainTex), copy.FindTexEnv(mainTex));
    EXPECT_EQ(5, copy.FindTexEnv(mainTex)->GetTextureID());
    EXPECT_EQ(2.0f, copy.FindTexEnv(mainTex)->GetPlacement(kTexEnvScaleX));
    // One entry for the original's environment and one for the copy's: the copy registers itself
    // with the texture.
    EXPECT_EQ(2u, users.Count());
    EXPECT_TRUE(Vector4f(1.0f / 64, 1.0f / 32, 64, 32) == GetShaderVector(&copy, FastPropertyName("_MainTex_TexelSize")));

    // The copy keeps its texel-size vector of its own.
    const ShaderTexture other = MakeTexture(6, kTexDim2D, 8, 8);
    copy.SetTexture(mainTex, &other);
    EXPECT_TRUE(Vector4f(1.0f / 64, 1.0f / 32, 64, 32) == GetShaderVector(&sheet, FastPropertyName("_MainTex_TexelSize")));
    // Giving the copy another texture takes only its own entry off the list; the original's
    // remains.
    EXPECT_EQ(1u, users.Count());
}

TEST_F(PropertySheetTest, PlacementIsTakenWithOrWithoutATexture)
{
    const FastPropertyName mainTex("_MainTex");
    const ShaderTexture texture = MakeTexture(5, kTexDim2D, 64, 32);
    const struct
    {
        const char* caseName;
        const ShaderTexture* texture;
        int textureID;
    } cases[] = {{"with-texture", &texture, 5}, {"default-texture", nullptr, 0}};
    for (const auto& c : cases)
    {
        PropertySheet sheet;
        // The numbers are scale x and y, offset x and y, pivot x and y, then rotation. With a null
        // texture the environment is still created and keeps the placement.
        TexEnv* texEnv = sheet.SetTextureWithPlacement(mainTex, c.texture, 2, 3, 0.25f, 0.5f, 0, 0, 0);
        ASSERT_NE(nullptr, texEnv) << c.caseName;
        EXPECT_EQ(c.textureID, texEnv->GetTextureID()) << c.caseName;
        EXPECT_EQ(2.0f, texEnv->GetPlacement(kTexEnvScaleX)) << c.caseName;
        EXPECT_EQ(3.0f, texEnv->GetPlacement(kTexEnvScaleY)) << c.caseName;
        EXPECT_EQ(0.25f, texEnv->GetPlacement(kTexEnvOffsetX)) << c.caseName;
        EXPECT_EQ(0.5f, texEnv->GetPlacement(kTexEnvOffsetY)) << c.caseName;
        EXPECT_FALSE(texEnv->IsIdentityMatrix()) << c.caseName;
        // The tiling reaches the draw: u' = 2u + 0.25, v' = 3v + 0.5.
        TextureStageData data = {};
        // The matrix is stored column by column, so elements 0 and 5 are the scales and 12 and 13
        // the offsets.
        texEnv->PrepareData(mainTex, &sheet, data);
        EXPECT_EQ(2.0f, data.matrix[0]) << c.caseName;
        EXPECT_EQ(3.0f, data.matrix[5]) << c.caseName;
        EXPECT_EQ(0.25f, data.matrix[12]) << c.caseName;
        EXPECT_EQ(0.5f, data.matrix[13]) << c.caseName;
    }
}

TEST_F(PropertySheetTest, VectorComponentsAndLerp)
{
    const FastPropertyName color("_Color"), shine("_Shine"), onlyInB("_OnlyInB"), tint("_Tint");
    PropertySheet sheet;
    // Writing one component of a vector that isn't there yet starts from zeros, giving (0, 0, 5,
    // 0). On an existing vector the other three components stay, as the next write shows.
    sheet.SetVectorComponent(color, 2, 5.0f);
    EXPECT_TRUE(Vector4f(0, 0, 5, 0) == GetShaderVector(&sheet, color));
    sheet.SetVectorComponents(color, 1, 2, 3, 4);
    sheet.SetVectorComponent(color, 0, 9.0f);
    EXPECT_TRUE(Vector4f(9, 2, 3, 4) == GetShaderVector(&sheet, color));

    PropertySheet a, b, result;
    a.SetFloat(shine, 0.0f);
    b.SetFloat(shine, 8.0f);
    b.SetFloat(onlyInB, 100.0f);
    // Lerp goes through the properties of its first sheet. "_OnlyInB" isn't in a, so the 7 set
    // here must survive instead of becoming 25, a quarter of the way from 0 to 100.
    result.SetFloat(onlyInB, 7.0f);
    a.SetVector(color, Vector4f(0, 4, 8, 1));
    b.SetVector(color, Vector4f(4, 0, 8, 1));
    a.SetVector(tint, Vector4f(4, 4, 4, 4));
    // Each value is a + (b - a) * 0.25: "_Shine" goes from 0 to 2 on its way to 8, and "_Color" x
    // from 0 to 1, y from 4 to 3. "_Tint" is missing in b, which counts as zero, so 4 becomes 3.
    result.Lerp(a, b, 0.25f);
    EXPECT_EQ(2.0f, GetShaderFloat(&result, shine));
    EXPECT_EQ(7.0f, GetShaderFloat(&result, onlyInB));
    EXPECT_TRUE(Vector4f(1, 3, 8, 1) == GetShaderVector(&result, color));
    EXPECT_TRUE(Vector4f(3, 3, 3, 3) == GetShaderVector(&result, tint)); // towards zero: b lacks it
}

// Vector components run from 0 to 3, so 4 is the first index past the end. Each of the three
// refused calls logs one entry.
TEST_F(PropertySheetTest, BadComponentIndicesAreRefused)
{
    LogCapture log;
    PropertySheet sheet;
    sheet.SetVectorComponent(FastPropertyName("_Color"), 4, 1.0f);
    sheet.SetTextureTransformComponent(FastPropertyName("_MainTex"), 7, 1.0f);
    sheet.SetTextureTransformComponent(FastPropertyName("_MainTex"), -1, 1.0f);
    // The index is refused before anything is stored, so no zero vector appears under the name.
    EXPECT_FALSE(sheet.HasProperty(FastPropertyName("_Color")));
    EXPECT_EQ(3u, log.GetEntries().size());
    EXPECT_TRUE(sheet.FindTexEnv(FastPropertyName("_MainTex"))->IsIdentityMatrix());
}
} // namespace
