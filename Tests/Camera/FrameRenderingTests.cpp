// Whole camera renders on the real OpenGL device under Mesa: cameras cull a scene of test
// renderers, clear, draw through the vertex-lit loop and their skyboxes, and the frame read back
// is compared with a picture computed from what each step must give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Cubemap.h"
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
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

using cameratest::ArraysMesh;
using cameratest::TestRenderer;

namespace
{
const int kWidth = 64;
const int kHeight = 48;
const float kBlack[4] = {0, 0, 0, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kYellow[4] = {1, 1, 0, 1};
const float kMagenta[4] = {1, 0, 1, 1};

// A pass in one constant colour, seen from both sides.
std::string ConstantShader(const std::string& name, const float color[4], const std::string& extra = "")
{
    return "Shader \"" + name + "\" {\nSubShader {\n" + extra + "  Pass {\n    Cull Off\n    Lighting Off\n" +
           "    Color (" + std::to_string(color[0]) + ", " + std::to_string(color[1]) + ", " +
           std::to_string(color[2]) + ", " + std::to_string(color[3]) + ")\n" + "  }\n}\n}\n";
}

const char* DefaultShaderTextNamed(const std::string& name)
{
    for (const DefaultShaderText& entry : GetDefaultShaderTexts())
    {
        if (name == entry.shaderName)
            return entry.text;
    }
    return nullptr;
}

class FrameRenderingTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    struct Base : cameratest::CameraTestBase
    {
        void ProvideMoreClasses() override
        {
            ASSERT_TRUE(ProvideSceneClasses());
            ASSERT_TRUE(ProvideShaderClasses());
            ASSERT_TRUE(ProvideMaterialClasses());
            ASSERT_TRUE(ProvideRenderSettingsClasses());
            ASSERT_TRUE(ProvideLightClasses());
        }
        void RegisterMoreClasses() override
        {
            Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr,
                                                    nullptr);
        }
        void Start()
        {
            m_UseRecordingDevice = false;
            SetUp();
        }
        void Stop() { TearDown(); }
        void TestBody() override {}
        using cameratest::CameraTestBase::MakeCamera;
        using cameratest::CameraTestBase::MakeGameObject;
        using cameratest::CameraTestBase::Manager;
        using cameratest::CameraTestBase::m_Log;
    };

    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        m_Base.reset(new Base());
        m_Base->Start();
        m_Scene = CreateObjectOfClass(ClassID::Scene);
        GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
        InstallShaderLayerServices();
        InitShaderGlobals();
        CreateBuiltinTextures();
        SetGlobalShaderKeywords(0);
        m_Base->Manager().SetWindowRect(Rectf(0, 0, kWidth, kHeight));
        s_Harness->ResetState();
        Device().SetViewport(0, 0, kWidth, kHeight);
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        RenderTexture::SetActive(nullptr);
        m_Base->Stop();
        FlushAllCullers();
        m_Meshes.clear();
        for (int32_t classID : {ClassID::Material, ClassID::Shader, ClassID::Texture})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(m_Scene);
        m_Base.reset();
        ForgetBuiltinTextures();
        CleanupDefaultShader();
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        for (int dimension = 0; dimension < kTexDimCount; ++dimension)
            SetDefaultTextureID(dimension, 0);
        ResetShaderPropertyServices();
    }

    Material* MakeMaterial(const std::string& shaderText)
    {
        Material* material = Material::CreateMaterialFromText(shaderText, 0);
        EXPECT_NE(material, nullptr);
        return material;
    }

    // A quad across x0..x1, y0..y1 at the distance ahead of a camera at the origin looking along
    // +z, drawn with the material, in the layer.
    TestRenderer& MakeQuad(const std::string& name, float x0, float y0, float x1, float y1, float distance,
                           Material* material, int layer = 0)
    {
        m_Meshes.emplace_back(new ArraysMesh());
        ArraysMesh& mesh = *m_Meshes.back();
        ArraysMesh::MakeQuad(mesh, x0, y0, x1, y1, 0xFFFFFFFFu);
        GameObject& object = m_Base->MakeGameObject(name.c_str(), {"Transform"});
        object.SetLayer(layer);
        object.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, distance));
        TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
        renderer->SetMesh(&mesh);
        renderer->SetMaterialCount(1);
        renderer->SetMaterialAt(PPtr<Material>(material), 0);
        object.AddComponentInternal(renderer);
        renderer->SetLocalBox(AABB(Vector3f((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0),
                                   Vector3f((x1 - x0) * 0.5f, (y1 - y0) * 0.5f, 0.01f)));
        return *renderer;
    }

    // A camera at the origin looking along +z, orthographic with half height 1.
    Camera& MakeOrthographicCamera(const char* name, float depth, const Rectf& rect, uint32_t clearFlags,
                                   const float background[4], uint32_t cullingMask = ~0u)
    {
        Camera& camera = m_Base->MakeCamera(name);
        camera.SetOrthographic(true);
        camera.SetOrthographicSize(1);
        camera.SetNormalizedViewportRect(rect);
        camera.SetClearFlags(clearFlags);
        camera.SetBackgroundColor(ColorRGBAf(background[0], background[1], background[2], background[3]));
        camera.SetCullingMask(cullingMask);
        camera.SetDepth(depth);
        return camera;
    }

    // A texture of one colour.
    Texture2D* MakeSolidTexture(const float color[4])
    {
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
        std::vector<ColorRGBAf> pixels(16, ColorRGBAf(color[0], color[1], color[2], color[3]));
        texture->SetPixels(0, 0, 4, 4, 16, pixels.data());
        texture->UpdateImageData();
        return texture;
    }

    void RenderFrame()
    {
        ProcessPendingRendererUpdates();
        m_Base->Manager().RenderCameras();
    }

    void ExpectFrame(const ExpectedPicture& expected, const std::string& name, int tolerance = 1)
    {
        const ImageComparison result = s_Harness->CompareFrame(expected, tolerance, name);
        EXPECT_TRUE(result.Matches()) << name << ": " << result.Describe() << m_Base->m_Log.Dump();
    }

    std::unique_ptr<Base> m_Base;
    Object* m_Scene = nullptr;
    std::vector<std::unique_ptr<ArraysMesh>> m_Meshes;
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
        Camera& camera = m_Base->MakeCamera("Camera");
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
        GameObject& object = m_Base->MakeGameObject("Sky", {"Transform", "Camera", "Skybox"});
        object.QueryComponent<Skybox>()->SetMaterial(skybox);
        Camera& camera = *object.QueryComponent<Camera>();
        camera.SetClearFlags(kCameraClearSkybox);
        camera.SetBackgroundColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
        return camera;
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
        ASSERT_TRUE(camera.RenderToCubemap(cube, faceMask)) << m_Base->m_Log.Dump();

        // Into a cube render texture: read back face by face from the device.
        RenderTexture* target = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        target->SetWidth(size);
        target->SetHeight(size);
        target->SetCubemap(true);
        target->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        for (int face = 0; face < 6; ++face)
        {
            ASSERT_TRUE(RenderTexture::SetActive(target, face) || RenderTexture::GetActive() == target);
            Device().Clear(kGfxClearAll, kUntouched, 1.0f, 0);
        }
        ASSERT_TRUE(camera.RenderToCubemap(target, faceMask)) << m_Base->m_Log.Dump();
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
        GameObject& object = m_Base->MakeGameObject(name, {"Transform"});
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

