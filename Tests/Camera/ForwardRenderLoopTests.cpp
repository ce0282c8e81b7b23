// The forward loop on the recording device: which passes each object draws with the lights it
// got, the values its additive passes see, and the shadow decisions made before any map is drawn
// (map sizes, fade values, receiver keywords, cascade counts, the casters of a light).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/TestRenderer.h"

using cameratest::KeywordOn;
using cameratest::TestRenderer;

namespace
{
const char kForwardShader[] = "Shader \"Test/Forward\" {\nSubShader {\n"
                              "  Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1, 1, 1, 1) }\n"
                              "  Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Blend One One Color (1, 1, 1, 1) }\n"
                              "}\n}\n";

// Caps of a device that runs the forward path and draws shadows; restored after each test.
class ScopedForwardCaps
{
public:
    ScopedForwardCaps() : m_Saved(gGraphicsCaps)
    {
        gGraphicsCaps.shaderCaps = 30;
        gGraphicsCaps.hasFragmentPrograms = true;
        gGraphicsCaps.maxRenderTextureSize = 4096;
        gGraphicsCaps.maxCubeMapSize = 2048;
    }
    ~ScopedForwardCaps() { gGraphicsCaps = m_Saved; }

private:
    GraphicsCaps m_Saved;
};

class ForwardRenderLoopTest : public cameratest::CameraTestBase
{
protected:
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
        Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr, nullptr);
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Scene = CreateObjectOfClass(ClassID::Scene);
        GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
        m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        GetGameManagerTable().managers[kRenderSettingsSlot] = m_Settings;
        m_Quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_Quality;
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
    }
    void TearDown() override
    {
        for (int32_t classID : {ClassID::Material, ClassID::Shader})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        // Shadow maps borrowed from the pool die with the device they were made on.
        GetRenderBufferManager().Cleanup();
        CleanupDefaultShader();
        CameraTestBase::TearDown();
        FlushAllCullers();
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
        GetGameManagerTable().managers[kQualitySettingsSlot] = nullptr;
        DeleteObject(m_Scene);
        DeleteObject(m_Settings);
        DeleteObject(m_Quality);
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
    }

    TestRenderer& MakeRenderer(const char* name, const Vector3f& position, Material* material)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialAt(PPtr<Material>(material), 0);
        object.AddComponentInternal(renderer);
        renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)));
        return *renderer;
    }

    Light& MakePointLight(const char* name, const Vector3f& position, float intensity, float range)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        Light* light = static_cast<Light*>(AddComponent(object, ClassID::Light));
        EXPECT_NE(nullptr, light);
        light->SetType(kLightTypePoint);
        light->SetIntensity(intensity);
        light->SetRange(range);
        if (light->GetLightListIndex() != -1)
            m_Settings->GetLightManager().UpdateLight(*light, light->GetLightListIndex());
        return *light;
    }

    void RenderFrame()
    {
        ProcessPendingRendererUpdates();
        Manager().RenderCameras();
    }

    ScopedForwardCaps m_Caps;
    Object* m_Scene = nullptr;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
};

} // namespace

// Three point lights of falling importance reach the lit object, two of them per pixel; the far
// object is out of every light's range. Only the lit object gets additive passes, one draw per
// pixel light, and the last of them sees its colour scaled by the block's fade.
TEST_F(ForwardRenderLoopTest, AdditivePassesDrawOncePerPixelLightAndTheLastOneFades)
{
    m_Quality->SetPixelLightCount(2);
    Material* material = Material::CreateMaterialFromText(kForwardShader, 0);
    ASSERT_NE(nullptr, material);
    // Transparent, so that the list read back below is the one the loop drew last.
    material->SetRenderQueue(3000);
    TestRenderer& lit = MakeRenderer("Lit", Vector3f(0, 0, 5), material);
    TestRenderer& far = MakeRenderer("Far", Vector3f(0, 0, 60), material);
    MakePointLight("Strong", Vector3f(0, 1, 5), 1.0f, 4);
    MakePointLight("Middle", Vector3f(0, -1, 5), 0.6f, 4);
    MakePointLight("Weak", Vector3f(1, 0, 5), 0.35f, 4);
    Camera& camera = MakeCamera();
    camera.SetRenderingPath(kRenderingPathForward);
    camera.SetFarClipPlane(100);

    std::vector<Vector4f> litColors;
    lit.onRender = [&litColors](int) {
        litColors.push_back(GetGfxDevice().GetBuiltinParamValues().GetVectorParam(kShaderVecLightColor0));
    };
    RenderFrame();

    ForwardShaderRenderLoop& loop = camera.GetRenderLoop().GetForwardLoop();
    const std::vector<RenderObjectData>& objects = camera.GetRenderLoop().GetTransparentObjects();
    ASSERT_EQ(2u, objects.size());
    int litIndex = objects[0].slot->node->renderer == &lit ? 0 : 1;
    std::vector<int> litModes, farModes;
    for (const RenderPassEntry& entry : loop.GetPasses())
        (entry.objectIndex == litIndex ? litModes : farModes).push_back(static_cast<int>((entry.key >> 8) & 0xFF));
    EXPECT_EQ(std::vector<int>({kLightModeForwardBase, kLightModeForwardAdd}), litModes);
    EXPECT_EQ(std::vector<int>({kLightModeForwardBase}), farModes);
    EXPECT_EQ(1u, far.renderedSubsets.size());

    const ForwardLightsBlock& block = loop.GetLightsOf(litIndex);
    ASSERT_EQ(2, block.pixelLightCount);
    EXPECT_GT(block.lastPixelFade, 0.0f);
    EXPECT_LT(block.lastPixelFade, 1.0f);
    // The base pass, then one draw per pixel light in the block's order.
    ASSERT_EQ(3u, litColors.size());
    const Light* first = block.GetLights()[0];
    const Light* second = block.GetLights()[1];
    EXPECT_FLOAT_EQ(first->GetIntensity(), litColors[1].x);
    EXPECT_FLOAT_EQ(second->GetIntensity() * block.lastPixelFade, litColors[2].x);
}

