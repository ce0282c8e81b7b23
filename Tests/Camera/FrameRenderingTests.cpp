// Whole camera renders on the real OpenGL device under Mesa: cameras cull a scene of test
// renderers, clear, draw through the vertex-lit loop and their skyboxes, and the frame read back
// is compared with a picture computed from what each step must give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/SubShader.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tests/Rendering/RenderTestFrame.h"

using rendertest::kBlack;
using rendertest::kWhite;
using rendertest::kRed;
using rendertest::kGreen;
using rendertest::kBlue;

using cameratest::ArraysMesh;
using cameratest::CameraFrameScene;
using cameratest::ConstantShader;
using cameratest::DefaultShaderTextNamed;
using cameratest::TestRenderer;

namespace
{
const int kWidth = 64;
const int kHeight = 48;
const float kYellow[4] = {1, 1, 0, 1};
const float kMagenta[4] = {1, 0, 1, 1};

// Stands for a script with "OnWillRenderObject" or "OnPreRender": runs the test's action.
class RenderMessageScript : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(RenderMessageScript, Component, 198)
public:
    RenderMessageScript(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    int GetSupportedMessageMask() override { return 16; }

    static void Register()
    {
        Object::RegisterClassLifecycleCallbacks(kClassID, &RegisterClass, nullptr, nullptr);
    }
    static void RegisterMessages()
    {
        for (const MessageIdentifier* message : {&kWillRenderObject, &kPreRender})
            GameObject::RegisterMessageCallback(kClassID, *message, &Hear, 0);
    }

    std::function<void()> onWillRenderObject;
    std::function<void()> onPreRender;

private:
    static void Hear(Object* receiver, int messageID, const MessageArgument&)
    {
        RenderMessageScript& script = *static_cast<RenderMessageScript*>(receiver);
        const std::function<void()>& action =
            messageID == kWillRenderObject.messageID ? script.onWillRenderObject : script.onPreRender;
        if (action)
            action();
    }
};
QUARN_IMPLEMENT_OBJECT_CLASS(RenderMessageScript)

class FrameRenderingTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    // What the scene starts with; fixtures that need more say so.
    virtual CameraFrameScene::Options FrameOptions() { return CameraFrameScene::Options(); }

    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        m_Frame.Start(*s_Harness, kWidth, kHeight, FrameOptions());
    }

    void TearDown() override
    {
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    Material* MakeMaterial(const std::string& shaderText) { return m_Frame.MakeMaterial(shaderText); }

    // A quad across x0..x1, y0..y1 at the distance ahead of a camera at the origin looking along
    // +z, drawn with the material, in the layer.
    TestRenderer& MakeQuad(const std::string& name, float x0, float y0, float x1, float y1, float distance,
                           Material* material, int layer = 0)
    {
        return m_Frame.MakeQuad(name, x0, y0, x1, y1, distance, material, layer);
    }

    // A camera at the origin looking along +z, orthographic with half height 1.
    Camera& MakeOrthographicCamera(const char* name, float depth, const Rectf& rect, uint32_t clearFlags,
                                   const float background[4], uint32_t cullingMask = ~0u)
    {
        return m_Frame.MakeOrthographicCamera(name, depth, rect, clearFlags, background, cullingMask);
    }

    Texture2D* MakeSolidTexture(const float color[4]) { return m_Frame.MakeSolidTexture(color); }
    void RenderFrame() { m_Frame.RenderFrame(); }
    void ExpectFrame(const ExpectedPicture& expected, const std::string& name, int tolerance = 1)
    {
        m_Frame.ExpectFrame(expected, name, tolerance);
    }

    CameraFrameScene m_Frame;
};
} // namespace

