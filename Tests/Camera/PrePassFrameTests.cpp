// The light pre-pass on the real OpenGL device under Mesa: a perspective camera draws lit surfaces
// through the normals pass, the light buffer and the final pass, and the picture must be the one
// the forward path draws of the same scene with every light per pixel; without lights the final
// pass still draws, lit by a 16 × 16 white light buffer. Point lights shadow through their cube
// maps, and lightmapped surfaces show their lightmaps on both paths, the auto-lightmapped lights
// handing over to them towards the shadow distance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/DefaultResources/PrePassShaders.h"
#include "Tests/Rendering/RenderTestFrame.h"

using rendertest::kBlack;

using cameratest::ArraysMesh;
using cameratest::CameraFrameScene;
using cameratest::TestRenderer;

namespace
{
const int kWidth = 64;
const int kHeight = 48;

// The forward passes of a diffuse surface, every light per pixel: the main directional light and
// the spherical-harmonics ambient in the base pass, each point light in an additive pass with the
// attenuation texture's curve over its range.
const char kForwardDiffuseSubShader[] =
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardBase\" }\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec3 worldNormal;\n"
    "varying vec3 ambient;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _World2Object;\n"
    "uniform vec4 quarn_SHAr;\n"
    "uniform vec4 quarn_SHAg;\n"
    "uniform vec4 quarn_SHAb;\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  worldNormal = (vec4(gl_Normal, 0.0) * _World2Object).xyz;\n"
    "  vec4 n1 = vec4(normalize(worldNormal), 1.0);\n"
    "  ambient = vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1));\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _WorldSpaceLightPos0;\n"
    "uniform vec4 _LightColor0;\n"
    "uniform vec4 _Color;\n"
    "void main() {\n"
    "  float lit = max(0.0, dot(normalize(worldNormal), _WorldSpaceLightPos0.xyz));\n"
    "  gl_FragColor = vec4(_Color.rgb * (ambient + _LightColor0.rgb * 2.0 * lit), 1.0);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardAdd\" }\n"
    "    ZWrite Off Blend One One\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec3 worldPos;\n"
    "varying vec3 worldNormal;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform mat4 _World2Object;\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  worldPos = (_Object2World * gl_Vertex).xyz;\n"
    "  worldNormal = (vec4(gl_Normal, 0.0) * _World2Object).xyz;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _WorldSpaceLightPos0;\n"
    "uniform vec4 _LightColor0;\n"
    "uniform mat4 _LightMatrix0;\n"
    "uniform sampler2D _LightTexture0;\n"
    "uniform vec4 _Color;\n"
    "void main() {\n"
    "  vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - worldPos * _WorldSpaceLightPos0.w);\n"
    "  vec3 l = (_LightMatrix0 * vec4(worldPos, 1.0)).xyz;\n"
    "  float atten = texture2D(_LightTexture0, vec2(dot(l, l), 0.5)).a;\n"
    "  float lit = max(0.0, dot(normalize(worldNormal), toLight)) * atten;\n"
    "  gl_FragColor = vec4(_Color.rgb * _LightColor0.rgb * 2.0 * lit, 0.0);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n";

const char kDiffuseProperties[] = "Properties {\n"
                                  "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
                                  "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
                                  "}\n";

// A lit shader with the pre-pass subshader ahead of its forward one; a caster also draws into
// shadow maps.
std::string LitShader(bool caster = false)
{
    std::string forward = kForwardDiffuseSubShader;
    if (caster)
        forward.insert(forward.rfind("}\n"), "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off "
                                             "Lighting Off Color (1, 1, 1, 1) }\n");
    return std::string("Shader \"Test/PrePassLit\" {\n") + kDiffuseProperties + GetPrePassDiffuseSubShaderText() +
           forward + "}\n";
}

// The same surface with no pre-pass subshader: the pre-pass leaves it to the forward loop.
std::string ForwardOnlyShader()
{
    return std::string("Shader \"Test/ForwardOnlyLit\" {\n") + kDiffuseProperties + kForwardDiffuseSubShader + "}\n";
}

class PrePassFrameTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        // The player's data names the built-in shaders in its script mapper.
        CameraFrameScene::Options options;
        options.builtinShaders = true;
        options.managerSlots = {kRenderSettingsSlot, kQualitySettingsSlot, kLightmapSettingsSlot};
        options.moreClasses = {&ProvideLightmapSettingsClasses};
        m_Frame.Start(*s_Harness, kWidth, kHeight, options);
        m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        GetGameManagerTable().managers[kRenderSettingsSlot] = m_Settings;
        m_Quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_Quality;
        m_Quality->SetPixelLightCount(4);
        m_Lightmaps = static_cast<LightmapSettings*>(CreateObjectOfClass(ClassID::LightmapSettings));
        ASSERT_NE(nullptr, m_Lightmaps);
        GetGameManagerTable().managers[kLightmapSettingsSlot] = m_Lightmaps;
    }

    // The built-in "Diffuse" in the colour.
    Material* MakeDiffuse(const ColorRGBAf& color)
    {
        Shader* diffuse = GetScriptMapper()->FindShader("Diffuse");
        EXPECT_NE(nullptr, diffuse);
        Material* material = diffuse != nullptr ? Material::CreateMaterial(diffuse, 0) : nullptr;
        if (material != nullptr)
        {
            material->SetColor(FastPropertyName("_Color"), color);
            material->SetTexture(FastPropertyName("_MainTex"), GetBuiltinWhiteTexture());
        }
        return material;
    }

    void SetShadows(int shadows, float distance)
    {
        QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
        setting.shadows = shadows;
        setting.shadowCascades = 1;
        setting.shadowDistance = distance;
        ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        m_Frame.Stop();
    }

    Material* MakeMaterial(const std::string& shaderText, const ColorRGBAf& color)
    {
        Material* material = Material::CreateMaterialFromText(shaderText, 0);
        EXPECT_NE(material, nullptr);
        if (material != nullptr)
        {
            material->SetColor(FastPropertyName("_Color"), color);
            material->SetTexture(FastPropertyName("_MainTex"), GetBuiltinWhiteTexture());
        }
        return material;
    }

    // A quad across x0..x1, y0..y1 at the distance ahead of the camera, facing it (normal -z).
    TestRenderer& MakeQuad(const std::string& name, float x0, float y0, float x1, float y1, float distance,
                           Material* material)
    {
        TestRenderer& renderer = m_Frame.MakeQuad(name, x0, y0, x1, y1, distance, material, 0, true);
        ArraysMesh& mesh = m_Frame.LastMesh();
        mesh.normals.assign(mesh.positions.size(), Vector3f(0, 0, -1));
        return renderer;
    }

    Light& MakeLight(const char* name, int type, const Vector3f& position, const ColorRGBAf& color, float range,
                     const Vector3f& eulerAngles = Vector3f(0, 0, 0))
    {
        GameObject& object = m_Frame.MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        object.QueryComponent<Transform>()->SetLocalEulerAngles(eulerAngles);
        Light* light = static_cast<Light*>(AddComponent(object, ClassID::Light));
        light->SetType(type);
        light->SetColor(color);
        light->SetIntensity(1.0f);
        light->SetRange(range);
        // Every light per pixel in the forward picture, as the pre-pass draws them.
        light->SetRenderMode(kLightRenderModeImportant);
        m_Settings->GetLightManager().UpdateLight(*light, light->GetLightListIndex());
        return *light;
    }

    // A perspective camera at the origin looking along +z.
    Camera& MakePerspectiveCamera()
    {
        Camera& camera = m_Frame.MakeCamera("Camera");
        camera.SetFieldOfView(60);
        camera.SetNearClipPlane(0.3f);
        camera.SetFarClipPlane(20);
        camera.SetClearFlags(kCameraClearSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        return camera;
    }

    // Renders one frame on the path; false when the camera would not take it.
    std::vector<uint8_t> RenderOnPath(Camera& camera, int path)
    {
        camera.SetRenderingPath(path);
        EXPECT_EQ(path, camera.GetActualRenderingPath());
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        m_Frame.RenderFrame();
        return s_Harness->ReadFrame();
    }

    void ExpectFrame(const ExpectedPicture& expected, const std::string& name, int tolerance)
    {
        m_Frame.ExpectFrame(expected, name, tolerance);
    }

    CameraFrameScene m_Frame;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
    LightmapSettings* m_Lightmaps = nullptr;
};

