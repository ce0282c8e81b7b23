// The screen-space GUI of cameras on the real OpenGL device under Mesa: cameras with a GUILayer
// draw the registered GUITextures over their cleared image; the frames read back are compared
// with pictures the tests compute from the element's pixel grid, and the layer's hit tests are
// checked against the drawn pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include <ft2build.h>
#include FT_FREETYPE_H

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Tests/TestSupport/DejaVuFonts.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/DefaultResources/BuiltinFontWriter.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;
using rendertest::kBlack;
using rendertest::kBlue;
using rendertest::kGreen;
using rendertest::kRed;
using rendertest::kWhite;

namespace
{
const int kGUIFrameWidth = 64;
const int kGUIFrameHeight = 48;

// The nine regions of the sliced test picture, bottom row first, left column first.
const float kGUIRegionColors[9][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 1},
                                      {0, 1, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 1}, {1, 0.5f, 0, 1}};
// Texture borders of the picture (left, right, top, bottom) and its size.
const int kPictureSize = 10;
const int kPictureLeft = 2, kPictureRight = 3, kPictureTop = 2, kPictureBottom = 1;

float GUIRound(float v)
{
    return std::floor(v + 0.5f);
}

class GUILayerFrameTest : public RenderTestSuite<kGUIFrameWidth, kGUIFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.builtinShaders = true;
        options.moreClasses.push_back(&ProvideMeshClasses);
        options.moreClasses.push_back(&ProvideFontClass);
        options.moreClasses.push_back(&ProvideGUILayerClasses);
        options.moreAssetClasses.push_back(ClassID::Font);
        m_Frame.Start(*s_Harness, kGUIFrameWidth, kGUIFrameHeight, options);
    }

    void TearDown() override
    {
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    // A camera clearing to black (or keeping what is there) over the viewport, with a GUILayer.
    Camera& MakeGUICamera(const char* name, float depth, const Rectf& viewport, uint32_t clearFlags)
    {
        Camera& camera = m_Frame.MakeOrthographicCamera(name, depth, viewport, clearFlags, kBlack);
        AddComponent(*camera.GetGameObjectPtr(), ClassID::GUILayer);
        return camera;
    }

    // A GUITexture at viewport position (px, py) with scale 0 and the pixel inset, at local z.
    GUITexture& MakeGUITexture(const char* name, float px, float py, const Rectf& inset, Texture* texture,
                               float z = 0.0f, int layer = 0)
    {
        GameObject& gameObject = m_Frame.MakeGameObject(name, {"Transform"});
        gameObject.SetLayer(layer);
        gameObject.QueryComponent<Transform>()->SetLocalPosition(Vector3f(px, py, z));
        gameObject.QueryComponent<Transform>()->SetLocalScale(Vector3f(0, 0, 1));
        GUITexture* element = static_cast<GUITexture*>(AddComponent(gameObject, ClassID::GUITexture));
        EXPECT_NE(nullptr, element);
        element->SetTexture(texture);
        element->SetPixelInset(inset);
        return *element;
    }

    // A GUIText named "Text" at viewport position (px, py), with the font when one is given.
    GUIText* MakeGUIText(float px, float py, Font* font)
    {
        GameObject& gameObject = m_Frame.MakeGameObject("Text", {"Transform"});
        gameObject.QueryComponent<Transform>()->SetLocalPosition(Vector3f(px, py, 0));
        GUIText* text = static_cast<GUIText*>(AddComponent(gameObject, ClassID::GUIText));
        if (text != nullptr && font != nullptr)
            text->SetFont(font);
        return text;
    }

    // The picture: nine regions of distinct colours split at the borders, sampled nearest.
    Texture2D* MakeSlicedPicture()
    {
        std::vector<ColorRGBAf> texels(kPictureSize * kPictureSize);
        for (int y = 0; y < kPictureSize; ++y)
        {
            const int row = y < kPictureBottom ? 0 : (y < kPictureSize - kPictureTop ? 1 : 2);
            for (int x = 0; x < kPictureSize; ++x)
            {
                const int column = x < kPictureLeft ? 0 : (x < kPictureSize - kPictureRight ? 1 : 2);
                const float* c = kGUIRegionColors[row * 3 + column];
                texels[y * kPictureSize + x] = ColorRGBAf(c[0], c[1], c[2], c[3]);
            }
        }
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        EXPECT_TRUE(texture->InitTexture(kPictureSize, kPictureSize, kTexFormatARGB32, 0, 1));
        texture->SetPixels(0, 0, kPictureSize, kPictureSize, kPictureSize * kPictureSize, texels.data());
        texture->GetSettings().m_FilterMode = kTexFilterNearest;
        texture->UpdateImageData();
        texture->ApplySettings();
        return texture;
    }

    // Paints the sliced picture as the element's grid must put it: the view's pixel rectangle
    // (x, y, width, height) in the window, the element at viewport (px, py) with the inset.
    static void PaintSliced(ExpectedPicture& picture, const Rectf& view, float px, float py, const Rectf& inset)
    {
        const float x = px * view.width + inset.x;
        const float y = py * view.height + inset.y;
        const int x0 = static_cast<int>(GUIRound(x)), x3 = static_cast<int>(GUIRound(x + inset.width));
        const int y0 = static_cast<int>(GUIRound(y)), y3 = static_cast<int>(GUIRound(y + inset.height));
        const int columns[4] = {x0, x0 + kPictureLeft, x3 - kPictureRight, x3};
        const int rows[4] = {y0, y0 + kPictureBottom, y3 - kPictureTop, y3};
        const int ox = static_cast<int>(view.x), oy = static_cast<int>(view.y);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                picture.FillRect(ox + columns[column], oy + rows[row], ox + columns[column + 1], oy + rows[row + 1],
                                 kGUIRegionColors[row * 3 + column]);
    }

    CameraFrameScene m_Frame;
};