// Camera A (depth -1) fills the left half, camera B (depth 0) the middle half; each sees one
// lower-half quad of its own layer, A's at distance 5 and B's at distance 10. What B leaves of
// A's picture depends on what its clear mode clears.
TEST_F(FrameRenderingTest, CamerasRenderInDepthOrderIntoTheirRectsAndClearWhatTheirModeSays)
{
    const int kLayerA = 8;
    const int kLayerB = 9;
    struct Case
    {
        const char* name;
        uint32_t clearFlags;
        bool clearsColor;
        bool clearsDepth;
    };
    const Case cases[] = {
        {"skybox_without_material", kCameraClearSkybox, true, true},
        {"solid_color", kCameraClearSolidColor, true, true},
        {"depth_only", kCameraClearDepthOnly, false, true},
        {"nothing", kCameraClearNothing, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Material* yellow = MakeMaterial(ConstantShader("Test/Yellow", kYellow));
        Material* blue = MakeMaterial(ConstantShader("Test/Blue", kBlue));
        MakeQuad("NearA", -10, -1, 10, 0, 5, yellow, kLayerA);
        MakeQuad("FarB", -10, -1, 10, 0, 10, blue, kLayerB);
        Camera& b = MakeOrthographicCamera("B", 0, Rectf(0.25f, 0, 0.5f, 1), c.clearFlags, kGreen, 1u << kLayerB);
        Camera& a = MakeOrthographicCamera("A", -1, Rectf(0, 0, 0.5f, 1), kCameraClearSolidColor, kRed, 1u << kLayerA);
        RenderFrame();

        ExpectedPicture expected(kWidth, kHeight, kBlack);
        const int half = kHeight / 2;
        // A: yellow quad below, red above, over x 0..32.
        expected.FillRect(0, 0, 32, half, kYellow);
        expected.FillRect(0, half, 32, kHeight, kRed);
        // B over x 16..48: its background where it clears colour; its quad wherever A's nearer
        // depth does not hide it.
        if (c.clearsColor)
            expected.FillRect(16, half, 48, kHeight, kGreen);
        expected.FillRect(c.clearsDepth ? 16 : 32, 0, 48, half, kBlue);
        ExpectFrame(expected, std::string("ClearModes_") + c.name);
        a.SetEnabled(false);
        b.SetEnabled(false);
        // The next case starts from a fresh scene.
        TearDown();
        SetUp();
    }
}

TEST_F(FrameRenderingTest, AVertexLitQuadShowsItsColourAndABrokenShaderDrawsMagenta)
{
    const float kColor[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    struct Case
    {
        const char* name;
        std::string shaderText;
        const float* expected;
    };
    const Case cases[] = {
        {"constant", ConstantShader("Test/Constant", kColor, "  Tags { \"LightMode\" = \"Vertex\" }\n"), kColor},
        {"broken", "Shader \"Test/Broken\" { SubShader { Pass { Nonsense ( } } }", kMagenta},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeQuad("Quad", -10, -1, 0, 0, 5, MakeMaterial(c.shaderText));
        Camera& camera = MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBlack);
        camera.SetRenderingPath(0);
        RenderFrame();
        // The quad covers the lower left quarter of the view.
        ExpectedPicture expected(kWidth, kHeight, kBlack);
        expected.FillRect(0, 0, kWidth / 2, kHeight / 2, c.expected);
        ExpectFrame(expected, std::string("VertexLitQuad_") + c.name);
        camera.SetEnabled(false);
        // The next case starts from a fresh scene.
        TearDown();
        SetUp();
    }
}

// Two half-transparent quads in queue 3000 at distances 5 and 10: the near one is blended over
// the far one, in whichever order they were made.
TEST_F(FrameRenderingTest, TransparentQuadsBlendBackToFrontWhicheverWasAddedFirst)
{
    const float kNear[4] = {1, 0, 0, 0.5f};
    const float kFar[4] = {0, 0, 1, 0.5f};
    const std::string blend = "  Tags { \"Queue\" = \"Transparent\" }\n";
    for (bool nearFirst : {true, false})
    {
        SCOPED_TRACE(nearFirst ? "near added first" : "far added first");
        const auto blended = [&](const char* name, const float color[4]) {
            std::string text = ConstantShader(name, color, blend);
            text.replace(text.find("Lighting Off"), 12, "Lighting Off Blend SrcAlpha OneMinusSrcAlpha ZWrite Off");
            return MakeMaterial(text);
        };
        Material* nearMaterial = blended("Test/Near", kNear);
        Material* farMaterial = blended("Test/Far", kFar);
        ASSERT_EQ(3000, nearMaterial->GetRenderQueue());
        if (nearFirst)
        {
            MakeQuad("Near", -10, -10, 10, 10, 5, nearMaterial);
            MakeQuad("Far", -10, -10, 10, 10, 10, farMaterial);
        }
        else
        {
            MakeQuad("Far", -10, -10, 10, 10, 10, farMaterial);
            MakeQuad("Near", -10, -10, 10, 10, 5, nearMaterial);
        }
        Camera& camera = m_Frame.MakeCamera("Camera");
        camera.SetClearFlags(kCameraClearSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        RenderFrame();
        // Far over opaque black: (0, 0, 0.5, 0.75); near over that: (0.5, 0, 0.25, 0.625).
        const float blendedColor[4] = {0.5f, 0.0f, 0.25f, 0.625f};
        ExpectedPicture expected(kWidth, kHeight, blendedColor);
        ExpectFrame(expected, nearFirst ? "Blend_near_first" : "Blend_far_first", 2);
        camera.SetEnabled(false);
        // The next case starts from a fresh scene.
        TearDown();
        SetUp();
    }
}

namespace
{
// Per direction +x, -x, +y, -y, +z, -z (the cube-map face order).
const float kFaceColors[6][4] = {{0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
// The six-pass shader's texture of each direction.
const char* const kFaceTextures[6] = {"_LeftTex", "_RightTex", "_UpTex", "_DownTex", "_FrontTex", "_BackTex"};

// The rotation that turns a camera's forward (+z) to the direction of cube face i.
Quaternionf LookAlongFace(int face)
{
    const float quarter = 1.5707963f;
    switch (face)
    {
    case 0: return AxisAngleToQuaternion(Vector3f(0, 1, 0), quarter);
    case 1: return AxisAngleToQuaternion(Vector3f(0, 1, 0), -quarter);
    case 2: return AxisAngleToQuaternion(Vector3f(1, 0, 0), -quarter);
    case 3: return AxisAngleToQuaternion(Vector3f(1, 0, 0), quarter);
    case 4: return Quaternionf::identity();
    default: return AxisAngleToQuaternion(Vector3f(0, 1, 0), 2 * quarter);
    }
}

const char* const kFaceNames[6] = {"+x", "-x", "+y", "-y", "+z", "-z"};
} // namespace

class SkyboxFrameTest : public FrameRenderingTest
{
protected:
    Material* MakeSixPassSkybox()
    {
        Material* material = MakeMaterial(DefaultShaderTextNamed("RenderFX/Skybox"));
        for (int face = 0; face < 6; ++face)
            material->SetTexture(FastPropertyName(kFaceTextures[face]), MakeSolidTexture(kFaceColors[face]));
        return material;
    }
    Material* MakeCubedSkybox()
    {
        Material* material = MakeMaterial(DefaultShaderTextNamed("RenderFX/Skybox Cubed"));
        Cubemap* cube = static_cast<Cubemap*>(CreateObjectOfClass(ClassID::Cubemap));
        EXPECT_TRUE(cube->InitTexture(4, 4, kTexFormatARGB32, 0, 6));
        for (int face = 0; face < 6; ++face)
        {
            const float* c = kFaceColors[face];
            std::vector<ColorRGBAf> pixels(16, ColorRGBAf(c[0], c[1], c[2], c[3]));
            cube->SetPixels(0, 0, 4, 4, 16, pixels.data(), 0, face);
        }
        cube->UpdateImageData();
        material->SetTexture(FastPropertyName("_Tex"), cube);
        return material;
    }
    // A perspective camera at the origin with its own skybox component, clearing with it.
    Camera& MakeSkyCamera(Material* skybox)
    {
        GameObject& object = m_Frame.MakeGameObject("Sky", {"Transform", "Camera", "Skybox"});
        object.QueryComponent<Skybox>()->SetMaterial(skybox);
        Camera& camera = *object.QueryComponent<Camera>();
        camera.SetClearFlags(kCameraClearSkybox);
        camera.SetBackgroundColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
        return camera;
    }
    // A cube render texture of size × size with every face cleared to colour, left active.
    // Use with ASSERT_NO_FATAL_FAILURE.
    void MakeClearedCubeTarget(int size, const float colour[4], RenderTexture*& target)
    {
        target = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        target->SetWidth(size);
        target->SetHeight(size);
        target->SetCubemap(true);
        target->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        for (int face = 0; face < 6; ++face)
        {
            ASSERT_TRUE(RenderTexture::SetActive(target, face) || RenderTexture::GetActive() == target);
            Device().Clear(kGfxClearAll, colour, 1.0f, 0);
        }
    }
};

// Whatever the camera looks at, the face of that direction fills the frame: the cube is ten
// times the far plane in size and still not clipped, and the clear left the colour alone.
TEST_F(SkyboxFrameTest, TheFaceAheadFillsTheFrameForSixPassAndCubedSkyboxes)
{
    for (bool sixPass : {true, false})
    {
        Camera& camera = MakeSkyCamera(sixPass ? MakeSixPassSkybox() : MakeCubedSkybox());
        ASSERT_FLOAT_EQ(1000.0f, camera.GetFar());
        for (int face = 0; face < 6; ++face)
        {
            const std::string name = std::string(sixPass ? "SixPass_" : "Cubed_") + kFaceNames[face];
            SCOPED_TRACE(name);
            camera.QueryComponent<Transform>()->SetRotation(LookAlongFace(face));
            Device().SetViewport(0, 0, kWidth, kHeight);
            Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
            RenderFrame();
            ExpectFrame(ExpectedPicture(kWidth, kHeight, kFaceColors[face]), "Skybox" + name);
        }
        camera.SetEnabled(false);
    }
}

// Rendering a camera inside a six-pass skybox into a cube: each face takes the colour of its
// direction; a face mask of 0b11 renders +x and -x only and leaves the others as they were.
TEST_F(SkyboxFrameTest, RenderToCubemapFillsTheMaskedFacesOfACubemapAndACubeRenderTexture)
{
    Camera& camera = MakeSkyCamera(MakeSixPassSkybox());
    camera.SetEnabled(false);
    const int size = 16;
    const float kUntouched[4] = {0.25f, 0.25f, 0.25f, 1};
    for (int faceMask : {0x3F, 0x3})
    {
        // Into a Cubemap: read back through the texture's pixels.
        Cubemap* cube = static_cast<Cubemap*>(CreateObjectOfClass(ClassID::Cubemap));
        ASSERT_TRUE(cube->InitTexture(size, size, kTexFormatARGB32, 0, 6));
        std::vector<ColorRGBAf> pixels(size * size, ColorRGBAf(kUntouched[0], kUntouched[1], kUntouched[2], 1));
        for (int face = 0; face < 6; ++face)
            cube->SetPixels(0, 0, size, size, size * size, pixels.data(), 0, face);
        ASSERT_TRUE(camera.RenderToCubemap(cube, faceMask)) << m_Frame.LogDump();

        // Into a cube render texture: read back face by face from the device.
        RenderTexture* target = nullptr;
        ASSERT_NO_FATAL_FAILURE(MakeClearedCubeTarget(size, kUntouched, target));
        ASSERT_TRUE(camera.RenderToCubemap(target, faceMask)) << m_Frame.LogDump();
        // The camera's own matrices are its own again.
        EXPECT_TRUE(camera.IsImplicitProjection());
        EXPECT_TRUE(camera.IsImplicitWorldToCamera());

        for (int face = 0; face < 6; ++face)
        {
            SCOPED_TRACE(std::string("mask ") + std::to_string(faceMask) + " face " + kFaceNames[face]);
            const float* expected = (faceMask & (1 << face)) != 0 ? kFaceColors[face] : kUntouched;
            std::vector<ColorRGBAf> read(size * size);
            ASSERT_TRUE(cube->GetPixels(0, 0, size, size, 0, face, read.data()));
            int wrong = 0;
            for (const ColorRGBAf& p : read)
                wrong += std::fabs(p.r - expected[0]) > 0.01f || std::fabs(p.g - expected[1]) > 0.01f ||
                         std::fabs(p.b - expected[2]) > 0.01f;
            EXPECT_EQ(0, wrong) << "Cubemap";

            RenderTexture::SetActive(target, face);
            std::vector<uint8_t> rgba(size * size * 4);
            ASSERT_TRUE(Device().CaptureScreenshot(0, 0, size, size, rgba.data()));
            wrong = 0;
            for (int i = 0; i < size * size; ++i)
            {
                for (int channel = 0; channel < 3; ++channel)
                    wrong += std::abs(rgba[i * 4 + channel] - ColorToByte(expected[channel])) > 2;
            }
            EXPECT_EQ(0, wrong) << "cube render texture";
        }
        RenderTexture::SetActive(nullptr);
    }
}

// A device without rendering into cube faces, or whose driver renders into them wrongly, answers
// false without touching the cube render texture or logging anything.
TEST_F(SkyboxFrameTest, RenderToCubemapAnswersFalseWhereTheDeviceCannotRenderIntoCubeFaces)
{
    Camera& camera = MakeSkyCamera(MakeSixPassSkybox());
    camera.SetEnabled(false);
    const int size = 16;
    const float kUntouched[4] = {0.25f, 0.25f, 0.25f, 1};
    RenderTexture* target = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeClearedCubeTarget(size, kUntouched, target));
    RenderTexture::SetActive(nullptr);

    struct Case
    {
        const char* name;
        bool hasRenderToCubemap;
        bool noRenderToCubemap;
    };
    const Case cases[] = {{"no render to cubemap", false, false}, {"driver workaround", true, true}};
    const GraphicsCaps saved = gGraphicsCaps;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gGraphicsCaps.hasRenderToCubemap = c.hasRenderToCubemap;
        gGraphicsCaps.d3d.noRenderToCubemap = c.noRenderToCubemap;
        LogCapture log;
        EXPECT_FALSE(camera.RenderToCubemap(target, 0x3F));
        gGraphicsCaps = saved;
        EXPECT_TRUE(log.GetEntries().empty()) << m_Frame.LogDump();
        for (int face = 0; face < 6; ++face)
        {
            SCOPED_TRACE(kFaceNames[face]);
            RenderTexture::SetActive(target, face);
            std::vector<uint8_t> rgba(size * size * 4);
            ASSERT_TRUE(Device().CaptureScreenshot(0, 0, size, size, rgba.data()));
            int wrong = 0;
            for (int i = 0; i < size * size; ++i)
                wrong += std::abs(rgba[i * 4] - ColorToByte(kUntouched[0])) > 2;
            EXPECT_EQ(0, wrong);
        }
        RenderTexture::SetActive(nullptr);
    }
}

// Linear fog from 0 to 20 and a red quad at distance 10: half-way to the blue fog colour.
TEST_F(FrameRenderingTest, LinearFogTakesAQuadHalfWayToTheFogColourAtHalfTheRange)
{
    RenderSettings* settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
    ASSERT_NE(settings, nullptr);
    GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
    settings->SetFogMode(1);
    settings->SetLinearFogStart(0);
    settings->SetLinearFogEnd(20);
    settings->SetFogColor(ColorRGBAf(0, 0, 1, 1));
    settings->SetUseFog(true);

    MakeQuad("Quad", -10, -10, 10, 10, 10, MakeMaterial(ConstantShader("Test/Red", kRed)));
    Camera& camera = MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBlack);
    RenderFrame();
    const float halfWay[4] = {0.5f, 0, 0.5f, 1};
    ExpectFrame(ExpectedPicture(kWidth, kHeight, halfWay), "LinearFog", 2);

    camera.SetEnabled(false);
    settings->SetUseFog(false);
    GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
    DeleteObject(settings);
}

namespace
{
// Base pass: SH ambient, the main directional light and four vertex lights, evaluated per vertex.
// Additive pass: one point light per pixel, attenuated through its light matrix. Both light a
// quad facing the camera (its object's -z), whatever the mesh holds.
const char kForwardLitShader[] =
    "Shader \"Test/ForwardLit\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardBase\" }\n"
    "    Cull Off\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform vec4 _WorldSpaceLightPos0;\n"
    "uniform vec4 _LightColor0;\n"
    "uniform vec4 quarn_SHAr;\n"
    "uniform vec4 quarn_SHAg;\n"
    "uniform vec4 quarn_SHAb;\n"
    "uniform vec4 quarn_4LightPosX0;\n"
    "uniform vec4 quarn_4LightPosY0;\n"
    "uniform vec4 quarn_4LightPosZ0;\n"
    "uniform vec4 quarn_4LightAtten0;\n"
    "uniform vec4 quarn_LightColor0;\n"
    "uniform vec4 quarn_LightColor1;\n"
    "uniform vec4 quarn_LightColor2;\n"
    "uniform vec4 quarn_LightColor3;\n"
    "varying vec3 lighting;\n"
    "vec3 VertexLight(vec3 p, vec3 n, float x, float y, float z, float atten, vec4 color) {\n"
    "  vec3 toLight = vec3(x, y, z) - p;\n"
    "  float d2 = dot(toLight, toLight);\n"
    "  return color.rgb * max(0.0, dot(n, toLight * inversesqrt(d2))) / (1.0 + d2 * atten);\n"
    "}\n"
    "void main() {\n"
    "  vec3 p = (_Object2World * gl_Vertex).xyz;\n"
    "  vec3 n = normalize((_Object2World * vec4(0.0, 0.0, -1.0, 0.0)).xyz);\n"
    "  vec4 n1 = vec4(n, 1.0);\n"
    "  lighting = vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1));\n"
    "  lighting += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0;\n"
    "  lighting += VertexLight(p, n, quarn_4LightPosX0.x, quarn_4LightPosY0.x, quarn_4LightPosZ0.x, "
    "quarn_4LightAtten0.x, quarn_LightColor0);\n"
    "  lighting += VertexLight(p, n, quarn_4LightPosX0.y, quarn_4LightPosY0.y, quarn_4LightPosZ0.y, "
    "quarn_4LightAtten0.y, quarn_LightColor1);\n"
    "  lighting += VertexLight(p, n, quarn_4LightPosX0.z, quarn_4LightPosY0.z, quarn_4LightPosZ0.z, "
    "quarn_4LightAtten0.z, quarn_LightColor2);\n"
    "  lighting += VertexLight(p, n, quarn_4LightPosX0.w, quarn_4LightPosY0.w, quarn_4LightPosZ0.w, "
    "quarn_4LightAtten0.w, quarn_LightColor3);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "varying vec3 lighting;\n"
    "void main() { gl_FragColor = vec4(lighting, 1.0); }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardAdd\" }\n"
    "    Cull Off\n"
    "    ZWrite Off\n"
    "    Blend One One\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec3 worldPos;\n"
    "varying vec3 worldNormal;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "void main() {\n"
    "  worldPos = (_Object2World * gl_Vertex).xyz;\n"
    "  worldNormal = (_Object2World * vec4(0.0, 0.0, -1.0, 0.0)).xyz;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _WorldSpaceLightPos0;\n"
    "uniform vec4 _LightColor0;\n"
    "uniform mat4 _LightMatrix0;\n"
    "void main() {\n"
    "  vec3 n = normalize(worldNormal);\n"
    "  vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - worldPos * _WorldSpaceLightPos0.w);\n"
    "  vec3 l = (_LightMatrix0 * vec4(worldPos, 1.0)).xyz;\n"
    "  float atten = 1.0 / (1.0 + 25.0 * dot(l, l));\n"
    "  gl_FragColor = vec4(_LightColor0.rgb * max(0.0, dot(n, toLight)) * atten * 2.0, 0.0);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "}\n";
} // namespace

// One directional light, two point lights and one pixel light per object: the directional light
// is the main light of the base pass with the SH ambient, the important green point light gets the
// one additive pass (its spot is round and per pixel), and the blue one is a vertex light: its
// value at the quad's corners, which all lie as far from it, covers the whole quad.
TEST_F(FrameRenderingTest, ForwardFrameLightsMainAndVertexLightsInTheBaseAndThePixelLightAdditively)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    std::printf("device: shader level %d, fragment programs %d, depth RT %d, stencil RT %d, two-sided stencil %d, "
                "NPOT %d, video memory %.0f MB\n",
                caps.shaderCaps, caps.hasFragmentPrograms, caps.SupportsRenderTextureFormat(1, true),
                caps.hasStencilInRenderTexture, caps.hasTwoSidedStencil, caps.npotSupport, caps.videoMemoryMB);
    ASSERT_GE(caps.shaderCaps, 20);

    RenderSettings* settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
    ASSERT_NE(settings, nullptr);
    GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
    const float ambient = 0.1f;
    settings->SetAmbientLight(ColorRGBAf(ambient, ambient, ambient, 1));
    QualitySettings* quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
    ASSERT_NE(quality, nullptr);
    GetGameManagerTable().managers[kQualitySettingsSlot] = quality;
    quality->SetPixelLightCount(1);

    auto makeLight = [&](const char* name, int type, const Vector3f& position, const ColorRGBAf& color,
                         float intensity, float range) -> Light& {
        GameObject& object = m_Frame.MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        Light* light = static_cast<Light*>(AddComponent(object, ClassID::Light));
        light->SetType(type);
        light->SetColor(color);
        light->SetIntensity(intensity);
        light->SetRange(range);
        settings->GetLightManager().UpdateLight(*light, light->GetLightListIndex());
        return *light;
    };
    // The directional light looks along +z, into the quad.
    makeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(1, 0, 0, 1), 0.25f, 10);
    Light& green = makeLight("Green", kLightTypePoint, Vector3f(0, 0, 4), ColorRGBAf(0, 1, 0, 1), 1.0f, 3);
    green.SetRenderMode(kLightRenderModeImportant);
    const Vector3f bluePosition(0, 0, 2);
    makeLight("Blue", kLightTypePoint, bluePosition, ColorRGBAf(0, 0, 1, 1), 0.5f, 20);

    const float halfWidth = static_cast<float>(kWidth) / kHeight;
    MakeQuad("Quad", -halfWidth, -1, halfWidth, 1, 5, MakeMaterial(kForwardLitShader));
    Camera& camera = MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBlack);
    camera.SetRenderingPath(kRenderingPathForward);
    RenderFrame();

    // The blue light at a corner of the quad, the same at all four.
    const Vector3f corner(halfWidth, 1, 5);
    const Vector3f toBlue = bluePosition - corner;
    const float blueDistance2 = SqrMagnitude(toBlue);
    const float blue = 2 * 0.5f * (-toBlue.z / std::sqrt(blueDistance2)) / (1 + blueDistance2 * 25 / (20.0f * 20.0f));
    ExpectedPicture expected(kWidth, kHeight, kBlack);
    for (int py = 0; py < kHeight; ++py)
    {
        for (int px = 0; px < kWidth; ++px)
        {
            const float x = ((px + 0.5f) / kWidth * 2 - 1) * halfWidth;
            const float y = (py + 0.5f) / kHeight * 2 - 1;
            const float distance2 = x * x + y * y + 1;
            const float greenLight = 2 * (1 / std::sqrt(distance2)) / (1 + 25 * distance2 / 9);
            const float color[4] = {ambient + 2 * 0.25f, ambient + greenLight, ambient + blue, 1};
            expected.FillRect(px, py, px + 1, py + 1, color);
        }
    }
    ExpectFrame(expected, "ForwardLights", 3);

    camera.SetEnabled(false);
    GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
    GetGameManagerTable().managers[kQualitySettingsSlot] = nullptr;
    DeleteObject(quality);
    DeleteObject(settings);
}

