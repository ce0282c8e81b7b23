// TextMesh meshes drawn through the OpenGL device on Mesa's software rasteriser, one texel per
// pixel in the frame's pixel projection: a grid font whose texture the test paints cell by cell
// against an exact picture of those cells, and the built-in font (DejaVu Sans, loaded from a
// written built-in resources file) against the picture the test composes from FreeType's own
// bitmaps at the layout's pen positions.

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshBatching.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Filters/Misc/FontTestSupport.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/SingleTextureStage.h"
#include "Tests/TestSupport/DejaVuFonts.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
const int kTextFrameWidth = 160;
const int kTextFrameHeight = 64;
const int kCellPixels = 8;

class TextMeshRenderingTest : public RenderTestSuite<kTextFrameWidth, kTextFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        ASSERT_NO_FATAL_FAILURE(
            fonttest::StartFontClasses([] { return ProvideShaderClasses() && ProvideMaterialClasses(); }));
        SetCurrentWindowRect(Rectf(0, 0, kTextFrameWidth, kTextFrameHeight));
        rendertest::InstallSingleTextureStage();
        s_Harness->ResetState();
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        Object::RunClassCleanups();
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        GetMessageHandler().Cleanup();
        ResetShaderPropertyServices();
        ResetClassRegistryForTests();
    }

    template<class T>
    T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        object->ResetToDefaults();
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    // Draws the mesh moved by (x, y) through one stage: colour and alpha from the texture, or,
    // for an Alpha8 texture, its coverage as grey.
    void DrawText(Mesh& mesh, Texture2D& texture, float x, float y, bool coverageAsGrey)
    {
        rendertest::SingleStageTexture() = texture.GetTextureID();
        ShaderCombinerStage stage;
        stage.texturePropertyID = rendertest::kSingleTexturePropertyID;
        stage.textureDimension = kTexDim2D;
        const int source = coverageAsGrey ? (kCombinerSrcTexture | kCombinerSrcAlpha) : kCombinerSrcTexture;
        stage.rgbCombiner = MakeCombinerWord(kCombinerReplace, source, source);
        stage.alphaCombiner = MakeCombinerWord(kCombinerReplace, kCombinerSrcTexture, kCombinerSrcTexture);
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &stage, nullptr, false, false);
        ASSERT_TRUE(combiners.IsValid());
        Device().SetTextureCombiners(combiners, nullptr);
        ChannelBindings bindings;
        bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0);
        MeshBatchItem item;
        item.mesh = &mesh;
        item.matrix.SetTranslate(Vector3f(x, y, 0));
        item.transformType = 1;
        // Coverage shows as grey; the frame keeps its opaque alpha.
        GfxBlendState blend;
        blend.renderTargetWriteMask = coverageAsGrey ? (kColorWriteR | kColorWriteG | kColorWriteB) : kColorWriteAll;
        Device().SetBlendState(Device().CreateBlendState(blend), 0);
        DrawMeshBatch(&item, 1, bindings, false, nullptr);
        Device().DeleteTextureCombiners(combiners);
    }

    void ExpectFrame(const ExpectedPicture& expected, int tolerance)
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const ImageComparison result = s_Harness->CompareFrame(expected, tolerance, name);
        EXPECT_TRUE(result.Matches()) << result.Describe();
    }

    std::vector<int32_t> m_Objects;
};

// The grid font's cell for glyph index i: a colour of its own with a dark diagonal, so a cell
// drawn from the wrong place, turned or mirrored shows.
void CellTexel(int index, int u, int v, float out[4])
{
    const bool mark = u == v || u == 0;
    out[0] = mark ? 0.0f : ((index * 53) % 256) / 255.0f;
    out[1] = mark ? 0.0f : ((index * 97 + 40) % 256) / 255.0f;
    out[2] = mark ? 0.1f : ((index * 29 + 100) % 256) / 255.0f;
    out[3] = 1.0f;
}
} // namespace