namespace
{
// A blue square that casts into the shadow map with a fixed-function caster pass.
const char kShadowBoxShader[] = "Shader \"Test/ShadowBox\" {\nSubShader {\n"
                                "  Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Lighting Off "
                                "Color (0, 0, 1, 1) }\n"
                                "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off Lighting Off "
                                "Color (1, 1, 1, 1) }\n"
                                "}\n}\n";
// A grey plane that receives: the collector compares its depth in the light's map with the map's
// and writes the light's remaining strength where something lies in front; the base pass scales
// its grey by the collected value at its screen position.
const char kShadowPlaneShader[] =
    "Shader \"Test/ShadowPlane\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardBase\" }\n"
    "    Cull Off\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec4 screenPos;\n"
    "#ifdef VERTEX\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  screenPos = gl_Position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _ShadowMapTexture;\n"
    "void main() {\n"
    "  float s = texture2D(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;\n"
    "  gl_FragColor = vec4(0.8 * s, 0.8 * s, 0.8 * s, 1.0);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ShadowCollector\" }\n"
    "    Cull Off\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec4 shadowCoord;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform mat4 _World2Shadow;\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  shadowCoord = _World2Shadow * (_Object2World * gl_Vertex);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _ShadowMapTexture;\n"
    "uniform vec4 _LightShadowData;\n"
    "void main() {\n"
    "  float depth = texture2D(_ShadowMapTexture, shadowCoord.xy).r;\n"
    "  float s = shadowCoord.z > depth + 0.01 ? _LightShadowData.x : 1.0;\n"
    "  gl_FragColor = vec4(s, s, s, 1.0);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "}\n";
} // namespace