// The picture of the box-and-plane frame: the box's own blue, the plane lit by the sun and
// darkened to 1 − strength where the box projects along the light. Pixels within `edge` of the
// shadow's outline are left out: a shadow-map texel may go either way there.
struct BoxShadowFrame
{
    float halfWidth;
    float offsetX, offsetY; // where the light carries the box's centre onto the plane
    float lit;              // the plane's lit value, 0..1
    float strength;
    float edge;

    // 0 outside the shadow, 1 inside, -1 near its outline; 2 for the box.
    int Classify(float x, float y) const
    {
        if (std::fabs(x) <= 0.25f && std::fabs(y) <= 0.25f)
            return 2;
        const float sx = std::fabs(x - offsetX);
        const float sy = std::fabs(y - offsetY);
        if ((std::fabs(sx - 0.25f) < edge && sy < 0.25f + edge) || (std::fabs(sy - 0.25f) < edge && sx < 0.25f + edge))
            return -1;
        return sx < 0.25f && sy < 0.25f ? 1 : 0;
    }
};

// The lit scene of the shadow frames, with the built-in shaders as the default resources hold them:
// no ambient light, white "Diffuse" quads facing the camera (normal -z) unless a colour is given.
class ShadowFrameTest : public FrameRenderingTest
{
protected:
    CameraFrameScene::Options FrameOptions() override
    {
        CameraFrameScene::Options options;
        options.managerSlots = {kScriptMapperSlot, kRenderSettingsSlot, kQualitySettingsSlot};
        return options;
    }

