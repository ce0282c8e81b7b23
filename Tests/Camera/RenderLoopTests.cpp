// The render loop on the recording device: what goes to the opaque and the transparent list, the
// two orders the loops draw in, the queue callbacks between queues, and when a draw may share the
// pass set-up of the one before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDrawing.h"
#include "Runtime/Camera/RenderObjectSorting.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/VertexLitRenderLoop.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/TestRenderer.h"

using cameratest::TestRenderer;

namespace
{
// Builds the source of a shader whose one SubShader holds passCount identical unlit white passes.
// The tags text is inserted unchanged between the opening of the SubShader and its first pass.
std::string PassesShader(const std::string& name, int passCount, const std::string& tags = "")
{
    std::string text = "Shader \"" + name + "\" {\nSubShader {\n" + tags;
    for (int i = 0; i < passCount; ++i)
        text += "  Pass { Lighting Off Color (1, 1, 1, 1) }\n";
    return text + "}\n}\n";
}

// Counts its calls. The manager is handed a plain pointer to it, so a test takes it off again with
// RemoveRenderQueueCallbacks before the object goes out of scope.
class CountingCallback : public RenderQueueCallback
{
public:
    void Render() override { ++calls; }
    int calls = 0;
};

// Every run of two or more mesh draws the batcher hands on, by its length.
std::vector<int>& MeshRuns()
{
    // The recorder is a plain function without a context argument, so the lengths go through
    // static storage. They outlive a test, which is why SetUp and the batching test clear them.
    static std::vector<int> runs;
    return runs;
}
// Takes the place of the batcher's mesh drawing: it notes the length and draws nothing. Objects in
// a run therefore leave renderedSubsets empty, which lets the batching test tell merged draws from
// single ones.
void RecordMeshRun(const DrawBatchEntry*, int count, const ChannelBindings&)
{
    MeshRuns().push_back(count);
}

class RenderLoopTest : public cameratest::CameraTestBase
{
protected:
    // ASSERT_TRUE leaves a void function at the first failure, so once one group of classes fails,
    // the later groups are not tried.
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideRenderSettingsClasses());
    }
    void RegisterMoreClasses() override
    {
        // MakeRenderer creates its renderers by class ID, so this class must be registered before
        // the first of them is made.
        Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr, nullptr);
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Scene = CreateObjectOfClass(ClassID::Scene);
        // The scene is entered in the manager table by hand. The table holds a bare pointer, so
        // TearDown empties the slot before it deletes the object.
        GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
        InstallShaderLayerServices();
        InitShaderGlobals();
        // The keyword set is global state. It is zeroed here and again in TearDown, so keywords
        // left on elsewhere cannot change which shader variants a test sees.
        SetGlobalShaderKeywords(0);
        MeshRuns().clear();
    }
    void TearDown() override
    {
        // The batching test installs a global function. Resetting it here rather than in that test
        // also covers a test that stops early on a failed assertion.
        SetMeshRunFunction(nullptr);
        // Shaders release their device objects while the recording device is still current.
        for (int32_t classID : {ClassID::Material, ClassID::Shader})
        {
            // The objects are gathered in a list first, so deleting them does not disturb the
            // search that found them. Materials go before shaders, since a material refers to its
            // shader.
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

    // A negative queue leaves the material with the queue its shader gives it; 0 and up override
    // it. Tests need not delete the result, because TearDown deletes the materials and shaders
    // that are left.
    Material* MakeMaterial(const std::string& text, int queue = -1)
    {
        Material* material = Material::CreateMaterialFromText(text, 0);
        if (queue >= 0)
            material->SetRenderQueue(queue);
        return material;
    }

    // A renderer with a unit box at the distance ahead of the camera (which looks along +z).
    TestRenderer& MakeRenderer(const char* name, float distance, std::initializer_list<Material*> materials)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        // The Transform pointer is used unchecked, so the object has to be made with that
        // component.
        object.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, distance));
        TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
        // The slot count is set before the loop fills the slots by index. The order of the list is
        // the order of the slots, and the sort compares that slot number.
        renderer->SetMaterialCount(static_cast<int>(materials.size()));
        int index = 0;
        for (Material* material : materials)
            renderer->SetMaterialAt(PPtr<Material>(material), index++);
        object.AddComponentInternal(renderer);
        // The box is given as centre and half size: a renderer at distance 5 covers z from 4.5 to
        // 5.5.
        renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)));
        return *renderer;
    }

    void RenderFrame()
    {
        // Tests create and place renderers just before this call, so the pending updates are
        // processed before the cameras look at the scene.
        ProcessPendingRendererUpdates();
        Manager().RenderCameras();
    }

    // Keeps the order of the list it is given, which for the transparent objects need not be the
    // order they are drawn in.
    static std::vector<int> QueuesOf(const std::vector<RenderObjectData>& objects)
    {
        std::vector<int> queues;
        for (const RenderObjectData& object : objects)
            queues.push_back(object.queue);
        return queues;
    }

    Object* m_Scene = nullptr;
};

