/*
 * Gives tests of the persistent manager a fresh class registry, a temporary data folder and a
 * running manager, plus a probe class that records how it is loaded. A test makes probes, links
 * them and writes them to files; writing deletes them, so what is found later came from the files.
 * The probe's hooks and its wake-up counter are static and shared by all probes, so the fixture
 * resets them for each test.
 */
#include "Tests/Serialize/PersistentManagerTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace persistenttest
{
void (*LoadProbe::s_AwakeHook)(LoadProbe& probe) = nullptr;
void (*LoadProbe::s_LoadingThreadAwakeHook)(LoadProbe& probe) = nullptr;
std::atomic<int> LoadProbe::s_AwakeCalls{0};

QUARN_IMPLEMENT_OBJECT_CLASS(LoadProbe)

template<class TransferFunction>
void LoadProbe::Transfer(TransferFunction& transfer)
{
    // The base goes first, so the name precedes the probe's own fields in the data.
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Other, "m_Other");
    transfer.Transfer(m_Shared, "m_Shared");
}
// Has to stand below the template's body, which is visible in this file alone.
QUARN_IMPLEMENT_TRANSFER(LoadProbe)

void LoadProbe::AwakeAfterLoad(int mode)
{
    // Recorded and counted before the hook runs, so a hook already finds the current wake-up in
    // the list.
    awakeModes.push_back(mode);
    ++s_AwakeCalls;
    if (s_AwakeHook != nullptr)
        s_AwakeHook(*this);
}

// Only the first check notes how many wake-ups preceded it: 0 means the check came before any of
// them. Later checks just raise the counter.
void LoadProbe::CheckConsistency()
{
    if (consistencyChecks++ == 0)
        awakeningsBeforeCheck = static_cast<int>(awakeModes.size());
}

void LoadProbe::AwakeOnLoadingThread()
{
    // Kept apart from awakeModes and s_AwakeCalls, which count the wake-ups of AwakeAfterLoad
    // alone.
    awokeOnLoadingThread = true;
    loadingThreadAwakeWasOffMainThread = !CurrentThreadIsMainThread();
    if (s_LoadingThreadAwakeHook != nullptr)
        s_LoadingThreadAwakeHook(*this);
}

LoadProbe* FindProbe(int32_t instanceID)
{
    return DynamicObjectCast<LoadProbe>(FindObjectByInstanceID(instanceID));
}

void PersistentManagerTest::SetUp()
{
    SerializeTest::SetUp();
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr));
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(serializetest::TestAsset::kClassID, &serializetest::TestAsset::RegisterClass,
                                            nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(LoadProbe::kClassID, &LoadProbe::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    // Taken once the registry stands and before any probe exists, as the base for comparing live
    // objects later.
    m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    LoadProbe::s_AwakeHook = nullptr;
    LoadProbe::s_LoadingThreadAwakeHook = nullptr;
    LoadProbe::s_AwakeCalls = 0;

    m_Root = testfolder::MakeTemporaryFolder("quarn-pm");
    // Stops the set-up here; with an empty root the data folder would become /Game_Data at the top
    // of the file system.
    ASSERT_FALSE(m_Root.empty());
    m_DataFolder = m_Root + "/Game_Data";
    std::filesystem::create_directories(m_DataFolder);
    SetBaseFolder(m_DataFolder);
    StartManager();
}

void PersistentManagerTest::TearDown()
{
    // The manager and the loaded objects go first, before the folder with their files is removed.
    StopManager();
    // Holds just the probes made since the last write of a data folder.
    for (Object* probe : m_Probes)
        DeleteObject(probe);
    m_Probes.clear();
    LoadProbe::s_AwakeHook = nullptr;
    LoadProbe::s_LoadingThreadAwakeHook = nullptr;
    SetBaseFolder(std::string());
    testfolder::RemoveFolder(m_Root);
    ResetRunTimeInstanceIDCounterForTests();
    SerializeTest::TearDown();
}

void PersistentManagerTest::StartManager()
{
    // Stopping first destroys the old manager before the new one is built; reset alone would
    // construct the new one while the old still lives. It also makes a second call in one test
    // start without loaded objects.
    StopManager();
    m_Manager.reset(new PathTablePersistentManager(2));
}

void PersistentManagerTest::StopManager()
{
    m_Manager.reset();
    // File objects have positive IDs; the probes that fed the writers are run-time objects.
    std::vector<Object*> objects;
    // Gathered into a list first, so deleting does not disturb the walk over the live objects.
    Object::CollectObjectsOfClass(ClassID::Object, &objects);
    for (Object* object : objects)
    {
        if (object->GetInstanceID() > 0)
            DeleteObject(object);
    }
}

// The fixture owns the probe. The pointer is good until WriteDataFolder or TearDown, which delete
// it.
LoadProbe* PersistentManagerTest::MakeProbe(const char* name, int32_t value)
{
    LoadProbe* probe = Create<LoadProbe>();
    probe->SetName(name);
    probe->m_Value = value;
    m_Probes.push_back(probe);
    return probe;
}

// An empty folder name means the fixture's data folder. Pointers from MakeProbe are dead
// afterwards.
void PersistentManagerTest::WriteDataFolder(DataFolderWriter& writer, const std::string& folder)
{
    EXPECT_TRUE(writer.Write(folder.empty() ? m_DataFolder : folder));
    for (Object* probe : m_Probes)
        DeleteObject(probe);
    m_Probes.clear();
}

// Covers a reference inside the main file (a1 to a2), two across files (a1 to b1, a2 to b2) and
// one inside the shared file (b2 to b1). Local IDs 1 and 5 leave a gap in the shared file.
void PersistentManagerTest::WriteTwoFileFolder(void (*configure)(SerializedFileWriter& writer))
{
    LoadProbe* a1 = MakeProbe("A1", 11);
    LoadProbe* a2 = MakeProbe("A2", 12);
    LoadProbe* b1 = MakeProbe("B1", 21);
    LoadProbe* b2 = MakeProbe("B2", 25);
    a1->m_Other = a2;
    a1->m_Shared = b1;
    a2->m_Shared = b2;
    b2->m_Other = b1;

    DataFolderWriter writer;
    SerializedFileWriter& mainData = writer.AddFile(kMainDataFileName);
    SerializedFileWriter& shared = writer.AddFile(GetSharedAssetsFileName(0));
    EXPECT_TRUE(mainData.AddObject(*a1, 1));
    EXPECT_TRUE(mainData.AddObject(*a2, 2));
    EXPECT_TRUE(shared.AddObject(*b1, 1));
    EXPECT_TRUE(shared.AddObject(*b2, 5));
    if (configure != nullptr)
    {
        // Called once per file, after its objects were added and before anything is written to the
        // folder.
        configure(mainData);
        configure(shared);
    }
    WriteDataFolder(writer);
}

std::string PersistentManagerTest::CaptureConsole(void (*body)(PersistentManager& manager), PersistentManager& manager)
{
    // Console text goes to standard output once the settings say the player log is off.
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    testing::internal::CaptureStdout();
    body(manager);
    // Text still in the stream's buffer would otherwise be missing from the capture.
    std::fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);
    return text;
}
} // namespace persistenttest
