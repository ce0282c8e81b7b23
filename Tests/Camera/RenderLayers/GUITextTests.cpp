// GUIText on the recording device: where a text is placed (pixel-correct and scaled), how its
// anchor and a grid font's cells size it, that its hit rectangle is the drawn one, and what
// draws nothing.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/CameraTestFixture.h"

namespace
{
const char kRecordedTextShader[] = "Shader \"Test/Text\" {\n"
                                   "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
                                   "SubShader { Pass { SetTexture [_MainTex] { combine texture } } }\n}\n";

class GUITextTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideMeshClasses());
        ASSERT_TRUE(ProvideFontClass());
        ASSERT_TRUE(ProvideGUILayerClasses());
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
        ResetBuiltinFontForTests();
        Manager().SetWindowRect(Rectf(0, 0, 1024, 768));
        m_Camera = &MakeCamera();
        Manager().SetCurrentCamera(m_Camera);
        m_Material = Material::CreateMaterialFromText(kRecordedTextShader, 0);
        ASSERT_NE(nullptr, m_Material);
    }
    void TearDown() override
    {
        for (int32_t classID : {ClassID::Font, ClassID::Material, ClassID::Shader, ClassID::Texture})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        CleanupDefaultShader();
        CameraTestBase::TearDown();
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
        ResetBuiltinFontForTests();
    }

    // A grid font of 16 × 16 cells over a 256-pixel texture, drawn with the test material.
    Font* MakeGridFont()
    {
        Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
        font->ResetToDefaults();
        font->m_FontCountX = 16;
        font->m_FontCountY = 16;
        font->m_AsciiStartOffset = 0;
        font->m_LineSpacing = 1; // one cell per line
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        EXPECT_TRUE(texture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1));
        font->m_Texture.SetInstanceID(texture->GetInstanceID());
        font->m_DefaultMaterial.SetInstanceID(m_Material->GetInstanceID());
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return font;
    }

    GUIText& MakeText(const std::string& text, Font* font, float px, float py)
    {
        GameObject& gameObject = MakeGameObject("Text", {"Transform", "GUIText"});
        gameObject.QueryComponent<Transform>()->SetLocalPosition(Vector3f(px, py, 0));
        GUIText* element = gameObject.QueryComponent<GUIText>();
        EXPECT_NE(nullptr, element);
        element->SetText(text);
        element->SetFont(font);
        return *element;
    }

    // The view matrix the last drawn chunk was drawn with.
    Matrix4x4f ViewOfLastDraw() const
    {
        Matrix4x4f view;
        for (const RecordedGfxCall& call : m_Device.GetCalls())
        {
            if (call.call == GfxCall::SetViewMatrix)
                view = call.matrix;
            if (call.call == GfxCall::DrawChunk)
                return view;
        }
        ADD_FAILURE() << "nothing drawn";
        return view;
    }

    Camera* m_Camera = nullptr;
    Material* m_Material = nullptr;
};
} // namespace

// Pixel-correct at (0.5, 0.5) in a 1024 × 768 view with the pixel offset (0.3, 0): the origin is
// pixel (512, 384); a grid font whose texture is 256 wide with 16 columns draws 16-pixel cells;
// anchor 4 centres the block on the position; the hit rectangle is the drawn block.
TEST_F(GUITextTest, PixelCorrectTextSnapsItsOriginAndDrawsGridCellsAtTheirPixelSize)
{
    GUIText& text = MakeText("AB", MakeGridFont(), 0.5f, 0.5f);
    text.SetPixelOffset(Vector2f(0.3f, 0));
    text.Draw();
    const Matrix4x4f view = ViewOfLastDraw();
    EXPECT_FLOAT_EQ(512, view.Get(0, 3));
    EXPECT_FLOAT_EQ(384, view.Get(1, 3));
    EXPECT_FLOAT_EQ(16, view.Get(0, 0)) << "one texel-scaled unit per 16-pixel cell";

    Rectf rect = text.GetScreenRect(m_Camera);
    EXPECT_FLOAT_EQ(32, rect.width) << "two 16-pixel cells";
    EXPECT_FLOAT_EQ(16, rect.height);
    EXPECT_FLOAT_EQ(512, rect.x) << "anchor 0: the block's upper left corner at the origin";
    EXPECT_FLOAT_EQ(384, rect.y + rect.height);

    text.SetAnchor(4);
    rect = text.GetScreenRect(m_Camera);
    EXPECT_FLOAT_EQ(512, rect.x + rect.width / 2);
    EXPECT_FLOAT_EQ(384, rect.y + rect.height / 2);
    EXPECT_TRUE(text.HitTest(497, 377, m_Camera));
    EXPECT_FALSE(text.HitTest(495, 377, m_Camera));
}

