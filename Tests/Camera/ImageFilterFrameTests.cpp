// Image filters, replacement shaders, camera depth textures and grab passes on the real OpenGL
// device under Mesa: whole camera renders whose frame read back is compared with a picture
// computed from what each step must give. The camera's own shaders come from the default
// resources' texts, named in a script mapper as a player's data would name them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tests/Rendering/RenderTestFrame.h"

using rendertest::kBlack;
using rendertest::kWhite;
using rendertest::kRed;
using rendertest::kGreen;
using rendertest::kBlue;

using cameratest::CameraFrameScene;
using cameratest::ConstantShader;
using cameratest::TestRenderer;

namespace
{
const int kWidth = 64;
const int kHeight = 48;
const float kCyan[4] = {0, 1, 1, 1};

// One minus "_MainTex": what an inverting image effect draws.
const char kInvertShader[] = "Shader \"Test/Invert\" {\n"
                             "Properties { _MainTex (\"Base\", 2D) = \"white\" {} }\n"
                             "SubShader { Pass {\n"
                             "  ZTest Always Cull Off ZWrite Off Lighting Off Fog { Mode Off }\n"
                             "  SetTexture [_MainTex] { constantColor (1, 1, 1, 1) combine one - texture, constant }\n"
                             "} }\n}\n";

class ImageFilterFrameTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        // The player's data names the built-in shaders in its script mapper.
        CameraFrameScene::Options options;
        options.builtinShaders = true;
        m_Frame.Start(*s_Harness, kWidth, kHeight, options);
    }

    void TearDown() override
    {
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    Material* MakeMaterial(const std::string& shaderText) { return m_Frame.MakeMaterial(shaderText); }

    // A quad across x0..x1, y0..y1 at the distance ahead of the camera, drawn with the material;
    // it shows its front to the camera when frontFacing, else its back.
    TestRenderer& MakeQuad(const std::string& name, float x0, float y0, float x1, float y1, float distance,
                           Material* material, bool frontFacing = false)
    {
        return m_Frame.MakeQuad(name, x0, y0, x1, y1, distance, material, 0, frontFacing);
    }

    // An orthographic camera at the origin looking along +z over -1.33..1.33 by -1..1, clearing
    // to the colour.
    Camera& MakeCamera(const float background[4])
    {
        return m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, background);
    }

    void RenderFrame() { m_Frame.RenderFrame(); }
    void ExpectFrame(const ExpectedPicture& expected, const std::string& name, int tolerance = 1)
    {
        m_Frame.ExpectFrame(expected, name, tolerance);
    }

    CameraFrameScene m_Frame;
};

// The filters of the chain test: a copy through Graphics.Blit's own shader, or an inversion.
Material* g_InvertMaterial = nullptr;
std::vector<int> g_FilterSources;
std::vector<int> g_FilterDestinations;

void RecordTextures(Object* source, Object* destination)
{
    g_FilterSources.push_back(source != nullptr ? source->GetInstanceID() : 0);
    g_FilterDestinations.push_back(destination != nullptr ? destination->GetInstanceID() : 0);
}

void InvertFilter(Object*, Object* source, Object* destination)
{
    RecordTextures(source, destination);
    ImageFilters::BlitMaterial(static_cast<RenderTexture*>(source), static_cast<RenderTexture*>(destination),
                               g_InvertMaterial, -1);
}

void CopyFilter(Object*, Object* source, Object* destination)
{
    RecordTextures(source, destination);
    ImageFilters::Blit(static_cast<RenderTexture*>(source), static_cast<RenderTexture*>(destination));
}

int OrderOfTarget(Object* target)
{
    return target->GetInstanceID() < 0 ? -target->GetInstanceID() : target->GetInstanceID();
}
} // namespace