TEST_F(TextMeshRenderingTest, AGridFontDrawsItsPaintedCells)
{
    // 8 × 8 cells of 8 pixels; glyph index 0 is 'A'.
    Texture2D* texture = Make<Texture2D>();
    const int side = 8 * kCellPixels;
    ASSERT_TRUE(texture->InitTexture(side, side, kTexFormatRGBA32, 0, 1));
    for (int index = 0; index < 64; ++index)
    {
        const int column = index % 8, row = index / 8;
        for (int v = 0; v < kCellPixels; ++v)
            for (int u = 0; u < kCellPixels; ++u)
            {
                float color[4];
                CellTexel(index, u, v, color);
                // Row 0 of the texture is its bottom; the grid's row 0 is its top.
                texture->SetPixel(0, column * kCellPixels + u, side - 1 - (row * kCellPixels + v),
                                  ColorRGBAf(color[0], color[1], color[2], color[3]));
            }
    }
    texture->GetSettings().m_FilterMode = 0;
    texture->ApplySettings();
    texture->UpdateImageData();

    Font* font = Make<Font>();
    font->m_FontCountX = 8;
    font->m_FontCountY = 8;
    font->m_AsciiStartOffset = 'A';
    font->m_LineSpacing = 1.0f;
    font->m_Texture.SetInstanceID(texture->GetInstanceID());
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);

    GameObject* object = Make<GameObject>();
    TextMesh* text = Make<TextMesh>();
    object->AddComponentInternal(text);
    text->SetFont(font);
    text->SetCharacterSize(kCellPixels);
    text->SetText("QUARN\nfonts");
    Device().Clear(kGfxClearAll, rendertest::kBlack, 1.0f, 0);
    // The block's top-left corner at (16, 48).
    DrawText(*text->GetMesh(), *texture, 16, 48, false);

    ExpectedPicture expected(kTextFrameWidth, kTextFrameHeight, rendertest::kBlack);
    const char* lines[2] = {"QUARN", "fonts"};
    for (int line = 0; line < 2; ++line)
        for (int i = 0; lines[line][i] != 0; ++i)
        {
            const int index = lines[line][i] - 'A';
            for (int v = 0; v < kCellPixels; ++v)
                for (int u = 0; u < kCellPixels; ++u)
                {
                    float color[4];
                    CellTexel(index, u, v, color);
                    expected.SetPixel(16 + i * kCellPixels + u, 48 - line * kCellPixels - 1 - v, color);
                }
        }
    ExpectFrame(expected, 0);
}

TEST_F(TextMeshRenderingTest, TheBuiltinFontDrawsFreeTypesBitmapsAtThePenPositions)
{
    if (!dejavu::UseOnlyDejaVuFonts())
        GTEST_SKIP() << "fonts-dejavu-core is not installed (Tools/install-deps.sh installs it)";
    // The built-in resources file with its font, read back as the player reads a data folder.
    fonttest::BuiltinFontFolder builtinFont;
    ASSERT_NO_FATAL_FAILURE(builtinFont.Load("quarn-text-rendering"));
    Font* font = GetBuiltinFont();
    ASSERT_NE(font, nullptr);
    Texture2D* texture = DynamicObjectCast<Texture2D>(font->m_Texture.Resolve());
    ASSERT_NE(texture, nullptr);
    const int pixels = font->m_FontSize;
    const std::vector<uint8_t> bytes = dejavu::ReadFontFile("DejaVuSans.ttf");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, pixels);
    const float ascent = static_cast<float>(face->size->metrics.ascender >> 6);
    const float lineHeight = static_cast<float>(face->size->metrics.height >> 6);
    texture->GetSettings().m_FilterMode = 0;
    texture->ApplySettings();

    GameObject* object = Make<GameObject>();
    TextMesh* text = Make<TextMesh>();
    object->AddComponentInternal(text);
    EXPECT_EQ(text->GetFont(), font);
    text->SetCharacterSize(10); // one glyph pixel per mesh unit
    const std::string content = "Hello, Wj_{x}!\nQuarn: 0.1%";
    text->SetText(content);
    Device().Clear(kGfxClearAll, rendertest::kBlack, 1.0f, 0);
    const int originX = 4, originY = 56;
    DrawText(*text->GetMesh(), *texture, originX, originY, true);

    // The picture: each glyph's FreeType bitmap, in 0..64 levels and back to bytes as the font
    // stores them, with its top-left corner at pen + (left + 1, top − ascent). Quads are drawn
    // without blending, so where neighbours overlap the later glyph's pixels stand.
    ExpectedPicture expected(kTextFrameWidth, kTextFrameHeight, rendertest::kBlack);
    float penX = 0, penY = 0;
    for (char c : content)
    {
        if (c == '\n')
        {
            penX = 0;
            penY -= lineHeight;
            continue;
        }
        ASSERT_EQ(FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int left = static_cast<int>(penX) + originX + face->glyph->bitmap_left + 1;
        const int top = static_cast<int>(penY) + originY + face->glyph->bitmap_top - static_cast<int>(ascent);
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column)
            {
                const int level = (bitmap.buffer[row * bitmap.pitch + column] * 64 + 127) / 255;
                const float value = std::min(4 * level, 255) / 255.0f;
                const float grey[4] = {value, value, value, 1};
                const int x = left + static_cast<int>(column), y = top - 1 - static_cast<int>(row);
                if (x >= 0 && x < kTextFrameWidth && y >= 0 && y < kTextFrameHeight)
                    expected.SetPixel(x, y, grey);
            }
        penX += static_cast<float>((face->glyph->advance.x + 32) >> 6);
    }
    ExpectFrame(expected, 2);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    m_Objects.clear();
    builtinFont.Unload();
}