// Fields without an argument stay zero, so two records tie on them. Depths are negative ahead of
// the camera: -1 is near and -100 is far.
RenderObjectData Record(Material* material, int queue, float sortDepth, int staticBatchKey = 0, int materialIndex = 0)
{
    RenderObjectData data = {};
    data.material = material;
    data.queue = queue;
    data.sortDepth = sortDepth;
    data.staticBatchKey = staticBatchKey;
    data.materialIndex = materialIndex;
    return data;
}
} // namespace

// Each row: two entries and which ordering must draw the first before the second (and never the
// second before the first).
TEST_F(RenderLoopTest, BothOrdersDecideByTheirKeysInTurn)
{
    Material* low = MakeMaterial(PassesShader("Test/Low", 1));
    Material* high = MakeMaterial(PassesShader("Test/High", 1));
    // Run-time instance IDs count down: name them by their order.
    if (low->GetInstanceID() > high->GetInstanceID())
        std::swap(low, high);
    // A pass key joins this flag with the pass index. In the rows, first | 1 is index 1 with the
    // flag set, while a bare 1 is the same index without it.
    const uint32_t first = VertexLitRenderLoop::kFirstPassBit;
    struct Row
    {
        const char* name;
        bool opaque;
        RenderObjectData a, b;
        uint32_t keyA, keyB;
    };
    // Many rows set the weaker keys against the expected winner. In the first, a is farther away
    // and has the higher material ID, yet queue 1000 must beat 2000. Queue 40000 shows that the
    // comparison is not made on a signed 16-bit value, where it would become -25536 and sort ahead
    // of 2000.
    const Row rows[] = {
        {"lower queue first", true, Record(high, 1000, -100), Record(low, 2000, -1), first, first},
        {"queues above 32767 stay above the opaque ones", true, Record(low, 2000, -1), Record(low, 40000, -1), first,
         first},
        {"first passes before further passes", true, Record(high, 2000, -100), Record(low, 2000, -1), first | 0,
         1},
        {"smaller static batch first", true, Record(high, 2000, -100, 5), Record(low, 2000, -1, 9), first, first},
        {"smaller material slot first", true, Record(high, 2000, -100, 0, 0), Record(low, 2000, -1, 0, 1), first,
         first},
        {"smaller material instance first", true, Record(low, 2000, -100), Record(high, 2000, -1), first, first},
        {"lower pass index first", true, Record(low, 2000, -1), Record(low, 2000, -100), first | 0, first | 1},
        {"opaque: nearer first", true, Record(low, 2000, -1), Record(low, 2000, -100), first, first},
        {"transparent: lower queue first", false, Record(low, 3000, -1), Record(low, 3001, -100), first, first},
        {"transparent: farther first whatever the materials", false, Record(high, 3000, -100),
         Record(low, 3000, -1), first, first},
        {"transparent: depth before the first-pass flag", false, Record(low, 3000, -100), Record(low, 3000, -1), 1,
         first},
        {"transparent: queues above 32767 after 3000", false, Record(low, 3000, -1), Record(low, 40000, -100),
         first, first},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const RenderObjectData objects[2] = {row.a, row.b};
        // Both index orders, so the object index never decides.
        for (int swap = 0; swap < 2; ++swap)
        {
            // With swap 0 the list is {a, b} and drawnFirst has index 0; with swap 1 it is {b, a}
            // and drawnFirst has index 1. Either way drawnFirst names a, so an ordering that fell
            // back on the index would fail one of the two rounds.
            const RenderObjectData list[2] = {objects[swap], objects[1 - swap]};
            const RenderPassEntry drawnFirst = {swap, row.keyA};
            const RenderPassEntry drawnSecond = {1 - swap, row.keyB};
            if (row.opaque)
            {
                const OpaquePassLess less(list, first);
                EXPECT_TRUE(less(drawnFirst, drawnSecond));
                // The reverse must be false as well, because a sort needs a strict ordering. A tie
                // would already fail the check above, since less would then be false both ways.
                EXPECT_FALSE(less(drawnSecond, drawnFirst));
            }
            else
            {
                const TransparentPassLess less(list, first);
                EXPECT_TRUE(less(drawnFirst, drawnSecond));
                EXPECT_FALSE(less(drawnSecond, drawnFirst));
            }
        }
    }
}