const int kGridCellPixels = 8;

// The grid font's cell for glyph index i: a colour of its own with a dark diagonal, so a cell
// drawn from the wrong place, turned or mirrored shows.
void GridCellTexel(int index, int u, int v, float out[4])
{
    const bool mark = u == v || u == 0;
    out[0] = mark ? 0.0f : ((index * 53) % 256) / 255.0f;
    out[1] = mark ? 0.0f : ((index * 97 + 40) % 256) / 255.0f;
    out[2] = mark ? 0.1f : ((index * 29 + 100) % 256) / 255.0f;
    out[3] = 1.0f;
}

const char kGridTextShader[] = "Shader \"Test/GridText\" {\n"
                               "Properties { _MainTex (\"Font\", 2D) = \"white\" {} }\n"
                               "SubShader { Pass {\n"
                               "  ZTest Always Cull Off ZWrite Off Lighting Off Fog { Mode Off }\n"
                               "  SetTexture [_MainTex] { combine texture }\n"
                               "} }\n}\n";

// A point for a layer's hit test and whether it must find the element there.
struct GUIHitProbe
{
    float x, y;
    bool hit;
};

// Each probe finds the element at its point, or nothing; label leads the point in failures.
template<size_t N>
void ExpectGUIHits(GUILayer& layer, GUIElement* element, const GUIHitProbe (&probes)[N], const char* label = "")
{
    for (const GUIHitProbe& probe : probes)
    {
        SCOPED_TRACE(testing::Message() << label << probe.x << ", " << probe.y);
        EXPECT_EQ(probe.hit ? element : nullptr, layer.HitTest(probe.x, probe.y));
    }
}
} // namespace

