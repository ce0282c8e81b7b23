// The light pre-pass loop on the recording device: the order of its passes (normals, one draw per
// light with the main light last, final, then the forward leftovers), the keywords and stencil
// each light draw runs under, the layer stencil map and the light fade, and the forward loop
// standing in for a pre-pass camera that has no texture to draw into.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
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
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/TestRenderer.h"

using cameratest::KeywordOn;
using cameratest::TestRenderer;

namespace
{
// A pre-pass subshader ahead of a forward one, in fixed-function passes the recording device runs.
const char kLitShader[] = "Shader \"Test/PrePassLit\" {\n"
                          "SubShader {\n"
                          "  Pass { Tags { \"LightMode\" = \"PrePassBase\" } Color (0.5, 0.5, 1, 0) }\n"
                          "  Pass { Tags { \"LightMode\" = \"PrePassFinal\" } ZWrite Off Color (1, 1, 1, 1) }\n"
                          "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1, 1, 1, 1) }\n"
                          "}\n"
                          "SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1, 1, 1, 1) } }\n"
                          "}\n";
const char kForwardOnlyShader[] = "Shader \"Test/ForwardOnly\" {\n"
                                  "SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1, 1, 1, 1) } }\n"
                                  "}\n";
// Stand in for the built-in lighting and shadow collection shaders, which the recording device
// cannot compile.
const char kLightingStandIn[] = "Shader \"Hidden/Internal-PrePassLighting\" {\n"
                                "SubShader { Pass { ZWrite Off Blend DstColor Zero Color (1, 1, 1, 1) } }\n"
                                "}\n";
const char kCollectStandIn[] = "Shader \"Hidden/Internal-PrePassCollectShadows\" {\n"
                               "SubShader { Pass { ZTest Always Cull Off Color (1, 1, 1, 1) } }\n"
                               "}\n";

// What a light draw ran under: the light's keyword, the shadow keyword, and the stencil test.
struct LightDraw
{
    std::string keywords;
    int readMask;
    int reference;
};

// Records every light draw: the immediate-mode geometry drawn while an enabled stencil test
// keeps it to the pixels the pre-pass marked.
class LightDrawRecordingDevice : public RecordingGfxDevice
{
public:
    void ImmediateBegin(GfxPrimitiveType type) override
    {
        const DeviceStencilState* stencil = GetCurrentStencilState();
        if (stencil != nullptr && stencil->sourceState.stencilEnable != 0)
        {
            std::string keywords;
            for (const char* name : {"SPOT", "DIRECTIONAL", "POINT", "SHADOWS_OFF", "SHADOWS_SCREEN"})
            {
                if (KeywordOn(name))
                    keywords += keywords.empty() ? name : std::string(" ") + name;
            }
            int reference = 0;
            for (auto it = GetCalls().rbegin(); it != GetCalls().rend(); ++it)
            {
                if (it->call == GfxCall::SetStencilState)
                {
                    reference = it->ints[0];
                    break;
                }
            }
            lightDraws.push_back(LightDraw{keywords, stencil->sourceState.readMask, reference});
            events.push_back("light " + keywords);
        }
        RecordingGfxDevice::ImmediateBegin(type);
    }

