// Halos on the recording device: the strip each halo writes, its fade near the camera, the
// 3120-halo limit of one chunk, the handles of the manager and the culling mask.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"

namespace
{
// Mirrors the vertex layout the recorded chunk bytes are read back with: position, four colour
// bytes, then texture coordinates, 24 bytes without padding. Field order and sizes must match what
// the halo code writes, because DrawnVertices copies raw memory into it.
struct HaloVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};

const char kHaloShaderText[] = "Shader \"Test/Halo\" { SubShader { Pass { Lighting Off } } }";

class HaloTest : public cameratest::CameraTestBase
{
protected:
    // ASSERT_TRUE returns from this function alone, so a failed registration skips the ones after
    // it without itself ending the caller.
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideHaloClasses());
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
        m_Manager = static_cast<HaloManager*>(CreateObjectOfClass(ClassID::HaloManager));
        // The global table and the fixture share this one instance, so records made through either
        // show up in m_Manager.
        GetGameManagerTable().managers[kHaloManagerSlot] = m_Manager;
        HaloManager::SetHaloMaterial(Material::CreateMaterialFromText(kHaloShaderText, 0));
        m_Camera = &MakeCamera();
    }
    void TearDown() override
    {
        // Global pointers are cleared before the objects behind them are deleted, so neither the
        // halo material nor the manager slot is left dangling.
        HaloManager::SetHaloMaterial(nullptr);
        GetGameManagerTable().managers[kHaloManagerSlot] = nullptr;
        DeleteObject(m_Manager);
        for (int32_t classID : {ClassID::Material, ClassID::Shader})
        {
            // Objects are gathered into a separate list first, so deleting them does not disturb
            // the collection being walked. Materials go before shaders.
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        CleanupDefaultShader();
        CameraTestBase::TearDown();
        FlushAllCullers();
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
    }

    // A halo straight ahead of the camera (which looks along +z), at the distance.
    int AddHalo(float distance, float size, ColorRGBA32 color, int32_t layerMask = 1)
    {
        const int handle = m_Manager->AddHalo();
        m_Manager->UpdateHalo(handle, Vector3f(0, 0, distance), color, size, layerMask);
        return handle;
    }

    // Returns the vertices of the last recorded chunk, or an empty vector if it holds none. The
    // copy is skipped when empty because memcpy must not be given a null pointer, even for zero
    // bytes.
    std::vector<HaloVertex> DrawnVertices()
    {
        const DynamicVBO& buffer = m_Device.GetRecordingDynamicVBO();
        std::vector<HaloVertex> vertices(buffer.GetLastChunkVertices());
        if (!vertices.empty())
            std::memcpy(vertices.data(), m_Device.GetRecordingDynamicVBO().GetChunkVertices(),
                        vertices.size() * sizeof(HaloVertex));
        return vertices;
    }

    HaloManager* m_Manager = nullptr;
    Camera* m_Camera = nullptr;
};

TEST_F(HaloTest, FadesWithinTwiceItsRadiusAndSkipsHalosCloserThanOne)
{
    const ColorRGBA32 color(200, 100, 50, 255);
    // Each row is drawn with size 5. At distance 8 the factor is (8 - 5) / 5 = 0.6, and 0.6 * 256
    // truncates to 153. From 10, twice the size, the colour is untouched. At exactly 5 the strip
    // is still written with all channels zero, while 4.9 writes nothing.
    struct Row
    {
        float distance;
        bool drawn;
        int k; // the fade factor out of 256, -1 for the colour unscaled
    } rows[] = {
        {8.0f, true, 153}, {10.0f, true, -1}, {30.0f, true, -1}, {4.9f, false, 0}, {5.0f, true, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.distance);
        HaloManager& manager = *m_Manager;
        // The front is fetched again each round because deleting changes the list. Every row then
        // starts with no halos, so the vertices belong to that row's halo alone.
        while (!manager.GetHalos().empty())
            manager.DeleteHalo(manager.GetHalos().front().handle);
        AddHalo(row.distance, 5.0f, color);
        manager.RenderHalos(*m_Camera);
        const std::vector<HaloVertex> vertices = DrawnVertices();
        if (!row.drawn)
        {
            // Earlier rows did draw, so this also checks that a render without visible halos
            // leaves a count of zero rather than the previous chunk's.
            EXPECT_TRUE(vertices.empty());
            continue;
        }
        ASSERT_EQ(vertices.size(), 21u);
        // Alpha is scaled like the colour channels, and the shift rounds down. For k = 153, 200
        // becomes 30600 >> 8 = 119 and 255 becomes 39015 >> 8 = 152.
        const uint8_t expected[4] = {
            uint8_t(row.k < 0 ? 200 : (200 * row.k) >> 8), uint8_t(row.k < 0 ? 100 : (100 * row.k) >> 8),
            uint8_t(row.k < 0 ? 50 : (50 * row.k) >> 8), uint8_t(row.k < 0 ? 255 : (255 * row.k) >> 8)};
        for (const HaloVertex& vertex : vertices)
            EXPECT_EQ(0, std::memcmp(vertex.color, expected, 4));
    }
}