// Queue 2500 is the last opaque one; queues from 32768 up are transparent and drawn after 3000.
// A queue callback at 1000 runs once per camera render, between nothing and the first queue.
TEST_F(RenderLoopTest, QueuesSplitTheListsAndACallbackRunsOncePerRender)
{
    // 2500 and 2501 sit on either side of the split between the two lists.
    Material* opaque = MakeMaterial(PassesShader("Test/Opaque", 1), 2500);
    Material* transparent = MakeMaterial(PassesShader("Test/Transparent", 1), 2501);
    Material* overlayHigh = MakeMaterial(PassesShader("Test/High", 1), 40000);
    Material* glass = MakeMaterial(PassesShader("Test/Glass", 1), 3000);
    MakeRenderer("Opaque", 5, {opaque});
    // One renderer feeds two queues, and its slots run against them: 40000 is in slot 0 and 3000
    // in slot 1. The queue has to decide, not the slot.
    MakeRenderer("HighAndGlass", 6, {overlayHigh, glass});
    MakeRenderer("Transparent", 7, {transparent});
    CountingCallback callback;
    Manager().AddRenderQueueCallback(&callback, 1000);
    Camera& camera = MakeCamera();
    // The passes read back below come from the vertex-lit loop, so the camera is set to the path
    // that uses it.
    camera.SetRenderingPath(0);

    RenderFrame();
    RenderLoop& loop = camera.GetRenderLoop();
    EXPECT_EQ(std::vector<int>({2500}), QueuesOf(loop.GetOpaqueObjects()));
    std::vector<int> transparentQueues = QueuesOf(loop.GetTransparentObjects());
    // Only membership is checked at this point, so the queues are sorted before comparing. The
    // drawing order is checked separately through the pass entries.
    std::sort(transparentQueues.begin(), transparentQueues.end());
    EXPECT_EQ(std::vector<int>({2501, 3000, 40000}), transparentQueues);
    // The transparent list was drawn last: its entries are in drawing order.
    std::vector<int> drawnQueues;
    // An entry's objectIndex counts within the list that was drawn, so it may be looked up in the
    // transparent list only because that list came last. Each material has one pass, which gives
    // one entry for each of the three objects.
    for (const RenderPassEntry& entry : loop.GetVertexLitLoop().GetPasses())
        drawnQueues.push_back(loop.GetTransparentObjects()[entry.objectIndex].queue);
    EXPECT_EQ(std::vector<int>({2501, 3000, 40000}), drawnQueues);
    EXPECT_EQ(1, callback.calls);

    // The callback stays registered between frames, so a second frame brings the total to 2.
    RenderFrame();
    EXPECT_EQ(2, callback.calls);
    Manager().RemoveRenderQueueCallbacks(&callback);
}