    std::vector<LightDraw> lightDraws;
    std::vector<std::string> events;
};

class PrePassRenderLoopTest : public cameratest::CameraTestBase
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
        // A device that takes the pre-pass path and draws its image filters' texture.
        gGraphicsCaps.shaderCaps = 30;
        gGraphicsCaps.hasFragmentPrograms = true;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasStencilInRenderTexture = true;
        gGraphicsCaps.hasTwoSidedStencil = true;
        gGraphicsCaps.hasNativeDepthTexture = true;
        gGraphicsCaps.npotSupport = 2;
        gGraphicsCaps.hasRenderToCubemap = true;
        gGraphicsCaps.videoMemoryMB = 512;
        gGraphicsCaps.maxRenderTextureSize = 4096;
        gGraphicsCaps.maxCubeMapSize = 2048;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        RenderTexture::SetEnabled(true);
        CameraTestBase::SetUp();
        m_Scene = CreateObjectOfClass(ClassID::Scene);
        GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
        m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        GetGameManagerTable().managers[kRenderSettingsSlot] = m_Settings;
        m_Quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_Quality;
        m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
        Material* lighting = Material::CreateMaterialFromText(kLightingStandIn, 0);
        ASSERT_NE(nullptr, lighting);
        m_Mapper->AddShader(lighting->GetShader(), "Hidden/Internal-PrePassLighting");
        Material* collect = Material::CreateMaterialFromText(kCollectStandIn, 0);
        ASSERT_NE(nullptr, collect);
        m_Mapper->AddShader(collect->GetShader(), "Hidden/Internal-PrePassCollectShadows");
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
        GetRenderBufferManager().Cleanup();
        CleanupDefaultShader();
        CameraTestBase::TearDown();
        FlushAllCullers();
        for (int slot : {kSceneSlot, kRenderSettingsSlot, kQualitySettingsSlot, kScriptMapperSlot})
            GetGameManagerTable().managers[slot] = nullptr;
        DeleteObject(m_Scene);
        DeleteObject(m_Settings);
        DeleteObject(m_Quality);
        DeleteObject(m_Mapper);
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
        gGraphicsCaps = m_SavedCaps;
        RenderTexture::SetEnabled(m_RenderTexturesWereEnabled);
    }

    TestRenderer& MakeRenderer(const char* name, const Vector3f& position, const char* shaderText, int layer = 0)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        object.SetLayer(layer);
        object.QueryComponent<Transform>()->SetPosition(position);
        TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialAt(PPtr<Material>(Material::CreateMaterialFromText(shaderText, 0)), 0);
        object.AddComponentInternal(renderer);
        renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)));
        return *renderer;
    }

    Light& MakeLight(const char* name, int type, const Vector3f& position, float range, uint32_t cullingMask = ~0u)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        Light* light = static_cast<Light*>(AddComponent(object, ClassID::Light));
        EXPECT_NE(nullptr, light);
        light->SetType(type);
        light->SetRange(range);
        light->SetCullingMask(cullingMask);
        if (light->GetLightListIndex() != -1)
            m_Settings->GetLightManager().UpdateLight(*light, light->GetLightListIndex());
        return *light;
    }

    Camera& MakePrePassCamera()
    {
        Camera& camera = MakeCamera();
        camera.SetRenderingPath(kRenderingPathLightPrePass);
        camera.SetFarClipPlane(100);
        return camera;
    }

    void RenderFrame()
    {
        ProcessPendingRendererUpdates();
        Manager().RenderOffscreenCameras();
        Manager().RenderCameras();
    }

    GraphicsCaps m_SavedCaps = gGraphicsCaps;
    bool m_RenderTexturesWereEnabled = RenderTexture::IsEnabled();
    Object* m_Scene = nullptr;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
    ScriptMapper* m_Mapper = nullptr;
};
} // namespace

