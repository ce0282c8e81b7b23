// Materials: their saved values across shader changes, the render queue, property blocks, pass
// selection and per-owner copies.

#include <gtest/gtest.h>

#include "External/korvex/Library/IntShader.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Tests/Shaders/MaterialTestFixture.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Builds small shaders from text, hangs materials on them and checks what a material answers after
// its shader, queue or property block changes. Shaders and materials are made through the fixture,
// which records their instance IDs so that TearDown can delete them; a material obtained in
// another way has to be passed to Track. SameColor compares the channels exactly, without a
// tolerance, which works because the expected values are passed through unchanged and have exact
// binary forms.
bool SameColor(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST_F(MaterialTest, SavedColorSurvivesAShaderChangeAndUnsavedValuesDoNot)
{
    // Both shaders declare _Color with different defaults, so the colour read later tells which
    // source won.
    Shader& white = NewShader(ShaderWithProperty("White", "_Color (\"Main\", Color) = (1, 1, 1, 1)"));
    Shader& black = NewShader(ShaderWithProperty("Black", "_Color (\"Main\", Color) = (0, 0, 0, 1)"));
    ASSERT_TRUE(white.IsSupported());
    ASSERT_TRUE(black.IsSupported());
    const FastPropertyName color("_Color"), extra("_Extra");

    Material& material = NewMaterial(&white);
    // Creating the material is enough to put the declared property among the saved ones; no setter
    // has run yet.
    ASSERT_NE(nullptr, material.GetSavedProperties().FindColor(color));
    EXPECT_TRUE(SameColor(ColorRGBAf(1, 1, 1, 1), material.GetColor(color)));

    material.SetColor(color, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    // Neither shader declares _Extra. The value can be read back at once, but it does not enter
    // the saved properties, so it lasts only until SetShader rebuilds the sheet.
    material.SetColor(extra, ColorRGBAf(1, 0, 0, 1));
    EXPECT_TRUE(SameColor(ColorRGBAf(1, 0, 0, 1), material.GetColor(extra)));

    material.SetShader(&black);
    EXPECT_TRUE(SameColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), material.GetColor(color)))
        << "the value saved for the first shader wins over the new shader's default";
    EXPECT_FALSE(material.HasProperty(extra)) << "a name that was never saved is gone after the rebuild";
    // A colour that is not there reads as zero in all four channels, alpha included.
    EXPECT_TRUE(SameColor(ColorRGBAf(0, 0, 0, 0), material.GetColor(extra)));
}

TEST_F(MaterialTest, SavedColorIsNotAppliedToAPropertyOfAnotherType)
{
    Shader& asColor = NewShader(ShaderWithProperty("AsColor", "_Color (\"Main\", Color) = (1, 0, 0, 1)"));
    // The name stays the same but the type changes. The colour (1, 0, 0, 1) saved under the first
    // shader must be skipped, which leaves the declared default 0.5; taking its red channel would
    // give 1.
    Shader& asFloat = NewShader(ShaderWithProperty("AsFloat", "_Color (\"Main\", Float) = 0.5"));
    Material& material = NewMaterial(&asColor);
    material.SetShader(&asFloat);
    EXPECT_FLOAT_EQ(0.5f, material.GetFloat(FastPropertyName("_Color")));
}

TEST_F(MaterialTest, RenderQueueFollowsTheShaderUntilSetExplicitly)
{
    Shader& opaque = NewShader(ShaderWithProperty("Opaque", "_Color (\"c\", Color) = (1, 1, 1, 1)"));
    Shader& transparent = NewShader(ShaderWithProperty("Transparent", "_Color (\"c\", Color) = (1, 1, 1, 1)",
                                                       "Tags { \"Queue\" = \"Transparent\" }"));
    Material& following = NewMaterial(&opaque);
    Material& pinned = NewMaterial(&opaque);
    // A shader without a Queue tag gives 2000; the "Transparent" tag gives 3000 further down.
    EXPECT_EQ(2000, following.GetRenderQueue());

    pinned.SetRenderQueue(3100);
    EXPECT_EQ(3100, pinned.GetRenderQueue());

    following.SetShader(&transparent);
    pinned.SetShader(&transparent);
    EXPECT_EQ(3000, following.GetRenderQueue());
    EXPECT_EQ(3100, pinned.GetRenderQueue()) << "a queue set explicitly sticks across shader changes";

    // The explicit queue does not depend on having a shader at all.
    pinned.SetShader(nullptr);
    EXPECT_EQ(3100, pinned.GetRenderQueue());
}