// A red quad over the lower left quarter on black. One inverting filter gives its negative; with
// a copy before and after it, the chain of three ping-pongs through the camera's first target and
// one more temporary, and both are back in the pool afterwards.
TEST_F(ImageFilterFrameTest, AnInvertingFilterThroughBlitShowsTheNegativeAlsoAmongThreeFilters)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    std::printf("device: NPOT %d, render textures %d, depth RT %d, texture coordinates %d\n", caps.npotSupport,
                caps.hasRenderToTexture, caps.SupportsRenderTextureFormat(kRTFormatDepth, true), caps.maxTexCoords);
    ASSERT_TRUE(ImageFilters::IsSupported());
    const struct
    {
        const char* name;
        std::vector<ImageFilterRenderFunction> filters;
    } cases[] = {
        {"invert", {&InvertFilter}},
        {"copy_invert_copy", {&CopyFilter, &InvertFilter, &CopyFilter}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_FilterSources.clear();
        g_FilterDestinations.clear();
        g_InvertMaterial = MakeMaterial(kInvertShader);
        MakeQuad("Quad", -10, -10, 0, 0, 5, MakeMaterial(ConstantShader("Test/Red", kRed)));
        Camera& camera = MakeCamera(kBlack);
        for (size_t i = 0; i < c.filters.size(); ++i)
        {
            GameObject& holder = m_Frame.MakeGameObject(("Filter" + std::to_string(i)).c_str(), {"Transform"});
            camera.GetImageFilters().AddImageFilter(ImageFilterEntry{&holder, c.filters[i], &OrderOfTarget});
        }
        RenderFrame();

        ExpectedPicture expected(kWidth, kHeight, kWhite);
        expected.FillRect(0, 0, kWidth / 2, kHeight / 2, kCyan);
        ExpectFrame(expected, std::string("Filters_") + c.name);

        ASSERT_EQ(c.filters.size(), g_FilterSources.size());
        EXPECT_EQ(0, g_FilterDestinations.back()) << "the last filter draws into the window";
        if (c.filters.size() == 3)
        {
            EXPECT_EQ(g_FilterDestinations[0], g_FilterSources[1]);
            EXPECT_EQ(g_FilterSources[0], g_FilterDestinations[1]);
            EXPECT_EQ(g_FilterSources[0], g_FilterSources[2]);
        }
        EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
        EXPECT_EQ(static_cast<int>(std::min<size_t>(c.filters.size(), 2)), GetRenderBufferManager().GetFreeCount());
        camera.SetEnabled(false);
        // The next case starts from a fresh scene.
        TearDown();
        SetUp();
    }
}

// Graphics.Blit takes any texture as its source: a 2 × 2 Texture2D sampled nearest covers the
// screen in four quadrants, its first row at the bottom.
TEST_F(ImageFilterFrameTest, BlitFromATexture2DCopiesItOntoTheScreen)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatARGB32, 0, 1));
    const std::vector<ColorRGBAf> pixels = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1), ColorRGBAf(0, 0, 1, 1),
                                            ColorRGBAf(1, 1, 1, 1)};
    texture->SetPixels(0, 0, 2, 2, 4, pixels.data());
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->UpdateImageData();
    texture->ApplySettings();

    RenderTexture::SetActive(nullptr);
    GetGfxDevice().SetViewport(0, 0, kWidth, kHeight);
    ImageFilters::Blit(texture, nullptr);

    ExpectedPicture expected(kWidth, kHeight, kWhite);
    expected.FillRect(0, 0, kWidth / 2, kHeight / 2, kRed);
    expected.FillRect(kWidth / 2, 0, kWidth, kHeight / 2, kGreen);
    expected.FillRect(0, kHeight / 2, kWidth / 2, kHeight, kBlue);
    ExpectFrame(expected, "BlitTexture2D");
    DeleteObject(texture);
}

namespace
{
// A texture of the given texels (rows bottom first), sampled nearest.
Texture2D* MakeTexelTexture(int width, int height, const std::vector<ColorRGBAf>& texels)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatARGB32, 0, 1));
    texture->SetPixels(0, 0, width, height, width * height, texels.data());
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->UpdateImageData();
    texture->ApplySettings();
    return texture;
}
} // namespace

