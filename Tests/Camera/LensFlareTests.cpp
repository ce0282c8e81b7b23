// Flares on the recording device: the image rectangles of the texture layouts, where each element
// sits, the fades the manager keeps per camera, and which flares it never updates.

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
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"

namespace
{
// Mirrors the bytes of one vertex in the dynamic buffer: 12 for the position, 4 for the colour and
// 8 for the texture coordinates, 24 in all. DrawnVertices copies raw memory into it, so a change
// of the flare's vertex format must be made here too.
struct FlareVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};

const char kFlareShaderText[] = "Shader \"Test/Flare\" { SubShader { Pass { Lighting Off } } }";

// Adds a running clock, a flare material and helpers for flares and flare cameras to the camera
// fixture. The flare manager is reached through a global function, so TearDown has to take out
// what SetUp put in.
class LensFlareTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideLensFlareClasses());
        ASSERT_TRUE(ProvideInputClasses());
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
        m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
        GetGameManagerTable().managers[kTimeManagerSlot] = m_Time;
        // Two calls are needed to get a delta time: 1.1 - 1.0 = 0.1 seconds. The expected fades
        // below are built on that value, and it stays the same for repeated updates because no
        // test moves the clock on.
        m_Time->SetTime(1.0);
        m_Time->SetTime(1.1);
        GetFlareManager().SetFlareMaterial(Material::CreateMaterialFromText(kFlareShaderText, 0));
    }
    void TearDown() override
    {
        // The manager lets go of the material before the loop below deletes it.
        GetFlareManager().SetFlareMaterial(nullptr);
        GetGameManagerTable().managers[kTimeManagerSlot] = nullptr;
        DeleteObject(m_Time);
        for (int32_t classID : {ClassID::Material, ClassID::Shader, ClassID::Flare})
        {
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

    Flare& MakeFlare(const std::vector<FlareElement>& elements)
    {
        Flare* flare = static_cast<Flare*>(CreateObjectOfClass(ClassID::Flare));
        flare->SetElements(elements);
        // Without fog the drawn colour depends only on the element, the source colour and the
        // brightness.
        flare->SetUseFog(false);
        return *flare;
    }

    // A camera carrying a FlareLayer, at the origin looking along +z.
    Camera& MakeFlareCamera(const char* name)
    {
        Camera& camera = MakeCamera(name);
        Object* layer = CreateObjectOfClass(ClassID::FlareLayer);
        // The layer component is what gives the camera a list of fades; GetFades returns null once
        // it is disabled.
        camera.GetGameObjectPtr()->AddComponentInternal(static_cast<Component*>(layer));
        return camera;
    }

    GameObject& MakeLensFlare(const char* name, const Vector3f& position, Flare* flare, int layer = 0)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        // The layer and position are set before the component is added, so the flare is already in
        // its place when it joins the game object.
        object.SetLayer(layer);
        object.QueryComponent<Transform>()->SetPosition(position);
        LensFlare* lensFlare = static_cast<LensFlare*>(CreateObjectOfClass(ClassID::LensFlare));
        object.AddComponentInternal(static_cast<Component*>(static_cast<Behaviour*>(lensFlare)));
        lensFlare->SetFlare(flare);
        return object;
    }

    // Copies the vertices of the last drawn chunk only, so call it right after the draw of
    // interest. The copy stays valid when the buffer is used again.
    std::vector<FlareVertex> DrawnVertices()
    {
        const DynamicVBO& buffer = m_Device.GetRecordingDynamicVBO();
        std::vector<FlareVertex> vertices(buffer.GetLastChunkVertices());
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (!vertices.empty())
            std::memcpy(vertices.data(), m_Device.GetRecordingDynamicVBO().GetChunkVertices(),
                        vertices.size() * sizeof(FlareVertex));
        return vertices;
    }

    TimeManager* m_Time = nullptr;
};

