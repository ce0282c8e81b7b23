/*
 * Builds a small engine for level-loading tests and runs a Google Test fixture on top of it. SetUp
 * fills the class registry, wires the messages and installs fake services, then makes a temporary
 * data folder. Tests create objects through that registry, write them to disk and read them back
 * through the persistent manager. Wake-ups, message handlers and most of the fakes report through
 * Record into the one list behind Trace(), so a test can check both what ran and in which order.
 * TearDown takes everything apart in a fixed order, objects first, and checks that none survive.
 */
#include "Tests/Misc/LevelTestSupport.h"

#include <filesystem>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/TextureQualityHooks.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/TextUtility.h"
#include "Tests/Serialize/StreamLoadedQuery.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace leveltest
{
QUARN_IMPLEMENT_OBJECT_CLASS(Scene)
QUARN_IMPLEMENT_OBJECT_CLASS(RenderSettings)
QUARN_IMPLEMENT_OBJECT_CLASS(HaloManager)
QUARN_IMPLEMENT_OBJECT_CLASS(LightmapSettings)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Renderer)
QUARN_IMPLEMENT_OBJECT_CLASS(MeshRenderer)
QUARN_IMPLEMENT_OBJECT_CLASS(PhysicsManager)
QUARN_IMPLEMENT_OBJECT_CLASS(MonoScript)
QUARN_IMPLEMENT_OBJECT_CLASS(LevelProbe)

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    // Base data goes first. The same template body serves reading and writing, so the order of
    // these calls is the layout of the data in both directions.
    Super::Transfer(transfer);
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
}
QUARN_IMPLEMENT_TRANSFER(LightmapSettings)

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex");
}
QUARN_IMPLEMENT_TRANSFER(Renderer)

template<class TransferFunction>
void LevelProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Label, "m_Label");
    transfer.Transfer(m_Asset, "m_Asset");
}
QUARN_IMPLEMENT_TRANSFER(LevelProbe)