ExpectedPicture PictureOf(const std::vector<uint8_t>& frame)
{
    ExpectedPicture picture(kWidth, kHeight, kBlack);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            const uint8_t* pixel = &frame[(y * kWidth + x) * 4];
            const float color[4] = {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, 1.0f};
            picture.SetPixel(x, y, color);
        }
    }
    return picture;
}

// The render texture a global texture property was last bound to; null when none is.
const RenderTexture* BoundRenderTexture(const char* propertyName)
{
    PropertySheet* global = GetGlobalProperties();
    TexEnv* environment = global != nullptr ? global->FindTexEnv(FastPropertyName(propertyName)) : nullptr;
    if (environment == nullptr)
        return nullptr;
    std::vector<Object*> textures;
    Object::CollectObjectsOfClass(ClassID::RenderTexture, &textures);
    for (Object* object : textures)
    {
        const RenderTexture* texture = static_cast<RenderTexture*>(object);
        if (texture->GetTextureID() == environment->GetTextureID())
            return texture;
    }
    return nullptr;
}

int CountDistinctColors(const std::vector<uint8_t>& frame)
{
    std::vector<uint32_t> colors;
    for (size_t i = 0; i + 3 < frame.size(); i += 4)
        colors.push_back(frame[i] | (frame[i + 1] << 8) | (frame[i + 2] << 16));
    std::sort(colors.begin(), colors.end());
    return static_cast<int>(std::unique(colors.begin(), colors.end()) - colors.begin());
}
} // namespace