TEST(FlareImageRect, CutsEachLayoutAsItsTableSays)
{
    // The inset taken off the edges of an image, different in x and y so that swapped axes would
    // show. Layout 0, image 0 covers 0 to 1 by 0 to 0.5, which leaves 0.01 to 0.99 by 0.02 to
    // 0.48.
    const Vector2f half(0.01f, 0.02f);
    // The expected corners are the image's cell less the inset. Layout 5, image 5 is column 1, row
    // 1 of cells 0.25 wide, so x runs from 0.25 + 0.01 to 0.5 - 0.01. In layout 3 the cells are
    // 0.5 wide, so image 9 is column 1, row 4 and starts at y = 2 + 0.02: the image number is not
    // clamped.
    struct Row
    {
        const char* name;
        int layout;
        uint32_t image;
        Vector2f min, max;
    } rows[] = {
        {"layout 0, large image", 0, 0, {0.01f, 0.02f}, {0.99f, 0.48f}},
        {"layout 0, image 3", 0, 3, {0.01f, 0.77f}, {0.49f, 0.98f}},
        {"layout 1, image 0: the min corner is not inset", 1, 0, {0, 0}, {0.99f, 0.48f}},
        {"layout 1, image 2", 1, 2, {0, 0.75f}, {0.49f, 0.98f}},
        {"layout 1, image 4", 1, 4, {0.76f, 0.52f}, {0.99f, 0.605f}},
        {"layout 5, image 5", 5, 5, {0.26f, 0.27f}, {0.49f, 0.48f}},
        {"layout 2, one image", 2, 0, {0.01f, 0.02f}, {0.99f, 0.98f}},
        {"an image past the layout lies past the texture", 3, 9, {0.51f, 2.02f}, {0.99f, 2.48f}},
        {"a layout below 0 is layout 0", -1, 3, {0.01f, 0.77f}, {0.49f, 0.98f}},
        {"far below 0 too", -2147483647 - 1, 0, {0.01f, 0.02f}, {0.99f, 0.48f}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Vector2f min, max;
        GetFlareImageRect(row.image, half, row.layout, min, max);
        EXPECT_NEAR(min.x, row.min.x, 1e-6f);
        EXPECT_NEAR(min.y, row.min.y, 1e-6f);
        EXPECT_NEAR(max.x, row.max.x, 1e-6f);
        EXPECT_NEAR(max.y, row.max.y, 1e-6f);
    }
}

// An element at position t has its centre at (1 - t) times the flare's x and y, with z kept. For
// the flare at (2, 1), t = 1 gives (0, 0) and t = 2 gives (-2, -1), the mirror image across the
// axis.
TEST_F(LensFlareTest, ElementsSlideFromTheFlareThroughTheViewAxis)
{
    std::vector<FlareElement> elements(3);
    const float positions[3] = {0.0f, 1.0f, 2.0f};
    for (int i = 0; i < 3; ++i)
    {
        elements[i].m_Position = positions[i];
        // With zoom and light colour off, the size and colour follow from the element and the
        // brightness alone.
        elements[i].m_Zoom = false;
        elements[i].m_UseLightColor = false;
        elements[i].m_Color = ColorRGBAf(1, 0.5f, 0, 1);
    }
    Flare& flare = MakeFlare(elements);
    ChannelBindings channels;
    // The position is in view space, where points ahead of the camera have a negative z.
    const Vector3f p(2.0f, 1.0f, -10.0f);
    flare.Render(p, 0.5f, ColorRGBAf(1, 1, 1, 1), channels);
    const std::vector<FlareVertex> vertices = DrawnVertices();
    // Three elements with four corners each.
    ASSERT_EQ(vertices.size(), 12u);
    EXPECT_EQ(m_Device.GetRecordingDynamicVBO().GetLastRenderMode(), DynamicVBO::kDrawQuads);
    const Vector3f centres[3] = {{2, 1, -10}, {0, 0, -10}, {-2, -1, -10}};
    for (int e = 0; e < 3; ++e)
    {
        SCOPED_TRACE(e);
        // The mean of the four corners is the centre of the quad, whatever its size.
        Vector3f sum(0, 0, 0);
        for (int v = 0; v < 4; ++v)
            sum = sum + Vector3f(vertices[e * 4 + v].x, vertices[e * 4 + v].y, vertices[e * 4 + v].z);
        EXPECT_NEAR(sum.x / 4, centres[e].x, 1e-5f);
        EXPECT_NEAR(sum.y / 4, centres[e].y, 1e-5f);
        EXPECT_NEAR(sum.z / 4, centres[e].z, 1e-5f);
        // h = 0.5 * -10 * 0.01: the first corner lies at (-h, -h) from the centre.
        EXPECT_NEAR(vertices[e * 4].x - centres[e].x, 0.05f, 1e-5f);
        // Not tinted by the source: faded by the brightness whatever m_Fade says.
        const uint8_t expected[4] = {128, 64, 0, 128};
        // The brightness 0.5 scales all four channels, alpha included: 1 * 0.5 * 255 = 127.5 is
        // stored as 128, and 0.5 * 0.5 * 255 = 63.75 as 64.
        EXPECT_EQ(0, std::memcmp(vertices[e * 4].color, expected, 4));
    }
}

TEST_F(LensFlareTest, FadesInThreeTimesAndOutOneAndAHalfTimesTheDeltaTime)
{
    Camera& camera = MakeFlareCamera("Camera");
    Flare& flare = MakeFlare(std::vector<FlareElement>(1));
    GameObject& source = MakeLensFlare("Flare", Vector3f(0, 0, 10), &flare);
    // The handle is the flare's index in the fades of each camera.
    const int handle = source.QueryComponent<LensFlare>()->GetFlareHandle();
    FlareManager& manager = GetFlareManager();
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i)
    {
        manager.Update(camera);
        seen.push_back((*manager.GetFades(camera))[handle]);
    }
    // Behind the camera and off the viewport: the target is 0.
    source.QueryComponent<Transform>()->SetPosition(Vector3f(0, 50, -10));
    for (int i = 0; i < 2; ++i)
    {
        manager.Update(camera);
        seen.push_back((*manager.GetFades(camera))[handle]);
    }
    // With a delta time of 0.1 a visible flare gains 0.3 per update. The fourth update would reach
    // 1.2 and is held at 1. Out of view it loses 0.15 per update, giving 0.85 and 0.7.
    const float expected[] = {0.3f, 0.6f, 0.9f, 1.0f, 0.85f, 0.7f};
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(seen[i], expected[i], 1e-4f) << i;
}