namespace
{
// With 254 entries the valid indices are 0 to 253, which keeps the byte values 254 and 255 free
// for the meanings given at Renderer::m_LightmapIndex.
const int kMaximumLightmapCount = 254;

// Has to name the same classes as GetStandInClassIDs. LevelProbe is absent because
// BuildLevelTestEngine registers it separately, together with its initialiser.
const RegisterClassFunction kStandInRegisterFunctions[] = {
    &Scene::RegisterClass,    &RenderSettings::RegisterClass, &HaloManager::RegisterClass,
    &LightmapSettings::RegisterClass, &Renderer::RegisterClass, &MeshRenderer::RegisterClass,
    &PhysicsManager::RegisterClass,   &MonoScript::RegisterClass,
};

void Record(const std::string& entry)
{
    Trace().push_back(entry);
}

// The unchecked cast holds because this handler is registered under LevelProbe's class ID. A probe
// labelled "Door" that is told of level 3 records "Door.OnLevelWasLoaded:3".
void LevelWasLoadedHandler(Object* receiver, int messageID, const MessageArgument& argument)
{
    Record(static_cast<LevelProbe*>(receiver)->m_Label + "." + GetMessageHandler().GetMessageName(messageID) + ":" +
           std::to_string(argument.GetInt()));
}

// Uses nothing beyond Object, so it works for whatever class a test registers as MonoBehaviour. It
// only records the shift and changes no lightmap index.
void ShiftLightmapIndexHandler(Object* receiver, int messageID, const MessageArgument& argument)
{
    Record(std::string(GetMessageHandler().GetMessageName(messageID)) + ":" +
           std::to_string(receiver->GetInstanceID()) + ":" + std::to_string(argument.GetInt()));
}

// ---- The recording services ----

void FlushCuller() { Record("flushCuller"); }
void ReleaseAllRenderTextures() { Record("releaseAllRenderTextures"); }
void PauseAllVideoTextures() { Record("pauseAllVideoTextures"); }
void InvalidateDeviceState() { Record("invalidateDeviceState"); }
void CollectScriptingHeap() { Record("collectScriptingHeap"); }
void ClearTextMeshCache() { Record("clearTextMeshCache"); }
void UpdateAllParticleEmitters() { Record("updateAllParticleEmitters"); }
void ProcessPendingRendererUpdates() { Record("processPendingRendererUpdates"); }
void SetAnisotropicFilteringMode(int mode) { Record("setAnisotropicFilteringMode:" + std::to_string(mode)); }
void SetMasterTextureLimit(int limit) { Record("setMasterTextureLimit:" + std::to_string(limit)); }

int GetLightmapCount(Object* settings)
{
    return static_cast<int>(static_cast<LightmapSettings*>(settings)->m_Lightmaps.size());
}

// As the rendering pipeline appends: at most 254 lightmaps in all.
void AppendLightmaps(Object* current, Object* other)
{
    std::vector<int32_t>& to = static_cast<LightmapSettings*>(current)->m_Lightmaps;
    const std::vector<int32_t>& from = static_cast<LightmapSettings*>(other)->m_Lightmaps;
    // Records the number asked for, before the limit cuts it down, so the trace can show more than
    // was really appended.
    Record("appendLightmaps:" + std::to_string(from.size()));
    size_t count = from.size();
    // With 250 lightmaps present and 10 to add, 260 exceeds 254, so count drops to 4, the error is
    // logged and the list ends at exactly 254. The subtraction relies on the current list holding
    // no more than 254 beforehand.
    if (to.size() + count > static_cast<size_t>(kMaximumLightmapCount))
    {
        count = static_cast<size_t>(kMaximumLightmapCount) - to.size();
        ErrorString(FormatString("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. "
                                 "Appending only %i lightmaps. Objects that use lightmaps past that limit won't "
                                 "get proper lightmaps.",
                                 static_cast<int>(from.size()), kMaximumLightmapCount, static_cast<int>(count)));
    }
    // The two settings objects must be different ones, since a vector may not insert a range taken
    // from itself.
    to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
}

int GetLightmapIndexByte(Object* renderer)
{
    // The byte is widened without a sign, so a renderer with no lightmap reads as 255 and not as
    // -1.
    return static_cast<Renderer*>(renderer)->m_LightmapIndex;
}

void SetLightmapIndexInt(Object* renderer, int index)
{
    // Starts from the "none" value, which stays for anything that does not fit: 300 logs an error
    // and stores 255, -1 stores 255 silently, and 12 is stored as 12.
    uint8_t stored = 255;
    if (index > 255)
        ErrorString("Lightmap index must be less than 256");
    else if (index >= 0)
        stored = static_cast<uint8_t>(index);
    static_cast<Renderer*>(renderer)->m_LightmapIndex = stored;
}

// Replaces the device with one that has nothing to shut down and whose polls succeed. Only
// discarding updates leave a trace entry.
class RecordingInputBackend : public InputBackend
{
public:
    void Shutdown() override {}
    bool Poll() override { return true; }
    // A discarding update is how input is reset.
    bool Update(bool discard) override
    {
        if (discard)
            Record("input.ResetState");
        // The base class still does its own work, so recording the reset does not replace it.
        return InputBackend::Update(discard);
    }
};

// Installed by address, so it has static storage and outlives every test that uses it.
const TextureQualityHooks kTextureHooks = {&SetAnisotropicFilteringMode, &SetMasterTextureLimit};
} // namespace

std::vector<std::string>& Trace()
{
    // One list for the whole process, created on first use. It keeps its entries from test to test
    // until SetUp or WriteDataFolder clears it.
    static std::vector<std::string> s_Trace;
    return s_Trace;
}

int TraceIndexOf(const std::string& entry)
{
    // Matches whole entries, not prefixes. When two positions are compared to check order, rule
    // out -1 first: a missing entry would otherwise count as earlier than everything.
    const std::vector<std::string>& trace = Trace();
    for (size_t i = 0; i < trace.size(); ++i)
    {
        if (trace[i] == entry)
            return static_cast<int>(i);
    }
    return -1;
}

