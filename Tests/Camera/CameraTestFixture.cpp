/*
 * Gives each test its own class registry, message tables and render manager, and takes them down
 * afterwards. SetUp depends on its order: classes are provided, then registered, then built into
 * the registry; messages are numbered before callbacks are added, and the tables are built last.
 * Game objects are remembered by instance ID, and TearDown destroys those that remain.
 */
#include "Tests/Camera/CameraTestFixture.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/MainThread.h"

namespace cameratest
{
void CameraTestBase::SetUp()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementations());
    ASSERT_TRUE(ProvideCameraClasses());
    ProvideMoreClasses();
    RegisterEngineClasses();
    RegisterMoreClasses();
    Object::BuildClassRegistry();
    GetMessageHandler().Cleanup();
    GetMessageHandler().InitializeMessageIdentifiers();
    RegisterMoreMessages();
    Object::RunClassInitializers();
    GetMessageHandler().BuildMessageTables();
    // A fixture that draws on its own device must clear the flag before SetUp runs.
    if (m_UseRecordingDevice)
        m_CurrentDevice.reset(new ScopedCurrentGfxDevice(m_Device));
    m_Manager = static_cast<RenderManager*>(CreateObjectOfClass(ClassID::RenderManager));
    ASSERT_NE(nullptr, m_Manager);
    GetGameManagerTable().managers[kRenderManagerSlot] = m_Manager;
    m_Manager->SetWindowRect(Rectf(0, 0, 800, 600));
}

void CameraTestBase::TearDown()
{
    // Newest first, the reverse of the order they were made in.
    for (auto it = m_GameObjects.rbegin(); it != m_GameObjects.rend(); ++it)
    {
        // A test may have destroyed the object itself; its ID then resolves to null and is
        // skipped.
        if (GameObject* gameObject = PPtr<GameObject>(*it).ResolveChecked())
            DestroyObjectImmediate(gameObject);
    }
    m_GameObjects.clear();
    RenderManager::SetCameraRenderFunction(nullptr);
    // The slot is emptied before the delete, so the table does not hold a dangling pointer.
    GetGameManagerTable().managers[kRenderManagerSlot] = nullptr;
    DeleteObject(m_Manager);
    m_Manager = nullptr;
    m_CurrentDevice.reset();
    Object::RunClassCleanups();
    GetMessageHandler().Cleanup();
}

GameObject& CameraTestBase::MakeGameObject(const char* name, std::initializer_list<const char*> components)
{
    GameObject* gameObject = CreateGameObject(name, components);
    EXPECT_NE(nullptr, gameObject);
    m_GameObjects.push_back(gameObject->GetInstanceID());
    return *gameObject;
}

Camera& CameraTestBase::MakeCamera(const char* name)
{
    GameObject& gameObject = MakeGameObject(name, {"Transform", "Camera"});
    Camera* camera = gameObject.QueryComponent<Camera>();
    EXPECT_NE(nullptr, camera);
    return *camera;
}

std::vector<std::string> NamesOf(const RenderManager::CameraList& cameras)
{
    std::vector<std::string> names;
    for (const PPtr<Camera>& entry : cameras)
    {
        const Camera* camera = entry.ResolveChecked();
        // A destroyed camera keeps its place in the list, so positions still match.
        names.push_back(camera != nullptr ? camera->GetName() : "<gone>");
    }
    return names;
}
} // namespace cameratest
