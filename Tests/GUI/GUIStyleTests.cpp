// Styled controls on the recording device: where the background and the content are drawn
// (rounded edges, image beside text), which state is drawn (focus, on, a disabled GUI at half
// alpha) and the text drawn through the cached layout in the text material.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Filters/Misc/FontTestSupport.h"

namespace
{
struct StyleChunkVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};

std::string GUIStyleTestShader(const char* name)
{
    return std::string("Shader \"") + name +
           "\" {\nProperties { _MainTex (\"Texture\", 2D) = \"white\" {} _Color (\"Color\", Color) = (1,1,1,1) }\n"
           "SubShader { Pass { SetTexture [_MainTex] { combine texture } } }\n}\n";
}

class GUIStyleTest : public fonttest::FontTest
{
protected:
    bool ProvideMoreClasses() override { return ProvideShaderClasses() && ProvideMaterialClasses(); }
    void SetUp() override
    {
        fonttest::FontTest::SetUp();
        m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
        for (const char* name : {"Hidden/Internal-GUITextureClip", "Hidden/Internal-GUITextureClipText"})
        {
            Material* material = Material::CreateMaterialFromText(GUIStyleTestShader(name).c_str(), 0);
            ASSERT_NE(nullptr, material);
            m_Mapper->AddShader(material->GetShader(), name);
        }
        SetGUIEnabled(true);
        SetGUIColors(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
        m_Font = Create<Font>();
        m_Font->m_GridFont = false;
        m_Font->m_LineSpacing = 20;
        for (int c = 33; c < 127; ++c)
        {
            CharacterInfo info;
            info.index = static_cast<uint32_t>(c);
            info.width = 10;
            info.vert = Rectf(0, 0, 10, -16);
            info.uv = Rectf(0, 0, 0.1f, 0.1f);
            m_Font->m_CharacterRects.push_back(info);
        }
        m_Font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
        m_Style.font = m_Font->GetInstanceID();
    }
    void TearDown() override
    {
        TextMeshGenerator2::ClearCache();
        SetGUIEnabled(true);
        GetGameManagerTable().managers[kScriptMapperSlot] = nullptr;
        for (int32_t classID : {ClassID::Material, ClassID::ScriptMapper, ClassID::Shader})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        // The GUI's clip texture, made with the first GUI material.
        std::vector<Object*> textures;
        Object::CollectObjectsOfClass(ClassID::Texture2D, &textures);
        for (Object* texture : textures)
            if (texture->GetHideFlags() == kHideAndDontSaveFlags)
                DeleteObject(texture);
        fonttest::FontTest::TearDown();
    }

    Texture2D* MakeTexture(int width, int height)
    {
        Texture2D* texture = Create<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatARGB32, 0, 1));
        texture->UpdateImageData();
        return texture;
    }

    // The last texture quad drawn: its corners (X0, Y0) and (X3, Y3) and its colour.
    void LastQuad(float out[4], uint8_t color[4])
    {
        const RecordedGfxCall& draw = Device().Last(GfxCall::DrawChunk);
        const int count = draw.ints[1];
        std::vector<StyleChunkVertex> vertices(static_cast<size_t>(count));
        std::memcpy(vertices.data(), Device().GetRecordingDynamicVBO().GetChunkVertices(),
                    vertices.size() * sizeof(StyleChunkVertex));
        out[0] = vertices.front().x;
        out[1] = vertices.front().y;
        out[2] = vertices.back().x;
        out[3] = vertices.back().y;
        std::memcpy(color, vertices.front().color, 4);
    }

    std::vector<uint16_t> Units(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

    ScriptMapper* m_Mapper = nullptr;
    Font* m_Font = nullptr;
    GUIStyle m_Style;
};
} // namespace

// The rect's edges are rounded, not its size: (10.4, 10.6, 20.2, 20.2) draws at (10, 11, 21, 20),
// the background's bottom edge (y grows downward) at 31.
TEST_F(GUIStyleTest, TheBackgroundIsDrawnWithTheRectsEdgesRounded)
{
    m_Style.normal.background = MakeTexture(8, 8)->GetInstanceID();
    m_Style.Draw(Rectf(10.4f, 10.6f, 20.2f, 20.2f), UTF16Text(), nullptr, false, false, false, false);
    float quad[4];
    uint8_t color[4];
    LastQuad(quad, color);
    EXPECT_FLOAT_EQ(10, quad[0]);
    EXPECT_FLOAT_EQ(31, quad[1]) << "the bottom edge, 11 + 20";
    EXPECT_FLOAT_EQ(31, quad[2]) << "10 + 21";
    EXPECT_FLOAT_EQ(11, quad[3]);
    EXPECT_EQ(255, color[3]);

    // A fixed size replaces the rect's; the overflow widens the background.
    m_Style.fixedWidth = 50;
    m_Style.overflow.left = 3;
    m_Style.Draw(Rectf(10.4f, 10.6f, 20.2f, 20.2f), UTF16Text(), nullptr, false, false, false, false);
    LastQuad(quad, color);
    EXPECT_FLOAT_EQ(7, quad[0]);
    EXPECT_FLOAT_EQ(60, quad[2]) << "round(10.4 + 50)";
}

