// Saved material properties as files hold them: the stored layout, round trips through every
// reader, the first of two equal names, other versions, and how saved values meet a shader's
// declarations when the material builds its sheet.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "External/korvex/Library/TexEnv.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Tests/Shaders/MaterialTestFixture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace managertransfertest;

namespace
{
// Writes materials, or hand-declared structs with the same stored layout, reads them back through
// the native, byte-swapped and converting readers, and compares the saved properties that result.
// The structs nest as StoredMaterial, StoredSheet, then StoredName and StoredTexEnv, and the order
// of the calls in each Transfer is the order of the fields in the data. They can also hold what a
// Material itself would not write, such as one name twice or another version number.
class SavedMaterialPropertiesTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        RegisterStandardTransferConversions();
    }
};

// The stored layout transcribed from the file format, independently of the class's routine.
struct StoredName
{
    // The type name is part of the outline compared in TypeTreeIsTheStoredLayout, so it must match
    // the material's own tree letter for letter.
    static const char* GetTypeString() { return "FastPropertyName"; }
    std::string name;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
    }
    // Needed for use as a multimap key. Equal names are equivalent keys, and a multimap keeps
    // those in the order they were inserted.
    bool operator<(const StoredName& other) const { return name < other.name; }
};

struct StoredTexEnv
{
    static const char* GetTypeString() { return "QuarnTexEnv"; }
    // Pivot and rotation have no field here: they are not stored, so a material that was read has
    // them at zero.
    PPtr<Texture> texture;
    Vector2f scale{1, 1};
    Vector2f offset;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(texture, "m_Texture");
        transfer.Transfer(scale, "m_Scale");
        transfer.Transfer(offset, "m_Offset");
    }
};

struct StoredSheet
{
    static const char* GetTypeString() { return "QuarnPropertySheet"; }
    // A variable and not a constant, so that a test can write a sheet under another version
    // number.
    int version = 2;
    // Multimaps: a file may hold one name twice.
    std::multimap<StoredName, StoredTexEnv> texEnvs;
    std::multimap<StoredName, float> floats;
    std::multimap<StoredName, ColorRGBAf> colors;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(version);
        transfer.Transfer(texEnvs, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
};

struct StoredMaterial
{
    static const char* GetTypeString() { return "Material"; }
    // Can be changed by a test as well, independently of the sheet's version.
    int version = 3;
    std::string name = "Stored";
    PPtr<Shader> shader;
    StoredSheet saved;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(version);
        transfer.Transfer(name, "m_Name", kHideInEditorMask);
        transfer.Transfer(shader, "m_Shader");
        transfer.Transfer(saved, "m_SavedProperties");
    }
};


TEST_F(SavedMaterialPropertiesTest, TypeTreeIsTheStoredLayout)
{
    // A material without a shader or values is enough, since the tree describes the types of the
    // fields and not their contents.
    Material& material = Track(Material::CreateMaterial(nullptr, 0));
    const TypeTree tree = TypeTreeOf(material);
    EXPECT_EQ(3, tree.m_Version);
    StoredMaterial stored;
    // Compares the whole outline, so a field that is renamed, retyped or moved in Material's own
    // transfer fails here.
    EXPECT_EQ(Outline(transfertest::BuildTypeTree(stored)), Outline(tree));
}

TEST_F(SavedMaterialPropertiesTest, RoundTripKeepsScaleAndOffsetAndResetsPivotAndRotation)
{
    // One property each of the texture, float and colour kinds, so all three stored maps have an
    // entry.
    Shader& shader = NewShader("Shader \"Textured\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} "
                               "_Shininess (\"Shine\", Range(0, 1)) = 0.5 _Color (\"Main\", Color) = (1, 1, 1, 1) } "
                               "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }");
    ASSERT_TRUE(shader.IsSupported());
    const FastPropertyName mainTex("_MainTex"), shininess("_Shininess"), color("_Color");
    Material& source = NewMaterial(&shader);
    // Scale and offset get four different values, so swapped components or fields would show.
    source.SetTextureScale(mainTex, 2, 3);
    source.SetTextureOffset(mainTex, 0.25f, 0.5f);
    // Pivot and rotation are set to nonzero values on the source only to show that they do not
    // come through the file.
    source.SetTextureTransformComponent(mainTex, kTexEnvPivotX, 0.5f);
    source.SetTextureRotation(mainTex, 45);
    source.SetFloat(shininess, 0.75f);
    source.SetColor(color, ColorRGBAf(0, 1, 0, 1));
    // Native byte order, shared by the native and the converting reader; the swapped reader gets
    // its own big-endian bytes.
    const std::vector<uint8_t> bytes = Write(source);

    for (StoredReader reader : kAllReaders)
    {
        Material& copy = Track(static_cast<Material*>(CreateObjectOfClass(ClassID::Material)));
        switch (reader)
        {
        case kNativeRead: Read(copy, bytes); break;
        case kSwappedRead: ReadSwapped(copy, WriteBigEndian(source)); break;
        // The converting reader is also given the type tree of the source, which describes the
        // layout of the bytes.
        case kConvertingRead: SafeRead(copy, TypeTreeOf(source), bytes); break;
        }
        // Completes the load before the getters at the end of the loop are checked. Tests that
        // look only at the saved properties do without this call.
        copy.AwakeAfterLoad(kAwakeLoadedOnMainThread);
        QuarnTexEnv* env = copy.GetSavedProperties().FindTexEnv(mainTex);
        ASSERT_NE(nullptr, env) << ReaderName(reader);
        EXPECT_EQ(2, env->m_Scale.x) << ReaderName(reader);
        EXPECT_EQ(3, env->m_Scale.y) << ReaderName(reader);
        EXPECT_EQ(0.25f, env->m_Offset.x) << ReaderName(reader);
        EXPECT_EQ(0.5f, env->m_Offset.y) << ReaderName(reader);
        EXPECT_EQ(0, env->pivot[0]) << ReaderName(reader);
        EXPECT_EQ(0, env->rotation) << ReaderName(reader);
        EXPECT_EQ(shader.GetInstanceID(), copy.GetShaderPPtr().GetInstanceID()) << ReaderName(reader);
        // The sheet is built from the shader's declarations with the saved values over them.
        EXPECT_FLOAT_EQ(0.75f, copy.GetFloat(shininess)) << ReaderName(reader);
        EXPECT_EQ(1.0f, copy.GetColor(color).g) << ReaderName(reader);
        EXPECT_EQ(2, copy.GetTextureScale(mainTex).x) << ReaderName(reader);
        // The rebuilt sheet must show the reset pivot too, not just the saved entry.
        EXPECT_EQ(0, copy.GetTexturePivot(mainTex).x) << ReaderName(reader);
    }
}

