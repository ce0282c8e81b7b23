#pragma once

// The persistent-manager tests: a data folder written by the project's own writer into a temporary
// folder, a manager over it, and a test asset that records how and where it was woken.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Serialize/SerializeTestSupport.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace persistenttest
{
// The name the player gives the first shared-assets file of a data folder.
const char* const kSharedAssets = "sharedassets0.assets";

// A named asset with a value and two references; remembers its wake-ups.
class LoadProbe : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(LoadProbe, NamedObject, 189)
    QUARN_DECLARE_TRANSFER()
public:
    LoadProbe(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    void AwakeAfterLoad(int mode) override;
    void AwakeOnLoadingThread() override;
    void CheckConsistency() override;

    int32_t m_Value = 0;
    PPtr<LoadProbe> m_Other;
    PPtr<LoadProbe> m_Shared;

    std::vector<int> awakeModes;
    // CheckConsistency calls, and how many wake-ups came before the first of them.
    int consistencyChecks = 0;
    int awakeningsBeforeCheck = -1;
    bool awokeOnLoadingThread = false;
    bool loadingThreadAwakeWasOffMainThread = false;

    // Called at the end of every AwakeAfterLoad / AwakeOnLoadingThread when set.
    static void (*s_AwakeHook)(LoadProbe& probe);
    static void (*s_LoadingThreadAwakeHook)(LoadProbe& probe);
    // AwakeAfterLoad calls of all probes.
    static std::atomic<int> s_AwakeCalls;
};

class PersistentManagerTest : public serializetest::SerializeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new manager over the data folder (the previous one and every file object go first).
    void StartManager();
    // Deletes the manager, then every object loaded from files.
    void StopManager();

    // A run-time probe for a writer; deleted by the fixture after WriteDataFolder.
    LoadProbe* MakeProbe(const char* name, int32_t value);
    // Writes the folder into the data folder (or another folder) and deletes the probes made so far.
    void WriteDataFolder(DataFolderWriter& writer, const std::string& folder = std::string());

    // "mainData": A1 (local 1, value 11, m_Other -> A2, m_Shared -> B1) and A2 (local 2, value 12,
    // m_Shared -> B2). "sharedassets0.assets": B1 (local 1, value 21) and B2 (local 5, value 25,
    // m_Other -> B1). Each file's writer may be configured before writing.
    void WriteTwoFileFolder(void (*configure)(SerializedFileWriter& writer) = nullptr);

    // Console text printed while the body runs.
    static std::string CaptureConsole(void (*body)(PersistentManager& manager), PersistentManager& manager);

    std::string m_Root;
    std::string m_DataFolder;
    std::unique_ptr<PersistentManager> m_Manager;
    std::vector<Object*> m_Probes;
};

LoadProbe* FindProbe(int32_t instanceID);
} // namespace persistenttest
