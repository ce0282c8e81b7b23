/*
 * Builds the small engine world that the scene tests run in and records the messages its objects
 * receive. SetUp registers classes and message callbacks and creates a scene; MakeRenderer then
 * assembles game objects with a transform, a recorder and a test renderer. Messages sent to a
 * recorder end up in one shared list, which TakeHeard hands out and empties. Objects made through
 * Create are remembered by instance ID and deleted by TearDown, which also checks that no scene
 * slot is left over.
 */
#include "Tests/Camera/SceneTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Utilities/MainThread.h"

namespace cameratest
{
QUARN_IMPLEMENT_OBJECT_CLASS(VisibilityRecorder)

std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

namespace
{
// Serves all the registered messages and finds the name from the ID, giving entries such as
// "r:OnBecameVisible". The cast holds because SetUp registers this callback for the
// VisibilityRecorder class alone.
void RecordMessage(Object* receiver, int messageID, const MessageArgument&)
{
    VisibilityRecorder* recorder = static_cast<VisibilityRecorder*>(receiver);
    const std::string message = GetMessageHandler().GetMessageName(messageID);
    Heard().push_back(recorder->label + ":" + message);
    // Runs after the entry is added, so messages that the hook itself sets off are listed behind
    // the one that caused them.
    if (recorder->onMessage)
        recorder->onMessage(message);
}
} // namespace

TestView PerspectiveView(float fieldOfView, float nearPlane, float farPlane)
{
    TestView view;
    // The aspect ratio is 1, so the field of view is the same in width and height. Position,
    // culling mask and layer distances keep the defaults of TestView.
    view.worldToClip.SetPerspective(fieldOfView, 1.0f, nearPlane, farPlane);
    return view;
}

TestView OrthographicView(float halfHeight, float nearPlane, float farPlane)
{
    TestView view;
    view.worldToClip.SetOrtho(-halfHeight, halfHeight, -halfHeight, halfHeight, nearPlane, farPlane);
    return view;
}

void SceneTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    // Clears what an earlier test registered. The order from here on matters: implementations are
    // provided, engine and test classes registered, and the registry built from them before any
    // object is created.
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
    ASSERT_TRUE(ProvideSceneClasses());
    // The time manager, for the tests that run whole frames.
    ASSERT_TRUE(ProvideInputClasses());
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(VisibilityRecorder::kClassID, &VisibilityRecorder::RegisterClass, nullptr,
                                            nullptr);
    Object::BuildClassRegistry();

    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    // Callbacks are added after the message identifiers are initialised and before
    // BuildMessageTables, which needs to find them.
    for (const MessageIdentifier* message : {&kBecameVisible, &kBecameInvisible, &kWillRenderObject, &kPreCull})
        GameObject::RegisterMessageCallback(VisibilityRecorder::kClassID, *message, &RecordMessage, 0);
    Object::RunClassInitializers();
    handler.BuildMessageTables();

    // The first object created, and therefore the last one deleted in TearDown, so renderers still
    // have their scene while they go.
    m_Scene = static_cast<Scene*>(Create(ClassID::Scene));
    GetGameManagerTable().managers[kSceneSlot] = m_Scene;
    Heard().clear();
}

void SceneTest::TearDown()
{
    // Slots go back before their renderers die, as the level teardown does.
    FlushAllCullers();
    // Backwards, so components go before the transform and game object created ahead of them.
    // Looking each one up by ID avoids holding pointers to objects that a test has already
    // deleted.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    m_Created.clear();
    Object::RunClassCleanups();
    GetMessageHandler().Cleanup();
    EXPECT_EQ(0, GetAllocatedSceneSlotCount()) << "a slot outlived its renderer";
    EXPECT_EQ(0, GetRenderDepth());
}

Object* SceneTest::Create(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    EXPECT_NE(nullptr, object) << "class " << classID;
    if (object != nullptr)
        m_Created.push_back(object->GetInstanceID());
    return object;
}

TestRenderer& SceneTest::MakeRenderer(const std::string& label, const Vector3f& position, int layer, bool active)
{
    GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
    gameObject->SetName(label.c_str());
    Transform* transform = static_cast<Transform*>(Create(ClassID::Transform));
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);
    transform->SetPosition(position);
    gameObject->SetLayer(layer);
    VisibilityRecorder* recorder = static_cast<VisibilityRecorder*>(Create(VisibilityRecorder::kClassID));
    recorder->label = label;
    gameObject->AddComponentInternal(recorder);
    TestRenderer* renderer = static_cast<TestRenderer*>(Create(TestRenderer::kClassID));
    // The extent is half the size, so this is a unit cube around the renderer's position.
    renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)));
    gameObject->AddComponentInternal(renderer);
    // Activation comes last, when all components, the layer and the position are in place. The
    // renderer still joins the scene no sooner than the next pending pass.
    if (active)
        gameObject->Activate();
    return *renderer;
}

VisibilityRecorder& SceneTest::RecorderOf(Renderer& renderer)
{
    // Dereferences the result, so the renderer's game object must carry a recorder, as those from
    // MakeRenderer do.
    return *renderer.QueryComponent<VisibilityRecorder>();
}

void SceneTest::Cull(Culler& culler, const TestView& view, VisibleSlotList& output, int stamp, bool usePVS)
{
    // Culler::Cull takes usePVS before the stamp, the reverse of this helper's own parameters.
    // Bool and int convert silently, so a mix-up would compile.
    culler.Cull(view.position, view.worldToClip, view.cullingMask, view.layerDistances, nullptr, output, usePVS,
                stamp);
}

std::vector<std::string> SceneTest::Labels(const VisibleSlotList& list)
{
    std::vector<std::string> labels;
    for (const SceneSlot* slot : list)
    {
        // The cast needs a real Renderer behind the node; an intermediate renderer derives from
        // BaseRenderer alone and must not be in a list passed here. Labels come out in the order
        // of the list.
        Renderer* renderer = static_cast<Renderer*>(slot->node->renderer);
        labels.push_back(renderer->GetGameObjectPtr()->GetName());
    }
    return labels;
}

std::vector<std::string> SceneTest::TakeHeard()
{
    std::vector<std::string> heard = Heard();
    Heard().clear();
    return heard;
}
} // namespace cameratest