// Sizes of the map a light gets from its screen coverage, the quality level's resolution and the
// device's video memory.
TEST_F(ForwardRenderLoopTest, ShadowMapSizesFollowCoverageResolutionAndVideoMemory)
{
    struct Case
    {
        const char* name;
        float videoMemoryMB;
        int lightType;
        Rectf rect;
        float viewportWidth, viewportHeight;
        int resolutionLevel;
        int size;
    };
    const Rectf whole(0, 0, 1, 1);
    const Case cases[] = {
        {"spot over the screen, level 2", 512, kLightTypeSpot, whole, 1024, 768, 2, 1024},
        {"spot over the screen, level 1", 512, kLightTypeSpot, whole, 1024, 768, 1, 512},
        {"spot at 480 MB exactly", 480, kLightTypeSpot, whole, 1024, 768, 2, 1024},
        {"spot over a wide screen", 512, kLightTypeSpot, whole, 2048, 1536, 2, 2048},
        {"spot over a wide screen, small memory", 256, kLightTypeSpot, whole, 2048, 1536, 2, 1024},
        {"directional, level 0, 640 pixels", 512, kLightTypeDirectional, whole, 640, 480, 0, 512},
        {"directional, level 2, small memory", 256, kLightTypeDirectional, whole, 1600, 1200, 2, 2048},
        {"directional, level 2, big memory", 512, kLightTypeDirectional, whole, 1600, 1200, 2, 4096},
        {"tiny point light", 512, kLightTypePoint, Rectf(0.5f, 0.5f, 0.001f, 0.001f), 1024, 768, 2, 16},
        {"point over the screen, small memory", 256, kLightTypePoint, whole, 2048, 1536, 2, 512},
        {"nothing covered", 512, kLightTypeSpot, Rectf(), 1024, 768, 2, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gGraphicsCaps.videoMemoryMB = c.videoMemoryMB;
        EXPECT_EQ(c.size, CalculateShadowMapSize(c.lightType, c.rect, c.viewportWidth, c.viewportHeight,
                                                 2 - c.resolutionLevel));
    }
}

// A light's own resolution wins; −1 takes the quality level's.
TEST_F(ForwardRenderLoopTest, ShadowResolutionMinusOneFollowsTheQualityLevel)
{
    Light& light = MakePointLight("Light", Vector3f(), 1, 10);
    QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
    setting.shadowResolution = 1;
    ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));
    light.GetShadowSettings().m_Resolution = -1;
    EXPECT_EQ(1, GetShadowResolutionShift(light));
    light.GetShadowSettings().m_Resolution = 0;
    EXPECT_EQ(2, GetShadowResolutionShift(light));
}

TEST_F(ForwardRenderLoopTest, FadeParametersNeverFadeWithoutAShadowDistance)
{
    const Vector4f none = ComputeShadowFadeParams(1.0f, 0.0f, 0.75f);
    EXPECT_FLOAT_EQ(0.25f, none.x);
    EXPECT_EQ(std::numeric_limits<float>::infinity(), none.y);
    EXPECT_EQ(0.0f, none.z);
    EXPECT_EQ(1.0f, none.w);

    // z·d + w is 0 at 40 and 1 at 50.
    const Vector4f fifty = ComputeShadowFadeParams(1.0f, 50.0f, 1.0f);
    EXPECT_FLOAT_EQ(0.0f, fifty.x);
    EXPECT_FLOAT_EQ(1.0f / 50.0f, fifty.y);
    EXPECT_NEAR(0.0f, fifty.z * 40.0f + fifty.w, 1e-5f);
    EXPECT_NEAR(1.0f, fifty.z * 50.0f + fifty.w, 1e-5f);
}

// The receiver variant each kind of light selects; exactly one of depth, screen and cube is on.
TEST_F(ForwardRenderLoopTest, ShadowKeywordsFollowTheLightType)
{
    struct Case
    {
        const char* name;
        int lightType;
        int shadowType;
        bool screenSpace;
        bool softAllowed;
        bool nativeShadows;
        std::vector<const char*> on;
    };
    const Case cases[] = {
        {"directional collected", kLightTypeDirectional, kShadowTypeHard, true, true, false, {"SHADOWS_SCREEN"}},
        {"directional soft", kLightTypeDirectional, kShadowTypeSoft, true, true, false,
         {"SHADOWS_SCREEN", "SHADOWS_SOFT"}},
        {"soft not allowed", kLightTypeSpot, kShadowTypeSoft, false, false, false, {"SHADOWS_DEPTH"}},
        {"spot", kLightTypeSpot, kShadowTypeHard, false, true, false, {"SHADOWS_DEPTH"}},
        {"spot, native maps", kLightTypeSpot, kShadowTypeHard, false, true, true, {"SHADOWS_DEPTH", "SHADOWS_NATIVE"}},
        {"point", kLightTypePoint, kShadowTypeSoft, false, true, true, {"SHADOWS_CUBE", "SHADOWS_SOFT"}},
    };
    const char* const all[] = {"SHADOWS_OFF", "SHADOWS_DEPTH", "SHADOWS_SCREEN",
                               "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_NATIVE"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gGraphicsCaps.hasNativeShadowMap = c.nativeShadows;
        SetNoShadowKeywords();
        SetShadowKeywords(c.lightType, c.shadowType, c.screenSpace, c.softAllowed);
        for (const char* keyword : all)
        {
            bool expected = false;
            for (const char* on : c.on)
                expected |= std::string(on) == keyword;
            EXPECT_EQ(expected, KeywordOn(keyword)) << keyword;
        }
    }
    SetNoShadowKeywords();
    EXPECT_TRUE(KeywordOn("SHADOWS_OFF"));
    for (int i = 1; i < 6; ++i)
        EXPECT_FALSE(KeywordOn(all[i])) << all[i];
}