// Graphics.DrawTexture's drawing in a pixel space whose y grows downward: the rectangle's bottom
// shows the source's bottom; a source rectangle picks part of the texture; borders keep their
// pixel size while the middle stretches; the colour (doubled) tints the texture.
TEST_F(ImageFilterFrameTest, DrawGUITextureDrawsTheSourceRectBordersAndColourInScreenSpace)
{
    const ColorRGBAf r(1, 0, 0, 1), g(0, 1, 0, 1), b(0, 0, 1, 1), w(1, 1, 1, 1);
    Texture2D* quadrants = MakeTexelTexture(2, 2, {r, g, b, w});
    // A ring of blue around a white middle.
    Texture2D* framed = MakeTexelTexture(4, 4, {b, b, b, b, b, w, w, b, b, w, w, b, b, b, b, b});
    const float kHalfRed[4] = {0.5f, 0, 0, 1};
    const float kHalfGreen[4] = {0, 1, 0, 1};
    const float kHalfBlue[4] = {0, 0, 1, 1};
    const float kHalfWhite[4] = {0.5f, 1, 1, 1};
    const ColorRGBA32 neutral(128, 128, 128, 128);

    struct Case
    {
        const char* name;
        Texture2D* texture;
        Rectf source;
        int border;
        ColorRGBA32 color;
    };
    const Case cases[] = {
        {"whole", quadrants, Rectf(0, 0, 1, 1), 0, neutral},
        {"source_bottom_left", quadrants, Rectf(0, 0, 0.5f, 0.5f), 0, neutral},
        {"tinted", quadrants, Rectf(0, 0, 1, 1), 0, ColorRGBA32(64, 128, 128, 128)},
        {"bordered", framed, Rectf(0, 0, 1, 1), 1, neutral},
    };
    // The rectangle: x 8 to 40 and, counted from the top, 8 to 24; rows of the frame count from
    // the bottom.
    const int left = 8, right = 40, top = kHeight - 8, bottom = kHeight - 24, middleY = kHeight - 16;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture::SetActive(nullptr);
        GfxDevice& device = GetGfxDevice();
        device.SetViewport(0, 0, kWidth, kHeight);
        device.Clear(kGfxClearAll, kBlack, 1.0f, 0);
        DeviceMatrixState saved;
        saved.Save();
        LoadPixelMatrix(Rectf(0, static_cast<float>(kHeight), static_cast<float>(kWidth), -static_cast<float>(kHeight)),
                        device, true, false);
        DrawGUITexture(Rectf(8, 8, 32, 16), c.texture, c.source, c.border, c.border, c.border, c.border, c.color);
        saved.Restore();

        ExpectedPicture expected(kWidth, kHeight, kBlack);
        const std::string name(c.name);
        if (name == "whole" || name == "tinted")
        {
            const bool tinted = name == "tinted";
            expected.FillRect(left, bottom, 24, middleY, tinted ? kHalfRed : kRed);
            expected.FillRect(24, bottom, right, middleY, tinted ? kHalfGreen : kGreen);
            expected.FillRect(left, middleY, 24, top, tinted ? kHalfBlue : kBlue);
            expected.FillRect(24, middleY, right, top, tinted ? kHalfWhite : kWhite);
        }
        else if (name == "source_bottom_left")
            expected.FillRect(left, bottom, right, top, kRed);
        else
        {
            expected.FillRect(left, bottom, right, top, kBlue);
            expected.FillRect(left + 1, bottom + 1, right - 1, top - 1, kWhite);
        }
        ExpectFrame(expected, "DrawGUITexture_" + name, 2);
    }
    DeleteObject(quadrants);
    DeleteObject(framed);
}

// Camera.RenderWithShader with "RenderType": the opaque quad is drawn with the replacement's
// "Opaque" subshader (green), the transparent one with its "Transparent" subshader (blue), and the
// quad whose shader has no "RenderType" is not drawn at all.
TEST_F(ImageFilterFrameTest, RenderWithShaderDrawsOnlyObjectsWhoseRenderTypeTheReplacementHas)
{
    const std::string opaque = "  Tags { \"RenderType\" = \"Opaque\" }\n";
    const std::string transparent = "  Tags { \"RenderType\" = \"Transparent\" }\n";
    MakeQuad("Opaque", -10, -10, 0, 10, 5, MakeMaterial(ConstantShader("Test/OpaqueRed", kRed, opaque)));
    MakeQuad("Transparent", 0, 0, 10, 10, 5,
             MakeMaterial(ConstantShader("Test/TransparentRed", kRed, transparent)));
    MakeQuad("Untagged", 0, -10, 10, 0, 5, MakeMaterial(ConstantShader("Test/UntaggedRed", kRed)));
    const std::string replacementText = "Shader \"Test/Replacement\" {\n"
                                        "SubShader {\n" + opaque +
                                        "  Pass { Cull Off Lighting Off Color (0, 1, 0, 1) }\n}\n"
                                        "SubShader {\n" + transparent +
                                        "  Pass { Cull Off Lighting Off Color (0, 0, 1, 1) }\n}\n}\n";
    Material* replacement = MakeMaterial(replacementText);
    Camera& camera = MakeCamera(kBlack);
    camera.SetEnabled(false);
    camera.RenderFromScript(Camera::kRenderActivateTarget, replacement->GetShader(), "RenderType");

    ExpectedPicture expected(kWidth, kHeight, kBlack);
    expected.FillRect(0, 0, kWidth / 2, kHeight, kGreen);
    expected.FillRect(kWidth / 2, kHeight / 2, kWidth, kHeight, kBlue);
    ExpectFrame(expected, "RenderWithShader_RenderType");
}