// A GUITexture nine-sliced into a rectangle with fractional edges, drawn by a full-window camera
// and again by a camera over the right half of the window: each edge rounds on its own, borders
// keep their pixel size, the middle stretches, and the second camera draws inside its viewport.
// The layer's hit test agrees with the drawn pixels just inside and just outside every edge.
TEST_F(GUILayerFrameTest, CamerasDrawANineSlicedGUITextureInTheirViewportAndHitTheDrawnPixels)
{
    Camera& full = MakeGUICamera("Full", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor);
    Camera& half = MakeGUICamera("Half", 1, Rectf(0.5f, 0, 0.5f, 1), kCameraClearNothing);
    const Rectf inset(-12.3f, -14.6f, 24.9f, 29.4f);
    GUITexture& element = MakeGUITexture("Picture", 0.5f, 0.5f, inset, MakeSlicedPicture());
    element.SetBorders(kPictureLeft, kPictureRight, kPictureTop, kPictureBottom);
    m_Frame.RenderFrame();

    ExpectedPicture expected(kGUIFrameWidth, kGUIFrameHeight, kBlack);
    PaintSliced(expected, Rectf(0, 0, 64, 48), 0.5f, 0.5f, inset);
    PaintSliced(expected, Rectf(32, 0, 32, 48), 0.5f, 0.5f, inset);
    m_Frame.ExpectFrame(expected, "GUITextureSliced", 2);

    // Pixel centres on both sides of each drawn edge of the full camera's picture: columns 20
    // and 44, rows 9 and 38 are the outermost drawn ones.
    GUILayer* fullLayer = full.QueryComponent<GUILayer>();
    GUILayer* halfLayer = half.QueryComponent<GUILayer>();
    struct Probe
    {
        GUILayer* layer;
        float x, y;
        bool hit;
    };
    const Probe probes[] = {
        {fullLayer, 20.5f, 24.5f, true},  {fullLayer, 19.5f, 24.5f, false}, {fullLayer, 44.5f, 24.5f, true},
        {fullLayer, 45.5f, 24.5f, false}, {fullLayer, 30.5f, 9.5f, true},   {fullLayer, 30.5f, 8.5f, false},
        {fullLayer, 30.5f, 38.5f, true},  {fullLayer, 30.5f, 39.5f, false},
        // The half camera's picture spans columns 36..60 of the window.
        {halfLayer, 36.5f, 24.5f, true},  {halfLayer, 35.5f, 24.5f, false}, {halfLayer, 60.5f, 24.5f, true},
        {halfLayer, 61.5f, 24.5f, false},
        // Outside the half camera's viewport nothing is hit, though the full camera's picture is there.
        {halfLayer, 30.5f, 24.5f, false},
    };
    for (const Probe& probe : probes)
    {
        SCOPED_TRACE(testing::Message() << (probe.layer == fullLayer ? "full" : "half") << " at " << probe.x << ", "
                                        << probe.y);
        GUIElement* hit = probe.layer->HitTest(probe.x, probe.y);
        EXPECT_EQ(probe.hit ? static_cast<GUIElement*>(&element) : nullptr, hit);
    }
}

// The registry and the layer: the element with the larger z draws last and is hit where both
// overlap; an element on layer 2 is drawn but never hit; one enabled after the last layer draw is
// not hit until the next draw; a destroyed element is skipped; a camera whose GUILayer is disabled
// draws none.
TEST_F(GUILayerFrameTest, TheLayerDrawsByDepthAndHitsOnlyWhatItsLastDrawRegistered)
{
    Camera& camera = MakeGUICamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor);
    GUILayer* layer = camera.QueryComponent<GUILayer>();
    // Made in the order front, back: the set's instance-ID order is not the depth order.
    GUITexture& front = MakeGUITexture("Front", 0.5f, 0.5f, Rectf(-8, -8, 16, 16), m_Frame.MakeSolidTexture(kRed), 1);
    GUITexture& back = MakeGUITexture("Back", 0.5f, 0.5f, Rectf(-16, -4, 32, 8), m_Frame.MakeSolidTexture(kGreen), 0);
    GUITexture& ignored =
        MakeGUITexture("Ignored", 0.1f, 0.1f, Rectf(0, 0, 6, 6), m_Frame.MakeSolidTexture(kBlue), 5, 2);
    m_Frame.RenderFrame();

    ExpectedPicture expected(kGUIFrameWidth, kGUIFrameHeight, kBlack);
    expected.FillRect(16, 20, 48, 28, kGreen);
    expected.FillRect(24, 16, 40, 32, kRed);
    expected.FillRect(6, 5, 12, 11, kBlue); // 0.1 of 64 is 6.4, of 48 is 4.8: both round per edge
    m_Frame.ExpectFrame(expected, "GUIDepthOrder", 2);

    EXPECT_EQ(&front, layer->HitTest(32.5f, 24.5f));
    EXPECT_EQ(&back, layer->HitTest(18.5f, 24.5f));
    EXPECT_EQ(nullptr, layer->HitTest(8.5f, 7.5f)) << "layer 2 is never hit";
    EXPECT_EQ(nullptr, layer->HitTest(2.5f, 44.5f));

    // Enabled after the draw: not in the set until the next one.
    GUITexture& late = MakeGUITexture("Late", 0.1f, 0.9f, Rectf(0, -4, 4, 4), m_Frame.MakeSolidTexture(kWhite), 2);
    EXPECT_EQ(nullptr, layer->HitTest(8.5f, 41.5f));
    // Destroyed after the draw: still in the set, but skipped.
    DestroyObjectImmediate(back.GetGameObjectPtr());
    EXPECT_EQ(nullptr, layer->HitTest(18.5f, 24.5f));
    m_Frame.RenderFrame();
    EXPECT_EQ(&late, layer->HitTest(8.5f, 41.5f));

    ExpectedPicture after(kGUIFrameWidth, kGUIFrameHeight, kBlack);
    after.FillRect(24, 16, 40, 32, kRed);
    after.FillRect(6, 5, 12, 11, kBlue);
    after.FillRect(6, 39, 10, 43, kWhite);
    m_Frame.ExpectFrame(after, "GUIAfterChanges", 2);

    // A camera whose GUILayer is disabled draws no element.
    layer->SetEnabled(false);
    m_Frame.RenderFrame();
    m_Frame.ExpectFrame(ExpectedPicture(kGUIFrameWidth, kGUIFrameHeight, kBlack), "GUILayerDisabled", 2);
    (void)ignored;
}