// Objects with the same single-pass material share one pass set-up and reach the batcher as one
// run; an object with two passes sets its pass for every entry, so nothing of it is merged.
TEST_F(RenderLoopTest, AMultiPassObjectNeverReusesThePassStateOfTheDrawBefore)
{
    SetMeshRunFunction(&RecordMeshRun);
    struct Case
    {
        const char* name;
        int passCount;
        // The expected lengths of the merged runs: {3} is one run of all three objects, and an
        // empty list means that nothing was merged.
        std::vector<int> runs;
    };
    const Case cases[] = {
        {"one pass", 1, {3}},
        {"two passes", 2, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this the run of 3 from the first case would still be in the list when the second
        // case expects none.
        MeshRuns().clear();
        Material* material = MakeMaterial(PassesShader(std::string("Test/") + c.name, c.passCount));
        std::vector<TestRenderer*> renderers;
        // The three share a material and a distance, so nothing but the number of passes separates
        // the two cases.
        for (const char* name : {"A", "B", "C"})
            renderers.push_back(&MakeRenderer(name, 5, {material}));
        Camera& camera = MakeCamera();
        camera.SetRenderingPath(0);
        RenderFrame();
        EXPECT_EQ(c.runs, MeshRuns());
        // Without merging, every pass of every object was drawn on its own.
        int single = 0;
        for (TestRenderer* renderer : renderers)
            single += static_cast<int>(renderer->renderedSubsets.size());
        // With two passes, three objects make 3 * 2 = 6 single draws. With one pass the whole run
        // went to RecordMeshRun, so the renderers drew nothing themselves.
        EXPECT_EQ(c.runs.empty() ? 3 * c.passCount : 0, single);
        // The camera and the objects are switched off rather than deleted. Left on, the first
        // case's three objects would be drawn again in the second case and add a run of 3.
        camera.SetEnabled(false);
        for (TestRenderer* renderer : renderers)
            renderer->GetGameObjectPtr()->Deactivate(kNormalDeactivate);
    }
}

// A camera's own enabled Skybox with a material that resolves wins; otherwise the level's.
TEST_F(RenderLoopTest, TheSkyboxComponentWinsOnlyWhileEnabledWithAMaterial)
{
    RenderSettings* settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
    // SetUp does not fill this slot, so the test enters the settings itself and clears the slot
    // again before deleting them.
    GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
    Material* level = MakeMaterial(PassesShader("Test/LevelSky", 1));
    Material* own = MakeMaterial(PassesShader("Test/OwnSky", 1));
    settings->SetSkyboxMaterial(level);
    GameObject& object = MakeGameObject("Sky", {"Transform", "Camera", "Skybox"});
    Camera& camera = *object.QueryComponent<Camera>();
    Skybox& skybox = *object.QueryComponent<Skybox>();
    struct Row
    {
        const char* name;
        bool enabled;
        // Held as an instance ID rather than a pointer, so that a row can also name a material
        // that does not exist.
        int32_t material;
        Material* expected;
    };
    const Row rows[] = {
        {"enabled with a material", true, own->GetInstanceID(), own},
        {"disabled", false, own->GetInstanceID(), level},
        {"a material that does not resolve", true, 123456, level},
        {"no material", true, 0, level},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        skybox.SetEnabled(row.enabled);
        skybox.SetMaterial(PPtr<Material>(row.material).ResolveChecked());
        if (row.material == 123456)
        {
            // A stale reference, as a file naming a missing material leaves.
            Material* gone = MakeMaterial(PassesShader("Test/Gone", 1));
            // The material is set while it is alive and deleted afterwards, so the component is
            // left with a reference that no longer resolves. The level's material must then be
            // used, just as with no material at all.
            skybox.SetMaterial(gone);
            DeleteObject(gone);
        }
        EXPECT_EQ(row.expected, camera.GetSkyboxMaterial());
    }
    GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
    DeleteObject(settings);
}

// Wrong targets are refused with their message before anything renders.
TEST_F(RenderLoopTest, RenderToCubemapRefusesWhatItCannotRenderInto)
{
    Camera& camera = MakeCamera();
    Cubemap* rgb565 = static_cast<Cubemap*>(CreateObjectOfClass(ClassID::Cubemap));
    // The assertion makes sure the texture itself is valid, so the refusal below is down to its
    // format.
    ASSERT_TRUE(rgb565->InitTexture(4, 4, kTexFormatRGB565, 0, 6));
    RenderTexture* flat = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
    flat->SetWidth(4);
    flat->SetHeight(4);
    // Compared with the count at the end, so clears made earlier do not matter and a single new
    // one shows that rendering had begun.
    const int clearsBefore = m_Device.Count(GfxCall::Clear);
    // The cast picks the Cubemap overload, as a bare nullptr would also fit the RenderTexture one.
    // The mask 0x3F has its six low bits set, one for each face, so no call is refused for an
    // empty mask.
    EXPECT_FALSE(camera.RenderToCubemap(static_cast<Cubemap*>(nullptr), 0x3F));
    EXPECT_FALSE(camera.RenderToCubemap(rgb565, 0x3F));
    EXPECT_FALSE(camera.RenderToCubemap(flat, 0x3F));
    EXPECT_TRUE(m_Log.ContainsError("Cubemap is null", camera.GetInstanceID())) << m_Log.Dump();
    EXPECT_TRUE(m_Log.ContainsError("Unsupported cubemap format - needs to be ARGB32 or RGB24", camera.GetInstanceID()));
    EXPECT_TRUE(m_Log.ContainsError("Render texture must be a cubemap", camera.GetInstanceID()));
    EXPECT_EQ(clearsBefore, m_Device.Count(GfxCall::Clear));
    DeleteObject(rgb565);
    DeleteObject(flat);
}