    void SetUp() override
    {
        FrameRenderingTest::SetUp();
        // The player's data names the built-in shaders in its script mapper; the lit ones find
        // their shadow passes in their fallback through it.
        m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        ASSERT_NE(nullptr, m_Mapper);
        GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
        for (const char* name : {"VertexLit", "Diffuse", "Hidden/Shadow-ScreenBlur"})
        {
            Material* material = MakeMaterial(DefaultShaderTextNamed(name));
            ASSERT_NE(nullptr, material);
            m_Mapper->AddShader(material->GetShader(), name);
        }
        m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        ASSERT_NE(nullptr, m_Settings);
        GetGameManagerTable().managers[kRenderSettingsSlot] = m_Settings;
        m_Settings->SetAmbientLight(ColorRGBAf(0, 0, 0, 1));
        m_Quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
        ASSERT_NE(nullptr, m_Quality);
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_Quality;
        SetShadowQuality(1, 1, 15);
    }

    void SetShadowQuality(int shadows, int cascades, float distance, int pixelLights = 4)
    {
        QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
        setting.shadows = shadows;
        setting.shadowCascades = cascades;
        setting.shadowDistance = distance;
        setting.pixelLightCount = pixelLights;
        ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));
    }

    Material* MakeDiffuse(const ColorRGBAf& color)
    {
        // With a white texture of its own: without one the GLSL passes sample the grey default
        // texture, not the "white" the shader declares.
        Material* material = MakeMaterial(DefaultShaderTextNamed("Diffuse"));
        material->SetColor(FastPropertyName("_Color"), color);
        material->SetTexture(FastPropertyName("_MainTex"), MakeSolidTexture(kWhite));
        return material;
    }

    // A quad as MakeQuad makes it, but wound and facing (normal -z) towards the camera, so that
    // passes that cull back faces draw it.
    TestRenderer& MakeLitQuad(const std::string& name, float x0, float y0, float x1, float y1, float distance,
                              Material* material)
    {
        TestRenderer& renderer = m_Frame.MakeQuad(name, x0, y0, x1, y1, distance, material, 0, true);
        ArraysMesh& mesh = m_Frame.LastMesh();
        mesh.normals.assign(mesh.positions.size(), Vector3f(0, 0, -1));
        return renderer;
    }

    Light& MakeLight(const char* name, int type, const Vector3f& position, const Vector3f& eulerAngles,
                     float intensity)
    {
        GameObject& object = m_Frame.MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        object.QueryComponent<Transform>()->SetLocalEulerAngles(eulerAngles);
        Light& light = *static_cast<Light*>(AddComponent(object, ClassID::Light));
        light.SetType(type);
        light.SetIntensity(intensity);
        light.GetShadowSettings().m_Resolution = 2;
        m_Settings->GetLightManager().UpdateLight(light, light.GetLightListIndex());
        return light;
    }

    // A sun tilted about y over a 0.5-wide blue box 3 units in front of a white plane, both
    // "Diffuse", seen by an orthographic forward camera: the box casts through "VertexLit"'s
    // caster pass, the collector pass turns the map into screen-space shadows and the base passes
    // read them.
    BoxShadowFrame MakeBoxShadowScene(Light*& outSun, Camera*& outCamera)
    {
        Light& sun = MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), Vector3f(0, 14.036f, 0), 0.4f);
        sun.SetShadows(kShadowTypeHard);
        sun.GetShadowSettings().m_Strength = 0.5f;
        MakeLitQuad("Box", -0.25f, -0.25f, 0.25f, 0.25f, 3, MakeDiffuse(ColorRGBAf(0, 0, 1, 1)));
        MakeLitQuad("Plane", -2, -1.5f, 2, 1.5f, 6, MakeDiffuse(ColorRGBAf(1, 1, 1, 1)));
        Camera& camera = MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBlack);
        camera.SetRenderingPath(kRenderingPathForward);
        camera.SetFarClipPlane(20);
        outSun = &sun;
        outCamera = &camera;

        // Where the light carries the square's corners onto the plane, and how brightly it lights
        // what faces the camera.
        const Matrix4x4f& worldToLight = sun.GetWorldToLightMatrix();
        const Vector3f direction(worldToLight.Get(2, 0), worldToLight.Get(2, 1), worldToLight.Get(2, 2));
        BoxShadowFrame frame;
        frame.halfWidth = static_cast<float>(kWidth) / kHeight;
        frame.offsetX = direction.x / direction.z * 3;
        frame.offsetY = direction.y / direction.z * 3;
        frame.lit = 2 * 0.4f * direction.z / Magnitude(direction);
        frame.strength = 0.5f;
        frame.edge = 0.06f;
        return frame;
    }

    void PrintDevice()
    {
        const GraphicsCaps& caps = gGraphicsCaps;
        std::printf("device: shader level %d, depth RT %d, cube RT %d, NPOT %d, native depth textures %d, native "
                    "shadow maps %d, video memory %.0f MB\n",
                    caps.shaderCaps, caps.SupportsRenderTextureFormat(kRTFormatDepth, true), caps.hasRenderToCubemap,
                    caps.npotSupport, caps.hasNativeDepthTexture, caps.hasNativeShadowMap, caps.videoMemoryMB);
    }

    ScriptMapper* m_Mapper = nullptr;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
};