// Counts the layouts do not know take the next lower one they do.
TEST_F(ForwardRenderLoopTest, CascadeCountsOtherThanOneTwoOrFourTakeTheNextLower)
{
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {8, 4}, {-3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], GetShadowCascadeCount(c[0])) << c[0];
}

namespace
{
const char kCasterShader[] = "Shader \"Test/Caster\" {\nSubShader {\n"
                             "  Pass { Color (1, 1, 1, 1) }\n"
                             "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1, 1, 1, 1) }\n"
                             "}\n}\n";
const char kPlainShader[] = "Shader \"Test/Plain\" {\nSubShader { Pass { Color (1, 1, 1, 1) } }\n}\n";
} // namespace

// Casters of a point light behind the camera, a spot light ahead and a directional light, for a
// camera at the origin looking along +z: casting, layers, lightmaps and the shadow-caster pass
// decide before the light's reach does; what the camera does not see still casts.
TEST_F(ForwardRenderLoopTest, ShadowCastersAreTheRenderersTheLightReachesThatCanCast)
{
    Material* caster = Material::CreateMaterialFromText(kCasterShader, 0);
    Material* plain = Material::CreateMaterialFromText(kPlainShader, 0);
    ASSERT_NE(nullptr, caster);
    ASSERT_NE(nullptr, plain);
    MakeRenderer("BehindNear", Vector3f(0, 0, -18), caster);
    MakeRenderer("BehindFar", Vector3f(0, 0, -40), caster);
    MakeRenderer("NoCasting", Vector3f(0, 1, -19), caster).SetCastShadows(false);
    MakeRenderer("NoCasterPass", Vector3f(0, -1, -19), plain);
    MakeRenderer("Lightmapped", Vector3f(1, 0, -19), caster).SetLightmapIndex(3);
    TestRenderer& excluded = MakeRenderer("ExcludedLayer", Vector3f(-1, 0, -19), caster);
    excluded.GetGameObjectPtr()->SetLayer(5);
    MakeRenderer("Ahead", Vector3f(0, 0, 10), caster);
    MakeRenderer("AheadAside", Vector3f(12, 0, 10), caster);
    Camera& camera = MakeCamera();
    camera.SetFarClipPlane(100);
    ProcessPendingRendererUpdates();

    Light& point = MakePointLight("Point", Vector3f(0, 0, -20), 1, 5);
    point.SetCullingMask(~(1u << 5));
    GameObject& spotObject = MakeGameObject("Spot", {"Transform"});
    Light& spot = *static_cast<Light*>(AddComponent(spotObject, ClassID::Light));
    spot.SetType(kLightTypeSpot);
    spot.SetSpotAngle(30);
    spot.SetRange(20);
    GameObject& sunObject = MakeGameObject("Sun", {"Transform"});
    Light& sun = *static_cast<Light*>(AddComponent(sunObject, ClassID::Light));
    sun.SetType(kLightTypeDirectional);

    struct Case
    {
        const char* name;
        Light* light;
        bool skipLightmapped;
        std::vector<std::string> casters;
    };
    const Case cases[] = {
        {"point", &point, true, {"BehindNear"}},
        {"point with lightmapped casters", &point, false, {"BehindNear", "Lightmapped"}},
        {"spot", &spot, true, {"Ahead"}},
        {"directional", &sun, true, {"BehindNear", "BehindFar", "Ahead", "AheadAside", "ExcludedLayer"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShadowCameraData data;
        InitShadowCameraData(camera, camera.GetPosition(), c.skipLightmapped, data);
        MinMaxBounds bounds;
        std::vector<ShadowCaster> casters;
        std::vector<ShadowCasterPart> parts;
        EXPECT_EQ(static_cast<int>(c.casters.size()), CullShadowCasters(*c.light, data, bounds, casters, parts));
        std::vector<std::string> names;
        for (const ShadowCaster& found : casters)
        {
            names.push_back(static_cast<TestRenderer*>(found.renderer)->GetGameObjectPtr()->GetName());
            ASSERT_EQ(1, found.endPart - found.firstPart);
            EXPECT_EQ(caster, parts[found.firstPart].material);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.casters;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, names);
        if (c.light == &sun)
        {
            // Only casters inside the view set the map's extent: "Ahead", whose box spans z 9.5..10.5.
            EXPECT_FLOAT_EQ(9.5f, bounds.GetMin().z);
            EXPECT_FLOAT_EQ(10.5f, bounds.GetMax().z);
        }
    }
}

// Cascade maps: two side by side in a map half as high as wide, four in a 2 × 2 grid, one drawn
// inside a one-texel border; lights of other types keep one square cell whatever the count.
TEST_F(ForwardRenderLoopTest, CascadesLieSideBySideThenInAGrid)
{
    struct Case
    {
        const char* name;
        int lightType;
        int splitCount;
        int width, height;
        std::vector<Rectf> cells;
    };
    const Case cases[] = {
        {"one cascade", kLightTypeDirectional, 1, 512, 512, {Rectf(1, 1, 510, 510)}},
        {"two cascades", kLightTypeDirectional, 2, 1024, 512, {Rectf(0, 0, 512, 512), Rectf(512, 0, 512, 512)}},
        {"four cascades", kLightTypeDirectional, 4, 1024, 1024,
         {Rectf(0, 0, 512, 512), Rectf(512, 0, 512, 512), Rectf(0, 512, 512, 512), Rectf(512, 512, 512, 512)}},
        {"spot", kLightTypeSpot, 4, 512, 512, {Rectf(1, 1, 510, 510)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ShadowMapLayout layout = GetShadowMapLayout(c.lightType, c.splitCount, c.width);
        EXPECT_EQ(c.width, layout.width);
        EXPECT_EQ(c.height, layout.height);
        ASSERT_EQ(static_cast<int>(c.cells.size()), layout.columns * layout.rows);
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            const Rectf cell = GetCascadeViewport(layout, static_cast<int>(i));
            EXPECT_EQ(c.cells[i].x, cell.x) << i;
            EXPECT_EQ(c.cells[i].y, cell.y) << i;
            EXPECT_EQ(c.cells[i].width, cell.width) << i;
            EXPECT_EQ(c.cells[i].height, cell.height) << i;
        }
    }
}

// Split distances over [near, shadow distance] by the quality level's cascade count; a count the
// settings never make takes the next lower one; an orthographic camera always gets one.
TEST_F(ForwardRenderLoopTest, SplitsFollowTheCascadeCountOfTheQualityLevel)
{
    Camera& camera = MakeCamera();
    camera.SetNearClipPlane(1);
    GameObject& sunObject = MakeGameObject("Sun", {"Transform"});
    Light& sun = *static_cast<Light*>(AddComponent(sunObject, ClassID::Light));
    sun.SetType(kLightTypeDirectional);
    struct Case
    {
        const char* name;
        int cascades;
        bool orthographic;
        int splitCount;
        std::vector<float> distances;
    };
    const Case cases[] = {
        {"one", 1, false, 1, {1, 151, 166.1f, 182.71f, 200.981f}},
        {"two", 2, false, 2, {1, 51, 151, 166.1f, 182.71f}},
        {"three takes two", 3, false, 2, {1, 51, 151, 166.1f, 182.71f}},
        {"four", 4, false, 4, {1, 11, 31, 71, 151}},
        {"orthographic", 4, true, 1, {1, 151, 166.1f, 182.71f, 200.981f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
        setting.shadowCascades = c.cascades;
        setting.shadowDistance = 151;
        // Stored as given: a level read from a file may hold any count.
        ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));
        ShadowCameraData data;
        InitShadowCameraData(camera, camera.GetPosition(), true, data);
        Matrix4x4f matrices[4];
        for (Matrix4x4f& matrix : matrices)
            matrix.SetIdentity();
        CalculateShadowSplits(data, sun, c.orthographic, matrices);
        EXPECT_EQ(c.splitCount, data.splitCount);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(c.distances[i], data.splitDistances[i], 1e-3f) << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(i >= c.splitCount ? 0.0f : 1.0f, matrices[i].Get(0, 0)) << i;
    }
}

// Screen coverage of light volumes for a camera at the origin looking along +z, and the map a spot
// light covering all of a 1024 × 768 screen gets on a device with 512 MB.
TEST_F(ForwardRenderLoopTest, LightVolumesCoverWhatTheCameraSeesOfThem)
{
    Camera& camera = MakeCamera();
    camera.SetFarClipPlane(100);
    Light& ahead = MakePointLight("Ahead", Vector3f(0, 0, 20), 1, 1);
    Light& behind = MakePointLight("Behind", Vector3f(0, 0, -20), 1, 1);
    Light& around = MakePointLight("Around", Vector3f(0, 0, 0), 1, 5);
    GameObject& spotObject = MakeGameObject("Spot", {"Transform"});
    Light& spot = *static_cast<Light*>(AddComponent(spotObject, ClassID::Light));
    spot.SetType(kLightTypeSpot);
    spot.SetSpotAngle(170);
    spot.SetRange(50);
    ShadowCameraData data;
    InitShadowCameraData(camera, camera.GetPosition(), true, data);

    const Rectf small = CalculateLightScreenRect(ahead, data);
    EXPECT_GT(small.width, 0.0f);
    EXPECT_LT(small.width, 0.2f);
    EXPECT_NEAR(0.5f, small.x + small.width * 0.5f, 1e-4f);
    EXPECT_NEAR(0.5f, small.y + small.height * 0.5f, 1e-4f);
    const Rectf none = CalculateLightScreenRect(behind, data);
    EXPECT_FALSE(none.width > 0.0f && none.height > 0.0f);
    for (Light* whole : {&around, &spot})
    {
        const Rectf rect = CalculateLightScreenRect(*whole, data);
        EXPECT_FLOAT_EQ(0.0f, rect.x);
        EXPECT_FLOAT_EQ(0.0f, rect.y);
        EXPECT_FLOAT_EQ(1.0f, rect.width);
        EXPECT_FLOAT_EQ(1.0f, rect.height);
    }
    gGraphicsCaps.videoMemoryMB = 512;
    const Rectf spotRect = CalculateLightScreenRect(spot, data);
    EXPECT_EQ(1024, CalculateShadowMapSize(kLightTypeSpot, spotRect, 1024, 768, 0));
    EXPECT_EQ(512, CalculateShadowMapSize(kLightTypeSpot, spotRect, 1024, 768, 1));
    EXPECT_EQ(16, CalculateShadowMapSize(kLightTypePoint, CalculateLightScreenRect(behind, data), 1024, 768, 0));
}

// A shader with only a forward base pass draws on the forward path and on the light pre-pass path
// (which draws through the forward loop while it has no camera texture of its own), never through
// the vertex-lit loop.
TEST_F(ForwardRenderLoopTest, ForwardAndPrePassCamerasDrawThroughTheForwardLoop)
{
    const char kBaseOnly[] = "Shader \"Test/BaseOnly\" {\nSubShader {\n"
                             "  Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1, 1, 1, 1) }\n"
                             "}\n}\n";
    Material* material = Material::CreateMaterialFromText(kBaseOnly, 0);
    ASSERT_NE(nullptr, material);
    TestRenderer& renderer = MakeRenderer("Object", Vector3f(0, 0, 5), material);
    Camera& camera = MakeCamera();
    const struct
    {
        int path;
        size_t draws;
    } cases[] = {{kRenderingPathForward, 1}, {kRenderingPathLightPrePass, 1}, {kRenderingPathVertexLit, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        renderer.renderedSubsets.clear();
        camera.SetRenderingPath(c.path);
        RenderFrame();
        EXPECT_EQ(c.draws, renderer.renderedSubsets.size());
    }
}

// The map shrinks by halves until it fits 30% of the video memory left; 64 MB leave a budget of
// 19,660 KB.
TEST_F(ForwardRenderLoopTest, ShadowMapsHalveUntilTheyFitTheMemoryBudget)
{
    struct Case
    {
        const char* name;
        int width, height, colorBytes;
        bool cube;
        float videoMemoryMB;
        int64_t heldBytes;
        bool fits;
        int fittedWidth, fittedHeight;
    };
    const Case cases[] = {
        {"fits as it is", 1024, 1024, 4, false, 64, 0, true, 1024, 1024},
        {"halved once", 2048, 2048, 4, false, 64, 0, true, 1024, 1024},
        {"two cascades keep their shape", 4096, 2048, 4, false, 64, 0, true, 2048, 1024},
        {"a cube counts six faces", 1024, 1024, 4, true, 64, 0, true, 512, 512},
        {"depth without colour", 2048, 2048, 0, false, 64, 0, true, 2048, 2048},
        {"memory the device holds counts", 1024, 1024, 4, false, 64, int64_t(50) << 20, true, 512, 512},
        {"no memory left", 1024, 1024, 4, false, 64, int64_t(64) << 20, false, 4, 4},
        {"height left at 4", 64, 8, 4, false, 0.01f, 0, false, 32, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int width = c.width;
        int height = c.height;
        EXPECT_EQ(c.fits, FitShadowMapToMemory(width, height, c.colorBytes, c.cube, c.videoMemoryMB, c.heldBytes));
        EXPECT_EQ(c.fittedWidth, width);
        EXPECT_EQ(c.fittedHeight, height);
    }
}

// Shadow maps drawn on the recording device for a camera at the origin looking along +z, a caster
// on the view axis and one 12 units aside, both 10 ahead: a directional map holds its cascades in
// their cells (one inside a one-texel border) and draws each caster once per cascade whose sides
// hold it; a point light draws its six cube faces, the caster only into the face that sees it; a
// spot light draws one map. Each cascade's matrix maps the axis caster into that cascade's cell.
TEST_F(ForwardRenderLoopTest, ShadowMapsDrawEachCascadeIntoItsCellAndEachCubeFaceOnce)
{
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.hasRenderToCubemap = true;
    gGraphicsCaps.videoMemoryMB = 512;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    RenderTexture::SetEnabled(true);
    Material* caster = Material::CreateMaterialFromText(kCasterShader, 0);
    ASSERT_NE(nullptr, caster);
    TestRenderer& onAxis = MakeRenderer("OnAxis", Vector3f(0, 0, 10), caster);
    TestRenderer& aside = MakeRenderer("Aside", Vector3f(12, 0, 10), caster);
    Camera& camera = MakeCamera();
    camera.SetFarClipPlane(100);
    ProcessPendingRendererUpdates();
    GameObject& sunObject = MakeGameObject("Sun", {"Transform"});
    Light& sun = *static_cast<Light*>(AddComponent(sunObject, ClassID::Light));
    sun.SetType(kLightTypeDirectional);
    const MinMaxBounds receivers(Vector3f(-20, -1, 5), Vector3f(20, 1, 60));

    struct Case
    {
        int cascades;
        int width, height;
        std::vector<Rectf> cells;
        size_t asideDraws;
    };
    // 800 × 600 at level 2: 1.9 × 800 = 1520 → 2048. The aside caster lies outside the nearer
    // cascades' sides.
    const Case cases[] = {
        {1, 2048, 2048, {Rectf(1, 1, 2046, 2046)}, 1},
        {2, 2048, 1024, {Rectf(0, 0, 1024, 1024), Rectf(1024, 0, 1024, 1024)}, 2},
        {4, 2048, 2048,
         {Rectf(0, 0, 1024, 1024), Rectf(1024, 0, 1024, 1024), Rectf(0, 1024, 1024, 1024),
          Rectf(1024, 1024, 1024, 1024)},
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cascades);
        QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
        setting.shadowCascades = c.cascades;
        setting.shadowDistance = 50;
        ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));
        sun.GetShadowSettings().m_Resolution = 2;
        onAxis.renderedSubsets.clear();
        aside.renderedSubsets.clear();
        m_Device.ClearCalls();
        ShadowCameraData data;
        InitShadowCameraData(camera, camera.GetPosition(), true, data);
        Matrix4x4f matrices[4];
        RenderTexture* map = RenderShadowMap(data, receivers, sun, matrices);
        ASSERT_NE(nullptr, map);
        EXPECT_EQ(c.width, map->GetWidth());
        EXPECT_EQ(c.height, map->GetHeight());
        EXPECT_EQ(1, m_Device.Count(GfxCall::Clear));
        EXPECT_EQ(1.0f, m_Device.Last(GfxCall::Clear).floats[0]);
        std::vector<Rectf> viewports;
        for (const RecordedGfxCall& call : m_Device.GetCalls())
        {
            if (call.call == GfxCall::SetViewport)
                viewports.push_back(Rectf(call.ints[0], call.ints[1], call.ints[2], call.ints[3]));
        }
        // The activation's full-texture viewport comes first.
        ASSERT_EQ(c.cells.size() + 1, viewports.size());
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            EXPECT_EQ(c.cells[i].x, viewports[i + 1].x) << i;
            EXPECT_EQ(c.cells[i].y, viewports[i + 1].y) << i;
            EXPECT_EQ(c.cells[i].width, viewports[i + 1].width) << i;
            EXPECT_EQ(c.cells[i].height, viewports[i + 1].height) << i;
        }
        EXPECT_EQ(c.cells.size(), onAxis.renderedSubsets.size());
        EXPECT_EQ(c.asideDraws, aside.renderedSubsets.size());
        const int columns = c.cascades == 1 ? 1 : 2;
        const int rows = c.cascades == 4 ? 2 : 1;
        for (int i = 0; i < c.cascades; ++i)
        {
            const Vector3f texel = matrices[i].MultiplyPoint3(Vector3f(0, 0, 10));
            const float column = static_cast<float>(i % columns);
            const float row = static_cast<float>(i / columns);
            EXPECT_GT(texel.x, column / columns) << i;
            EXPECT_LT(texel.x, (column + 1) / columns) << i;
            EXPECT_GT(texel.y, row / rows) << i;
            EXPECT_LT(texel.y, (row + 1) / rows) << i;
        }
        for (int i = c.cascades; i < 4; ++i)
            EXPECT_EQ(0.0f, matrices[i].Get(0, 0)) << i;
        GetRenderBufferManager().ReleaseTempBuffer(map);
    }

    Light& point = MakePointLight("Point", Vector3f(0, 0, 8), 1, 5);
    Light& spot = *static_cast<Light*>(AddComponent(MakeGameObject("Spot", {"Transform"}), ClassID::Light));
    spot.SetType(kLightTypeSpot);
    spot.SetSpotAngle(30);
    spot.SetRange(20);
    const struct
    {
        const char* name;
        Light* light;
        int clears;
    } lights[] = {{"point", &point, 6}, {"spot", &spot, 1}};
    for (const auto& c : lights)
    {
        SCOPED_TRACE(c.name);
        onAxis.renderedSubsets.clear();
        aside.renderedSubsets.clear();
        m_Device.ClearCalls();
        ShadowCameraData data;
        InitShadowCameraData(camera, camera.GetPosition(), true, data);
        Matrix4x4f matrices[4];
        RenderTexture* map = RenderShadowMap(data, receivers, *c.light, matrices);
        ASSERT_NE(nullptr, map);
        EXPECT_EQ(c.light == &point, map->IsCubemap());
        EXPECT_EQ(c.clears, m_Device.Count(GfxCall::Clear));
        EXPECT_EQ(1u, onAxis.renderedSubsets.size());
        EXPECT_EQ(0u, aside.renderedSubsets.size());
        GetRenderBufferManager().ReleaseTempBuffer(map);
    }
    EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
}

// A light drawn unshadowed: no receivers, or nothing that casts into it (the map goes back to
// the pool); a point light on a device without cube render targets.
TEST_F(ForwardRenderLoopTest, ShadowMapsAreNullWithoutReceiversCastersOrCubeTargets)
{
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.hasRenderToCubemap = true;
    gGraphicsCaps.videoMemoryMB = 512;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    RenderTexture::SetEnabled(true);
    Material* caster = Material::CreateMaterialFromText(kCasterShader, 0);
    ASSERT_NE(nullptr, caster);
    MakeRenderer("Caster", Vector3f(0, 0, 10), caster);
    Camera& camera = MakeCamera();
    ProcessPendingRendererUpdates();
    GameObject& sunObject = MakeGameObject("Sun", {"Transform"});
    Light& sun = *static_cast<Light*>(AddComponent(sunObject, ClassID::Light));
    sun.SetType(kLightTypeDirectional);
    Light& point = MakePointLight("Point", Vector3f(0, 0, 8), 1, 5);
    const MinMaxBounds receivers(Vector3f(-20, -1, 5), Vector3f(20, 1, 60));
    const int takenBefore = GetRenderBufferManager().GetTakenCount();

    ShadowCameraData data;
    InitShadowCameraData(camera, camera.GetPosition(), true, data);
    Matrix4x4f matrices[4];
    EXPECT_EQ(nullptr, RenderShadowMap(data, MinMaxBounds(), sun, matrices));
    sun.SetCullingMask(0);
    EXPECT_EQ(nullptr, RenderShadowMap(data, receivers, sun, matrices));
    gGraphicsCaps.hasRenderToCubemap = false;
    EXPECT_EQ(nullptr, RenderShadowMap(data, receivers, point, matrices));
    EXPECT_EQ(takenBefore, GetRenderBufferManager().GetTakenCount());
}

namespace
{
const char kShadowedShader[] = "Shader \"Test/Shadowed\" {\nSubShader {\n"
                               "  Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1, 1, 1, 1) }\n"
                               "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1, 1, 1, 1) }\n"
                               "  Pass { Tags { \"LightMode\" = \"ShadowCollector\" } Color (1, 1, 1, 1) }\n"
                               "}\n}\n";

// Where a draw went: the screen, the light's shadow map (depth) or the screen-space shadows.
enum DrawTarget
{
    kToScreen,
    kToShadowMap,
    kToScreenShadows
};

DrawTarget CurrentDrawTarget()
{
    RenderTexture* active = RenderTexture::GetActive();
    if (active == nullptr)
        return kToScreen;
    return active->GetColorFormat() == kRTFormatARGB32 ? kToScreenShadows : kToShadowMap;
}
} // namespace

// A directional light with hard shadows over a box and the plane behind it: both cast into the
// map, both are collected into screen space (the object beyond the shadow distance is not), then
// drawn on screen with the light's fade values; every temporary texture goes back to the pool.
// Without shadows on the light every object goes straight to the screen.
TEST_F(ForwardRenderLoopTest, MainLightShadowsAreDrawnCollectedAndReceivedThenReturned)
{
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.hasRenderToCubemap = true;
    gGraphicsCaps.npotSupport = 2;
    gGraphicsCaps.videoMemoryMB = 512;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    RenderTexture::SetEnabled(true);
    QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
    setting.shadows = 1;
    setting.shadowCascades = 1;
    setting.shadowDistance = 50;
    ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));

    Material* material = Material::CreateMaterialFromText(kShadowedShader, 0);
    ASSERT_NE(nullptr, material);
    TestRenderer& box = MakeRenderer("Box", Vector3f(0, 0, 10), material);
    TestRenderer& plane = MakeRenderer("Plane", Vector3f(0, 0, 20), material);
    plane.SetLocalBox(AABB(Vector3f(), Vector3f(10, 10, 0.1f)));
    TestRenderer& beyond = MakeRenderer("Beyond", Vector3f(0, 0, 80), material);
    GameObject& sunObject = MakeGameObject("Sun", {"Transform"});
    Light& sun = *static_cast<Light*>(AddComponent(sunObject, ClassID::Light));
    sun.SetType(kLightTypeDirectional);
    sun.GetShadowSettings().m_Strength = 0.75f;
    Camera& camera = MakeCamera();
    camera.SetRenderingPath(kRenderingPathForward);
    camera.SetFarClipPlane(100);

    struct Record
    {
        std::vector<DrawTarget> targets;
        Vector4f shadowData = Vector4f(0, 0, 0, 0);
    };
    Record boxDraws, planeDraws, beyondDraws;
    auto recorder = [](Record& record) {
        return [&record](int) {
            record.targets.push_back(CurrentDrawTarget());
            record.shadowData = GetGfxDevice().GetBuiltinParamValues().GetVectorParam(kShaderVecLightShadowData);
        };
    };
    box.onRender = recorder(boxDraws);
    plane.onRender = recorder(planeDraws);
    beyond.onRender = recorder(beyondDraws);

    struct Case
    {
        const char* name;
        int shadowType;
        std::vector<DrawTarget> near, far;
    };
    const Case cases[] = {
        {"hard shadows", kShadowTypeHard, {kToShadowMap, kToScreenShadows, kToScreen}, {kToShadowMap, kToScreen}},
        {"no shadows", kShadowTypeNone, {kToScreen}, {kToScreen}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sun.SetShadows(c.shadowType);
        boxDraws = Record();
        planeDraws = Record();
        beyondDraws = Record();
        RenderFrame();
        EXPECT_EQ(c.near, boxDraws.targets);
        EXPECT_EQ(c.near, planeDraws.targets);
        EXPECT_EQ(c.far, beyondDraws.targets);
        if (c.shadowType != kShadowTypeNone)
        {
            const Vector4f expected = ComputeShadowFadeParams(1.0f, 50.0f, 0.75f);
            EXPECT_FLOAT_EQ(expected.x, planeDraws.shadowData.x);
            EXPECT_FLOAT_EQ(expected.z, planeDraws.shadowData.z);
            EXPECT_FLOAT_EQ(expected.w, planeDraws.shadowData.w);
        }
        EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
        EXPECT_TRUE(KeywordOn("SHADOWS_OFF"));
    }
}

namespace
{
// Programs the recording device cannot build itself: stand-ins that take every text, so that a
// shader's keyword variants exist and the loop can see which additive passes receive shadows.
class StandInProgram : public GpuProgram
{
public:
    explicit StandInProgram(GpuProgramType type) { m_Type = type; }
    ~StandInProgram() override
    {
        if (GfxDevice* device = GetGfxDevicePointer())
            device->ForgetGpuProgram(this);
    }
    void ApplyGpuProgram(const GpuProgramParameters&, const uint8_t*) override {}
};

class ProgramRecordingDevice : public RecordingGfxDevice
{
public:
    GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors&) override
    {
        return new StandInProgram(GetGpuProgramTypeFromText(text));
    }
};

// Casts with a fixed-function pass; its additive pass has an unshadowed variant and, when
// `receives`, the depth and cube receiver variants.
std::string AdditiveShadowShader(bool receives)
{
    std::string variants = "      SubProgram \"opengl \" { Keywords { \"SHADOWS_OFF\" } \"!!GLSL\n// off\n\" }\n";
    if (receives)
        variants += "      SubProgram \"opengl \" { Keywords { \"SHADOWS_DEPTH\" } \"!!GLSL\n// depth\n\" }\n"
                    "      SubProgram \"opengl \" { Keywords { \"SHADOWS_CUBE\" } \"!!GLSL\n// cube\n\" }\n";
    return std::string("Shader \"Test/AdditiveShadows") + (receives ? "Received" : "Ignored") +
           "\" {\nSubShader {\n"
           "  Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1, 1, 1, 1) }\n"
           "  Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Blend One One\n"
           "    Program \"vp\" {\n" +
           variants +
           "    }\n"
           "  }\n"
           "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1, 1, 1, 1) }\n"
           "}\n}\n";
}

// Where a draw went and, on screen, the shadow keywords it saw (with the light's keyword when it
// was shadowed).
std::string DescribeDraw()
{
    RenderTexture* active = RenderTexture::GetActive();
    if (active != nullptr)
        return active->IsCubemap() ? "cube map" : "depth map";
    std::string description = "screen";
    for (const char* keyword : {"SHADOWS_OFF", "SHADOWS_DEPTH", "SHADOWS_CUBE", "SHADOWS_SCREEN", "SHADOWS_SOFT"})
        if (KeywordOn(keyword))
            description += std::string(" ") + keyword;
    if (!KeywordOn("SHADOWS_OFF"))
    {
        for (const char* keyword : {"SPOT", "POINT"})
            if (KeywordOn(keyword))
                description += std::string(" ") + keyword;
    }
    return description;
}
} // namespace