// A pixel-correct GUIText in a grid font of 8 × 8 cells over a 64-pixel texture, drawn by the
// camera's GUILayer: every cell lands on its 8 × 8 pixels exactly, the block's upper left corner
// at the text's position, and the hit test agrees with the drawn block's edges. A second camera
// over the left half of the window draws the same text placed in its own view, cut at its edge,
// and hits it only inside that view.
TEST_F(GUILayerFrameTest, AGridFontGUITextDrawsItsCellsExactlyAndIsHitWhereDrawn)
{
    Camera& camera = MakeGUICamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor);
    Camera& half = MakeGUICamera("Half", 1, Rectf(0, 0, 0.5f, 1), kCameraClearNothing);
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    const int side = 8 * kGridCellPixels;
    ASSERT_TRUE(texture->InitTexture(side, side, kTexFormatRGBA32, 0, 1));
    for (int index = 0; index < 64; ++index)
    {
        const int column = index % 8, row = index / 8;
        for (int v = 0; v < kGridCellPixels; ++v)
            for (int u = 0; u < kGridCellPixels; ++u)
            {
                float color[4];
                GridCellTexel(index, u, v, color);
                // Row 0 of the texture is its bottom; the grid's row 0 is its top.
                texture->SetPixel(0, column * kGridCellPixels + u, side - 1 - (row * kGridCellPixels + v),
                                  ColorRGBAf(color[0], color[1], color[2], color[3]));
            }
    }
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->ApplySettings();
    texture->UpdateImageData();
    Material* material = m_Frame.MakeMaterial(kGridTextShader);
    ASSERT_NE(nullptr, material);
    material->SetTexture(FastPropertyName("_MainTex"), texture);

    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    font->m_FontCountX = 8;
    font->m_FontCountY = 8;
    font->m_AsciiStartOffset = 'A';
    font->m_LineSpacing = 1.0f;
    font->m_Texture.SetInstanceID(texture->GetInstanceID());
    font->m_DefaultMaterial.SetInstanceID(material->GetInstanceID());
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime);

    GUIText* text = MakeGUIText(0.25f, 0.75f, font);
    ASSERT_NE(nullptr, text);
    text->SetText("QUARN");
    m_Frame.RenderFrame();

    // The origin is (16, 36); the block spans x 16..56 and y 28..36. In the half camera's 32-pixel
    // view the origin is (8, 36), and the block is cut at x 32, over the first camera's.
    ExpectedPicture expected(kGUIFrameWidth, kGUIFrameHeight, kBlack);
    const char* line = "QUARN";
    for (int originX : {16, 8})
        for (int i = 0; line[i] != 0; ++i)
            for (int v = 0; v < kGridCellPixels; ++v)
                for (int u = 0; u < kGridCellPixels; ++u)
                {
                    float color[4];
                    GridCellTexel(line[i] - 'A', u, v, color);
                    const int x = originX + i * kGridCellPixels + u;
                    if (originX == 16 || x < 32)
                        expected.SetPixel(x, 36 - 1 - v, color);
                }
    m_Frame.ExpectFrame(expected, "GUITextGridFont", 0);

    const GUIHitProbe probes[] = {{16.5f, 30.5f, true},  {15.5f, 30.5f, false}, {55.5f, 30.5f, true},
                                  {56.5f, 30.5f, false}, {30.5f, 28.5f, true},  {30.5f, 27.5f, false},
                                  {30.5f, 35.5f, true},  {30.5f, 36.5f, false}};
    ExpectGUIHits(*camera.QueryComponent<GUILayer>(), text, probes);
    // The half camera: its block starts at x 8; past its view's edge at 32 nothing is hit.
    const GUIHitProbe halfProbes[] = {{8.5f, 30.5f, true},  {7.5f, 30.5f, false}, {31.5f, 30.5f, true},
                                      {32.5f, 30.5f, false}, {20.5f, 28.5f, true}, {20.5f, 27.5f, false},
                                      {20.5f, 35.5f, true},  {20.5f, 36.5f, false}};
    ExpectGUIHits(*half.QueryComponent<GUILayer>(), text, halfProbes, "half at ");
}