// Every variant of the built-in GLSL passes compiles on the device: a variant that fails spoils its
// pass, and the shader would quietly draw with its fixed-function subshader instead.
TEST_F(ShadowFrameTest, TheLitShadersDrawForwardWithTheirOwnPassesAndShadowThroughTheirFallback)
{
    PrintDevice();
    for (const char* name : {"Diffuse", "Specular"})
    {
        SCOPED_TRACE(name);
        Material* material = MakeMaterial(DefaultShaderTextNamed(name));
        Shader& shader = *material->GetShader();
        EXPECT_TRUE(shader.GetErrors().GetErrors().empty());
        IntShader& built = shader.GetIntShader();
        const int forward = built.GetSubShaderIndex(IntShader::kPathForward);
        ASSERT_GE(forward, 0);
        // The fixed-function subshader has no additive pass: this is the GLSL one.
        EXPECT_TRUE(built.GetSubShader(forward).HasForwardAdd());
        EXPECT_TRUE(built.GetSubShader(forward).ForwardAddUsesShadows());
        EXPECT_NE(nullptr, shader.GetShadowCasterPass());
        EXPECT_NE(nullptr, shader.GetShadowCollectorPass());
    }
    Shader& blur = *m_Mapper->FindShader("Hidden/Shadow-ScreenBlur");
    EXPECT_TRUE(blur.GetErrors().GetErrors().empty());
    EXPECT_EQ(0, blur.GetIntShader().GetSubShaderIndex(IntShader::kPathForward)) << "the GLSL blur, not the copy";
}