// A wall and a panel in front of it, with the pre-pass's lit shader, and a strip whose shader has
// no pre-pass subshader; a directional light, a point light whose range holds the camera (drawn
// as a screen quad) and a small far point light (drawn as a box). Each scene is drawn on the
// forward path, then on the pre-pass: the pictures agree within the light buffer's 8-bit steps.
TEST_F(PrePassFrameTest, PrePassPictureMatchesTheForwardPictureWithEveryLightPerPixel)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    std::printf("device: shader level %d, depth RT %d, stencil RT %d, two-sided stencil %d, native depth textures "
                "%d, NPOT %d, video memory %.0f MB\n",
                caps.shaderCaps, caps.SupportsRenderTextureFormat(kRTFormatDepth, true),
                caps.hasStencilInRenderTexture, caps.hasTwoSidedStencil, caps.hasNativeDepthTexture,
                caps.npotSupport, caps.videoMemoryMB);
    m_Settings->SetAmbientLight(ColorRGBAf(0.1f, 0.1f, 0.1f, 1));
    const std::string lit = LitShader();
    MakeQuad("Wall", -5, -4, 5, 4, 6, MakeMaterial(lit, ColorRGBAf(0.9f, 0.8f, 0.7f, 1)));
    MakeQuad("Panel", -1.5f, -1, 0.5f, 0.8f, 4, MakeMaterial(lit, ColorRGBAf(0.5f, 0.9f, 0.6f, 1)));
    MakeQuad("Strip", 1, -1.5f, 2.2f, 1.2f, 5, MakeMaterial(ForwardOnlyShader(), ColorRGBAf(0.8f, 0.6f, 0.9f, 1)));
    Camera& camera = MakePerspectiveCamera();

    const struct
    {
        const char* name;
        bool directional;
        bool nearPoint;
        bool farPoint;
        int leastColors; // a directional light leaves each flat surface one colour
    } cases[] = {
        {"directional", true, false, false, 3},
        {"point around the camera", false, true, false, 20},
        {"small far point", false, false, true, 20},
        {"all three", true, true, true, 20},
    };
    std::vector<Light*> lights;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (Light* light : lights)
            DestroyObjectImmediate(light->GetGameObjectPtr());
        lights.clear();
        if (c.directional)
        {
            lights.push_back(&MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0),
                                        ColorRGBAf(0.4f, 0.3f, 0.25f, 1), 10, Vector3f(20, -30, 0)));
        }
        if (c.nearPoint)
            lights.push_back(
                &MakeLight("Near", kLightTypePoint, Vector3f(-1, 0.5f, 2), ColorRGBAf(0.2f, 0.4f, 0.5f, 1), 6));
        if (c.farPoint)
            lights.push_back(
                &MakeLight("Far", kLightTypePoint, Vector3f(1.5f, -0.5f, 4.5f), ColorRGBAf(0.5f, 0.3f, 0.1f, 1), 2.2f));

        const std::vector<uint8_t> forward = RenderOnPath(camera, kRenderingPathForward);
        ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), forward.size());
        // The lights shape the picture: the comparison is not between two blank frames.
        EXPECT_GE(CountDistinctColors(forward), c.leastColors);
        RenderOnPath(camera, kRenderingPathLightPrePass);
        ExpectFrame(PictureOf(forward), std::string("PrePass ") + c.name, 5);
        // Drawn through a light buffer of the camera's size, not by the forward loop.
        const RenderTexture* lightBuffer = BoundRenderTexture("_LightBuffer");
        ASSERT_NE(nullptr, lightBuffer);
        EXPECT_EQ(kWidth, lightBuffer->GetWidth());
        EXPECT_EQ(kHeight, lightBuffer->GetHeight());
    }
}