TEST_F(LensFlareTest, EachCameraKeepsItsOwnFadesAndDrawsFadedInFlares)
{
    Camera& first = MakeFlareCamera("First");
    Camera& second = MakeFlareCamera("Second");
    Flare& flare = MakeFlare(std::vector<FlareElement>(2));
    GameObject& source = MakeLensFlare("Flare", Vector3f(0, 0, 10), &flare);
    const int handle = source.QueryComponent<LensFlare>()->GetFlareHandle();
    FlareManager& manager = GetFlareManager();
    // RenderFlares updates the fades itself before drawing: one call without Update already gives
    // 0.3.
    manager.RenderFlares(first);
    EXPECT_NEAR((*manager.GetFades(first))[handle], 0.3f, 1e-4f);
    // The second camera has an entry for the flare too, but only its own updates move it.
    EXPECT_EQ((*manager.GetFades(second))[handle], 0.0f);
    // Two elements with four corners each, drawn as one chunk.
    EXPECT_EQ(m_Device.GetRecordingDynamicVBO().GetLastChunkVertices(), 8u);
    EXPECT_EQ(m_Device.Count(GfxCall::DrawChunk), 1);
    // A camera whose layer leaves has no fades any more, so it neither updates nor draws flares.
    second.GetGameObjectPtr()->QueryComponent<FlareLayer>()->SetEnabled(false);
    // Null means the camera has no fades at all, so a caller has to check before indexing by
    // handle.
    EXPECT_EQ(manager.GetFades(second), nullptr);
    manager.RenderFlares(second);
    // Still the one chunk of the first camera.
    EXPECT_EQ(m_Device.Count(GfxCall::DrawChunk), 1);
}

TEST_F(LensFlareTest, AFlareOnAnIgnoredLayerIsNeverUpdated)
{
    Camera& camera = MakeFlareCamera("Camera");
    Flare& flare = MakeFlare(std::vector<FlareElement>(1));
    // Both flares share the same position and asset, so the layer is the only difference. No
    // ignore mask is set here: the test relies on a new FlareLayer ignoring layer 2.
    GameObject& ignored = MakeLensFlare("Ignored", Vector3f(0, 0, 10), &flare, 2);
    GameObject& seen = MakeLensFlare("Seen", Vector3f(0, 0, 10), &flare, 0);
    FlareManager& manager = GetFlareManager();
    manager.RenderFlares(camera);
    manager.RenderFlares(camera);
    const std::vector<float>& fades = *manager.GetFades(camera);
    EXPECT_EQ(fades[ignored.QueryComponent<LensFlare>()->GetFlareHandle()], 0.0f);
    // Two renders at 0.3 each; the ignored flare stayed at 0 through the same two calls.
    EXPECT_NEAR(fades[seen.QueryComponent<LensFlare>()->GetFlareHandle()], 0.6f, 1e-4f);
}

TEST_F(LensFlareTest, AFreedHandleIsReusedWithItsFadeAtZero)
{
    Camera& camera = MakeFlareCamera("Camera");
    Flare& flare = MakeFlare(std::vector<FlareElement>(1));
    GameObject& source = MakeLensFlare("Flare", Vector3f(0, 0, 10), &flare);
    LensFlare* lensFlare = source.QueryComponent<LensFlare>();
    const int handle = lensFlare->GetFlareHandle();
    // Raises the fade to 0.3 first, so that the 0 at the end can only come from a reset.
    GetFlareManager().Update(camera);
    lensFlare->SetEnabled(false);
    // Disabling the component gives the handle back, and -1 marks a flare without one.
    EXPECT_EQ(lensFlare->GetFlareHandle(), -1);
    lensFlare->SetEnabled(true);
    EXPECT_EQ(lensFlare->GetFlareHandle(), handle);
    // Read without another Update in between: the reset happens when the handle is handed out
    // again or given back, not on the next update.
    EXPECT_EQ((*GetFlareManager().GetFades(camera))[handle], 0.0f);
}
} // namespace