// The hard shadow: the plane is darkened to 1 − strength of its lit value exactly where the box
// projects along the light; the box stays its lit blue. A soft light on a quality level of hard
// shadows draws the same.
TEST_F(ShadowFrameTest, ABoxThrowsItsHardShadowOntoThePlaneBehindIt)
{
    PrintDevice();
    Light* sun = nullptr;
    Camera* camera = nullptr;
    const BoxShadowFrame frame = MakeBoxShadowScene(sun, camera);
    const float strength = frame.strength;

    struct Case
    {
        const char* name;
        int shadows; // of the quality level
        int shadowType;
    };
    const Case cases[] = {{"hard", 1, kShadowTypeHard}, {"soft light, hard quality", 1, kShadowTypeSoft}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetShadowQuality(c.shadows, 1, 15);
        sun->SetShadows(c.shadowType);
        RenderFrame();
        const std::vector<uint8_t> pixels = s_Harness->ReadFrame();
        ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), pixels.size());
        int shadowed = 0;
        int mismatches = 0;
        std::string firstMismatch;
        for (int py = 0; py < kHeight; ++py)
        {
            for (int px = 0; px < kWidth; ++px)
            {
                const float x = ((px + 0.5f) / kWidth * 2 - 1) * frame.halfWidth;
                const float y = (py + 0.5f) / kHeight * 2 - 1;
                const int region = frame.Classify(x, y);
                if (region < 0)
                    continue;
                int expected[3];
                if (region == 2)
                {
                    expected[0] = expected[1] = 0;
                    expected[2] = static_cast<int>(std::lround(frame.lit * 255));
                }
                else
                {
                    shadowed += region;
                    const float value = frame.lit * (region == 1 ? 1 - strength : 1);
                    expected[0] = expected[1] = expected[2] = static_cast<int>(std::lround(value * 255));
                }
                const uint8_t* pixel = &pixels[(py * kWidth + px) * 4];
                for (int channel = 0; channel < 3; ++channel)
                {
                    if (std::abs(pixel[channel] - expected[channel]) > 3)
                    {
                        if (mismatches++ == 0)
                            firstMismatch = "(" + std::to_string(px) + ", " + std::to_string(py) + "): " +
                                            std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                                            std::to_string(pixel[2]) + ", expected " + std::to_string(expected[0]) +
                                            " " + std::to_string(expected[1]) + " " + std::to_string(expected[2]);
                        break;
                    }
                }
            }
        }
        EXPECT_GT(shadowed, 50);
        EXPECT_EQ(0, mismatches) << firstMismatch << m_Frame.LogDump();
        EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
    }
    camera->SetEnabled(false);
}

// Soft shadows on a quality level that allows them: the collected shadows are blurred along the
// plane, so the row through the shadow passes from the lit value to the shadowed one over several
// pixels; the middle of the shadow and the lit plane away from it keep their values, and the box,
// nearer the camera by more than the blur's depth tolerance, takes none of the shadow.
TEST_F(ShadowFrameTest, SoftShadowsBlurTheEdgeBetweenShadowAndLightButNotOntoTheBox)
{
    SetShadowQuality(2, 1, 15);
    Light* sun = nullptr;
    Camera* camera = nullptr;
    const BoxShadowFrame frame = MakeBoxShadowScene(sun, camera);
    sun->SetShadows(kShadowTypeSoft);
    sun->GetShadowSettings().m_Softness = 8;
    RenderFrame();
    const std::vector<uint8_t> pixels = s_Harness->ReadFrame();
    ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), pixels.size());
    const int lit = static_cast<int>(std::lround(frame.lit * 255));
    const int dark = static_cast<int>(std::lround(frame.lit * (1 - frame.strength) * 255));
    auto red = [&pixels](int px, int py) { return static_cast<int>(pixels[(py * kWidth + px) * 4]); };
    auto blue = [&pixels](int px, int py) { return static_cast<int>(pixels[(py * kWidth + px) * 4 + 2]); };
    auto column = [&frame](float x) { return static_cast<int>((x / frame.halfWidth + 1) * 0.5f * kWidth); };
    auto row = [](float y) { return static_cast<int>((y + 1) * 0.5f * kHeight); };

    EXPECT_NEAR(dark, red(column(frame.offsetX), row(frame.offsetY)), 3) << "the middle of the shadow";
    EXPECT_NEAR(lit, red(column(-1.2f), row(0.8f)), 3) << "the lit plane";
    for (int py = row(-0.2f); py <= row(0.2f); ++py)
        for (int px = column(-0.2f); px <= column(0.2f); ++px)
            EXPECT_NEAR(lit, blue(px, py), 3) << "the box at (" << px << ", " << py << ")";

    // From the middle of the shadow out across its right edge.
    int between = 0;
    int previous = 0;
    bool rising = true;
    const int middleRow = row(frame.offsetY);
    for (int px = column(frame.offsetX); px <= column(frame.offsetX + 0.5f); ++px)
    {
        const int value = red(px, middleRow);
        between += value > dark + 8 && value < lit - 8 ? 1 : 0;
        rising = rising && value + 3 >= previous;
        previous = value;
    }
    EXPECT_GE(between, 2) << "a soft edge";
    EXPECT_TRUE(rising);
    EXPECT_NEAR(lit, previous, 3);
    EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
    camera->SetEnabled(false);
}

namespace
{
// Shows a depth texture's values as grey over the whole target.
const char kShowDepthShader[] =
    "Shader \"Test/ShowDepth\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    ZTest Always ZWrite Off Cull Off\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec2 uv;\n"
    "#ifdef VERTEX\n"
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; uv = gl_MultiTexCoord0.xy; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "void main() { gl_FragColor = vec4(texture2D(_MainTex, uv).r); }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "}\n";
} // namespace