// A scaled GUIText (not pixel-correct) whose font lays out a glyph 20 pixels tall, as a dynamic
// font does at size 20: at Transform scale 1 the glyph is 20 × 0.1 × 0.05 = 0.1 of the camera's
// view tall (4.8 of 48 pixels) and 50 × 0.1 × 0.05 = 0.25 of it wide (16 of 64), its top at the
// text's position. The frame shows the pixels whose centres the quad covers, and the hit test
// agrees with the quad's exact edges, the fractional bottom edge included.
TEST_F(GUILayerFrameTest, AScaledTwentyPixelGlyphIsATenthOfTheViewTallInFrameAndHitTest)
{
    Camera& camera = MakeGUICamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor);
    Material* material = m_Frame.MakeMaterial(kGridTextShader);
    ASSERT_NE(nullptr, material);
    Texture2D* texture = m_Frame.MakeSolidTexture(kGreen);
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    font->m_GridFont = false;
    font->m_LineSpacing = 20;
    CharacterInfo glyph;
    glyph.index = 'W';
    glyph.vert = Rectf(0, 0, 50, -20);
    glyph.uv = Rectf(0, 0, 1, 1);
    glyph.width = 50;
    font->m_CharacterRects.push_back(glyph);
    font->m_Texture.SetInstanceID(texture->GetInstanceID());
    font->m_DefaultMaterial.SetInstanceID(material->GetInstanceID());
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime);

    GUIText* text = MakeGUIText(0.25f, 0.75f, font);
    ASSERT_NE(nullptr, text);
    text->SetPixelCorrect(false);
    text->SetText("W");
    m_Frame.RenderFrame();

    // x from 16 to 32, y from 36 − 4.8 = 31.2 to 36: pixel rows 31..35 have their centres inside.
    ExpectedPicture expected(kGUIFrameWidth, kGUIFrameHeight, kBlack);
    expected.FillRect(16, 31, 32, 36, kGreen);
    m_Frame.ExpectFrame(expected, "GUITextScaledGlyph", 0);

    const Rectf rect = text->GetScreenRect(&camera);
    EXPECT_NEAR(4.8f, rect.height, 1e-4f);
    EXPECT_NEAR(16.0f, rect.width, 1e-4f);
    const GUIHitProbe probes[] = {{16.1f, 33.5f, true},  {15.9f, 33.5f, false}, {31.9f, 33.5f, true},
                                  {32.1f, 33.5f, false}, {24.5f, 31.3f, true},  {24.5f, 31.1f, false},
                                  {24.5f, 35.9f, true},  {24.5f, 36.1f, false}};
    ExpectGUIHits(*camera.QueryComponent<GUILayer>(), text, probes);
}