// Scaled: a font unit is 0.05 of the screen at scale 1, a dynamic-size glyph is laid out at 0.1
// (so a 20-pixel glyph is 0.1 of the screen tall); the pixel offset moves the drawn text and its
// hit rectangle alike (10 pixels of 1024).
TEST_F(GUITextTest, ScaledTextIsInScreenUnitsAndItsPixelOffsetMovesDrawingAndHitAlike)
{
    Font* grid = MakeGridFont();
    GUIText& text = MakeText("A", grid, 0.25f, 0.5f);
    text.SetPixelCorrect(false);
    TextMeshGenerator generator;
    text.SetupGenerator(generator, grid);
    EXPECT_FLOAT_EQ(1.0f, generator.characterSize) << "grid fonts keep their cell size";
    grid->m_GridFont = false;
    text.SetupGenerator(generator, grid);
    EXPECT_FLOAT_EQ(0.1f, generator.characterSize);
    grid->m_GridFont = true;

    const Rectf unshifted = text.GetScreenRect(m_Camera);
    text.SetPixelOffset(Vector2f(10, 0));
    text.Draw();
    const Matrix4x4f view = ViewOfLastDraw();
    EXPECT_FLOAT_EQ(0.25f + 10.0f / 1024.0f, view.Get(0, 3));
    EXPECT_FLOAT_EQ(0.5f, view.Get(1, 3));
    EXPECT_FLOAT_EQ(0.05f, view.Get(0, 0));
    EXPECT_FLOAT_EQ(0.05f, view.Get(1, 1));
    const Rectf shifted = text.GetScreenRect(m_Camera);
    EXPECT_NEAR(unshifted.x + 10, shifted.x, 1e-3f);
    EXPECT_FLOAT_EQ(unshifted.width, shifted.width);
}

// An empty text is neither drawn nor hit; without a font of its own and without the built-in font
// a text draws nothing and says "Couldn't load default font!".
TEST_F(GUITextTest, AnEmptyTextOrAMissingBuiltinFontDrawsNothing)
{
    GUIText& empty = MakeText("", MakeGridFont(), 0.5f, 0.5f);
    empty.Draw();
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));
    const Rectf rect = empty.GetScreenRect(m_Camera);
    EXPECT_EQ(0, rect.width);
    EXPECT_FALSE(empty.HitTest(512, 384, m_Camera));

    GUIText& orphan = MakeText("Hello", nullptr, 0.5f, 0.5f);
    orphan.Draw();
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));
    EXPECT_GE(m_Log.CountOf("Couldn't load default font!"), 1);
    EXPECT_EQ(0, orphan.GetScreenRect(m_Camera).width);
}

// Data from files: anchors outside 0..8 and non-finite pixel offsets are drawn and measured as
// computed, with no crash and nothing read outside the text.
TEST_F(GUITextTest, OutOfRangeAnchorsAndOffsetsDrawAsComputed)
{
    GUIText& text = MakeText("Odd\ttext", MakeGridFont(), 0.5f, 0.5f);
    const int anchors[] = {-1, 9, 42, 32767};
    const Vector2f offsets[] = {Vector2f(std::numeric_limits<float>::quiet_NaN(), 0),
                                Vector2f(std::numeric_limits<float>::infinity(), -1e30f)};
    for (int anchor : anchors)
    {
        text.SetAnchor(anchor);
        for (const Vector2f& offset : offsets)
        {
            for (bool pixelCorrect : {true, false})
            {
                text.SetPixelOffset(offset);
                text.SetPixelCorrect(pixelCorrect);
                text.Draw();
                (void)text.GetScreenRect(m_Camera);
                EXPECT_FALSE(text.HitTest(std::numeric_limits<float>::quiet_NaN(), 384, m_Camera));
            }
        }
    }
    EXPECT_EQ(16, m_Device.Count(GfxCall::DrawChunk));
}

// The stored form, version 3: the Behaviour's fields, then the text, anchor, alignment, offset,
// spacing, tab size, the two references, font size and style as "int", and the placement flag.
TEST_F(GUITextTest, TheStoredFormIsVersionThreeWithItsFieldsInOrder)
{
    GUIText& text = MakeText("Stored", nullptr, 0.5f, 0.5f);
    TypeTree tree;
    GenerateTypeTree(text, tree);
    EXPECT_EQ("GUIText", tree.m_TypeName);
    EXPECT_EQ(3, tree.m_Version);
    const std::pair<const char*, const char*> fields[] = {
        {"m_GameObject", "PPtr<GameObject>"}, {"m_Enabled", "UInt8"},       {"m_Text", "string"},
        {"m_Anchor", "SInt16"},               {"m_Alignment", "SInt16"},    {"m_PixelOffset", "Vector2f"},
        {"m_LineSpacing", "float"},           {"m_TabSize", "float"},       {"m_Font", "PPtr<Font>"},
        {"m_Material", "PPtr<Material>"},     {"m_FontSize", "int"},        {"m_FontStyle", "int"},
        {"m_PixelCorrect", "bool"}};
    ASSERT_EQ(sizeof(fields) / sizeof(fields[0]), tree.m_Children.size());
    size_t index = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(fields[index].first, child.m_Name);
        EXPECT_EQ(fields[index].second, child.m_TypeName) << child.m_Name;
        ++index;
    }
}