// A sun straight down over a floor that receives but casts nothing, seen by a perspective camera
// looking along it, with one small tile above the floor in each cascade's slice of the view: with
// 2 cascades the map is size × size/2 with the cascades side by side, with 4 a 2 × 2 grid; read
// back, each tile's depth lands in its own cascade's cell (where that cascade's matrix carries
// it) and in no other.
TEST_F(ShadowFrameTest, CascadesLieSideBySideThenInAGridAndEachHoldsItsOwnCasters)
{
    PrintDevice();
    Light& sun = MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), Vector3f(90, 0, 0), 1.0f);
    sun.SetShadows(kShadowTypeHard);
    Camera& camera = m_Frame.MakeCamera("Camera");
    camera.SetFieldOfView(60);
    camera.SetNearClipPlane(0.3f);
    camera.SetFarClipPlane(50);
    camera.SetEnabled(false);
    Material* white = MakeDiffuse(ColorRGBAf(1, 1, 1, 1));
    // A quad lying flat at height y over x0..x1, z0..z1.
    auto makeFlat = [&](const char* name, float y, float x0, float z0, float x1, float z1) -> TestRenderer& {
        TestRenderer& renderer = MakeQuad(name, x0, z0, x1, z1, 0, white);
        for (Vector3f& position : m_Frame.LastMesh().positions)
            position = Vector3f(position.x, 0, position.y);
        renderer.GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(0, y, 0));
        renderer.SetLocalBox(AABB(Vector3f((x0 + x1) * 0.5f, 0, (z0 + z1) * 0.5f),
                                  Vector3f((x1 - x0) * 0.5f, 0.01f, (z1 - z0) * 0.5f)));
        return renderer;
    };
    makeFlat("Floor", -1, -20, 0, 20, 30).SetCastShadows(false);
    MinMaxBounds receivers(Vector3f(-20, -1.01f, 0), Vector3f(20, -0.99f, 30));
    Material* showDepth = MakeMaterial(kShowDepthShader);

    struct Case
    {
        int cascades;
        int columns, rows;
        std::vector<float> tileDistances; // one per cascade, inside its slice of the view
    };
    const Case cases[] = {{2, 2, 1, {3.0f, 10.0f}}, {4, 2, 2, {0.85f, 2.4f, 5.5f, 11.8f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cascades);
        SetShadowQuality(1, c.cascades, 16);
        std::vector<TestRenderer*> tiles;
        for (float distance : c.tileDistances)
        {
            const float half = 0.1f * distance;
            tiles.push_back(&makeFlat("Tile", -0.5f, -half, distance - half, half, distance + half));
        }
        ProcessPendingRendererUpdates();
        ShadowCameraData data;
        InitShadowCameraData(camera, Vector3f(0, 0, 0), true, data);
        Matrix4x4f matrices[4];
        RenderTexture* map = RenderShadowMap(data, receivers, sun, matrices);
        ASSERT_NE(nullptr, map);
        std::printf("%d cascades: map %d x %d\n", c.cascades, map->GetWidth(), map->GetHeight());
        EXPECT_EQ(map->GetWidth() / c.columns, map->GetHeight() / c.rows) << "square cells";

        RenderTexture::SetActive(nullptr);
        Device().SetViewport(0, 0, kWidth, kHeight);
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        showDepth->SetTexture(FastPropertyName("_MainTex"), map);
        DeviceMatrixState saved;
        saved.Save();
        LoadFullScreenOrthoMatrix(-1.0f, 100.0f, true);
        showDepth->SetPass(0);
        Device().ImmediateBegin(kPrimitiveQuads);
        static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& corner : kCorners)
        {
            Device().ImmediateTexCoordAll(corner[0], corner[1], 0);
            Device().ImmediateVertex(corner[0], corner[1], 0);
        }
        Device().ImmediateEnd();
        saved.Restore();
        const std::vector<uint8_t> pixels = s_Harness->ReadFrame();
        GetRenderBufferManager().ReleaseTempBuffer(map);

        // Where each cascade's matrix carries its tile, in map coordinates.
        std::vector<Vector3f> landing;
        for (int i = 0; i < c.cascades; ++i)
        {
            landing.push_back(matrices[i].MultiplyPoint3(Vector3f(0, -0.5f, c.tileDistances[i])));
            const int column = i % c.columns;
            const int row = i / c.columns;
            EXPECT_GE(landing[i].x, static_cast<float>(column) / c.columns) << "cascade " << i;
            EXPECT_LE(landing[i].x, static_cast<float>(column + 1) / c.columns) << "cascade " << i;
            EXPECT_GE(landing[i].y, static_cast<float>(row) / c.rows) << "cascade " << i;
            EXPECT_LE(landing[i].y, static_cast<float>(row + 1) / c.rows) << "cascade " << i;
        }
        std::vector<int> drawnPerCell(c.cascades, 0);
        int strays = 0;
        for (int py = 0; py < kHeight; ++py)
        {
            for (int px = 0; px < kWidth; ++px)
            {
                if (pixels[(py * kWidth + px) * 4] >= 250)
                    continue; // cleared: nothing cast there
                const float u = (px + 0.5f) / kWidth;
                const float v = (py + 0.5f) / kHeight;
                const int cell = static_cast<int>(v * c.rows) * c.columns + static_cast<int>(u * c.columns);
                ++drawnPerCell[cell];
                // A tile covers a fifth of its slice's width: within a quarter of a cell of where it lands.
                if (std::fabs(u - landing[cell].x) > 0.25f / c.columns ||
                    std::fabs(v - landing[cell].y) > 0.25f / c.rows)
                    ++strays;
            }
        }
        for (int i = 0; i < c.cascades; ++i)
            EXPECT_GT(drawnPerCell[i], 0) << "cascade " << i << " holds its tile";
        EXPECT_EQ(0, strays) << "depths outside the tile of their cascade";
        for (TestRenderer* tile : tiles)
            tile->SetEnabled(false);
    }
}