// Without lights the lighting pass draws nothing: the final pass reads a 16 × 16 light buffer
// cleared to white (no light), so every surface shows its colour times the ambient colour. The
// wall is drawn with the built-in "Diffuse", which takes part in the pre-pass.
TEST_F(PrePassFrameTest, WithoutLightsTheFinalPassReadsASixteenPixelWhiteLightBuffer)
{
    const ColorRGBAf ambient(0.5f, 0.25f, 0.75f, 1);
    m_Settings->SetAmbientLight(ambient);
    const ColorRGBAf color(0.8f, 0.6f, 1.0f, 1);
    Shader* diffuse = GetScriptMapper()->FindShader("Diffuse");
    ASSERT_NE(nullptr, diffuse);
    ASSERT_GE(diffuse->GetIntShader().GetSubShaderIndex(IntShader::kPathPrePass), 0);
    Material* material = Material::CreateMaterial(diffuse, 0);
    ASSERT_NE(nullptr, material);
    material->SetColor(FastPropertyName("_Color"), color);
    material->SetTexture(FastPropertyName("_MainTex"), GetBuiltinWhiteTexture());
    MakeQuad("Wall", -5, -4, 5, 4, 6, material);
    Camera& camera = MakePerspectiveCamera();
    RenderOnPath(camera, kRenderingPathLightPrePass);

    const float expected[4] = {color.r * ambient.r, color.g * ambient.g, color.b * ambient.b, 1};
    ExpectFrame(ExpectedPicture(kWidth, kHeight, expected), "NoLights", 2);

    const RenderTexture* lightBuffer = BoundRenderTexture("_LightBuffer");
    ASSERT_NE(nullptr, lightBuffer);
    EXPECT_EQ(16, lightBuffer->GetWidth());
    EXPECT_EQ(16, lightBuffer->GetHeight());
}