// A camera with depthTextureMode 1 renders "_CameraDepthTexture" before its objects: a
// full-screen transparent quad that shows the texture's red channel shows the opaque plane's depth
// over the lower half and the cleared far depth above it.
TEST_F(ImageFilterFrameTest, DepthTextureModeOneHoldsThePlanesDepthInCameraDepthTexture)
{
    ASSERT_TRUE(gGraphicsCaps.SupportsRenderTextureFormat(kRTFormatDepth, true));
    const std::string opaque = "  Tags { \"RenderType\" = \"Opaque\" }\n";
    MakeQuad("Plane", -10, -10, 10, 0, 5, MakeMaterial(ConstantShader("Test/Plane", kRed, opaque)), true);
    const char kShowDepth[] = "Shader \"Test/ShowDepth\" {\n"
                              "SubShader {\n"
                              "  Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" }\n"
                              "  Pass {\n"
                              "    Cull Off ZTest Always ZWrite Off\n"
                              "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
                              "#ifdef VERTEX\n"
                              "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
                              "#endif\n"
                              "#ifdef FRAGMENT\n"
                              "uniform sampler2D _CameraDepthTexture;\n"
                              "uniform vec4 _ScreenParams;\n"
                              "void main() {\n"
                              "  float d = texture2D(_CameraDepthTexture, gl_FragCoord.xy / _ScreenParams.xy).r;\n"
                              "  gl_FragColor = vec4(d, d, d, 1.0);\n"
                              "}\n"
                              "#endif\n"
                              "\" } }\n"
                              "  }\n"
                              "}\n"
                              "}\n";
    MakeQuad("Show", -10, -10, 10, 10, 1, MakeMaterial(kShowDepth));
    Camera& camera = MakeCamera(kBlack);
    camera.SetNearClipPlane(0.5f);
    camera.SetFarClipPlane(10.0f);
    camera.SetDepthTextureMode(1);
    RenderFrame();

    // An orthographic depth is linear between the planes.
    const float depth = (5.0f - 0.5f) / (10.0f - 0.5f);
    const float plane[4] = {depth, depth, depth, 1};
    ExpectedPicture expected(kWidth, kHeight, kWhite);
    expected.FillRect(0, 0, kWidth, kHeight / 2, plane);
    ExpectFrame(expected, "DepthTexture", 2);
    // The texture went back to the pool with the end of the render.
    EXPECT_EQ(nullptr, camera.GetDepthTexture());
    EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
}

// A grab pass copies the screen under the transparent quad; the next pass samples "_GrabTexture"
// at each pixel's screen position and draws its negative.
TEST_F(ImageFilterFrameTest, AGrabPassLetsTheNextPassSampleTheGrabbedScreen)
{
    MakeQuad("Red", -10, -10, 0, 10, 5, MakeMaterial(ConstantShader("Test/Red", kRed)));
    const char kGrabInvert[] = "Shader \"Test/GrabInvert\" {\n"
                               "SubShader {\n"
                               "  Tags { \"Queue\" = \"Transparent\" }\n"
                               "  GrabPass { }\n"
                               "  Pass {\n"
                               "    Cull Off ZTest Always ZWrite Off Lighting Off\n"
                               "    SetTexture [_GrabTexture] { constantColor (1, 1, 1, 1) combine one - texture, constant }\n"
                               "  }\n"
                               "}\n"
                               "}\n";
    MakeQuad("Glass", -10, -10, 10, 10, 1, MakeMaterial(kGrabInvert));
    MakeCamera(kBlue);
    RenderFrame();

    // Left: red under the glass turns cyan; right: blue turns yellow.
    const float kYellow[4] = {1, 1, 0, 1};
    ExpectedPicture expected(kWidth, kHeight, kYellow);
    expected.FillRect(0, 0, kWidth / 2, kHeight, kCyan);
    ExpectFrame(expected, "GrabPass");
}