// A spot light and a point light, each the one per-pixel light of an additive pass, at (-1, 0, 2)
// over a 0.5-wide box at distance 4 in front of a plane at distance 6, all white "Diffuse": the box
// shadows the square the light carries it onto, (0.5 .. 1.5, -0.5 .. 0.5) on the plane. The frame
// with the light's shadows on equals the frame without them, but darkened to 1 − strength in that
// square; the box itself stays as lit. Soft shadows (here the point light's) filter the edge only.
TEST_F(ShadowFrameTest, AdditiveSpotAndPointLightsShadowWhatTheBoxHidesFromThem)
{
    PrintDevice();
    SetShadowQuality(2, 1, 15, 1);
    Material* white = MakeDiffuse(ColorRGBAf(1, 1, 1, 1));
    MakeLitQuad("Box", -0.25f, -0.25f, 0.25f, 0.25f, 4, white);
    MakeLitQuad("Plane", -2, -1.5f, 2, 1.5f, 6, white);
    Camera& camera = MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBlack);
    camera.SetRenderingPath(kRenderingPathForward);
    camera.SetFarClipPlane(20);
    const float strength = 0.6f;

    struct Case
    {
        const char* name;
        int type;
        int shadowType;
        float edge; // about a texel of the light's map where the outline falls
    };
    const Case cases[] = {
        {"spot, hard", kLightTypeSpot, kShadowTypeHard, 0.15f},
        {"point, soft", kLightTypePoint, kShadowTypeSoft, 0.3f},
    };
    const float halfWidth = static_cast<float>(kWidth) / kHeight;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light& light = MakeLight(c.name, c.type, Vector3f(-1, 0, 2), Vector3f(0, 0, 0), 1.0f);
        light.SetRange(10);
        light.SetSpotAngle(120);
        light.SetRenderMode(kLightRenderModeImportant);
        light.GetShadowSettings().m_Strength = strength;
        m_Settings->GetLightManager().UpdateLight(light, light.GetLightListIndex());

        RenderFrame();
        const std::vector<uint8_t> unshadowed = s_Harness->ReadFrame();
        light.SetShadows(c.shadowType);
        RenderFrame();
        const std::vector<uint8_t> shadowed = s_Harness->ReadFrame();
        ASSERT_EQ(unshadowed.size(), shadowed.size());

        int inShadow = 0;
        int mismatches = 0;
        std::string firstMismatch;
        for (int py = 0; py < kHeight; ++py)
        {
            for (int px = 0; px < kWidth; ++px)
            {
                const float x = ((px + 0.5f) / kWidth * 2 - 1) * halfWidth;
                const float y = (py + 0.5f) / kHeight * 2 - 1;
                const bool onBox = std::fabs(x) < 0.25f && std::fabs(y) < 0.25f;
                const float sx = std::fabs(x - 1.0f);
                const float sy = std::fabs(y);
                if (!onBox && std::fabs(sx - 0.5f) < c.edge && sy < 0.5f + c.edge)
                    continue;
                if (!onBox && std::fabs(sy - 0.5f) < c.edge && sx < 0.5f + c.edge)
                    continue;
                const bool hidden = !onBox && sx < 0.5f && sy < 0.5f;
                const int index = (py * kWidth + px) * 4;
                const int lit = unshadowed[index];
                if (hidden)
                {
                    ++inShadow;
                    EXPECT_GT(lit, 40) << "(" << px << ", " << py << ") is too dark to show a shadow";
                }
                const int expected = hidden ? static_cast<int>(std::lround(lit * (1 - strength))) : lit;
                if (std::abs(shadowed[index] - expected) > 3)
                {
                    if (mismatches++ == 0)
                        firstMismatch = "(" + std::to_string(px) + ", " + std::to_string(py) + "): " +
                                        std::to_string(shadowed[index]) + ", expected " + std::to_string(expected) +
                                        " of " + std::to_string(lit);
                }
            }
        }
        EXPECT_GT(inShadow, 50);
        EXPECT_EQ(0, mismatches) << firstMismatch << m_Frame.LogDump();
        EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
        light.SetEnabled(false);
    }
    camera.SetEnabled(false);
}

// A one-frame mesh draw queued on the scene: cameras A (left half) and B (right half) of the frame
// both draw it over their backgrounds; once the frame's list is cleared, as the player loop does
// after rendering, neither draws it in the next frame.
TEST_F(FrameRenderingTest, AMeshQueuedOnTheSceneIsDrawnByEveryCameraOfTheFrameAndNoneOfTheNext)
{
    Material* yellow = MakeMaterial(ConstantShader("Test/Yellow", kYellow));
    ArraysMesh& mesh = m_Frame.NewMesh();
    ArraysMesh::MakeQuad(mesh, -10, -1, 10, 0, 0xFFFFFFFFu);
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(0, 0, 5));
    IntermediateRenderer* queued = new IntermediateRenderer();
    queued->Init(matrix, &mesh, AABB(Vector3f(0, -0.5f, 0), Vector3f(10, 0.5f, 0.01f)), PPtr<Material>(yellow), 0,
                 false, false, 0);
    AddIntermediateRenderer(*queued, nullptr);
    Camera& a = MakeOrthographicCamera("A", -1, Rectf(0, 0, 0.5f, 1), kCameraClearSolidColor, kRed);
    Camera& b = MakeOrthographicCamera("B", 0, Rectf(0.5f, 0, 0.5f, 1), kCameraClearSolidColor, kBlue);
    RenderFrame();
    ExpectedPicture first(kWidth, kHeight, kBlack);
    first.FillRect(0, kHeight / 2, kWidth / 2, kHeight, kRed);
    first.FillRect(kWidth / 2, kHeight / 2, kWidth, kHeight, kBlue);
    first.FillRect(0, 0, kWidth, kHeight / 2, kYellow);
    ExpectFrame(first, "SceneQueuedMesh_frame1");

    GetScene().ClearIntermediateRenderers();
    RenderFrame();
    ExpectedPicture next(kWidth, kHeight, kBlack);
    next.FillRect(0, 0, kWidth / 2, kHeight, kRed);
    next.FillRect(kWidth / 2, 0, kWidth, kHeight, kBlue);
    ExpectFrame(next, "SceneQueuedMesh_frame2");
    a.SetEnabled(false);
    b.SetEnabled(false);
}

class RenderMessageFrameTest : public FrameRenderingTest
{
protected:
    CameraFrameScene::Options FrameOptions() override
    {
        CameraFrameScene::Options options;
        options.moreRegistrations = {&RenderMessageScript::Register};
        options.moreMessages = {&RenderMessageScript::RegisterMessages};
        return options;
    }

    RenderMessageScript& AddScript(GameObject& gameObject)
    {
        RenderMessageScript* script =
            static_cast<RenderMessageScript*>(CreateObjectOfClass(RenderMessageScript::kClassID));
        gameObject.AddComponentInternal(script);
        gameObject.SetSupportedMessagesDirty();
        return *script;
    }
};

// Four quads, one per quarter of the frame: one stays; the others are taken out of the frame by
// scripts that run after the cull found them: one disables itself and one destroys its renderer
// in "OnWillRenderObject", and the camera's "OnPreRender" disables the last. Only the first is
// drawn, in this frame and the next, and nothing reads a slot given back meanwhile.
TEST_F(RenderMessageFrameTest, RenderersDisabledOrDestroyedAfterTheCullAreNotDrawn)
{
    Material* green = MakeMaterial(ConstantShader("Test/Green", kGreen));
    Material* red = MakeMaterial(ConstantShader("Test/Red", kRed));
    MakeQuad("Stays", -10, -1, 0, 0, 5, green);
    TestRenderer& hides = MakeQuad("HidesItself", 0, -1, 10, 0, 5, red);
    TestRenderer& destroyed = MakeQuad("DestroysItsRenderer", -10, 0, 0, 1, 5, red);
    TestRenderer& hiddenByCamera = MakeQuad("HiddenByTheCamera", 0, 0, 10, 1, 5, red);
    AddScript(*hides.GetGameObjectPtr()).onWillRenderObject = [&hides] { hides.SetEnabled(false); };
    AddScript(*destroyed.GetGameObjectPtr()).onWillRenderObject = [&destroyed] {
        DestroyObjectImmediate(&destroyed);
    };
    Camera& camera = MakeOrthographicCamera("Eye", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBlue);
    AddScript(*camera.GetGameObjectPtr()).onPreRender = [&hiddenByCamera] { hiddenByCamera.SetEnabled(false); };

    ExpectedPicture expected(kWidth, kHeight, kBlue);
    expected.FillRect(0, 0, kWidth / 2, kHeight / 2, kGreen);
    RenderFrame();
    ExpectFrame(expected, "RenderMessages_frame1");
    RenderFrame();
    ExpectFrame(expected, "RenderMessages_frame2");
    camera.SetEnabled(false);
}