// The main directional light with hard shadows: the pre-pass draws its map, collects it in screen
// space from the camera's depth, and the light's draw darkens the wall behind a small square to
// 1 − strength of the light exactly where the square projects along the light. Pixels within a
// shadow-map texel of the shadow's edge may go either way.
TEST_F(PrePassFrameTest, TheMainLightsCollectedShadowDarkensTheWallWhereTheSquareProjects)
{
    QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
    setting.shadows = 1;
    setting.shadowCascades = 1;
    setting.shadowDistance = 15;
    ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));
    const float ambient = 0.1f;
    m_Settings->SetAmbientLight(ColorRGBAf(ambient, ambient, ambient, 1));
    Light& sun = MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(0.4f, 0.4f, 0.4f, 1), 10,
                           Vector3f(10, 30, 0));
    const float strength = 0.5f;
    sun.SetShadows(kShadowTypeHard);
    sun.GetShadowSettings().m_Strength = strength;
    sun.GetShadowSettings().m_Resolution = 3;
    m_Settings->GetLightManager().UpdateLight(sun, sun.GetLightListIndex());
    const float grey = 0.8f;
    const float half = 0.6f;
    MakeQuad("Square", -half, -half, half, half, 3, MakeMaterial(LitShader(true), ColorRGBAf(0, 0, 1, 1)));
    MakeQuad("Wall", -5, -4, 5, 4, 6, MakeMaterial(LitShader(true), ColorRGBAf(grey, grey, grey, 1)));
    Camera& camera = MakePerspectiveCamera();
    const std::vector<uint8_t> frame = RenderOnPath(camera, kRenderingPathLightPrePass);
    ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), frame.size());

    const Matrix4x4f& worldToLight = sun.GetWorldToLightMatrix();
    const Vector3f direction = NormalizeVector3Safe(
        Vector3f(worldToLight.Get(2, 0), worldToLight.Get(2, 1), worldToLight.Get(2, 2)));
    const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f);
    const float aspect = static_cast<float>(kWidth) / kHeight;
    // The wall faces -z; the light comes from -direction.
    const float lit = 0.4f * 2 * direction.z;
    const float edge = 0.1f;
    int shadowed = 0;
    int mismatches = 0;
    std::string firstMismatch;
    for (int py = 0; py < kHeight; ++py)
    {
        for (int px = 0; px < kWidth; ++px)
        {
            const Vector3f ray(((px + 0.5f) / kWidth * 2 - 1) * tanHalf * aspect,
                               ((py + 0.5f) / kHeight * 2 - 1) * tanHalf, 1);
            const Vector3f onSquare = ray * 3.0f;
            if (std::fabs(onSquare.x) < half + edge && std::fabs(onSquare.y) < half + edge)
                continue;
            // Back from the wall along the light to the square's plane.
            const Vector3f onWall = ray * 6.0f;
            const Vector3f caster = onWall - direction * ((onWall.z - 3.0f) / direction.z);
            const float sx = std::fabs(caster.x);
            const float sy = std::fabs(caster.y);
            if (std::fabs(sx - half) < edge && sy < half + edge)
                continue;
            if (std::fabs(sy - half) < edge && sx < half + edge)
                continue;
            const bool inShadow = sx < half && sy < half;
            shadowed += inShadow ? 1 : 0;
            const int expected =
                static_cast<int>(std::lround(grey * (ambient + lit * (inShadow ? 1 - strength : 1)) * 255));
            const uint8_t* pixel = &frame[(py * kWidth + px) * 4];
            for (int channel = 0; channel < 3; ++channel)
            {
                if (std::abs(pixel[channel] - expected) > 4)
                {
                    if (mismatches++ == 0)
                        firstMismatch = "(" + std::to_string(px) + ", " + std::to_string(py) + "): " +
                                        std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                                        std::to_string(pixel[2]) + ", expected " + std::to_string(expected);
                    break;
                }
            }
        }
    }
    EXPECT_GT(shadowed, 20);
    EXPECT_EQ(0, mismatches) << firstMismatch << m_Frame.LogDump();
}