TEST_F(MaterialTest, PropertyBlockRefusesRecordsBeyond192Bytes)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    // All records share one name, which shows that the block appends records and does not replace
    // earlier ones. A float record takes 12 bytes (16 * 12 = 192) and a matrix record 72 (2 * 72 =
    // 144).
    const FastPropertyName name("_Value");
    struct Case
    {
        const char* what;
        int floats;
        int matrices;
        bool lastAccepted;
        // A refused record leaves this total as it was: the third matrix would need 216 bytes, so
        // the block stays at 144.
        size_t usedAfter;
    };
    const Case cases[] = {
        {"16 floats fill the block", 16, 0, true, 192},
        {"a 17th float is refused", 17, 0, false, 192},
        {"2 matrices, then a third is refused (216 > 192)", 0, 3, false, 144},
    };
    for (const Case& c : cases)
    {
        MaterialPropertyBlock block;
        // Holds the result of the last add only; the adds before it are covered by the byte total.
        bool accepted = true;
        for (int i = 0; i < c.floats; ++i)
            accepted = block.AddFloat(name, static_cast<float>(i));
        for (int i = 0; i < c.matrices; ++i)
            accepted = block.AddMatrix(name, identity);
        EXPECT_EQ(c.lastAccepted, accepted) << c.what;
        EXPECT_EQ(c.usedAfter, block.GetUsedBytes()) << c.what;
    }
}

TEST_F(MaterialTest, PropertyBlockValuesReachTheSheetInRecordOrder)
{
    Shader& shader = NewShader(ShaderWithProperty("Block", "_Color (\"c\", Color) = (1, 1, 1, 1)"));
    Material& material = NewMaterial(&shader);
    MaterialPropertyBlock block;
    ASSERT_TRUE(block.AddFloat(FastPropertyName("_Shininess"), 1.0f));
    // The same name again: records are applied in the order they were added, so 2 overwrites 1.
    ASSERT_TRUE(block.AddFloat(FastPropertyName("_Shininess"), 2.0f));
    // A vector record can set a property declared as a colour; x, y, z, w become r, g, b, a.
    ASSERT_TRUE(block.AddVector(FastPropertyName("_Color"), Vector4f(0, 1, 0, 1)));
    material.ApplyPropertyBlock(block);
    EXPECT_FLOAT_EQ(2.0f, material.GetFloat(FastPropertyName("_Shininess")));
    EXPECT_TRUE(SameColor(ColorRGBAf(0, 1, 0, 1), material.GetColor(FastPropertyName("_Color"))));
}

TEST_F(MaterialTest, SetPassWithoutAShaderAppliesTheDefaultShadersFirstPass)
{
    Material& material = Track(Material::CreateMaterial(nullptr, 0));
    EXPECT_EQ(1, material.GetPassCount());
    EXPECT_NE(nullptr, material.SetPass(0));
    // Index 1 equals the pass count, so it is the first one out of range and gives null.
    EXPECT_EQ(nullptr, material.SetPass(1));
}

TEST_F(MaterialTest, ScriptSetPassRefusesIndicesOutsideThePassCount)
{
    Shader& shader = NewShader(ShaderWithProperty("Passes", "_Color (\"c\", Color) = (1, 1, 1, 1)"));
    Material& material = NewMaterial(&shader);
    material.SetName("Mat");
    // The shader has one pass, so 0 is the only valid index; 1 lies just past the end and -1 below
    // the start.
    const struct
    {
        int index;
        bool accepted;
    } cases[] = {{0, true}, {1, false}, {-1, false}};
    for (const auto& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(c.accepted, material.SetPassChecked(c.index)) << c.index;
        if (!c.accepted)
        {
            EXPECT_TRUE(log.Contains("Trying to access pass " + std::to_string(c.index) +
                                     ", but material 'Mat' subshader (0) has only 1 valid passes."))
                << c.index;
        }
    }
}

TEST_F(MaterialTest, InstantiatedMaterialIsMadeOncePerOwner)
{
    Shader& shader = NewShader(ShaderWithProperty("Owned", "_Color (\"c\", Color) = (1, 1, 1, 1)"));
    Material& shared = NewMaterial(&shader);
    shared.SetName("Shared");
    // Differs from the 2000 the shader would give, so the check below proves that the copy takes
    // over the explicit queue.
    shared.SetRenderQueue(2500);
    Material& owner = NewMaterial(&shader); // any object stands for the renderer
    Material* copy = Material::GetInstantiatedMaterial(&shared, &owner, true);
    ASSERT_NE(nullptr, copy);
    // The copy was not made through NewMaterial, so it has to be registered here for TearDown to
    // delete it.
    Track(copy);
    EXPECT_NE(&shared, copy);
    EXPECT_STREQ("Shared (Instance)", copy->GetName());
    EXPECT_EQ(owner.GetInstanceID(), copy->GetOwnerInstanceID());
    EXPECT_EQ(2500, copy->GetRenderQueue());
    // The copy carries the owner's instance ID, so asking again with the copy itself returns the
    // same object. Otherwise each request would make a further copy.
    EXPECT_EQ(copy, Material::GetInstantiatedMaterial(copy, &owner, true)) << "the owner's copy is not copied again";
}
} // namespace