void RecordingLevelManager::AwakeAfterLoad(int mode)
{
    // The class name is asked of the object at run time, so this one body serves every level
    // manager derived from it.
    Record(std::string(GetClassName()) + ".awake:" + std::to_string(mode));
}

void PhysicsManager::ResetForNewLevel()
{
    Record("PhysicsManager.ResetForNewLevel");
}

void PhysicsManager::AwakeAfterLoad(int mode)
{
    Record("PhysicsManager.awake:" + std::to_string(mode));
}

void LevelProbe::AwakeAfterLoad(int mode)
{
    // Takes the label as it stands at wake-up, so it must be set or read in before then.
    Record(m_Label + ".awake:" + std::to_string(mode));
}

void LevelProbe::InitializeClass()
{
    // Runs from RunClassInitializers, after the message identifiers are set up and before the
    // message tables are built. The integer parameter type matches the GetInt call in the handler.
    GetMessageHandler().RegisterMessageCallback(kClassID, kLevelWasLoaded, &LevelWasLoadedHandler,
                                                MessageArgument::kIntParameter);
}

std::vector<int32_t> GetStandInClassIDs()
{
    return {ClassID::Scene,    ClassID::RenderSettings, ClassID::HaloManager,    ClassID::LightmapSettings,
            ClassID::Renderer, ClassID::MeshRenderer,   ClassID::PhysicsManager, ClassID::MonoScript};
}

void BuildLevelTestEngine(RegisterClassFunction registerMore)
{
    // Starting from an empty registry lets each test bring its own extra classes without meeting
    // those of the test before.
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementations());
    RegisterEngineClasses();
    // Registered before the list builds its records: the list's rows then find them registered.
    for (RegisterClassFunction registerFunction : kStandInRegisterFunctions)
        registerFunction();
    // LevelProbe needs the lifecycle form because its InitializeClass has to be called later to
    // register its message handler.
    Object::RegisterClassLifecycleCallbacks(LevelProbe::kClassID, &LevelProbe::RegisterClass,
                                            &LevelProbe::InitializeClass, nullptr);
    // Extra classes must be registered before BuildClassRegistry, or they would not be part of
    // what it builds.
    if (registerMore != nullptr)
        registerMore();
    Object::BuildClassRegistry();

    MessageHandler& messages = GetMessageHandler();
    // Order matters here: old handlers are dropped, identifiers are set up, handlers are
    // registered against them, and the tables are built once the last handler is in place.
    messages.Cleanup();
    messages.InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    // Without a MonoBehaviour class that can be created, no object could receive the message, so
    // no handler is registered.
    const ClassRTTI* scriptBehaviour = LookupClassRTTI(ClassID::MonoBehaviour);
    if (scriptBehaviour != nullptr && scriptBehaviour->factory != nullptr)
    {
        messages.RegisterMessageCallback(ClassID::MonoBehaviour, kShiftLightmapIndex, &ShiftLightmapIndexHandler,
                                         MessageArgument::kIntParameter);
    }
    messages.BuildMessageTables();
    BindGameManagerTableClassIDs(GetGameManagerTable());
    RegisterStandardTransferConversions();
    RegisterDefaultTagsAndLayers();
    InvalidateComponentRequirementTables();
}

void InstallFakeLevelServices()
{
    // The lightmap entries really work on the LightmapSettings and Renderer classes defined here,
    // while the remaining entries only record that they were called. Reading a count or an index
    // and setting an index leave no trace.
    LevelLoadServices& level = GetLevelLoadServices();
    level.flushCuller = &FlushCuller;
    level.getLightmapCount = &GetLightmapCount;
    level.appendLightmaps = &AppendLightmaps;
    level.getLightmapIndexByte = &GetLightmapIndexByte;
    level.setLightmapIndexInt = &SetLightmapIndexInt;
    level.releaseAllRenderTextures = &ReleaseAllRenderTextures;
    level.pauseAllVideoTextures = &PauseAllVideoTextures;
    level.invalidateDeviceState = &InvalidateDeviceState;
    level.collectScriptingHeap = &CollectScriptingHeap;

    GetEngineServices().clearTextMeshCache = &ClearTextMeshCache;
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.updateAllParticleEmitters = &UpdateAllParticleEmitters;
    loop.processPendingRendererUpdates = &ProcessPendingRendererUpdates;

    SetTextureQualityHooks(&kTextureHooks);
    // Ownership of the backend passes to the input system; ShutdownInput in
    // UninstallFakeLevelServices is the matching call.
    SetInputBackend(std::unique_ptr<InputBackend>(new RecordingInputBackend()));
}

