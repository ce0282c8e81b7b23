/*
 * Sets up the surroundings in which a test can start and stop the engine: a temporary data folder,
 * a persistent manager over it, and engine services replaced by functions that append their own
 * name to one shared trace. SetUp prepares the process-wide state, StartEngine registers the test
 * classes and brings the engine up, and WriteMainData needs that running engine to create the
 * objects it stores. The test classes write to the same trace from their destructors and class
 * callbacks, so one list of strings shows the order of a whole run. StopEngine has to come before
 * the persistent manager is released.
 */
#include "Tests/Misc/EngineLifecycleTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace enginetest
{
QUARN_IMPLEMENT_OBJECT_CLASS(TestLevelManager)
QUARN_IMPLEMENT_OBJECT_CLASS(TestComponent)

const char* const kStoredCompanyName = "Lifecycle Tests Ltd";
const char* const kStoredAxisName = "Thrust";
const char* const kStoredTag = "Enemy";

// The list outlives each fixture because it is a function-local static, so SetUp clears it before
// every test that is not skipped.
std::vector<std::string>& Trace()
{
    static std::vector<std::string> s_Trace;
    return s_Trace;
}

// A null output list asks only for the count. Everything counted as Object minus everything
// counted as GameManager leaves the objects that are not managers, so "other objects: 0" means
// that only managers are left.
TestLevelManager::~TestLevelManager()
{
    // What is still alive shows where in the teardown the manager goes.
    const int others = Object::CollectObjectsOfClass(ClassID::Object, nullptr) -
                       Object::CollectObjectsOfClass(ClassID::GameManager, nullptr);
    // "alive" means that the manager table still holds an entry in the PlayerSettings slot.
    Trace().push_back("TestLevelManager.deleted(other objects: " + std::to_string(others) +
                      ", player settings: " + (GetGameManager(kPlayerSettingsSlot) != nullptr ? "alive" : "gone") +
                      ")");
}

void TestLevelManager::InitializeClass()
{
    Trace().push_back("class initialisers");
}

void TestLevelManager::CleanupClass()
{
    Trace().push_back("class clean-ups");
}

TestComponent::~TestComponent()
{
    Trace().push_back(label + ".deleted");
}

void TestComponent::PrepareDestroy()
{
    Trace().push_back(label + ".PrepareDestroy");
}

// Slot 0 becomes local ID 1 and slot 12 becomes 13, so no manager is stored under local ID 0.
int32_t LocalIDOfSlot(int slot)
{
    return slot + 1;
}

namespace
{
// The name serves as both function name and trace text, so RECORDING_SERVICE(clearTextMeshCache)
// defines a function that appends "clearTextMeshCache". Renaming one here changes what the tests
// must expect.
#define RECORDING_SERVICE(name) \
    void name() { Trace().push_back(#name); }
RECORDING_SERVICE(createRenderBufferManager)
RECORDING_SERVICE(releaseAllRenderBuffers)
RECORDING_SERVICE(deleteRenderBufferManager)
RECORDING_SERVICE(createGUIEventDispatcher)
RECORDING_SERVICE(deleteGUIEventDispatcher)
RECORDING_SERVICE(clearTextMeshCache)
RECORDING_SERVICE(initializeShaderProperties)
RECORDING_SERVICE(createBuiltinTextures)
RECORDING_SERVICE(clearGrabPassTexture)
RECORDING_SERVICE(cleanupShaderSystem)
RECORDING_SERVICE(destroyFallbackTransform)
RECORDING_SERVICE(waitForCachingThread)
#undef RECORDING_SERVICE

Object* getDefaultShader()
{
    // Written by hand because this service returns an object, while the macro makes only void
    // functions.
    Trace().push_back("getDefaultShader");
    return nullptr;
}

// Runs after ResetEngineServices in SetUp. A test may still replace single entries afterwards, as
// the shut-down test does with its snapshots.
void InstallRecordingServices()
{
    EngineServices& services = GetEngineServices();
    services.createRenderBufferManager = &createRenderBufferManager;
    services.releaseAllRenderBuffers = &releaseAllRenderBuffers;
    services.deleteRenderBufferManager = &deleteRenderBufferManager;
    services.createGUIEventDispatcher = &createGUIEventDispatcher;
    services.deleteGUIEventDispatcher = &deleteGUIEventDispatcher;
    services.clearTextMeshCache = &clearTextMeshCache;
    services.initializeShaderProperties = &initializeShaderProperties;
    services.createBuiltinTextures = &createBuiltinTextures;
    services.getDefaultShader = &getDefaultShader;
    services.clearGrabPassTexture = &clearGrabPassTexture;
    services.cleanupShaderSystem = &cleanupShaderSystem;
    services.destroyFallbackTransform = &destroyFallbackTransform;
    services.waitForCachingThread = &waitForCachingThread;
}

// The values written are set on a fresh object of the class; a class without values here is
// written with its defaults.
void SetStoredValues(Object& object)
{
    // The switch on the object's own class ID is what makes each static_cast below valid.
    switch (object.GetClassIDOfInstance())
    {
    case ClassID::PlayerSettings:
        static_cast<PlayerSettings&>(object).SetCompanyName(kStoredCompanyName);
        break;
    case ClassID::InputManager:
        static_cast<InputManager&>(object).SetAxes({InputAxis(kStoredAxisName)});
        break;
    case ClassID::TimeManager:
        static_cast<TimeManager&>(object).SetFixedDeltaTime(kStoredFixedDeltaTime);
        break;
    case ClassID::BuildSettings:
        static_cast<BuildSettings&>(object).SetLevels({"Assets/Start.scene", "Assets/Arena.scene"});
        static_cast<BuildSettings&>(object).SetIsDebugBuild(true);
        break;
    default:
        break;
    }
}
} // namespace

void EngineLifecycleTest::SetUp()
{
    // GTEST_SKIP returns from SetUp at this point, with m_Root still empty. The framework calls
    // TearDown even then, and TearDown relies on that empty string.
    if (GetMessageIdentifierList().empty())
        GTEST_SKIP() << "an earlier test of this process shut the engine down and freed the message list";

    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ResetRunTimeInstanceIDCounterForTests();
    GetMessageHandler().Cleanup();
    ResetEngineServices();
    ResetPlayerLoopServices();
    InstallRecordingServices();
    PlayerPrefs::SetStore(&m_Prefs);
    Trace().clear();

    m_Root = testfolder::MakeTemporaryFolder("quarn-engine");
    ASSERT_FALSE(m_Root.empty());
    m_DataFolder = m_Root + "/Game_Data";
    std::filesystem::create_directories(m_DataFolder);
    // Set before the persistent manager is made; the tests then name the file simply "mainData",
    // without its folder.
    SetBaseFolder(m_DataFolder);
    m_PersistentManager.reset(new PathTablePersistentManager(2));
}

void EngineLifecycleTest::TearDown()
{
    // SetUp fills m_Root after the skip check, so an empty one means that no engine was started
    // and no persistent manager was made.
    if (m_Root.empty())
        return;
    // Shut-down still works on the persistent manager, where it forgets the loaded managers, so
    // the engine stops first, then the manager goes, and the folder is removed last.
    StopEngine();
    m_PersistentManager.reset();
    SetBaseFolder(std::string());
    testfolder::RemoveFolder(m_Root);

    SetTimeManagerRealtimeClock(nullptr);
    ShutdownInput();
    // The store is a member of this fixture, so the global pointer to it must be dropped before
    // the fixture is destroyed.
    PlayerPrefs::SetStore(nullptr);
    ResetEngineServices();
    ResetPlayerLoopServices();
    RegisterDefaultTagsAndLayers();
}

void EngineLifecycleTest::StartEngine()
{
    Object::RegisterClassLifecycleCallbacks(TestLevelManager::kClassID, &TestLevelManager::RegisterClass,
                                            &TestLevelManager::InitializeClass, &TestLevelManager::CleanupClass);
    // No class callbacks here, so the "class initialisers" and "class clean-ups" entries come from
    // TestLevelManager alone.
    Object::RegisterClassLifecycleCallbacks(TestComponent::kClassID, &TestComponent::RegisterClass, nullptr, nullptr);
    // The render manager lives with the cameras, above this folder; the player provides it too.
    ASSERT_TRUE(ProvideCameraClasses());
    ASSERT_TRUE(InitializeEngine());
    // A failed ASSERT above returns before this line, so StopEngine does not shut down an engine
    // that failed to start.
    m_EngineRunning = true;
}

void EngineLifecycleTest::StartEngineAndLoadManagers()
{
    StartEngine();
    WriteMainData();
    // Both loading calls return a text, and an empty one stands for success; on failure the text
    // appears in the test output.
    ASSERT_EQ("", PreloadGlobalManagers("mainData"));
    ASSERT_TRUE(InitializeEngineGraphics());
    ASSERT_EQ("", PlayerLoadGlobalManagers("mainData"));
}

void EngineLifecycleTest::StopEngine()
{
    if (!m_EngineRunning)
        return;
    // Cleared before the shut-down, so the call from TearDown does nothing when the test has
    // already stopped the engine.
    m_EngineRunning = false;
    ShutdownEngine();
}

void EngineLifecycleTest::WriteMainData(const std::map<int32_t, int32_t>& replaced)
{
    // Maps local ID to class ID. The map is sorted, so the managers are added to the file in slot
    // order.
    std::map<int32_t, int32_t> classes;
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const int32_t classID = GetGameManagerClassID(slot);
        const ClassRTTI* rtti = LookupClassRTTI(classID);
        // A class without a factory cannot be created here, so its slot is left out and its local
        // ID stays unused; the other IDs do not move up.
        if (rtti != nullptr && rtti->factory != nullptr && slot != kNotificationManagerSlot &&
            slot != kResourceManagerSlot)
            classes[LocalIDOfSlot(slot)] = classID;
    }
    // An entry can change, add or drop a class. With {3, -1}, classes[3] becomes -1 and the loop
    // below passes over it, while local ID 4 keeps its class.
    for (const std::pair<const int32_t, int32_t>& change : replaced)
        classes[change.first] = change.second;

    DataFolderWriter writer;
    SerializedFileWriter& mainData = writer.AddFile(kMainDataFileName);
    std::vector<Object*> written;
    for (const std::pair<const int32_t, int32_t>& entry : classes)
    {
        if (entry.second == -1)
            continue;
        Object* object = CreateObjectOfClass(entry.second);
        ASSERT_NE(nullptr, object) << "class " << entry.second;
        written.push_back(object);
        // Defaults come first; in the other order they would overwrite the stored values.
        object->ResetToDefaults();
        SetStoredValues(*object);
        ASSERT_TRUE(mainData.AddObject(*object, entry.first));
    }

    // A tag of the game's own, stored by the TagManager; registering it here is undone by
    // InitializeEngine's default tags when the engine starts again, and by loading the manager.
    RegisterTag(kStoredTag, kStoredTagNumber);

    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    ASSERT_TRUE(gameObject != nullptr && transform != nullptr);
    // The Transform is listed before its game object, so the loop at the end deletes the component
    // before its owner.
    written.push_back(transform);
    written.push_back(gameObject);
    gameObject->ResetToDefaults();
    gameObject->SetName("Stored Ground");
    transform->ResetToDefaults();
    // Joined before either is written, so that the stored game object refers to its Transform and
    // a loaded one has it as component 0.
    gameObject->AddComponentInternal(transform);
    ASSERT_TRUE(mainData.AddObject(*gameObject, kStoredGameObjectLocalID));
    ASSERT_TRUE(mainData.AddObject(*transform, kStoredTransformLocalID));

    // EXPECT rather than ASSERT, so the objects below are deleted even when writing fails.
    EXPECT_TRUE(writer.Write(m_DataFolder));
    for (Object* object : written)
        DeleteObject(object);
    RegisterDefaultTagsAndLayers();
}

GameObject& EngineLifecycleTest::MakeGameObject(const std::string& name, int hideFlags)
{
    GameObject* gameObject = CreateGameObjectWithHideFlags(name, hideFlags);
    EXPECT_NE(nullptr, gameObject);
    return *gameObject;
}

TestComponent& EngineLifecycleTest::AddTestComponent(GameObject& gameObject, const std::string& label)
{
    TestComponent* component = static_cast<TestComponent*>(AddComponent(gameObject, TestComponent::kClassID));
    EXPECT_NE(nullptr, component);
    // The label is set after the component has been created, in time for the destruction steps
    // that use it.
    component->label = label;
    return *component;
}
} // namespace enginetest