// A hard-shadowed spot light and a soft-shadowed point light light a box and the plane behind it
// per pixel, with no main light. With receiver variants in the additive pass, the spot light's
// depth map and the point light's cube map are drawn once for both receivers, and each additive
// draw samples its own light's map under that light's keywords; without them no map is drawn.
// Either way every map goes back to the pool and the unshadowed keywords are left on.
TEST_F(ForwardRenderLoopTest, AdditiveLightsDrawTheirOwnMapsForReceiversThatSampleThem)
{
    ProgramRecordingDevice device;
    ScopedCurrentGfxDevice useDevice(device);
    gGraphicsCaps.gl.hasGLSL = true;
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.hasRenderToCubemap = true;
    gGraphicsCaps.npotSupport = 2;
    gGraphicsCaps.videoMemoryMB = 512;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    RenderTexture::SetEnabled(true);
    QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
    setting.shadows = 2;
    setting.shadowCascades = 1;
    setting.shadowDistance = 50;
    setting.pixelLightCount = 2;
    ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));

    GameObject& spotObject = MakeGameObject("Spot", {"Transform"});
    spotObject.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 2));
    Light& spot = *static_cast<Light*>(AddComponent(spotObject, ClassID::Light));
    spot.SetType(kLightTypeSpot);
    spot.SetRange(40);
    spot.SetSpotAngle(60);
    spot.SetShadows(kShadowTypeHard);
    spot.SetRenderMode(kLightRenderModeImportant);
    m_Settings->GetLightManager().UpdateLight(spot, spot.GetLightListIndex());
    Light& point = MakePointLight("Point", Vector3f(0, 3, 12), 1.0f, 30);
    point.SetShadows(kShadowTypeSoft);
    point.SetRenderMode(kLightRenderModeImportant);
    m_Settings->GetLightManager().UpdateLight(point, point.GetLightListIndex());
    Camera& camera = MakeCamera();
    camera.SetRenderingPath(kRenderingPathForward);
    camera.SetFarClipPlane(100);

    struct Case
    {
        const char* name;
        bool receives;
        std::set<std::string> draws;
    };
    const Case cases[] = {
        {"receiver variants",
         true,
         {"depth map", "cube map", "screen SHADOWS_OFF", "screen SHADOWS_DEPTH SPOT",
          "screen SHADOWS_CUBE SHADOWS_SOFT POINT"}},
        {"no receiver variants", false, {"screen SHADOWS_OFF"}},
    };
    TestRenderer& box = MakeRenderer("Box", Vector3f(0, 0, 10), nullptr);
    TestRenderer& plane = MakeRenderer("Plane", Vector3f(0, 0, 20), nullptr);
    plane.SetLocalBox(AABB(Vector3f(), Vector3f(10, 10, 0.1f)));
    std::set<std::string> boxDraws, planeDraws;
    box.onRender = [&boxDraws](int) { boxDraws.insert(DescribeDraw()); };
    plane.onRender = [&planeDraws](int) { planeDraws.insert(DescribeDraw()); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Material* material = Material::CreateMaterialFromText(AdditiveShadowShader(c.receives), 0);
        ASSERT_NE(nullptr, material);
        box.SetMaterialAt(PPtr<Material>(material), 0);
        plane.SetMaterialAt(PPtr<Material>(material), 0);
        boxDraws.clear();
        planeDraws.clear();
        RenderFrame();
        EXPECT_EQ(c.draws, boxDraws);
        EXPECT_EQ(c.draws, planeDraws);
        EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
        EXPECT_TRUE(KeywordOn("SHADOWS_OFF"));
    }
    // The maps die with the device they were made on.
    GetRenderBufferManager().Cleanup();
}
