// Image filters and blits on the recording device: which quads the blits draw with which pass and
// offsets, the order the chain runs its filters in and the textures it hands each one, and the
// bad input scripts can hand in (null or destroyed textures, materials without "_MainTex").

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"

namespace
{
const char kTwoPassShader[] = "Shader \"Test/TwoPass\" {\n"
                              "Properties { _MainTex (\"Base\", 2D) = \"white\" {} }\n"
                              "SubShader {\n"
                              "  Pass { Lighting Off SetTexture [_MainTex] { combine texture } }\n"
                              "  Pass { Lighting Off Blend One One SetTexture [_MainTex] { combine texture } }\n"
                              "}\n}\n";
const char kNoMainTexShader[] = "Shader \"Test/NoMainTex\" {\n"
                                "Properties { _Other (\"Other\", 2D) = \"white\" {} }\n"
                                "SubShader { Pass { Lighting Off SetTexture [_Other] { combine texture } } }\n}\n";
const char kInvalidPass[] = "Invalid pass number for Graphics.Blit";

// A device that renders into non-power-of-two textures, so image filters run; restored after.
class ScopedFilterCaps
{
public:
    ScopedFilterCaps() : m_Saved(gGraphicsCaps)
    {
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.npotSupport = 2;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.maxRenderTextureSize = 4096;
        gGraphicsCaps.maxTexCoords = 4;
    }
    ~ScopedFilterCaps() { gGraphicsCaps = m_Saved; }

private:
    GraphicsCaps m_Saved;
};

// What each filter of a test saw: its name, and the instance IDs of its source and destination.
struct FilterCall
{
    std::string name;
    int source;
    int destination;
};
std::vector<FilterCall> g_FilterCalls;
std::map<Object*, int> g_FilterOrders;
std::map<Object*, std::string> g_FilterNames;
// Filters named here destroy the textures they are handed.
std::string g_DestroyingFilter;

int IDOf(Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

void RecordFilter(Object* target, Object* source, Object* destination)
{
    g_FilterCalls.push_back(FilterCall{g_FilterNames[target], IDOf(source), IDOf(destination)});
    if (g_FilterNames[target] == g_DestroyingFilter)
    {
        // What Object.DestroyImmediate of a script does to a texture.
        DestroyObjectImmediate(source);
        DestroyObjectImmediate(destination);
    }
}

int FilterOrder(Object* target)
{
    return g_FilterOrders[target];
}

class ImageFiltersTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Scene = CreateObjectOfClass(ClassID::Scene);
        GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
        g_FilterCalls.clear();
        g_FilterOrders.clear();
        g_FilterNames.clear();
        g_DestroyingFilter.clear();
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        GetRenderBufferManager().Cleanup();
        for (int32_t classID : {ClassID::Material, ClassID::Shader, ClassID::RenderTexture})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        CleanupDefaultShader();
        CameraTestBase::TearDown();
        FlushAllCullers();
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(m_Scene);
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
    }

    Material* MakeMaterial(const char* text)
    {
        Material* material = Material::CreateMaterialFromText(text, 0);
        EXPECT_NE(nullptr, material);
        return material;
    }

    RenderTexture* MakeRenderTexture(int width, int height)
    {
        RenderTexture* texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return texture;
    }

    // Distinct device matrices, to see that a blit puts them back.
    void SetRecognisableMatrices()
    {
        Matrix4x4f world;
        world.SetTranslate(Vector3f(1, 2, 3));
        Matrix4x4f view;
        view.SetScale(Vector3f(2, 2, 2));
        Matrix4x4f projection;
        projection.SetPerspective(60, 1.5f, 0.5f, 50);
        // The view first: setting it resets the world matrix.
        m_Device.SetViewMatrix(view);
        m_Device.SetWorldMatrix(world);
        m_Device.SetProjectionMatrix(projection);
        m_World = world;
        m_View = view;
        m_Projection = projection;
    }
    void ExpectMatricesRestored()
    {
        EXPECT_TRUE(CompareApproximately(m_World, m_Device.GetWorldMatrix()));
        EXPECT_TRUE(CompareApproximately(m_View, m_Device.GetViewMatrix()));
        EXPECT_TRUE(CompareApproximately(m_Projection, m_Device.GetProjectionMatrix()));
    }