TEST_F(HaloTest, WritesTheFanAsOneStripWithTheCentrePulledTowardsTheCamera)
{
    AddHalo(20.0f, 3.0f, ColorRGBA32(255, 255, 255, 255));
    m_Manager->RenderHalos(*m_Camera);
    const std::vector<HaloVertex> vertices = DrawnVertices();
    ASSERT_EQ(vertices.size(), 21u);
    // Centre, centre, L, centre, BL, ..., TL, centre, L, centre, centre.
    const float s = 3.0f;
    // Each row is x, y, u, v. Texture coordinates map -s..s to 0..1, so x = -3 gives u = 0 and x =
    // 0 gives 0.5. The left point appears first and last to close the fan.
    const float rim[9][4] = {{-s, 0, 0, 0.5f}, {-s, -s, 0, 0},    {0, -s, 0.5f, 0}, {s, -s, 1, 0},   {s, 0, 1, 0.5f},
                             {s, s, 1, 1},     {0, s, 0.5f, 1},   {-s, s, 0, 1},    {-s, 0, 0, 0.5f}};
    // Rim points sit at even indices 2 to 18 and centres fill the rest: 0, the odd ones 1 to 19,
    // and 20. The doubled centres at both ends form zero-area triangles, which lets consecutive
    // halos share one strip.
    std::vector<int> centres = {0, 20};
    for (int i = 0; i < 9; ++i)
    {
        centres.push_back(1 + 2 * i);
        const HaloVertex& point = vertices[2 + 2 * i];
        EXPECT_FLOAT_EQ(point.x, rim[i][0]);
        EXPECT_FLOAT_EQ(point.y, rim[i][1]);
        // Positions are in view space, where ahead is negative z, so a halo 20 units along +z
        // lands at -20.
        EXPECT_FLOAT_EQ(point.z, -20.0f);
        EXPECT_FLOAT_EQ(point.u, rim[i][2]);
        EXPECT_FLOAT_EQ(point.v, rim[i][3]);
    }
    centres.push_back(19);
    for (int index : centres)
    {
        SCOPED_TRACE(index);
        EXPECT_FLOAT_EQ(vertices[index].x, 0.0f);
        EXPECT_NEAR(vertices[index].z, -20.0f + 0.999f, 1e-5f);
        EXPECT_FLOAT_EQ(vertices[index].u, 0.5f);
    }
    // Drawn with the view at identity, then the camera's view is back.
    EXPECT_EQ(m_Device.Count(GfxCall::DrawChunk), 1);
}

TEST_F(HaloTest, DrawsAtMostTheFirst3120Halos)
{
    for (int i = 0; i < 3121; ++i)
        AddHalo(50.0f, 1.0f, ColorRGBA32(10, 20, 30, 40));
    m_Manager->RenderHalos(*m_Camera);
    const DynamicVBO& buffer = m_Device.GetRecordingDynamicVBO();
    // 3120 halos of 21 vertices make 65520. The 3121st would bring it to 65541, past what a 16-bit
    // index can address, so it is dropped.
    EXPECT_EQ(buffer.GetLastChunkVertices(), 65520u);
    EXPECT_EQ(buffer.GetLastRenderMode(), DynamicVBO::kDrawTriangleStrip);
}

TEST_F(HaloTest, HandlesFollowTheLastRecord)
{
    EXPECT_EQ(m_Manager->AddHalo(), 1);
    EXPECT_EQ(m_Manager->AddHalo(), 2);
    EXPECT_EQ(m_Manager->AddHalo(), 3);
    m_Manager->DeleteHalo(2);
    std::vector<int> handles;
    for (const HaloRecord& record : m_Manager->GetHalos())
        handles.push_back(record.handle);
    EXPECT_EQ(handles, (std::vector<int>{1, 3}));
    // The next handle is the last record's plus one. Counting records instead would give 3 here
    // and clash with the live handle 3.
    EXPECT_EQ(m_Manager->AddHalo(), 4);
    // Unknown handles change nothing.
    m_Manager->DeleteHalo(9);
    m_Manager->UpdateHalo(9, Vector3f(1, 1, 1), ColorRGBA32(), 7.0f, 1);
    EXPECT_EQ(m_Manager->GetHalos().size(), 3u);
}

TEST_F(HaloTest, HalosOnLayersTheCameraDoesNotRenderUseNoVertices)
{
    AddHalo(20.0f, 1.0f, ColorRGBA32(255, 255, 255, 255), 1 << 4);
    AddHalo(20.0f, 1.0f, ColorRGBA32(255, 255, 255, 255), 1 << 0);
    // Clears only bit 4, so the first halo is masked out and the second, on layer 0, stays. The
    // two differ in nothing else, and 21 vertices means exactly one was written.
    m_Camera->SetCullingMask(~(1u << 4));
    m_Manager->RenderHalos(*m_Camera);
    EXPECT_EQ(m_Device.GetRecordingDynamicVBO().GetLastChunkVertices(), 21u);
}

TEST_F(HaloTest, AHaloComponentKeepsItsRecordWhileEnabled)
{
    GameObject& object = MakeGameObject("Glow", {"Transform", "Halo"});
    Halo* halo = object.QueryComponent<Halo>();
    ASSERT_NE(halo, nullptr);
    ASSERT_EQ(m_Manager->GetHalos().size(), 1u);
    object.QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    halo->SetSize(2.5f);
    // This reference points into the manager's list, so it must not be used once disabling the
    // halo removes the record.
    const HaloRecord& record = m_Manager->GetHalos().front();
    EXPECT_EQ(record.handle, halo->GetHaloHandle());
    EXPECT_FLOAT_EQ(record.position.z, 3.0f);
    EXPECT_FLOAT_EQ(record.size, 2.5f);
    // The test sets no colour, so this is the component's default.
    EXPECT_EQ(record.color, ColorRGBA32(128, 128, 128, 255));
    halo->SetEnabled(false);
    EXPECT_TRUE(m_Manager->GetHalos().empty());
    // Zero means no record. It cannot be mistaken for a live halo here, since handles start at 1.
    EXPECT_EQ(halo->GetHaloHandle(), 0);
}
} // namespace