void UninstallFakeLevelServices()
{
    ResetLevelLoadServices();
    ResetEngineServices();
    ResetPlayerLoopServices();
    SetTextureQualityHooks(nullptr);
    ShutdownInput();
}

// ---- LevelTest ----

void LevelTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    BuildLevelTestEngine(GetMoreClasses());
    PlayerPrefs::SetStore(&m_Prefs);
    InstallFakeLevelServices();
    // Cleared after the engine and services are in place, so nothing recorded during set-up
    // reaches the test.
    Trace().clear();

    m_Root = testfolder::MakeTemporaryFolder("quarn-level");
    // A fatal failure in SetUp makes Google Test skip the test body, but TearDown still runs.
    ASSERT_FALSE(m_Root.empty());
    // Everything written lies below m_Root, so removing that one folder in TearDown removes it
    // all.
    m_DataFolder = m_Root + "/Game_Data";
    std::filesystem::create_directories(m_DataFolder);
    SetBaseFolder(m_DataFolder);
}

void LevelTest::TearDown()
{
    // Objects go first, while the persistent manager, the class registry and the fake services
    // they may call on are still there. The checks below come after the manager is gone, so they
    // see whatever is left once both are down.
    DestroyAllObjects();
    m_Manager.reset();
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        EXPECT_EQ(nullptr, GetGameManagerTable().managers[slot]) << "slot " << slot;
    EXPECT_EQ(0u, GetInstanceIDMap().GetLiveCount()) << "an object outlived the engine's teardown";

    UninstallFakeLevelServices();
    Object::RunClassCleanups();
    GetMessageHandler().Cleanup();
    RegisterDefaultTagsAndLayers();
    // The store is a member of this fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    PlayerPrefs::SetStore(nullptr);
    SetPersistentManagerHooks(nullptr);
    SetBaseFolder(std::string());
    testfolder::RemoveFolder(m_Root);
    // Restarting the counter keeps instance IDs in one test from depending on how many objects
    // earlier tests made.
    ResetRunTimeInstanceIDCounterForTests();
}

void LevelTest::StartPersistentManager()
{
    // Destroys the old manager before the new one is constructed. The second reset alone would
    // build the new one first, and two would exist for a moment.
    m_Manager.reset();
    m_Manager.reset(new PathTablePersistentManager(2));
}

bool LevelTest::IsFileOpen(const std::string& path)
{
    // Needs a manager, so StartPersistentManager has to be called first.
    return persistenttest::IsStreamLoadedLocked(*m_Manager, path);
}

void LevelTest::CreateGlobalManagers()
{
    GameManagerTable& table = GetGameManagerTable();
    // Covers the global slots only; TearDown checks the full range, level managers included.
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const int32_t classID = GetGameManagerClassID(slot);
        const ClassRTTI* rtti = LookupClassRTTI(classID);
        // A slot whose class is unregistered or has no factory is left as it was.
        if (rtti != nullptr && rtti->factory != nullptr)
            table.managers[slot] = CreateDefaultManager(classID);
    }
}

Object* LevelTest::MakeObject(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    // An ASSERT would not compile in a function that returns a value, so a failure is noted and
    // null is returned. Make dereferences the result, so its T must be a registered class that can
    // be created.
    EXPECT_NE(nullptr, object) << "class " << classID;
    if (object != nullptr)
        object->ResetToDefaults();
    return object;
}