TEST_F(SavedMaterialPropertiesTest, FirstOfTwoEqualNamesWins)
{
    StoredMaterial stored;
    // Both entries stay in the multimap and 1 is written before 2, so a reader that let later
    // entries overwrite earlier ones would end with 2.
    stored.saved.floats.insert({StoredName{"_Twice"}, 1.0f});
    stored.saved.floats.insert({StoredName{"_Twice"}, 2.0f});
    stored.saved.colors.insert({StoredName{"_Tint"}, ColorRGBAf(1, 0, 0, 1)});
    // Red was inserted before blue; the red channel is 1 only if the first entry was kept.
    stored.saved.colors.insert({StoredName{"_Tint"}, ColorRGBAf(0, 0, 1, 1)});
    for (StoredReader reader : kAllReaders)
    {
        Material& material = Track(static_cast<Material*>(CreateObjectOfClass(ClassID::Material)));
        ReadStored(reader, material, stored);
        float* twice = material.GetSavedProperties().FindFloat(FastPropertyName("_Twice"));
        ColorRGBAf* tint = material.GetSavedProperties().FindColor(FastPropertyName("_Tint"));
        ASSERT_NE(nullptr, twice) << ReaderName(reader);
        ASSERT_NE(nullptr, tint) << ReaderName(reader);
        EXPECT_EQ(1.0f, *twice) << ReaderName(reader);
        EXPECT_EQ(1.0f, tint->r) << ReaderName(reader);
        // The duplicate is dropped and not kept beside the first: two stored floats become one
        // entry.
        EXPECT_EQ(1u, material.GetSavedProperties().GetFloats().size()) << ReaderName(reader);
    }
}

TEST_F(SavedMaterialPropertiesTest, OtherVersionsLeaveTheSavedPropertiesEmpty)
{
    // Each of the last two cases changes one version and leaves the other current, so either
    // mismatch alone must be enough to drop the floats.
    const struct
    {
        const char* what;
        int materialVersion;
        int sheetVersion;
        size_t floatsRead;
    } cases[] = {
        {"current versions", 3, 2, 1},
        {"material version 2", 2, 2, 0},
        {"sheet version 1", 3, 1, 0},
    };
    for (const auto& c : cases)
    {
        StoredMaterial stored;
        stored.version = c.materialVersion;
        stored.saved.version = c.sheetVersion;
        stored.saved.floats.insert({StoredName{"_Value"}, 1.0f});
        Material& material = Track(static_cast<Material*>(CreateObjectOfClass(ClassID::Material)));
        // Only the converting reader is used: it works from a type tree, and that is where a
        // version number is kept.
        SafeReadStored(material, stored);
        EXPECT_EQ(c.floatsRead, material.GetSavedProperties().GetFloats().size()) << c.what;
        // The name is read in every case; a version mismatch costs the saved properties but not
        // the rest of the material.
        EXPECT_EQ("Stored", std::string(material.GetName())) << c.what;
    }
}

TEST_F(SavedMaterialPropertiesTest, ShaderDeclarationsAreAddedWithoutTheirDefaultTexture)
{
    Shader& shader = NewShader("Shader \"Declares\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} "
                               "_Color (\"Main\", Color) = (1, 0.5, 0, 1) } "
                               "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }");
    // No setter is called, so whatever is found below was added from the shader's declarations.
    Material& material = NewMaterial(&shader);
    const QuarnTexEnv* env = material.GetSavedProperties().FindTexEnv(FastPropertyName("_MainTex"));
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(1, env->m_Scale.x);
    EXPECT_EQ(1, env->m_Scale.y);
    EXPECT_EQ(0, env->m_Offset.x);
    // The declared default "white" is not saved as a reference. The entry exists with scale 1 and
    // offset 0, but its texture stays null.
    EXPECT_TRUE(env->m_Texture.IsNull());
    const ColorRGBAf* color = material.GetSavedProperties().FindColor(FastPropertyName("_Color"));
    ASSERT_NE(nullptr, color);
    // Unlike the texture, a colour default is copied into the saved value; 0.5 in green cannot be
    // confused with a plain white or black.
    EXPECT_EQ(0.5f, color->g);
}
} // namespace