// Which state draws, as a table: each state with a background of its own, or none.
TEST_F(GUIStyleTest, TheStateDrawnFollowsHoverFocusOnAndTheDisabledGUI)
{
    const int32_t normal = MakeTexture(4, 4)->GetInstanceID();
    const int32_t hover = MakeTexture(4, 4)->GetInstanceID();
    const int32_t active = MakeTexture(4, 4)->GetInstanceID();
    const int32_t focused = MakeTexture(4, 4)->GetInstanceID();
    const int32_t onNormal = MakeTexture(4, 4)->GetInstanceID();
    struct Case
    {
        const char* what;
        bool withFocused, withOnNormal, enabled;
        bool isHover, isActive, on, focus;
        int32_t expected;
    };
    const Case cases[] = {
        {"plain", true, true, true, false, false, false, false, normal},
        {"hover", true, true, true, true, false, false, false, hover},
        {"hover and active", true, true, true, true, true, false, false, active},
        {"active without hover", true, true, true, false, true, false, false, normal},
        {"focus", true, true, true, false, false, false, true, focused},
        {"focus without a focused background: hover though not hovered", false, true, true, false, false, false, true,
         hover},
        {"disabled: normal even when hovered", true, true, false, true, true, false, true, normal},
        {"on: on normal", true, true, true, false, false, true, false, onNormal},
        {"on, hovered, without on hover: on normal", true, true, true, true, false, true, false, onNormal},
        {"on without on normal: normal", true, false, true, false, false, true, false, normal},
        {"on and disabled: on normal", true, true, false, true, false, true, false, onNormal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GUIStyle style;
        style.normal.background = normal;
        style.hover.background = hover;
        style.active.background = active;
        style.focused.background = c.withFocused ? focused : 0;
        style.onNormal.background = c.withOnNormal ? onNormal : 0;
        SetGUIEnabled(c.enabled);
        EXPECT_EQ(c.expected, style.GetStyleState(c.isHover, c.isActive, c.on, c.focus).background);
    }

    // Drawn while the GUI is disabled: half alpha.
    SetGUIEnabled(false);
    m_Style.normal.background = normal;
    m_Style.Draw(Rectf(0, 0, 10, 10), UTF16Text(), nullptr, true, true, false, false);
    float quad[4];
    uint8_t color[4];
    LastQuad(quad, color);
    EXPECT_EQ(128, color[3]);
    EXPECT_EQ(255, color[0]);
}

// An image left of a 40-pixel text in a 100 × 20 content rect, the image 64 × 64: the image
// shrinks to 20 × 20 at the content's corner and the text starts one pixel after it, at x + 21;
// the text is drawn through its layout with the text material.
TEST_F(GUIStyleTest, AnImageBesideTheTextShrinksToTheContentAndTheTextFollowsIt)
{
    Texture2D* image = MakeTexture(64, 64);
    m_Style.padding.left = 5;
    m_Style.padding.top = 2;
    const std::vector<uint16_t> text = Units("abcd");
    Device().ClearCalls();
    m_Style.Draw(Rectf(100, 50, 110, 22), UTF16Text(text.data(), 4), image, false, false, false, false);
    float quad[4];
    uint8_t color[4];
    LastQuad(quad, color);
    EXPECT_FLOAT_EQ(105, quad[0]);
    EXPECT_FLOAT_EQ(72, quad[1]);
    EXPECT_FLOAT_EQ(125, quad[2]);
    EXPECT_FLOAT_EQ(52, quad[3]);
    // The text's view: its layout's origin at (105 + 21, 52).
    const Matrix4x4f* view = nullptr;
    for (const RecordedGfxCall& call : Device().GetCalls())
        if (call.call == GfxCall::SetViewMatrix && view == nullptr && call.matrix.Get(0, 3) != 0)
            view = &call.matrix;
    ASSERT_NE(nullptr, view);
    EXPECT_FLOAT_EQ(126, view->Get(0, 3));
    EXPECT_FLOAT_EQ(52, view->Get(1, 3));
    EXPECT_EQ(1u, TextMeshGenerator2::GetCacheSize());
    EXPECT_EQ(1, Device().Count(GfxCall::DrawChunk)) << "the image; the text is a mesh";
}