// Every lit object's normals pass, then one draw per light (the others in list order, the main
// directional light last) under its own keyword, then every lit object's final pass, and only
// then the object without a pre-pass subshader, through the forward loop. A shadowed main light
// draws with its collected screen-space shadows; the others, and it without shadows, with the
// unshadowed variants. The unshadowed keywords are left on.
TEST_F(PrePassRenderLoopTest, NormalsThenEachLightWithTheMainLastThenFinalThenTheForwardLeftovers)
{
    QualitySetting setting = *m_Quality->GetQualitySetting(m_Quality->GetCurrentLevel());
    setting.shadows = 1;
    setting.shadowCascades = 1;
    setting.shadowDistance = 50;
    ASSERT_TRUE(m_Quality->SetQualitySetting(m_Quality->GetCurrentLevel(), setting));
    const struct
    {
        const char* name;
        int sunShadows;
        const char* sunKeywords;
    } cases[] = {
        {"unshadowed", kShadowTypeNone, "light DIRECTIONAL SHADOWS_OFF"},
        {"hard shadows", kShadowTypeHard, "light DIRECTIONAL SHADOWS_SCREEN"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LightDrawRecordingDevice device;
        ScopedCurrentGfxDevice useDevice(device);
        TestRenderer& lit = MakeRenderer("Lit", Vector3f(0, 0, 5), kLitShader);
        TestRenderer& leftover = MakeRenderer("Leftover", Vector3f(1.5f, 0, 6), kForwardOnlyShader);
        lit.onRender = [&device](int) {
            if (RenderTexture::GetActive() == nullptr || !RenderTexture::GetActive()->IsCreated() ||
                RenderTexture::GetActive()->GetColorFormat() != kRTFormatDepth)
                device.events.push_back("Lit");
        };
        leftover.onRender = [&device](int) { device.events.push_back("Leftover"); };
        Light& sun = MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), 10);
        sun.SetShadows(c.sunShadows);
        m_Settings->GetLightManager().UpdateLight(sun, sun.GetLightListIndex());
        Light& lamp = MakeLight("Lamp", kLightTypePoint, Vector3f(0, 0, 4), 3);
        Light& spot = MakeLight("Spot", kLightTypeSpot, Vector3f(0, 1, 2), 8);
        spot.SetSpotAngle(60);
        Camera& camera = MakePrePassCamera();
        ASSERT_EQ(kRenderingPathLightPrePass, camera.GetActualRenderingPath());
        RenderFrame();

        const std::vector<std::string> expected = {
            "Lit", "light POINT SHADOWS_OFF", "light SPOT SHADOWS_OFF", c.sunKeywords, "Lit", "Leftover"};
        EXPECT_EQ(expected, device.events);
        // Realtime lights light every pixel the pre-pass drew: stencil bit 0.
        for (const LightDraw& draw : device.lightDraws)
        {
            EXPECT_EQ(1, draw.readMask) << draw.keywords;
            EXPECT_EQ(1, draw.reference) << draw.keywords;
        }
        EXPECT_TRUE(KeywordOn("SHADOWS_OFF"));
        GetRenderBufferManager().Cleanup();
        for (Object* object : {static_cast<Object*>(lit.GetGameObjectPtr()),
                               static_cast<Object*>(leftover.GetGameObjectPtr()),
                               static_cast<Object*>(sun.GetGameObjectPtr()),
                               static_cast<Object*>(lamp.GetGameObjectPtr()),
                               static_cast<Object*>(spot.GetGameObjectPtr()),
                               static_cast<Object*>(camera.GetGameObjectPtr())})
            DestroyObjectImmediate(object);
    }
}