// A directional light tilted about y throws a 0.5-wide square's shadow onto the plane 3 units
// behind it: the plane is darkened to 1 − strength of its grey exactly where the square projects
// along the light, and the square itself stays blue. Pixels within a shadow-map texel of the
// shadow's edge may go either way.
TEST_F(FrameRenderingTest, ABoxThrowsItsHardShadowOntoThePlaneBehindIt)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    std::printf("device: shadows supported %d, native depth textures %d, native shadow maps %d, video memory %.0f "
                "MB\n",
                caps.hasRenderToTexture && caps.hasRenderToCubemap, caps.hasNativeDepthTexture,
                caps.hasNativeShadowMap, caps.videoMemoryMB);
    RenderSettings* settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
    ASSERT_NE(settings, nullptr);
    GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
    QualitySettings* quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
    ASSERT_NE(quality, nullptr);
    GetGameManagerTable().managers[kQualitySettingsSlot] = quality;
    QualitySetting setting = *quality->GetQualitySetting(quality->GetCurrentLevel());
    setting.shadows = 1;
    setting.shadowCascades = 1;
    setting.shadowDistance = 15;
    ASSERT_TRUE(quality->SetQualitySetting(quality->GetCurrentLevel(), setting));

    GameObject& sunObject = m_Base->MakeGameObject("Sun", {"Transform"});
    sunObject.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(0, 14.036f, 0));
    Light& sun = *static_cast<Light*>(AddComponent(sunObject, ClassID::Light));
    sun.SetType(kLightTypeDirectional);
    sun.SetShadows(kShadowTypeHard);
    const float strength = 0.5f;
    sun.GetShadowSettings().m_Strength = strength;
    sun.GetShadowSettings().m_Resolution = 2;
    settings->GetLightManager().UpdateLight(sun, sun.GetLightListIndex());

    MakeQuad("Box", -0.25f, -0.25f, 0.25f, 0.25f, 3, MakeMaterial(kShadowBoxShader));
    MakeQuad("Plane", -2, -1.5f, 2, 1.5f, 6, MakeMaterial(kShadowPlaneShader));
    Camera& camera = MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBlack);
    camera.SetRenderingPath(kRenderingPathForward);
    camera.SetFarClipPlane(20);
    RenderFrame();

    // Where the light carries the square's corners onto the plane.
    const Matrix4x4f& worldToLight = sun.GetWorldToLightMatrix();
    Vector3f direction(worldToLight.Get(2, 0), worldToLight.Get(2, 1), worldToLight.Get(2, 2));
    const float offsetX = direction.x / direction.z * 3;
    const float offsetY = direction.y / direction.z * 3;
    const std::vector<uint8_t> frame = s_Harness->ReadFrame();
    ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), frame.size());
    const float halfWidth = static_cast<float>(kWidth) / kHeight;
    const float edge = 0.06f;
    int shadowed = 0;
    int mismatches = 0;
    std::string firstMismatch;
    for (int py = 0; py < kHeight; ++py)
    {
        for (int px = 0; px < kWidth; ++px)
        {
            const float x = ((px + 0.5f) / kWidth * 2 - 1) * halfWidth;
            const float y = (py + 0.5f) / kHeight * 2 - 1;
            const uint8_t* pixel = &frame[(py * kWidth + px) * 4];
            int expected[3];
            if (std::fabs(x) <= 0.25f && std::fabs(y) <= 0.25f)
            {
                expected[0] = 0;
                expected[1] = 0;
                expected[2] = 255;
            }
            else
            {
                const float sx = std::fabs(x - offsetX);
                const float sy = std::fabs(y - offsetY);
                if (std::fabs(sx - 0.25f) < edge && sy < 0.25f + edge)
                    continue;
                if (std::fabs(sy - 0.25f) < edge && sx < 0.25f + edge)
                    continue;
                const bool inShadow = sx < 0.25f && sy < 0.25f;
                shadowed += inShadow ? 1 : 0;
                const int grey = static_cast<int>(std::lround(0.8f * (inShadow ? 1 - strength : 1) * 255));
                expected[0] = expected[1] = expected[2] = grey;
            }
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
    EXPECT_EQ(0, mismatches) << firstMismatch << m_Base->m_Log.Dump();

    camera.SetEnabled(false);
    GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
    GetGameManagerTable().managers[kQualitySettingsSlot] = nullptr;
    DeleteObject(quality);
    DeleteObject(settings);
}

// A one-frame mesh draw queued on the scene: cameras A (left half) and B (right half) of the frame
// both draw it over their backgrounds; once the frame's list is cleared, as the player loop does
// after rendering, neither draws it in the next frame.
TEST_F(FrameRenderingTest, AMeshQueuedOnTheSceneIsDrawnByEveryCameraOfTheFrameAndNoneOfTheNext)
{
    Material* yellow = MakeMaterial(ConstantShader("Test/Yellow", kYellow));
    m_Meshes.emplace_back(new ArraysMesh());
    ArraysMesh& mesh = *m_Meshes.back();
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

    static_cast<Scene*>(m_Scene)->ClearIntermediateRenderers();
    RenderFrame();
    ExpectedPicture next(kWidth, kHeight, kBlack);
    next.FillRect(0, 0, kWidth / 2, kHeight, kRed);
    next.FillRect(kWidth / 2, 0, kWidth, kHeight, kBlue);
    ExpectFrame(next, "SceneQueuedMesh_frame2");
    a.SetEnabled(false);
    b.SetEnabled(false);
}