// A point light at (-1, 0, 3) over a 0.5-wide square at distance 4 in front of a wall at distance
// 6, all white "Diffuse", no ambient: the pre-pass lights the wall from the light's cube shadow map,
// as the forward path's additive pass does. The square hides (1.25 .. 2.75, -0.75 .. 0.75) of the
// wall from the light, darkened there to 1 − strength of the unshadowed frame; everything else,
// the square included, stays as lit. Pixels within about a texel of the map at the outline may go
// either way; soft shadows filter only there.
TEST_F(PrePassFrameTest, APointLightsCubeShadowDarkensWhatTheSquareHidesFromIt)
{
    SetShadows(2, 15);
    m_Settings->SetAmbientLight(ColorRGBAf(0, 0, 0, 1));
    Material* white = MakeDiffuse(ColorRGBAf(1, 1, 1, 1));
    MakeQuad("Square", -0.25f, -0.25f, 0.25f, 0.25f, 4, white);
    // Narrower than the view: where the light grazes it, a map texel spans more distance than
    // the casters' bias covers.
    MakeQuad("Wall", -2.5f, -2, 3.5f, 2, 6, white);
    Camera& camera = MakePerspectiveCamera();
    const float strength = 0.6f;
    const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f);
    const float aspect = static_cast<float>(kWidth) / kHeight;

    const struct
    {
        const char* name;
        int shadowType;
        float edge; // on the square's plane
    } cases[] = {
        {"hard", kShadowTypeHard, 0.05f},
        {"soft", kShadowTypeSoft, 0.1f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light& light = MakeLight(c.name, kLightTypePoint, Vector3f(-1, 0, 3), ColorRGBAf(1, 1, 1, 1), 10);
        light.GetShadowSettings().m_Strength = strength;
        light.GetShadowSettings().m_Resolution = 3;
        const std::vector<uint8_t> unshadowed = RenderOnPath(camera, kRenderingPathLightPrePass);
        light.SetShadows(c.shadowType);
        m_Settings->GetLightManager().UpdateLight(light, light.GetLightListIndex());
        const std::vector<uint8_t> shadowed = RenderOnPath(camera, kRenderingPathLightPrePass);
        ASSERT_EQ(unshadowed.size(), shadowed.size());

        int inShadow = 0;
        int mismatches = 0;
        std::string firstMismatch;
        for (int py = 0; py < kHeight; ++py)
        {
            for (int px = 0; px < kWidth; ++px)
            {
                const float rx = ((px + 0.5f) / kWidth * 2 - 1) * tanHalf * aspect;
                const float ry = ((py + 0.5f) / kHeight * 2 - 1) * tanHalf;
                const bool onSquare = std::fabs(rx * 4) < 0.25f && std::fabs(ry * 4) < 0.25f;
                // Back from the wall towards the light, to the square's plane.
                const float sx = std::fabs(-1 + (rx * 6 + 1) / 3);
                const float sy = std::fabs(ry * 6 / 3);
                if (!onSquare && std::fabs(sx - 0.25f) < c.edge && sy < 0.25f + c.edge)
                    continue;
                if (!onSquare && std::fabs(sy - 0.25f) < c.edge && sx < 0.25f + c.edge)
                    continue;
                const bool hidden = !onSquare && sx < 0.25f && sy < 0.25f;
                const int index = (py * kWidth + px) * 4;
                const int lit = unshadowed[index];
                if (hidden)
                {
                    ++inShadow;
                    EXPECT_GT(lit, 40) << "(" << px << ", " << py << ") is too dark to show a shadow";
                }
                const int expected = hidden ? static_cast<int>(std::lround(lit * (1 - strength))) : lit;
                if (std::abs(shadowed[index] - expected) > 5)
                {
                    if (mismatches++ == 0)
                        firstMismatch = "(" + std::to_string(px) + ", " + std::to_string(py) + "): " +
                                        std::to_string(shadowed[index]) + ", expected " + std::to_string(expected) +
                                        " of " + std::to_string(lit);
                }
            }
        }
        EXPECT_GT(inShadow, 30);
        EXPECT_EQ(0, mismatches) << firstMismatch << m_Frame.LogDump();
        DestroyObjectImmediate(light.GetGameObjectPtr());
    }
}