// A pre-pass camera with no texture to draw the buffers against (no non-power-of-two render
// textures, so no image-filter texture, and no target texture), or whose target texture has no
// depth buffer to share, draws its objects with the forward loop: no light draws, each object
// once.
TEST_F(PrePassRenderLoopTest, WithoutACameraTextureWithDepthTheForwardLoopDrawsEverything)
{
    gGraphicsCaps.npotSupport = 0;
    const struct
    {
        const char* name;
        bool targetTexture;
    } cases[] = {{"no camera texture", false}, {"a target texture without depth", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LightDrawRecordingDevice device;
        ScopedCurrentGfxDevice useDevice(device);
        TestRenderer& lit = MakeRenderer("Lit", Vector3f(0, 0, 5), kLitShader);
        TestRenderer& leftover = MakeRenderer("Leftover", Vector3f(1.5f, 0, 6), kForwardOnlyShader);
        lit.onRender = [&device](int) { device.events.push_back("Lit"); };
        leftover.onRender = [&device](int) { device.events.push_back("Leftover"); };
        Light& lamp = MakeLight("Lamp", kLightTypePoint, Vector3f(0, 0, 4), 3);
        Camera& camera = MakePrePassCamera();
        RenderTexture* target = nullptr;
        if (c.targetTexture)
        {
            target = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
            ASSERT_NE(nullptr, target);
            target->SetWidth(256);
            target->SetHeight(256);
            target->SetDepthFormat(kRenderTextureDepthNone);
            camera.SetTargetTexture(target);
        }
        ASSERT_EQ(kRenderingPathLightPrePass, camera.GetActualRenderingPath());
        RenderFrame();

        std::sort(device.events.begin(), device.events.end());
        EXPECT_EQ(std::vector<std::string>({"Leftover", "Lit"}), device.events);
        EXPECT_TRUE(device.lightDraws.empty());
        GetRenderBufferManager().Cleanup();
        for (Object* object : {static_cast<Object*>(lit.GetGameObjectPtr()),
                               static_cast<Object*>(leftover.GetGameObjectPtr()),
                               static_cast<Object*>(lamp.GetGameObjectPtr()),
                               static_cast<Object*>(camera.GetGameObjectPtr())})
            DestroyObjectImmediate(object);
        if (target != nullptr)
        {
            target->Release();
            DeleteObject(target);
        }
    }
}

// The layers some light leaves out get stencil bits 3 to 6 in layer order; a fifth such layer
// gets none (every light then lights it). The base pass writes an object's layer bit, and the
// draw of a light that leaves the layer out tests it, so the object stays dark to that light.
TEST_F(PrePassRenderLoopTest, LayersSomeLightLeavesOutGetStencilBitsThatKeepThatLightOff)
{
    const struct
    {
        const char* name;
        std::vector<uint32_t> masks;
        std::vector<int> layersWithBits; // in bit order
    } cases[] = {
        {"every light lights everything", {~0u, ~0u}, {}},
        {"one layer left out", {~(1u << 9), ~0u}, {9}},
        {"five layers: the fifth gets none",
         {~((1u << 2) | (1u << 4)), ~((1u << 7) | (1u << 8) | (1u << 30))},
         {2, 4, 7, 8}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Light*> made;
        for (uint32_t mask : c.masks)
            made.push_back(&MakeLight("Light", kLightTypePoint, Vector3f(0, 0, 0), 5, mask));
        int map[32];
        PrePassRenderLoop::BuildLayerStencilMap(m_Settings->GetLightManager(), map);
        for (int layer = 0; layer < 32; ++layer)
        {
            int expected = -1;
            for (size_t i = 0; i < c.layersWithBits.size(); ++i)
            {
                if (c.layersWithBits[i] == layer)
                    expected = PrePassRenderLoop::kFirstLayerStencilBit + static_cast<int>(i);
            }
            EXPECT_EQ(expected, map[layer]) << "layer " << layer;
        }
        for (Light* light : made)
            DestroyObjectImmediate(light->GetGameObjectPtr());
    }

    LightDrawRecordingDevice device;
    ScopedCurrentGfxDevice useDevice(device);
    const int kLayer = 9;
    MakeRenderer("Excluded", Vector3f(0, 0, 5), kLitShader, kLayer);
    MakeLight("Blind", kLightTypePoint, Vector3f(0, 0, 4), 3, ~(1u << kLayer));
    MakeLight("Seeing", kLightTypePoint, Vector3f(0, 0.5f, 4), 3);
    MakePrePassCamera();
    RenderFrame();

    const int layerBit = 1 << PrePassRenderLoop::kFirstLayerStencilBit;
    bool markedWithLayerBit = false;
    for (const RecordedGfxCall& call : device.GetCalls())
    {
        if (call.call == GfxCall::SetStencilState && (call.ints[0] & layerBit) != 0)
            markedWithLayerBit = true;
    }
    EXPECT_TRUE(markedWithLayerBit);
    ASSERT_EQ(2u, device.lightDraws.size());
    EXPECT_EQ(1 | layerBit, device.lightDraws[0].readMask);
    EXPECT_EQ(1, device.lightDraws[1].readMask);
    GetRenderBufferManager().Cleanup();
}

// The fade of lights and shadows towards the shadow distance: from 0.8 of it to all of it, and
// never without a distance.
TEST_F(PrePassRenderLoopTest, LightFadeRunsOverTheLastFifthOfTheShadowDistance)
{
    const Vector4f none = PrePassRenderLoop::ComputeLightFade(100, 0);
    EXPECT_EQ(0.0f, none.x);
    EXPECT_EQ(std::numeric_limits<float>::infinity(), none.y);
    EXPECT_EQ(0.0f, none.z);
    EXPECT_EQ(1.0f, none.w);
    const Vector4f fade = PrePassRenderLoop::ComputeLightFade(100, 50);
    EXPECT_FLOAT_EQ(2.0f, fade.y);
    // z·d + w: 0 at 40, 1 at 50.
    EXPECT_NEAR(0.0f, 40 * fade.z + fade.w, 1e-5f);
    EXPECT_NEAR(1.0f, 50 * fade.z + fade.w, 1e-5f);
}