GameObject& LevelTest::MakeGameObject(const std::string& name, GameObject* parent, bool withProbe)
{
    GameObject& gameObject = Make<GameObject>();
    gameObject.SetName(name.c_str());
    Transform& transform = Make<Transform>();
    // The Transform is attached first, which makes it the first component in the list and lets the
    // new object be parented before anything else is added.
    gameObject.AddComponentInternal(&transform);
    if (parent != nullptr)
        transform.SetParent(parent->QueryComponent<Transform>(), false);
    if (withProbe)
    {
        LevelProbe& probe = Make<LevelProbe>();
        // Labelled before it is attached and before Activate, so anything the probe records
        // already carries the name.
        probe.m_Label = name;
        gameObject.AddComponentInternal(&probe);
    }
    gameObject.Activate();
    return gameObject;
}

GameObject& LevelTest::MakeGameObjectForFile(const std::string& name, GameObject* parent, bool withProbe)
{
    GameObject& gameObject = MakeGameObject(name, parent, withProbe);
    m_ForFiles.push_back(gameObject.GetInstanceID());
    return gameObject;
}

void LevelTest::WriteDataFolder(DataFolderWriter& writer)
{
    // Written before the deletions below, while the objects added to the files still exist.
    EXPECT_TRUE(writer.Write(m_DataFolder));
    // Game objects take their components and children with them.
    for (int32_t instanceID : m_ForFiles)
    {
        // IDs are kept rather than pointers because an earlier pass may already have destroyed the
        // object. If a parent and its child are both listed, destroying the parent takes the child
        // too, and the child's ID then finds nothing.
        if (Object* object = FindObjectByInstanceID(instanceID))
        {
            if (object->InheritsFrom(ClassID::GameObject))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
            else
                DeleteObject(object);
        }
    }
    m_ForFiles.clear();
    // Drops what building and deleting the objects recorded, so later entries come from the load
    // under test.
    Trace().clear();
}

void LevelTest::AddHierarchy(SerializedFileWriter& file, GameObject& gameObject, int32_t firstLocalID)
{
    // With firstLocalID 10, a game object holding a Transform and a probe takes 10, 11 and 12, so
    // the next free ID is 13. Child game objects are not visited; each needs its own call with IDs
    // that do not overlap.
    EXPECT_TRUE(file.AddObject(gameObject, firstLocalID));
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        EXPECT_TRUE(file.AddObject(*gameObject.GetComponentAtIndex(i), firstLocalID + 1 + i));
}

std::vector<int32_t> LevelTest::ReadLevelAsLoadingThread(const std::string& path, const std::vector<int32_t>& localIDs)
{
    // Sized up front because the manager fills it through a raw pointer, one ID per requested
    // object. An empty localIDs also gives an empty result, which cannot be told from a failure.
    std::vector<int32_t> instanceIDs(localIDs.size());
    const int result = m_Manager->LoadFileCompletelyThreaded(path, localIDs.data(), instanceIDs.data(),
                                                             static_cast<int>(localIDs.size()), true);
    return result == 0 ? instanceIDs : std::vector<int32_t>();
}

GameObject* LevelTest::FindGameObject(const std::string& name)
{
    std::vector<Object*> gameObjects;
    Object::CollectObjectsOfClass(ClassID::GameObject, &gameObjects);
    for (Object* object : gameObjects)
    {
        // The first match wins, so names should be unique among all game objects in memory,
        // including any not yet deleted after writing.
        if (name == object->GetName())
            return static_cast<GameObject*>(object);
    }
    return nullptr;
}

LevelProbe* LevelTest::FindProbe(const std::string& label)
{
    std::vector<Object*> probes;
    Object::CollectObjectsOfClass(LevelProbe::kClassID, &probes);
    for (Object* object : probes)
    {
        // The cast is sound because only objects of LevelProbe's class were collected. As with
        // names, the first probe with the label is returned.
        if (static_cast<LevelProbe*>(object)->m_Label == label)
            return static_cast<LevelProbe*>(object);
    }
    return nullptr;
}
} // namespace leveltest