// A GUIText without a font of its own draws in the built-in font (DejaVu Sans, read from a written
// built-in resources file as the player reads its data) with the font's own material: over black,
// each glyph shows FreeType's own coverage at the layout's pen positions, blended as the material
// blends (the frame's alpha included).
TEST_F(GUILayerFrameTest, ABuiltinFontGUITextDrawsFreeTypesCoverage)
{
    if (!dejavu::UseOnlyDejaVuFonts())
        GTEST_SKIP() << "fonts-dejavu-core is not installed (Tools/install-deps.sh installs it)";
    const std::string folder = testfolder::MakeTemporaryFolder("quarn-guitext-rendering");
    ASSERT_FALSE(folder.empty());
    {
        DefaultResourcesWriter resources;
        BuiltinFontWriter fontWriter;
        DataFolderWriter data;
        SerializedFileWriter& file = data.AddFile(kDefaultResourcesFileName);
        ASSERT_TRUE(resources.AddTo(file));
        ASSERT_TRUE(fontWriter.AddTo(resources, file));
        ASSERT_TRUE(data.Write(folder));
    }
    std::unique_ptr<PathTablePersistentManager> manager(new PathTablePersistentManager(2));
    manager->SetPathRemap(kDefaultResourcesPath, folder + "/" + kDefaultResourcesFileName);
    SetPersistentInstanceIDQuery(&GetPersistentInstanceIDForLocalID);
    InitializeBuiltinResources();
    ResetBuiltinFontForTests();
    Font* font = GetBuiltinFont();
    ASSERT_NE(font, nullptr);
    Texture2D* texture = DynamicObjectCast<Texture2D>(font->m_Texture.Resolve());
    ASSERT_NE(texture, nullptr);
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->ApplySettings();
    const std::vector<uint8_t> bytes = dejavu::ReadFontFile("DejaVuSans.ttf");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, font->m_FontSize);
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);

    MakeGUICamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor);
    GUIText* text = MakeGUIText(0.05f, 0.9f, nullptr);
    ASSERT_NE(nullptr, text);
    const std::string content = "Hi, GUI";
    text->SetText(content);
    m_Frame.RenderFrame();

    // The origin: (round(3.2), round(43.2)). Each glyph's bitmap, in the font's 64 levels, with
    // its top-left corner at pen + (left + 1, top - ascent), blended over what is there.
    const int originX = 3, originY = 43;
    // The blend applies to the frame's alpha too: a·a + (1 − a)·(what is there), from opaque.
    std::vector<float> grey(kGUIFrameWidth * kGUIFrameHeight, 0.0f);
    std::vector<float> frameAlpha(kGUIFrameWidth * kGUIFrameHeight, 1.0f);
    float penX = 0;
    for (char c : content)
    {
        ASSERT_EQ(FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int left = static_cast<int>(penX) + originX + face->glyph->bitmap_left + 1;
        const int top = originY + face->glyph->bitmap_top - ascent;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column)
            {
                const int level = (bitmap.buffer[row * bitmap.pitch + column] * 64 + 127) / 255;
                const float alpha = std::min(4 * level, 255) / 255.0f;
                const int x = left + static_cast<int>(column), y = top - 1 - static_cast<int>(row);
                if (x >= 0 && x < kGUIFrameWidth && y >= 0 && y < kGUIFrameHeight)
                {
                    float& pixel = grey[y * kGUIFrameWidth + x];
                    pixel = alpha + (1.0f - alpha) * pixel;
                    float& coverage = frameAlpha[y * kGUIFrameWidth + x];
                    coverage = alpha * alpha + (1.0f - alpha) * coverage;
                }
            }
        penX += static_cast<float>((face->glyph->advance.x + 32) >> 6);
    }
    ExpectedPicture expected(kGUIFrameWidth, kGUIFrameHeight, kBlack);
    for (int y = 0; y < kGUIFrameHeight; ++y)
        for (int x = 0; x < kGUIFrameWidth; ++x)
        {
            const float value = grey[y * kGUIFrameWidth + x];
            const float color[4] = {value, value, value, frameAlpha[y * kGUIFrameWidth + x]};
            expected.SetPixel(x, y, color);
        }
    m_Frame.ExpectFrame(expected, "GUITextBuiltinFont", 2);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // What the built-in resources file made goes before its manager.
    for (int32_t classID : {ClassID::GameObject, ClassID::Font, ClassID::Material, ClassID::Object})
    {
        std::vector<Object*> objects;
        Object::CollectObjectsOfClass(classID, &objects);
        for (Object* object : objects)
            if (object->GetInstanceID() > 0)
                DeleteObject(object);
    }
    SetPersistentInstanceIDQuery(nullptr);
    manager.reset();
    GetBuiltinResourceTable().Initialize();
    ResetBuiltinFontForTests();
    testfolder::RemoveFolder(folder);
}