// A lightmapped wall of the built-in "Diffuse" at distance 6, its entry holding a full and an
// indirect lightmap (each half the light it stands for). Forward: lightmap × 2 × albedo, no
// ambient (it is baked). Pre-pass with single lightmaps: the same. With dual lightmaps and a shadow
// distance of 6.6 the wall sits in the fade band, fade = 6 / (0.2 · 6.6) − 4: the indirect lightmap
// blends into the full one by the fade, and an auto-lightmapped light lights the wall by 1 − fade
// (a real-time-only light in full). A wall beyond the shadow distance shows the full lightmap and
// no auto-lightmapped light.
TEST_F(PrePassFrameTest, ALightmappedWallShowsItsLightmapAndAutoLightsFadeIntoItTowardsTheShadowDistance)
{
    const ColorRGBAf albedo(0.8f, 0.6f, 1.0f, 1);
    const float fullColor[4] = {0.3f, 0.2f, 0.1f, 1};
    const float indirectColor[4] = {0.1f, 0.15f, 0.05f, 1};
    LightmapData entry;
    entry.m_Lightmap = PPtr<Texture2D>(m_Frame.MakeSolidTexture(fullColor));
    entry.m_IndirectLightmap = PPtr<Texture2D>(m_Frame.MakeSolidTexture(indirectColor));
    m_Lightmaps->SetLightmaps({entry});
    m_Settings->SetAmbientLight(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    TestRenderer& wall = MakeQuad("Wall", -5, -4, 5, 4, 6, MakeDiffuse(albedo));
    wall.SetLightmapIndex(0);
    Camera& camera = MakePerspectiveCamera();
    // Straight along the view: the wall faces it, so it lights by twice its colour.
    const float lightColor[3] = {0.25f, 0.2f, 0.15f};

    enum LightKind
    {
        kNoLight,
        kAutoLight,
        kRealtimeLight
    };
    const struct
    {
        const char* name;
        int path;
        int lightmapsMode;
        float shadowDistance;
        LightKind light;
        float lightmapFade; // 1: the full lightmap, 0: the indirect one
        float lightScale;   // of the light's full value
    } cases[] = {
        {"forward", kRenderingPathForward, 1, 6.6f, kNoLight, 1, 0},
        {"forward, auto light left to the lightmap", kRenderingPathForward, 1, 6.6f, kAutoLight, 1, 0},
        {"pre-pass, single lightmaps", kRenderingPathLightPrePass, 0, 6.6f, kNoLight, 1, 0},
        {"pre-pass, single lightmaps, auto light", kRenderingPathLightPrePass, 0, 6.6f, kAutoLight, 1, 0},
        {"pre-pass, dual lightmaps", kRenderingPathLightPrePass, 1, 6.6f, kNoLight, 6 / (0.2f * 6.6f) - 4, 0},
        {"pre-pass, dual lightmaps, auto light", kRenderingPathLightPrePass, 1, 6.6f, kAutoLight,
         6 / (0.2f * 6.6f) - 4, 1 - (6 / (0.2f * 6.6f) - 4)},
        {"pre-pass, dual lightmaps, real-time light", kRenderingPathLightPrePass, 1, 6.6f, kRealtimeLight,
         6 / (0.2f * 6.6f) - 4, 1},
        {"pre-pass, dual lightmaps, beyond the shadow distance", kRenderingPathLightPrePass, 1, 5, kAutoLight, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Lightmaps->SetLightmapsMode(c.lightmapsMode);
        SetShadows(1, c.shadowDistance);
        Light* light = nullptr;
        if (c.light != kNoLight)
        {
            light = &MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0),
                               ColorRGBAf(lightColor[0], lightColor[1], lightColor[2], 1), 10);
            light->SetActuallyLightmapped(true);
            light->SetLightmapping(c.light == kAutoLight ? kLightmappingAuto : kLightmappingRealtimeOnly);
            m_Settings->GetLightManager().UpdateLight(*light, light->GetLightListIndex());
        }
        RenderOnPath(camera, c.path);
        float expected[4] = {0, 0, 0, 1};
        const float color[3] = {albedo.r, albedo.g, albedo.b};
        for (int channel = 0; channel < 3; ++channel)
        {
            const float lightmap =
                2 * (indirectColor[channel] + (fullColor[channel] - indirectColor[channel]) * c.lightmapFade);
            expected[channel] = color[channel] * (lightmap + 2 * lightColor[channel] * c.lightScale);
        }
        ExpectFrame(ExpectedPicture(kWidth, kHeight, expected), std::string("Lightmapped ") + c.name, 3);
        if (light != nullptr)
            DestroyObjectImmediate(light->GetGameObjectPtr());
    }
}