    ImageFilterEntry AddFilter(Camera& camera, const char* name, int order)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        g_FilterOrders[&object] = order;
        g_FilterNames[&object] = name;
        const ImageFilterEntry entry{&object, &RecordFilter, &FilterOrder};
        camera.GetImageFilters().AddImageFilter(entry);
        return entry;
    }

    Camera& MakeFilteredCamera()
    {
        Camera& camera = MakeCamera("Filtered");
        camera.SetClearFlags(kCameraClearSolidColor);
        return camera;
    }

    ScopedFilterCaps m_Caps;
    Object* m_Scene = nullptr;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

TEST_F(ImageFiltersTest, BlitMaterialDrawsEveryPassOrTheOneAskedForAndRestoresTheMatrices)
{
    Material* material = MakeMaterial(kTwoPassShader);
    ASSERT_EQ(2, material->GetPassCount());
    RenderTexture* source = MakeRenderTexture(32, 16);
    RenderTexture* destination = MakeRenderTexture(32, 16);
    const struct
    {
        int pass;
        int quads;
        bool invalid;
    } cases[] = {{-1, 2, false}, {0, 1, false}, {1, 1, false}, {2, 0, true}, {-2, 0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("pass " + std::to_string(c.pass));
        m_Log.Clear();
        SetRecognisableMatrices();
        m_Device.ClearCalls();
        ImageFilters::BlitMaterial(source, destination, material, c.pass);
        EXPECT_EQ(c.quads, m_Device.Count(GfxCall::ImmediateBegin));
        EXPECT_EQ(c.quads, m_Device.Count(GfxCall::ImmediateEnd));
        EXPECT_EQ(c.quads * 4, m_Device.Count(GfxCall::ImmediateVertex));
        EXPECT_EQ(c.invalid ? 1 : 0, m_Log.CountOf(kInvalidPass)) << m_Log.Dump();
        EXPECT_EQ(destination, RenderTexture::GetActive());
        EXPECT_EQ(source, material->GetTexture(FastPropertyName("_MainTex")));
        ExpectMatricesRestored();
    }
}

// A source with a negative texel height is read upside down: v runs from 1 at the bottom.
TEST_F(ImageFiltersTest, AFlippedSourceIsSampledFromTheTopDown)
{
    Material* material = MakeMaterial(kTwoPassShader);
    RenderTexture* source = MakeRenderTexture(32, 16);
    for (bool flipped : {false, true})
    {
        SCOPED_TRACE(flipped ? "flipped" : "upright");
        source->SetTexelHeightNegative(flipped);
        m_Device.ClearCalls();
        ImageFilters::BlitMaterial(source, nullptr, material, 0);
        std::vector<float> bottomV;
        float lastV = -1;
        for (const RecordedGfxCall& call : m_Device.GetCalls())
        {
            if (call.call == GfxCall::ImmediateTexCoordAll)
                lastV = call.floats[1];
            else if (call.call == GfxCall::ImmediateVertex && call.floats[1] == 0.0f)
                bottomV.push_back(lastV);
        }
        ASSERT_EQ(2u, bottomV.size());
        for (float v : bottomV)
            EXPECT_EQ(flipped ? 1.0f : 0.0f, v);
    }
}

// Scripts hand the blits whatever they have: nothing crashes, the device's matrices come back,
// and what can be drawn is drawn.
TEST_F(ImageFiltersTest, NullTexturesAndMaterialsWithoutMainTexStillDrawAndRestoreTheMatrices)
{
    Material* withMainTex = MakeMaterial(kTwoPassShader);
    Material* withoutMainTex = MakeMaterial(kNoMainTexShader);
    RenderTexture* texture = MakeRenderTexture(8, 8);
    const struct
    {
        const char* name;
        RenderTexture* source;
        RenderTexture* destination;
        Material* material;
        int quads;
        const char* error;
    } cases[] = {
        {"null source and destination", nullptr, nullptr, withMainTex, 2, nullptr},
        {"null source", nullptr, texture, withMainTex, 2, nullptr},
        {"null destination", texture, nullptr, withMainTex, 2, nullptr},
        {"material without _MainTex", texture, nullptr, withoutMainTex, 1, nullptr},
        {"null material", texture, nullptr, nullptr, 0, "Graphics.Blit: material is null"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Log.Clear();
        SetRecognisableMatrices();
        m_Device.ClearCalls();
        ImageFilters::BlitMaterial(c.source, c.destination, c.material, -1);
        EXPECT_EQ(c.quads, m_Device.Count(GfxCall::ImmediateBegin));
        if (c.error != nullptr)
        {
            EXPECT_EQ(1, m_Log.CountOf(c.error)) << m_Log.Dump();
        }
        ExpectMatricesRestored();
    }
    // The material's own texture stays where it has no "_MainTex" to take the source.
    EXPECT_FALSE(withoutMainTex->HasProperty(FastPropertyName("_MainTex")));
    EXPECT_EQ(nullptr, withoutMainTex->GetTexture(FastPropertyName("_MainTex")));

    m_Log.Clear();
    SetRecognisableMatrices();
    ImageFilters::BlitMultiTap(texture, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(1, m_Log.CountOf("Graphics.BlitMultiTap: material is null"));
    ExpectMatricesRestored();
}

// One texture coordinate per unit, offsets in texels of the source; only as many units as the
// device has; and an empty list reads no offset at all.
TEST_F(ImageFiltersTest, BlitMultiTapSendsOneOffsetPerTextureUnitAndNothingForAnEmptyList)
{
    Material* material = MakeMaterial(kTwoPassShader);
    RenderTexture* source = MakeRenderTexture(32, 16);
    const Vector2f offsets[6] = {{1, 2}, {-1, -2}, {3, 0}, {0, 3}, {5, 5}, {6, 6}};
    const FastPropertyName blurOffsets("_BlurOffsets");
    const struct
    {
        const char* name;
        int count;
        bool flipped;
        int unitsSent;
        ColorRGBAf expectedBlurOffsets;
    } cases[] = {
        {"two offsets", 2, false, 2, ColorRGBAf(1, 2, 0, 0)},
        {"more offsets than units", 6, false, 4, ColorRGBAf(1, 2, 0, 0)},
        {"flipped source", 2, true, 2, ColorRGBAf(1, 2, 0, 1)},
        {"empty list", 0, false, 0, ColorRGBAf(0, 0, 0, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        source->SetTexelHeightNegative(c.flipped);
        // Whatever a previous blit left must not show through.
        material->SetColor(blurOffsets, ColorRGBAf(9, 9, 9, 9));
        SetRecognisableMatrices();
        m_Device.ClearCalls();
        ImageFilters::BlitMultiTap(source, nullptr, material, c.count, c.count > 0 ? offsets : nullptr);
        EXPECT_EQ(2, m_Device.Count(GfxCall::ImmediateBegin));
        EXPECT_EQ(2 * 4 * c.unitsSent, m_Device.Count(GfxCall::ImmediateTexCoord));
        const ColorRGBAf blur = material->GetColor(blurOffsets);
        EXPECT_EQ(c.expectedBlurOffsets.r, blur.r);
        EXPECT_EQ(c.expectedBlurOffsets.g, blur.g);
        EXPECT_EQ(c.expectedBlurOffsets.b, blur.b);
        EXPECT_EQ(c.expectedBlurOffsets.a, blur.a);
        ExpectMatricesRestored();
        // The first corner is (0, flip) of the unit square: unit j sits offsets[j] texels away.
        int firstCornerUnits = 0;
        for (const RecordedGfxCall& call : m_Device.GetCalls())
        {
            if (call.call == GfxCall::ImmediateVertex)
                break;
            if (call.call != GfxCall::ImmediateTexCoord)
                continue;
            const int unit = call.ints[0];
            ASSERT_LT(unit, c.unitsSent);
            const float y = c.flipped ? -offsets[unit].y : offsets[unit].y;
            EXPECT_FLOAT_EQ(offsets[unit].x / 32.0f, call.floats[0]);
            EXPECT_FLOAT_EQ((c.flipped ? 1.0f : 0.0f) + y / 16.0f, call.floats[1]);
            ++firstCornerUnits;
        }
        EXPECT_EQ(c.unitsSent, firstCornerUnits);
    }
}

// The filter of component 1 runs before the earlier-added one of component 3; equal orders run in
// the order they were added. The chain ping-pongs between the camera's first target and one more
// temporary, the last filter writes into the camera's target, and both go back to the pool.
TEST_F(ImageFiltersTest, FiltersRunInComponentOrderAndPingPongThroughTwoPooledTextures)
{
    Camera& camera = MakeFilteredCamera();
    AddFilter(camera, "ThirdA", 3);
    AddFilter(camera, "First", 1);
    AddFilter(camera, "ThirdB", 3);
    Manager().RenderCameras();

    ASSERT_EQ(3u, g_FilterCalls.size()) << m_Log.Dump();
    EXPECT_EQ("First", g_FilterCalls[0].name);
    EXPECT_EQ("ThirdA", g_FilterCalls[1].name);
    EXPECT_EQ("ThirdB", g_FilterCalls[2].name);
    const int first = g_FilterCalls[0].source;
    const int temporary = g_FilterCalls[0].destination;
    EXPECT_NE(0, first);
    EXPECT_NE(0, temporary);
    EXPECT_NE(first, temporary);
    EXPECT_EQ(temporary, g_FilterCalls[1].source);
    EXPECT_EQ(first, g_FilterCalls[1].destination);
    EXPECT_EQ(first, g_FilterCalls[2].source);
    EXPECT_EQ(0, g_FilterCalls[2].destination) << "the camera renders to the window";
    EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
    EXPECT_EQ(2, GetRenderBufferManager().GetFreeCount());

    // One filter draws straight from the first target into the camera's target.
    RenderTexture* target = MakeRenderTexture(64, 32);
    camera.SetTargetTexture(target);
    camera.GetImageFilters().RemoveImageFilter(
        ImageFilterEntry{camera.GetImageFilters().GetFilters()[0].target, &RecordFilter, &FilterOrder});
    camera.GetImageFilters().RemoveImageFilter(camera.GetImageFilters().GetFilters()[1]);
    ASSERT_EQ(1u, camera.GetImageFilters().GetFilters().size());
    g_FilterCalls.clear();
    Manager().RenderOffscreenCameras();
    ASSERT_EQ(1u, g_FilterCalls.size());
    EXPECT_EQ("ThirdA", g_FilterCalls[0].name);
    EXPECT_NE(0, g_FilterCalls[0].source);
    EXPECT_EQ(target->GetInstanceID(), g_FilterCalls[0].destination);
    EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount());
}

// A script may destroy the textures it is handed: the chain goes on with what is left and still
// returns the rest to the pool.
TEST_F(ImageFiltersTest, AFilterThatDestroysItsTexturesLeavesTheChainWhole)
{
    Camera& camera = MakeFilteredCamera();
    AddFilter(camera, "Destroyer", 1);
    AddFilter(camera, "Second", 2);
    AddFilter(camera, "Third", 3);
    g_DestroyingFilter = "Destroyer";
    Manager().RenderCameras();
    ASSERT_EQ(3u, g_FilterCalls.size()) << m_Log.Dump();
    EXPECT_EQ(0, g_FilterCalls[1].source) << "the destroyed texture reads as none";
    // The texture taken in place of the destroyed spare went back to the pool: the next request
    // of its kind (the camera's 800 x 600, no depth) gets it.
    const int replacement = g_FilterCalls[1].destination;
    ASSERT_NE(0, replacement);
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* reused = pool.GetTempBuffer(800, 600, kRenderTextureDepthNone, kRTFormatARGB32, false, false);
    ASSERT_NE(nullptr, reused);
    EXPECT_EQ(replacement, reused->GetInstanceID());
    pool.ReleaseTempBuffer(reused);
    const int takenAfterFirstFrame = pool.GetTakenCount();

    // The chain runs again next frame with live textures, and takes nothing it does not return.
    g_FilterCalls.clear();
    g_DestroyingFilter.clear();
    Manager().RenderCameras();
    ASSERT_EQ(3u, g_FilterCalls.size());
    EXPECT_NE(0, g_FilterCalls[0].source);
    EXPECT_NE(0, g_FilterCalls[1].source);
    EXPECT_EQ(takenAfterFirstFrame, pool.GetTakenCount());
}

// Without render textures or non-power-of-two support no filter runs and the camera renders
// straight into its target.
TEST_F(ImageFiltersTest, WithoutNonPowerOfTwoTexturesNoFilterRuns)
{
    gGraphicsCaps.npotSupport = 0;
    Camera& camera = MakeFilteredCamera();
    AddFilter(camera, "Filter", 1);
    Manager().RenderCameras();
    EXPECT_TRUE(g_FilterCalls.empty());
    EXPECT_EQ(0, GetRenderBufferManager().GetTakenCount() + GetRenderBufferManager().GetFreeCount());
}
} // namespace