// On the forward path the main light's real-time shadow darkens a lightmapped wall's lightmap: a
// square of plain "Diffuse" at distance 4, a directional light turned 40° about y with hard
// shadows, the lightmapped wall at distance 6. The wall shows lightmap × 2 × albedo with the
// light's shadows off, and the same times 1 − strength where the square hides it from the light,
// (1.18 .. 2.18, -0.5 .. 0.5) on the wall; the rest of the wall is unchanged.
TEST_F(PrePassFrameTest, TheMainLightsShadowDarkensALightmappedWallOnTheForwardPath)
{
    SetShadows(1, 15);
    const float lightmapColor[4] = {0.3f, 0.25f, 0.2f, 1};
    LightmapData entry;
    entry.m_Lightmap = PPtr<Texture2D>(m_Frame.MakeSolidTexture(lightmapColor));
    m_Lightmaps->SetLightmaps({entry});
    m_Settings->SetAmbientLight(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    MakeQuad("Square", -0.5f, -0.5f, 0.5f, 0.5f, 4, MakeDiffuse(ColorRGBAf(0, 0, 1, 1)));
    TestRenderer& wall = MakeQuad("Wall", -5, -4, 5, 4, 6, MakeDiffuse(ColorRGBAf(0.8f, 0.6f, 1.0f, 1)));
    wall.SetLightmapIndex(0);
    Light& sun = MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(0.4f, 0.4f, 0.4f, 1), 10,
                           Vector3f(0, 40, 0));
    sun.GetShadowSettings().m_Resolution = 3;
    const float strength = 0.6f;
    sun.GetShadowSettings().m_Strength = strength;
    Camera& camera = MakePerspectiveCamera();
    const std::vector<uint8_t> unshadowed = RenderOnPath(camera, kRenderingPathForward);
    sun.SetShadows(kShadowTypeHard);
    m_Settings->GetLightManager().UpdateLight(sun, sun.GetLightListIndex());
    const std::vector<uint8_t> shadowed = RenderOnPath(camera, kRenderingPathForward);
    ASSERT_EQ(unshadowed.size(), shadowed.size());

    const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f);
    const float aspect = static_cast<float>(kWidth) / kHeight;
    const float shift = 2 * std::tan(40.0f * 3.14159265f / 180.0f);
    const float edge = 0.1f;
    int inShadow = 0;
    int mismatches = 0;
    std::string firstMismatch;
    for (int py = 0; py < kHeight; ++py)
    {
        for (int px = 0; px < kWidth; ++px)
        {
            const float wx = ((px + 0.5f) / kWidth * 2 - 1) * tanHalf * aspect * 6;
            const float wy = ((py + 0.5f) / kHeight * 2 - 1) * tanHalf * 6;
            if (std::fabs(wx / 6 * 4) < 0.5f + edge && std::fabs(wy / 6 * 4) < 0.5f + edge)
                continue; // the square
            const float sx = std::fabs(wx - shift);
            const float sy = std::fabs(wy);
            if (std::fabs(sx - 0.5f) < edge && sy < 0.5f + edge)
                continue;
            if (std::fabs(sy - 0.5f) < edge && sx < 0.5f + edge)
                continue;
            const bool hidden = sx < 0.5f && sy < 0.5f;
            inShadow += hidden ? 1 : 0;
            for (int channel = 0; channel < 3; ++channel)
            {
                const int index = (py * kWidth + px) * 4 + channel;
                const int lit = unshadowed[index];
                const int expected = hidden ? static_cast<int>(std::lround(lit * (1 - strength))) : lit;
                if (std::abs(shadowed[index] - expected) > 2)
                {
                    if (mismatches++ == 0)
                        firstMismatch = "(" + std::to_string(px) + ", " + std::to_string(py) + ") channel " +
                                        std::to_string(channel) + ": " + std::to_string(shadowed[index]) +
                                        ", expected " + std::to_string(expected) + " of " + std::to_string(lit);
                }
            }
        }
    }
    EXPECT_GT(inShadow, 20);
    EXPECT_EQ(0, mismatches) << firstMismatch << m_Frame.LogDump();
    // With the shadows off the wall is its lightmap, doubled, times its colour.
    const uint8_t* corner = &unshadowed[0];
    EXPECT_NEAR(std::lround(0.8f * 2 * 0.3f * 255), corner[0], 2);
    EXPECT_NEAR(std::lround(0.6f * 2 * 0.25f * 255), corner[1], 2);
    EXPECT_NEAR(std::lround(1.0f * 2 * 0.2f * 255), corner[2], 2);
}
